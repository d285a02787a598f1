/*
 * Reads phone book contacts from JSON and scores them against a searched text.
 * PhoneContact::fromJSON hands each array element to PhoneNumber::fromJSON and files the result
 * under its id; the two matchNumber methods pair up the same way, a contact's score being the
 * highest among its numbers. Values of an unexpected type are passed over without an error, so a
 * partly malformed answer still yields a record.
 */
#include "Contacts/Records/PhoneContact.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_radivo/SPC/Numbers.h"

#include <rapidjson/document.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <exception>

namespace phone_contacts {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.'; }

}  // namespace

void PhoneNumber::fromJSON(const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    try {
        auto it = value.FindMember("id");
        // IsInt holds only for integers that fit 32 signed bits, so 2147483648 leaves id as it
        // was.
        if (it != value.MemberEnd() && it->value.IsInt()) id = it->value.GetInt();
        it = value.FindMember("phone_number");
        if (it != value.MemberEnd() && it->value.IsString())
            phoneNumber.assign(it->value.GetString(), it->value.GetStringLength());
        it = value.FindMember("primary");
        if (it != value.MemberEnd() && it->value.IsBool()) primary = it->value.GetBool();
        it = value.FindMember("international_format_phone_number");
        if (it != value.MemberEnd() && it->value.IsString())
            internationalFormatPhoneNumber.assign(it->value.GetString(), it->value.GetStringLength());
        it = value.FindMember("e164_phone_number");
        if (it != value.MemberEnd() && it->value.IsString())
            e164PhoneNumber.assign(it->value.GetString(), it->value.GetStringLength());
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "PhoneNumber::fromJSON exception %s", e.what());
    }
}

uint32_t PhoneNumber::matchNumber(const std::string& text, uint32_t minMatch) const {
    if (phoneNumber.empty() || text.empty()) return 0;
    const std::string digits = SPC::normalizePhoneNumber(phoneNumber);
    // Walking back over the shorter string keeps both indexes from running below zero.
    const bool digitsShorter = digits.size() <= text.size();
    const std::string& shortOne = digitsShorter ? digits : text;
    const std::string& longOne = digitsShorter ? text : digits;
    size_t agree = 0;
    while (agree < shortOne.size() && shortOne[shortOne.size() - 1 - agree] == longOne[longOne.size() - 1 - agree])
        ++agree;
    if (agree < minMatch) return 0;
    // Equal length is needed too: "5551234567" agrees in all ten characters with 15551234567 but
    // scores 10, not kFullMatch.
    if (digits.size() == text.size() && agree == digits.size()) {
        LOGS(Log::INF, "PhoneNumber::matchNumber MAX matching");
        return kFullMatch;
    }
    return static_cast<uint32_t>(agree);
}

std::string PhoneNumber::normalizeInternationalNumber(const std::string& text, bool keepPlus) {
    std::string out;
    // Only index 0 is looked at: "++44 20" becomes "+4420", but " +44 20" becomes "4420".
    if (keepPlus && !text.empty() && text[0] == '+') out.push_back('+');
    for (const char c : text)
        if (!isSeparator(c)) out.push_back(c);
    return out;
}

void PhoneContact::fromJSON(const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    try {
        auto it = value.FindMember("id");
        // The 64 bits of whichever integer form the service sends; a contact list skips what is no integer.
        id = 0;
        // Values above the signed 64-bit maximum pass only IsUint64, negative ones only IsInt64;
        // -1 wraps to 18446744073709551615.
        if (it != value.MemberEnd() && it->value.IsUint64())
            id = it->value.GetUint64();
        else if (it != value.MemberEnd() && it->value.IsInt64())
            id = static_cast<uint64_t>(it->value.GetInt64());
        it = value.FindMember("display_name");
        if (it != value.MemberEnd() && it->value.IsString())
            displayName.assign(it->value.GetString(), it->value.GetStringLength());
        else
            displayName.clear();
        it = value.FindMember("blocked");
        blocked = it != value.MemberEnd() && it->value.IsTrue();
        numbers.clear();
        it = value.FindMember("contact_phone_numbers");
        if (it == value.MemberEnd() || !it->value.IsArray()) return;
        for (const auto& element : it->value.GetArray()) {
            auto number = boost::make_shared<PhoneNumber>();
            // An element that is not an object still makes a number with id 0, so [3,"x"] ends as
            // one entry: the second finds the id taken.
            number->fromJSON(element);
            numbers.emplace(number->id, number);
            if (number->primary) primaryNumber = number;
        }
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "PhoneContact::fromJSON exception %s", e.what());
    }
}

uint32_t PhoneContact::matchNumber(const std::string& text, uint32_t minMatch) const {
    uint32_t best = 0;
    for (const auto& [numberId, number] : numbers) {
        (void)numberId;
        best = std::max(best, number->matchNumber(text, minMatch));
        // kFullMatch is the largest uint32_t, so no later number can beat it.
        if (best == PhoneNumber::kFullMatch) break;
    }
    return best;
}

}  // namespace phone_contacts
