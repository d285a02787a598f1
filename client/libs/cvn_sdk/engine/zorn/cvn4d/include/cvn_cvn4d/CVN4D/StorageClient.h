#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"

#include <string>

namespace CVN4D {

// The storage service's authentication for a loader; null for none. The caller owns it until a loader takes
// it.
ASIO::HTTPLoader::Plugin* createAuthPlugin(const StorageInfo& info);

// The path of a stored file's data under the service's base address. The sid is one percent-encoded path
// segment, so a sid from a peer ("..", "/", "?", "#") cannot point a request that carries the token elsewhere.
std::string fileDataPath(const std::string& sid);

// Transfer error kinds of the loaders.
enum ErrorKind : uint32_t {
    ErrorOther = 0,
    ErrorFileRead = 1,
    ErrorFileWrite = 2,
    ErrorServerAnswer = 3,
    ErrorNetwork = 4,
};

}  // namespace CVN4D
