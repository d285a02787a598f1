// Reads arbitrary bytes as the body of a resolve answer, user and chat records, as the resolve request walks it,
// and merges each user record into a known user.
#include "cvn_common/Exception.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UCP::PKT::KVPacket::Iterator it(data, uint32_t(size));
    try {
        for (int guard = 0; it.isValid() && guard < 4096; ++guard) {
            const uint32_t before = it.remain();
            if (it.key() == 65) {
                UCC::UI::AUserInfo::Info value;
                UCC::UI::UCPResolveRequest::LoadUserInfo(value, it);
                if (it.remain() >= before) std::abort();
                UCC::UI::UCPUserInfo user(7, nullptr, nullptr);
                user.info.email = "kept@example";
                const std::string incoming = value.email;
                user.moveInfo(value, false);
                if (!user.isResolved() || user.uid() != 7) std::abort();
                if (user.info.email != (incoming.empty() ? "kept@example" : incoming)) std::abort();
                continue;
            }
            if (it.key() != 22) {
                it.next();
                continue;
            }
            UCC::UI::AChatInfo::Info value;
            uint64_t touch = 0;
            const bool named = UCC::UI::UCPResolveRequest::loadChatInfo(it, value, touch, 1001);
            if (it.remain() >= before) std::abort();
            if (named && value.userChatId.cid.isUnknown()) std::abort();
            // Every member came from a whole 24-byte record of the input.
            if (value.members.size() * 24 > size) std::abort();
        }
    } catch (const Exception&) {
    }
    return 0;
}
