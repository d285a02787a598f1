// Arbitrary bodies as the answer of an avatars query, read as the remote-file manager's query reads them: the
// whole document with its return code, then every subscription's id, picture address and badge. Exactly
// one result; success comes with a record and only with one.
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
    WebAPI::responseCallback<web::SubscriptionsAvatars>(
        entity, nullptr,
        [&calls](WebAPI::ValueStatus<web::SubscriptionsAvatars> r) {
            ++calls;
            if ((r.status == WebAPI::Ok) != bool(r.value)) std::abort();
        },
        false, true);
    if (calls != 1) std::abort();
    return 0;
}
