#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

    // A signal of logind on the system bus, sent from the name that logind owns: the manager's PrepareForSleep and
    // PrepareForShutdown carry a flag, a session's Lock and Unlock nothing.
    void emitLogind(const std::string& path, const std::string& interface, const std::string& member,
                    std::optional<bool> value);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

struct TrayMenuNode {
    int32_t id = 0;
    std::string type;  // "separator" or empty for a standard item
    std::string label;
    bool enabled = true;
};

struct TrayPixmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> argb;
};

// One call that the watcher made on an item; filled on the watcher's thread, then done is set.
struct TrayReply {
    std::atomic<bool> done{false};
    bool ok = false;
    std::string error;
    std::string text;      // the answer printed as a GVariant text
    bool changed = false;  // AboutToShow's answer
    std::vector<TrayMenuNode> menu;
    std::vector<TrayPixmap> pixmaps;
};

// A status notifier watcher of our own on the private session bus, on its own thread and GLib context. It records
// the items that register and the signals they send, and acts as a tray host: it reads an item's properties and
// menu and sends clicks. Those calls are made from the watcher's thread; the item answers on the test's main
// context, so the test pumps it until the reply is done.
class FakeStatusNotifierWatcher {
public:
    FakeStatusNotifierWatcher();
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
    FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

    bool ready() const;
    // The service names given to RegisterStatusNotifierItem, in order.
    std::vector<std::string> registrations() const;
    // The member names of the signals that items sent, in order.
    std::vector<std::string> itemSignals() const;
    void clearItemSignals();

    // On the last registered item: a property of the item (pixmap properties also fill pixmaps).
    std::shared_ptr<TrayReply> readProperty(const std::string& name);
    // AboutToShow on the root, then the whole layout, as a tray host does before it shows the menu.
    std::shared_ptr<TrayReply> readMenu();
    // A "clicked" event on a menu id.
    std::shared_ptr<TrayReply> clickMenu(int32_t id);
    // A click on the icon.
    std::shared_ptr<TrayReply> activate();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
