#pragma once

#include <boost/asio/ts/netfwd.hpp>

namespace rz {

struct InitParameters {
    // The application's io context for the SDK; null makes the SDK run its own thread "SDKIO".
    boost::asio::io_context* ioService = nullptr;
};

// Starts the SDK; once per process. False when it was started before, or released.
bool InitAPI(const InitParameters& parameters);
// Terminates the modules, releases the SDK's static objects and the SDK application, and stops the SDK's own
// thread. False when the SDK was not started.
bool ReleaseAPI();

}  // namespace rz
