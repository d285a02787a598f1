#pragma once

namespace Protocols::HTTP {

// Method of a request; any other value is written as "UNKNOWN ".
enum RequestType : int {
    GET = 1,
    POST = 2,
    HEAD = 3,
    PUT = 4,
    DELETE = 5,
    CONNECT = 6,
    OPTIONS = 7,
    TRACE = 8,
    PATCH = 9,
};

}  // namespace Protocols::HTTP
