#pragma once

#include <cstdint>
#include <memory>

namespace WebAPI {

// The outcome of one web-service call.
enum QueryResponseCode : int32_t {
    Cancelled = -3,
    Incomplete = -2,
    NoConnection = -1,
    Ok = 0,
    NotFound = 1,
    BadRequest = 2,
    ServerError = 3,
    ApplicationError = 4,
    AccountExists = 5,
    EmailInUse = 6,
    Retcode6 = 7,
};

// The result handed to a caller: the record is present exactly when the status is Ok.
template <class T>
struct ValueStatus {
    QueryResponseCode status = Incomplete;
    std::shared_ptr<T> value;
};

}  // namespace WebAPI
