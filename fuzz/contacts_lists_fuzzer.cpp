// Feeds arbitrary bytes as the phone book's answers to the two lists: as a load answer to each, then as a block,
// unblock and number-block answer to the blocked list; then looks up, searches and removes what was read.
#include "Contacts/Lists/PhoneContacts.h"
#include "Contacts/Lists/ThreadDispatcher.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_webservices/rz/web/Entities.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <string>

namespace {

// Runs the handed-over step at once, so each answer is read before the next one.
class InlineDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { call(); }
};

boost::shared_ptr<rz::web::string_entity> answer(const std::string& text, int status) {
    auto entity = boost::make_shared<rz::web::string_entity>();
    entity->status = status;
    entity->text = text;
    return entity;
}

void exercise(phone_contacts::PhoneContacts& list) {
    for (const char* number : {"+1 (555) 123-4567", "5551234567", "", "0"}) (void)list.findByNumber(number);
    std::list<phone_contacts::ContactPtr> out;
    list.findContacts("5", out, {true, true, true, false, false});
    list.findContacts("", out, {true, true, false, true, true});
    for (const auto& contact : out)
        if (!contact) std::abort();
    while (!list.contactsById.empty()) {
        const auto before = list.contactsById.size();
        list.removeContact(list.contactsById.begin()->first);
        if (list.contactsById.size() != before - 1) std::abort();
    }
    for (const auto& [key, contact] : list.contactsByNumber)
        if (!contact) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cvn::mainloop::TestMainLoop loop;
    static InlineDispatcher dispatcher;
    const std::string text(reinterpret_cast<const char*>(data), size);
    phone_contacts::PhoneContacts contacts;
    phone_contacts::BlockedContacts blocked;
    contacts.setDispatcher(&dispatcher);
    blocked.setDispatcher(&dispatcher);
    contacts.onLoadResponse(answer(text, 200));
    blocked.onLoadResponse(answer(text, 200));
    blocked.onBlockContactResponse(answer(text, 200), 7, true);
    blocked.onBlockContactResponse(answer(text, 200), 7, false);
    blocked.onBlockContactResponse(answer(text, 200), phone_contacts::BlockedContacts::kNumberId, true);
    exercise(contacts);
    exercise(blocked);
    return 0;
}
