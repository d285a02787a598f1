// Arbitrary id and number texts into the phone contacts object over a small phone book: the id texts through its
// look-ups, primary-number choice and block requests, the number texts through its searches and the typed number.
// No text ends the process, an unknown id answers as no contact, and a typed number is always 4 to 15 digits.
#include "Contacts/ContactsController.h"
#include "Contacts/Lists/PhoneContacts.h"
#include "OM/Contacts/ContactsOM.h"
#include "Screen/Boxes/ModalBox.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <rapidjson/document.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

constexpr char kBook[] = R"({"contacts":[
  {"id":7,"display_name":"Ann","contact_phone_numbers":[
    {"id":-2,"phone_number":"(555) 123-4567","e164_phone_number":"+15551234567","international_format_phone_number":"+1 555-123-4567"},
    {"id":3,"phone_number":"555 000 1111","international_format_phone_number":"+1 555-000-1111"}]},
  {"id":18446744073709551614,"display_name":"Eve","blocked":true,"contact_phone_numbers":[
    {"id":1,"phone_number":"555 987 6543","international_format_phone_number":"+1 555-987-6543"}]}]})";

std::shared_ptr<Contacts::ContactsController> makeBook() {
    auto book = std::make_shared<Contacts::ContactsController>(Contacts::ContactsController::Env{});
    rapidjson::Document doc;
    doc.Parse(kBook);
    book->phoneContacts().fromJSON(doc);
    book->blockedContacts().fromJSON(doc);
    // Listening to its lists: a failed request clears the blocking flag.
    book->start();
    return book;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// What a contact look-up may answer: nothing, or a contact the book has.
void checkContact(const value& v) {
    if (v.is_undefined()) return;
    const std::string id = v.get_item("id").get_chars();
    check(id == "7" || id == "18446744073709551614");
    check(v.get_item("type") == value("phone"));
}

void checkFound(const value& list) {
    check(list.is_array());
    for (size_t i = 0; i < list.length(); ++i) {
        const value item = list.get_item(i);
        if (item.get_item("id") != value("number")) {
            checkContact(item);
            continue;
        }
        // Only the last element is the typed number.
        check(i + 1 == list.length());
        const std::string shown = item.get_item("display_name").get_chars();
        const size_t digits = shown.size() - (!shown.empty() && shown[0] == '+' ? 1 : 0);
        check(digits >= 4 && digits <= 15);
        for (size_t k = shown.size() - digits; k < shown.size(); ++k)
            check(std::isdigit(static_cast<unsigned char>(shown[k])) != 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cvn::mainloop::TestMainLoop loop;
    static const bool hooks = [] {
        OM::PhoneContacts::isLoggedIn = [] { return true; };
        // The box is never answered: no request leaves.
        OM::PhoneContacts::showModalBox = [](Screen::ModalBox) {};
        OM::PhoneContacts::translate = [](const std::string& text) { return text; };
        return true;
    }();
    (void)hooks;
    FuzzedDataProvider in(data, size);
    const std::string id = in.ConsumeRandomLengthString(64);
    const std::string number = in.ConsumeRandomLengthString(64);
    const bool byName = in.ConsumeBool(), byNumber = in.ConsumeBool();

    const auto book = makeBook();
    const value phone = value::wrap_asset(new OM::PhoneContacts(book));
    for (const char* method : {"byID", "blockedById"}) {
        const value found = Kit::callMethod(phone.get_asset(), method, {value(id)});
        check(!found.is_error_string());
        checkContact(found);
    }
    for (const char* method : {"byNumber", "blockedByNumber"})
        checkContact(Kit::callMethod(phone.get_asset(), method, {value(number)}));
    const value primary =
        Kit::callMethod(phone.get_asset(), "setPrimaryPhoneNumberForContact", {value(id), value(number)});
    check(primary.is_bool());
    for (const char* method : {"find", "findBlocked", "findNotBlocked"})
        checkFound(
            Kit::callMethod(phone.get_asset(), method, {value(number), value(byName), value(byNumber), value(true)}));
    // Without the web services every request fails at once and the flag is down again.
    for (const char* method : {"blockContact", "unblockContact"})
        check(Kit::callMethod(phone.get_asset(), method, {value(id)}).is_undefined());
    Kit::callMethod(phone.get_asset(), "blockNumber", {value(number), value(in.ConsumeBool()), value(true)});
    check(Kit::callMethod(phone.get_asset(), "unblockNumber", {value(number)}).is_bool());
    check(!book->blocking());
    book->stop();
    return 0;
}
