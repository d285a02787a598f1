// Feeds arbitrary bytes as a phone-book contact (and as one number) to the record readers, then scores and
// normalises what they read.
#include "Contacts/Records/PhoneContact.h"

#include "cvn_common/JSON/Document.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document doc;
    if (!JSON::parseDocument(text, doc)) return 0;

    phone_contacts::PhoneContact contact;
    contact.fromJSON(doc);
    for (const auto& [id, number] : contact.numbers) {
        if (!number || number->id != id) std::abort();
        (void)phone_contacts::PhoneNumber::normalizeInternationalNumber(number->internationalFormatPhoneNumber, true);
    }
    const uint32_t score = contact.matchNumber("15551234567", 6);
    if (score != 0 && score < 6) std::abort();

    phone_contacts::PhoneNumber number;
    number.fromJSON(doc);
    (void)number.matchNumber(number.e164PhoneNumber, 1);
    return 0;
}
