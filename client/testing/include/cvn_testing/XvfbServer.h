#pragma once

#include <sys/types.h>
#include <string>

namespace cvn::testing {

// A private X server on a free display number, for tests and benchmarks that open real windows. The server is
// always stopped by the destructor.
class XvfbServer {
public:
    XvfbServer();
    // A screen of that size ("2048x768"), for windows side by side.
    explicit XvfbServer(std::string screenSize);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts it and waits (at most 60 s) for its display number, which a client must then reach (else it is started
    // again, a few times); false with a reason when it did not come up.
    bool start(std::string* error);
    // ":N", once started.
    const std::string& display() const { return m_display; }
    // A compositing manager (xcompmgr) on the started server, until the server stops; false with a reason when it
    // could not be started. It takes over the desktop a moment later.
    bool startCompositor(std::string* error);
    // Points this process's X clients (GDK's among them) at the started server, away from any Wayland session and
    // without the accessibility bus.
    void becomeDesktop() const;

private:
    bool startOnce(std::string* error);
    void stop();

    pid_t m_pid = -1;
    pid_t m_compositor = -1;
    std::string m_screenSize = "1024x768";
    std::string m_display;
};

}  // namespace cvn::testing
