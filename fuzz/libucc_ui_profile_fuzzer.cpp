// Reads arbitrary text as a user's profile JSON, writes what a contact record keeps of it and reads that again.
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Aborts unless the profile parsed straight from the text equals the one rebuilt from a
// ContactInfo that loaded the same text, so a compared field that the record drops or alters shows
// up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const UCC::UI::UserProfile first(text);
    RefObj::Ptr<UCC::UI::ContactInfo> record(new UCC::UI::ContactInfo);
    record->loadProfile(text);
    const UCC::UI::UserProfile again(UCC::UI::UserProfile::MakeFromContactInfo(*record));
    if (again.bio != first.bio || again.avatar != first.avatar || again.verified != first.verified) std::abort();
    // Must come before the loop, which indexes both lists with the same i; order counts too, as
    // entries are compared pairwise.
    if (again.phoneNumbers.size() != first.phoneNumbers.size()) std::abort();
    for (size_t i = 0; i < first.phoneNumbers.size(); ++i) {
        const auto& a = first.phoneNumbers[i];
        const auto& b = again.phoneNumbers[i];
        if (a.country != b.country || a.e164 != b.e164 || a.global != b.global || a.local != b.local ||
            a.name != b.name)
            std::abort();
    }
    return 0;
}
