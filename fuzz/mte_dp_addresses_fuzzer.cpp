// Reads arbitrary text as the user's proxy address, as a server address behind an IPv6 prefix and as a
// certificate fingerprint, the way the data-protocol connector takes them.
#include "cvn_mte/DPConnector.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::string host;
    uint32_t port = 0;
    if (vz::DPConnector::splitProxyAddress(text, host, port)) {
        if (host.empty() || port == 0 || port > 65535) std::abort();
        if (text.find(host) == std::string::npos) std::abort();
    }
    const std::string mapped = vz::DPConnector::mapIPv4ToIPv6("64:ff9b::", text);
    if (mapped.size() > 9 + 9) std::abort();  // Two groups of at most four digits and their colon.
    if (vz::DPConnector::sameFingerprint(text, text) != !text.empty()) std::abort();
    return 0;
}
