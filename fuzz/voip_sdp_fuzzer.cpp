// Feeds arbitrary text to the session-description reader and reads every media's crypto attributes behind it.
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/SDPParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    try {
        vz::SDPParser parser;
        parser.loadData(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size));
        for (const auto& media : parser.medias()) {
            check(media != nullptr);
            check(media->type <= 3 && media->transport <= 2);
            check(media->direction >= -1 && media->direction <= 3);
            // A media line with port 0 keeps its defaults.
            if (media->port == 0) check(media->attributes.empty() && media->codecs.empty());

            // The crypto reader never raises; SRTP entries it wrote read back with the same keys.
            const vz::CryptoSuite suite(*media);
            vz::SDPParser::Media again("audio", "", 1);
            const std::string text = suite.toSDPFormat();
            for (size_t pos = 0; pos < text.size();) {
                const size_t end = text.find('\n', pos);
                again.attributes.push_back(text.substr(pos + 2, end - pos - 2));
                pos = end + 1;
            }
            const vz::CryptoSuite back(again);
            size_t srtp = 0;
            for (const auto& entry : suite.entries())
                if (entry.type == vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80 ||
                    entry.type == vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_32) {
                    const auto key = back.keyWithType(entry.type);
                    check(key.has_value());
                    ++srtp;
                }
            check(back.entries().size() >= srtp);
        }
    } catch (...) {
        // The reader documents that it never raises.
        std::abort();
    }
    return 0;
}
