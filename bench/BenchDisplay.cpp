#include "BenchDisplay.h"

#include "cvn_testing/XvfbServer.h"

#include <cstdlib>

namespace cvn::bench {

bool privateDisplay(std::string* error) {
    // A static rather than a leak: its destructor stops the server once the benchmarks are done.
    static cvn::testing::XvfbServer server;
    static std::string failure;
    static const bool up = [] {
        if (!server.start(&failure)) {
            if (failure.empty()) failure = "no X server";
            return false;
        }
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        return true;
    }();
    if (!up) *error = failure;
    return up;
}

}  // namespace cvn::bench
