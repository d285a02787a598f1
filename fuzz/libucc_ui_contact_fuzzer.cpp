// Reads arbitrary bytes as the key-value entries of contact records, then writes each record's profile text and
// reads it back.
#include "cvn_common/Exception.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The low bit of the first byte picks skipEnd and the rest is the packet, so the same entries
    // can be loaded either way.
    const bool skipEnd = data[0] & 1;
    UCP::PKT::KVPacket::Iterator it(data + 1, uint32_t(size - 1));
    std::vector<RefObj::Ptr<UCC::UI::ContactInfo>> records;
    try {
        for (int guard = 0; it.isValid() && guard < 4096; ++guard) {
            const uint32_t before = it.remain();
            // The record joins the list before it is loaded, so one whose load throws is still
            // checked below with whatever it had read by then.
            records.emplace_back(new UCC::UI::ContactInfo)->load(it, skipEnd);
            if (it.remain() > before) std::abort();
            // A load that consumed nothing would repeat at the same entry, so the iterator is
            // stepped by hand.
            if (it.isValid() && it.remain() == before) it.next();
        }
    } catch (const Exception&) {
    }
    for (const auto& record : records) {
        const UCC::UI::UserProfile profile(UCC::UI::UserProfile::MakeFromContactInfo(*record));
        if (profile.bio != record->bio || profile.avatar != record->avatar) std::abort();
        if (profile.verified != bool(record->flags & UCC::UI::ContactInfo::Verified)) std::abort();
        if (profile.phoneNumbers.size() != record->phoneNumbers.size()) std::abort();
    }
    return 0;
}
