// Reads arbitrary bytes as the body of a resolve answer, record by record, as the resolve request walks it.
#include "cvn_common/Exception.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UCP::PKT::KVPacket::Iterator it(data, uint32_t(size));
    try {
        for (int guard = 0; it.isValid() && guard < 4096; ++guard) {
            const uint32_t before = it.remain();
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
