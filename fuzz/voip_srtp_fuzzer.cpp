// Unprotects arbitrary packets, as they arrive from the network, with fixed keys of both suite types.
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/TextUtils.h"

#include <srtp2/srtp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Builds one context per suite type on the first call and keeps them for the life of the process,
// so whatever state a context holds carries over to later inputs. The first byte's low bit selects
// RTCP and the rest is the packet, given to each context in turn. A refused packet is a normal
// outcome; an accepted one must report a length within the input.
void check(bool ok) {
    if (!ok) std::abort();
}

struct Contexts {
    Contexts() {
        check(vz::srtpInitOnce() == srtp_err_status_ok);
        // Both suites take a 16-byte master key and a 14-byte salt, hence 30 bytes before
        // encoding.
        const std::string key = vz::base64_encode(std::vector<uint8_t>(30, 0x42));
        for (auto type : {vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80, vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_32}) {
            const vz::CryptoSuite suite(key, type);
            contexts.push_back(std::make_unique<vz::MediaEncryption>(suite, suite));
        }
    }
    std::vector<std::unique_ptr<vz::MediaEncryption>> contexts;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static Contexts contexts;
    if (size < 1 || size > 4096) return 0;
    const bool rtcp = bytes[0] & 1;
    const std::vector<uint8_t> input(bytes + 1, bytes + size);
    for (auto& context : contexts.contexts) {
        std::vector<uint8_t> out(input.size());
        int length = 0;
        if (context->decrypt(input.data(), out.data(), static_cast<int>(input.size()), &length, rtcp))
            check(length >= 0 && static_cast<size_t>(length) <= input.size());
    }
    return 0;
}
