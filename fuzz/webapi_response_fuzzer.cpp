// Arbitrary answers through the response handling, in place, for the records with lists, nesting and reals.
#include "WebAPI/Data/ResponseCallback.h"
#include "WebAPI/Data/WebDataFields.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Runs one body through the callback for five record types, two under a root key and three without
// one. For each type the callback must fire exactly once before responseCallback returns, because
// the counter is local and is read straight afterwards. A value must be present exactly when the
// status is Ok, so a refused body still has to produce a result.
template <class T>
void deliver(const std::string& body, const char* rootKey) {
    auto entity = boost::make_shared<rz::web::string_entity>();
    entity->status = 200;
    entity->text = body;
    int calls = 0;
    WebAPI::responseCallback<T>(
        entity, rootKey,
        [&calls](WebAPI::ValueStatus<T> r) {
            ++calls;
            if ((r.status == WebAPI::Ok) != bool(r.value)) std::abort();
        },
        false, true);
    if (calls != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    deliver<web::Subscription>(body, "subscription");
    deliver<web::FileResourceList>(body, nullptr);
    deliver<web::Rates>(body, nullptr);
    deliver<web::SoftphoneCountries>(body, nullptr);
    deliver<web::SharedConfig>(body, "shared_config");
    return 0;
}
