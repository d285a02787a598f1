// Feeds arbitrary bytes to the service-answer entities and to the masking of logged URLs and bodies.
#include "cvn_webservices/rz/SecretMask.h"
#include "cvn_webservices/rz/web/Entities.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const std::string text(reinterpret_cast<const char*>(data), size);

        rz::web::data_entity entity;
        entity.text = text;
        const bool valid = entity.valid();
        check(!valid || !text.empty());
        entity.update();
        // A status is read only from an object; errors only with a non-zero status.
        check(entity.retcode != 0 || (entity.errorName.empty() && entity.errorDescription.empty()));
        check(entity.get_json().IsObject() || entity.retcode == 0);

        const std::string masked = rz::maskSecrets(text);
        // Masking is stable: a masked text has nothing left to mask.
        check(rz::maskSecrets(masked) == masked);
    } catch (...) {
        std::abort();
    }
    return 0;
}
