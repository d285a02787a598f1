/*
 * Turns a hand-made HTTP answer into the result that responseCallback delivers for it, with
 * neither a server nor a main loop. deliverInPlace wraps the entity built by answer and hands the
 * result back as a plain return value.
 */
#pragma once

#include "WebAPI/Data/ResponseCallback.h"
#include "WebAPI/Data/WebDataFields.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <optional>
#include <string>

namespace cvn::testing {

inline boost::shared_ptr<rz::web::string_entity> answer(int32_t status, const std::string& body) {
    auto entity = boost::make_shared<rz::web::string_entity>();
    entity->status = status;
    // 200 gives 0, other statuses below 600 give 1 (204 as well as 404), and 600 or more gives 2.
    entity->failure = status == 200 ? 0 : (status < 600 ? 1 : 2);
    entity->text = body;
    return entity;
}

// Runs the response handling in place and returns the one result it delivered.
template <class T>
WebAPI::ValueStatus<T> deliverInPlace(int32_t status, const std::string& body, const char* rootKey = nullptr,
                                      bool checkRetcode = true) {
    std::optional<WebAPI::ValueStatus<T>> got;
    int calls = 0;
    // The lambda writes to locals by reference, so delivery has to happen before this call
    // returns; the false argument asks for that.
    WebAPI::responseCallback<T>(
        answer(status, body), rootKey,
        [&](WebAPI::ValueStatus<T> r) {
            ++calls;
            got = r;
        },
        false, checkRetcode);
    EXPECT_EQ(calls, 1);
    return got.value_or(WebAPI::ValueStatus<T>{});
}

}  // namespace cvn::testing
