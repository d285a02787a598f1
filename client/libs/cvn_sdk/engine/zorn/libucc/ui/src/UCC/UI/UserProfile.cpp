/*
 * Converts between profile JSON and the program's own types. Parsing fills a UserProfile, while
 * MakeFromContactInfo writes JSON straight from a ContactInfo. The two don't mirror each other:
 * wall, virtual_phone and social_ids are read but not written.
 */
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"

namespace UCC::UI {

namespace {

Utils::EString userProfileView(const std::string& text) { return Utils::EString(text.data(), uint32_t(text.size())); }

}  // namespace

UserProfile::UserProfile(const std::string& json) { parseJSON(json); }

// Empty input leaves the profile untouched. Scalar fields are overwritten by a parse, but phone
// numbers and social ids are appended, so parsing twice into one object adds the entries twice.
void UserProfile::parseJSON(const std::string& json) {
    if (json.empty()) return;
    JSON::Object root;
    try {
        root.parse(userProfileView(json));
    } catch (const Exception& e) {
        // A failed parse is logged and not rethrown; the reads below still run on whatever root
        // holds, with defaults for the rest.
        LOGF(Log::FLT, "UCC::UI:: fail parse profile JSON [%s]: %s", json.c_str(), e.what());
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "UCC::UI:: fail parse profile JSON [%s]: %s", json.c_str(), e.what());
    }
    static const std::string none;
    wall = root.string("wall", none);
    virtualPhone = root.string("virtual_phone", none);
    bio = root.string("bio", none);
    avatar = root.string("avatar", none);
    verified = root.boolean("verified", false);
    const JSON::Array& numbers = root.safeArray("phone_numbers", false);
    for (uint32_t i = 0; i < numbers.size(); ++i) {
        const JSON::Entry* element = numbers.entry(i);
        // The type check is what makes the static_cast below valid. Other elements are skipped
        // without a trace: a list of one string and one object yields one number.
        if (element->type() != JSON::ET_OBJECT) continue;
        const auto& n = static_cast<const JSON::Object&>(*element);
        PhoneNumberInfo& number = phoneNumbers.emplace_back();
        number.country = n.string("country", none);
        number.e164 = n.string("e164", none);
        number.global = n.string("global", none);
        number.local = n.string("local", none);
        number.name = n.string("name", none);
        // Sets bit 0 and keeps the other flag bits as constructed.
        number.numberFlags |= 1;
    }
    const JSON::Array& ids = root.safeArray("social_ids", false);
    for (uint32_t i = 0; i < ids.size(); ++i) {
        const JSON::Entry* element = ids.entry(i);
        if (element->type() != JSON::ET_OBJECT) continue;
        const auto& s = static_cast<const JSON::Object&>(*element);
        SocialIdInfo& id = socialIds.emplace_back();
        id.protocol = s.string("protocol", none);
        // Social ids share the phone numbers' type decoder; the result is stored as a plain
        // integer.
        id.type = uint32_t(PhoneNumberInfo::DecodeType(userProfileView(s.string("type", none))));
        id.label = s.string("label", none);
        id.value = s.string("value", none);
    }
}

std::string UserProfile::MakeFromContactInfo(const ContactInfo& contact) {
    std::string out;
    {
        // There is no explicit close call. The writers end with this inner block, numbers before
        // root, so out is returned after both are destroyed.
        JSON::ObjectWriter root(out);
        root.addValue(Utils::EString("bio"), userProfileView(contact.bio));
        root.addValue(Utils::EString("avatar"), userProfileView(contact.avatar));
        root.addBool(Utils::EString("verified"), contact.flags & ContactInfo::Verified);
        JSON::ArrayWriter numbers(root, Utils::EString("phone_numbers"));
        for (const PhoneNumberInfo& n : contact.phoneNumbers) {
            // Lives for one iteration, so one number's object is finished before the next begins.
            JSON::ObjectWriter number(numbers);
            number.addValue(Utils::EString("country"), userProfileView(n.country));
            number.addValue(Utils::EString("e164"), userProfileView(n.e164));
            number.addValue(Utils::EString("global"), userProfileView(n.global));
            number.addValue(Utils::EString("local"), userProfileView(n.local));
            number.addValue(Utils::EString("name"), userProfileView(n.name));
        }
    }
    return out;
}

}  // namespace UCC::UI
