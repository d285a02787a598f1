#pragma once

// Turns the raw answer of a web-service request into a typed result and hands it to the caller. Heavy (RapidJSON,
// Boost.Fusion): included only where the facade's result functions are instantiated.
#include "WebAPI/Data/ValueStatus.h"
#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_webservices/rz/web/Entities.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <stdexcept>
#include <string>

namespace WebAPI {

namespace detail {

// The facade's lines name the module, not the build folder.
constexpr const char* kWebAPIFile = "client/src/WebAPI/WebAPI";

void logWarning(const std::string& text);

QueryResponseCode statusForHttp(int32_t status);
QueryResponseCode statusForRetcode(const rapidjson::Value& document);

template <class T>
struct Delivery {
    boost::function<void(ValueStatus<T>)> callback;
    bool onMainThread;

    void operator()(QueryResponseCode status, std::shared_ptr<T> value = {}) const {
        ValueStatus<T> result{status, std::move(value)};
        if (!onMainThread) {
            callback(result);
            return;
        }
        auto cb = callback;
        post_to_main_thread([cb, result]() { cb(result); });
    }
};

}  // namespace detail

// Exactly one call of `callback` per answer (later, on the main thread, when `onMainThread`). `rootKey` names the
// member holding the record, or null for the whole document; `checkRetcode` lets the service's "retcode" decide
// first.
template <class T>
void responseCallback(const boost::shared_ptr<rz::web::string_entity>& entity, const char* rootKey,
                      const boost::function<void(ValueStatus<T>)>& callback, bool onMainThread, bool checkRetcode) {
    const detail::Delivery<T> deliver{callback, onMainThread};
    if (entity->status != 200) {
        deliver(detail::statusForHttp(entity->status));
        return;
    }
    rz::web::data_entity data;
    data.copy_from(*entity);
    if (!data.valid()) {
        detail::logWarning("Invalid JSON");
        deliver(ServerError);
        return;
    }
    const rapidjson::Document& document = data.get_json();
    if (checkRetcode) {
        const QueryResponseCode byRetcode = detail::statusForRetcode(document);
        if (byRetcode != Ok) {
            deliver(byRetcode);
            return;
        }
    }
    const rapidjson::Value* element = &document;
    if (rootKey != nullptr) element = web::serialization::findMember(document, rootKey);
    if (element == nullptr || element->IsNull()) {
        detail::logWarning(std::string("JSON not found root element: ") + (rootKey ? rootKey : ""));
        deliver(ServerError);
        return;
    }
    auto record = std::make_shared<T>();
    try {
        web::serialization::readRecord(*element, *record);
    } catch (const std::runtime_error& e) {
        detail::logWarning(std::string("Parse JSON failed: ") + e.what());
        deliver(ApplicationError);
        return;
    }
    deliver(Ok, std::move(record));
}

}  // namespace WebAPI
