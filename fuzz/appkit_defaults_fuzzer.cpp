#include "cvn_platform_appkit/DefaultsFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Any defaults file is read or refused without a crash, and what was read is written back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto values = cvn::appkit::parseDefaultsFile(text);
    if (!values) return 0;
    const auto again = cvn::appkit::parseDefaultsFile(cvn::appkit::writeDefaultsFile(*values));
    if (!again || *again != *values) std::abort();
    return 0;
}
