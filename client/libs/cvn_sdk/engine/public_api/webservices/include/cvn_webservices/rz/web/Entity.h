#pragma once

#include "cvn_common/RefObj.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace rz {
class HTTPRequest;
}

namespace rz::web {

template <class T>
struct Entity {
    // The callbacks given with every web-service call; copied by value along the call chain. All run on the io
    // thread of the call's request. `result` is required for a call that is started; the others may be empty.
    struct HandlerSet {
        // Called once with the call's entity, success or failure.
        boost::function<void(boost::shared_ptr<T>)> result;
        // The new access token, then the new refresh token, after the call renewed them.
        boost::function<void(const std::string&, const std::string&)> tokensChanged;
        // Bytes done, bytes in total, the request.
        boost::function<void(unsigned long long, unsigned long long, RefObj::Ptr<rz::HTTPRequest>)> progress;
    };
};

}  // namespace rz::web
