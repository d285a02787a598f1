// Arbitrary configuration-server answers through the co-brand reader.
#include "WebAPI/Data/Cobrand.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    web::Cobrand cobrand;
    const bool parsed = web::fromJSON(text, cobrand, "cobrand");
    // Nothing is read from a text that does not parse.
    if (!parsed && (!cobrand.id.empty() || !cobrand.resources.empty() || cobrand.login)) std::abort();
    return 0;
}
