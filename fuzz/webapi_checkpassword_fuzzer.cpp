// Arbitrary bodies as the answer of a meeting's password check, read as the check reads them: the whole document
// with its return code. Exactly one result; success comes with a record and only with one.
#include "WebAPI/Data/ResponseCallback.h"
#include "WebAPI/Data/WebDataFields.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto entity = boost::make_shared<rz::web::string_entity>();
    entity->status = 200;
    entity->text.assign(reinterpret_cast<const char*>(data), size);
    int calls = 0;
    WebAPI::responseCallback<web::CheckPassword>(
        entity, nullptr,
        [&calls](WebAPI::ValueStatus<web::CheckPassword> r) {
            ++calls;
            if ((r.status == WebAPI::Ok) != bool(r.value)) std::abort();
        },
        false, true);
    if (calls != 1) std::abort();
    return 0;
}
