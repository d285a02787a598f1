// A fuzz input handed to the client's own reader of the service's answers, as the body of a 200 reply.
#pragma once

#include "WebAPI/Data/ResponseCallback.h"

#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace cvn::testing {

template <class T>
void deliverReply(std::string body, const char* rootKey,
                  const boost::function<void(WebAPI::ValueStatus<T>)>& callback) {
    auto entity = boost::make_shared<rz::web::string_entity>();
    entity->status = 200;
    entity->text = std::move(body);
    WebAPI::responseCallback<T>(entity, rootKey, callback, false, true);
}

// The value read, or null when the reader refused the body.
template <class T>
std::shared_ptr<T> readReply(std::string body, const char* rootKey) {
    std::shared_ptr<T> value;
    deliverReply<T>(std::move(body), rootKey, [&](WebAPI::ValueStatus<T> r) { value = r.value; });
    return value;
}

}  // namespace cvn::testing
