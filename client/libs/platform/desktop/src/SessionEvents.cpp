/*
 * Turns D-Bus signals of logind into handler calls for sleep, wake, power-off, lock and unlock.
 * Creating the object takes the session id from the environment and starts an asynchronous
 * connection to the system bus; once that is up, the signal subscriptions go in and a round trip
 * to the bus confirms them. The state sits in a shared Watch to which pending calls hold weak
 * references, so an answer that arrives after the owner is gone finds nothing to act on. GDBus
 * delivers the callbacks in the main context that was the thread default at creation, so nothing
 * arrives until that context runs.
 */
#include "cvn_platform_desktop/SessionEvents.h"

#include "BusAddress.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/Glib.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace cvn::desktop {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

struct Watch : std::enable_shared_from_this<Watch> {
    SessionEvents::Handlers handlers;
    std::string sessionPath;
    GDBusConnection* connection = nullptr;
    std::vector<guint> subscriptions;
    bool following = false;

    // The subscriptions carry a raw pointer to this Watch, so they have to be withdrawn before its
    // memory goes. Without a connection there are none, as subscribe() needs one.
    ~Watch() {
        if (!connection) return;
        for (const guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
        g_object_unref(connection);
    }

    // Handlers run inside a GLib callback, and an exception must not unwind through its C frames.
    // An empty handler is skipped, so the owner can leave out events it does not need.
    static void call(const std::function<void()>& fn) {
        if (!fn) return;
        try {
            fn();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[desktop] session event handler failed: %s", e.what());
        }
    }

    // The object path tells the two subscriptions apart: sleep and shutdown count from the
    // manager's path, Lock and Unlock from the session's. PrepareForSleep comes twice per sleep,
    // with true before it (willSleep) and with false after it (didWake).
    void onSignal(const gchar* path, const gchar* member, GVariant* parameters) {
        const std::string name = member ? member : "";
        const bool fromManager = path && std::string(path) == kManagerPath;
        gboolean flag = FALSE;
        // Manager signals with other payloads arrive here too, and g_variant_get() demands a
        // matching type.
        if (fromManager && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            g_variant_get(parameters, "(b)", &flag);
        if (fromManager && name == "PrepareForSleep") {
            call(flag ? handlers.willSleep : handlers.didWake);
        } else if (fromManager && name == "PrepareForShutdown") {
            // logind sends false when a shutdown it announced was cancelled.
            if (flag) call(handlers.willPowerOff);
        } else if (!fromManager && name == "Lock") {
            call(handlers.locked);
        } else if (!fromManager && name == "Unlock") {
            call(handlers.unlocked);
        }
    }

    // A null member lets through all signals of the interface at this path; onSignal() picks them
    // by name.
    void subscribe(const char* interface, const char* path) {
        subscriptions.push_back(g_dbus_connection_signal_subscribe(
            connection, kLogind, interface, nullptr, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* objectPath, const gchar*, const gchar* member,
               GVariant* parameters,
               gpointer data) { static_cast<Watch*>(data)->onSignal(objectPath, member, parameters); },
            this, nullptr));
    }

    // The bus handles a connection's messages in order: its answer to a call made after the match rules means
    // they are in place.
    void confirm() {
        // GetId takes no arguments and changes nothing; only the arrival of its answer matters. On
        // an error or after 5 seconds without a reply, following stays false.
        g_dbus_connection_call(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<Watch>> weak(static_cast<std::weak_ptr<Watch>*>(data));
                cholders::GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                auto self = weak->lock();
                if (!self) return;
                self->following = reply != nullptr;
                if (self->following) LOGF(Log::INF, "[desktop] following the session's events");
            },
            new std::weak_ptr<Watch>(weak_from_this()));
    }

    void connect() {
        const auto address = busAddress(G_BUS_TYPE_SYSTEM);
        if (!address) return;
        g_dbus_connection_new_for_address(
            address->c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<Watch>> weak(static_cast<std::weak_ptr<Watch>*>(data));
                GError* raw = nullptr;
                GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &raw);
                cholders::GErrorPtr error(raw);
                auto self = weak->lock();
                // The finish call hands over a reference to the connection, which has to be
                // dropped here when no Watch is left to own it.
                if (!self) {
                    if (connection) g_object_unref(connection);
                    return;
                }
                if (!connection) {
                    LOGF(Log::WRN, "[desktop] no system bus, session events are not followed: %s",
                         error ? error->message : "");
                    return;
                }
                // Keeps GDBus from ending the process when the bus closes the connection.
                g_dbus_connection_set_exit_on_close(connection, FALSE);
                self->connection = connection;
                self->subscribe(kManager, kManagerPath);
                // The path is empty when XDG_SESSION_ID is not set; sleep and shutdown are then
                // still followed, lock and unlock are not.
                if (!self->sessionPath.empty()) self->subscribe(kSession, self->sessionPath.c_str());
                self->confirm();
            },
            new std::weak_ptr<Watch>(weak_from_this()));
    }
};

class SessionEventsImpl final : public SessionEvents {
public:
    explicit SessionEventsImpl(std::shared_ptr<Watch> watch) : m_watch(std::move(watch)) {}
    bool following() const override { return m_watch->following; }

private:
    std::shared_ptr<Watch> m_watch;
};

}  // namespace

// Builds logind's object path by D-Bus path escaping: a character other than a letter or digit
// becomes '_' and two hex digits, and so does a digit in first place. "c1" stays "c1", "2" ends in
// "_32", "a-b" in "a_2db", and an empty id in "_".
std::string SessionEvents::sessionPath(const std::string& sessionId) {
    std::string path = "/org/freedesktop/login1/session/";
    if (sessionId.empty()) return path + "_";
    for (size_t i = 0; i < sessionId.size(); ++i) {
        // Unsigned, so that a byte above 127 is not sign-extended and prints as two hex digits;
        // '_', the digits and the terminator fill the four-byte buffer exactly.
        const unsigned char c = static_cast<unsigned char>(sessionId[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || (digit && i > 0)) {
            path += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "_%02x", c);
            path += escaped;
        }
    }
    return path;
}

std::unique_ptr<SessionEvents> SessionEvents::create(Handlers handlers) {
    auto watch = std::make_shared<Watch>();
    watch->handlers = std::move(handlers);
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) watch->sessionPath = sessionPath(id);
    if (!busAddress(G_BUS_TYPE_SYSTEM)) LOGF(Log::WRN, "[desktop] no system bus: its address is unknown");
    watch->connect();
    return std::make_unique<SessionEventsImpl>(std::move(watch));
}

}  // namespace cvn::desktop
