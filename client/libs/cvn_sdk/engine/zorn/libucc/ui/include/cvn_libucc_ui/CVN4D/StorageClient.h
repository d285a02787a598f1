#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"

namespace CVN4D {

// The storage service's authentication for a loader; null for none. The caller owns it until a loader takes
// it. Declared for the storage client; not built yet.
ASIO::HTTPLoader::Plugin* createAuthPlugin(const StorageInfo& info);

}  // namespace CVN4D
