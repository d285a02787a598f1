#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// A private session bus and a private "system" bus, each a dbus-daemon child, published through
// DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS while the object lives. GLib keeps process-wide bus
// connections (libnotify uses them), so a test executable makes one pair and keeps it for its whole run.
class PrivateBuses {
public:
    PrivateBuses();
    ~PrivateBuses();
    PrivateBuses(const PrivateBuses&) = delete;
    PrivateBuses& operator=(const PrivateBuses&) = delete;

    bool ok() const { return !m_session.empty() && !m_system.empty(); }
    const std::string& sessionAddress() const { return m_session; }
    const std::string& systemAddress() const { return m_system; }

    // The process's pair, made on first use and kept until exit.
    static PrivateBuses& shared();

private:
    std::string m_session;
    std::string m_system;
    int m_sessionPid = -1;
    int m_systemPid = -1;
};

// Runs the default GLib main context until the condition holds or the limit (of a monotonic clock) passes.
bool pumpMainContextUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Sets an environment variable for its own life and restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

struct RecordedCall {
    std::string method;
    std::vector<std::string> args;  // strings and numbers as text
};

struct RecordedNotify {
    std::string appName;
    uint32_t replacesId = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // each hint's value printed as a GVariant text
    int32_t timeout = 0;
    uint32_t id = 0;  // the id the server answered
};

// GDBus services of our own on the private buses. Each runs on its own thread and GLib context, so that a client
// that waits synchronously for an answer (libnotify does) still gets one.
class FakeDesktopServices {
public:
    // The services to own: the ScreenSaver inhibitor on the session bus, logind's inhibitor on the system bus and
    // the notification server on the session bus.
    struct Options {
        bool screenSaver = true;
        bool logind = true;
        bool notifications = true;
    };
    explicit FakeDesktopServices(Options options);
    FakeDesktopServices() : FakeDesktopServices(Options{}) {}
    ~FakeDesktopServices();
    FakeDesktopServices(const FakeDesktopServices&) = delete;
    FakeDesktopServices& operator=(const FakeDesktopServices&) = delete;

    // True once every requested name is owned.
    bool ready() const;

    // ScreenSaver: Inhibit and UnInhibit calls in order; active cookies.
    std::vector<RecordedCall> screenSaverCalls() const;
    size_t activeScreenSaverCookies() const;
    // logind: Inhibit calls, and how many handed-out descriptors are still open somewhere.
    std::vector<RecordedCall> logindCalls() const;
    size_t openInhibitorDescriptors() const;

    // Notification server.
    std::vector<RecordedNotify> notifies() const;
    std::vector<uint32_t> closed() const;  // ids given to CloseNotification
    void invokeAction(uint32_t id, const std::string& action);
    void closeByUser(uint32_t id);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
