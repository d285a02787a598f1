#pragma once

#include "cvn_testing/XvfbServer.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace cvn::remoteinput {

// GTK opens its display once per process: one private X server for the whole executable, GTK on it. Empty reason
// when it is up.
inline const std::string& xDesktop() {
    static std::string reason = [] {
        static cvn::testing::XvfbServer server;
        std::string error;
        if (!server.start(&error)) return "no X server: " + error;
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        if (!gtk_init_check(nullptr, nullptr)) return "GTK cannot open " + server.display();
        return std::string();
    }();
    return reason;
}

}  // namespace cvn::remoteinput
