// Reads arbitrary text as the storage service's answer to an upload: it either yields a non-empty sid or raises.
#include "cvn_common/Exception.h"
#include "cvn_cvn4d/CVN4D/SCUploader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string sid;
    std::string link;
    try {
        CVN4D::SCUploader::parseAnswerForTesting(Utils::EString(text.data(), uint32_t(text.size())), sid, link);
    } catch (const Exception&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
    if (sid.empty()) std::abort();
    return 0;
}
