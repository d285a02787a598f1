/*
 * Keeps the computer from sleeping or going idle by holding two independent locks: a cookie from
 * the screen saver service on the session bus and a file descriptor from logind on the system bus.
 * A request sets the wanted flag and runs step(), which starts whatever is still missing; it runs
 * again as a bus connects, so the locks follow as soon as their bus is there. Answers check the
 * wanted flag when they arrive and give the lock straight back if it was released meanwhile. It
 * also provides the bus address lookup that the other desktop sources share.
 */
#include "cvn_platform_desktop/SleepInhibitor.h"

#include "BusAddress.h"
#include "cvn_common/Log/Logger.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace cvn::desktop {

// An address in the environment wins and is returned unchecked. The system bus otherwise falls
// back to its usual socket path, so nullopt can come back for the session bus only. For that one,
// XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus", provided the socket exists.
std::optional<std::string> busAddress(GBusType type) {
    if (type == G_BUS_TYPE_SYSTEM) {
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        return std::string(address && *address ? address : "unix:path=/var/run/dbus/system_bus_socket");
    }
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::string(address);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // The error_code overload keeps exists() from throwing, for instance on a directory that
        // may not be read; such an error counts as no socket.
        std::error_code ec;
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

namespace {

constexpr int kCallTimeoutMs = 5000;

// One bus connection and its progress. At most one of connection, connecting and unavailable is
// set; with none of them set, connect() has not been tried yet.
struct Bus {
    GBusType type;
    const char* label;
    GDBusConnection* connection = nullptr;
    bool connecting = false;
    bool unavailable = false;
};

// A service that failed once stays unavailable for the life of the State, so later requests
// neither ask it again nor repeat the warning.
struct Service {
    const char* name;
    bool unavailable = false;
};

struct State : std::enable_shared_from_this<State> {
    std::string application;
    std::string reason;
    bool wanted = false;
    Bus session{G_BUS_TYPE_SESSION, "session"};
    Bus system{G_BUS_TYPE_SYSTEM, "system"};
    Service screenSaver{"org.freedesktop.ScreenSaver"};
    Service logind{"org.freedesktop.login1"};
    // Optional rather than zero for "none", because the service may hand out 0 as a valid cookie.
    std::optional<uint32_t> cookie;
    // Set while an Inhibit call is under way, so that a second step() does not ask for another
    // cookie and lose one of the two; descriptorPending does the same for logind.
    bool cookiePending = false;
    int descriptor = -1;
    bool descriptorPending = false;

    // Drops the connections only. The cookie and the descriptor have to be given back by release()
    // before this runs.
    ~State() {
        for (Bus* bus : {&session, &system}) {
            if (bus->connection) g_object_unref(bus->connection);
        }
    }

    // Starts an asynchronous connection at most once at a time; a failure is final for this State.
    // Success leads back into step(), which then sends the request that was waiting for this bus.
    void connect(Bus& bus) {
        if (bus.connection || bus.connecting || bus.unavailable) return;
        const auto address = busAddress(bus.type);
        if (!address) {
            bus.unavailable = true;
            LOGF(Log::WRN, "[desktop] no %s bus: its address is unknown", bus.label);
            return;
        }
        bus.connecting = true;
        // The raw Bus pointer points into the State, so the callback may use it only after the
        // weak reference has locked.
        struct Ctx {
            std::weak_ptr<State> state;
            Bus* bus;
        };
        g_dbus_connection_new_for_address(
            address->c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
                GError* error = nullptr;
                GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
                auto self = ctx->state.lock();
                if (!self) {
                    if (connection) g_object_unref(connection);
                    if (error) g_error_free(error);
                    return;
                }
                Bus& bus = *ctx->bus;
                bus.connecting = false;
                if (!connection) {
                    bus.unavailable = true;
                    LOGF(Log::WRN, "[desktop] no %s bus: %s", bus.label, error ? error->message : "");
                    if (error) g_error_free(error);
                    return;
                }
                // Keeps GDBus from ending the process when the bus closes the connection.
                g_dbus_connection_set_exit_on_close(connection, FALSE);
                bus.connection = connection;
                self->step();
            },
            new Ctx{weak_from_this(), &bus});
    }

    void serviceFailed(Service& service, const GError* error) {
        if (service.unavailable) return;
        service.unavailable = true;
        LOGF(Log::WRN, "[desktop] %s unavailable: %s", service.name, error ? error->message : "");
    }

    // Can be called at any time and repeatedly: it starts only what is missing and not already
    // under way. The buses are handled separately, so a desktop without a screen saver service
    // still gets the logind lock, and the other way round.
    void step() {
        if (!wanted) return;
        connect(session);
        connect(system);
        if (session.connection && !screenSaver.unavailable && !cookie && !cookiePending) inhibitScreenSaver();
        if (system.connection && !logind.unavailable && descriptor < 0 && !descriptorPending) inhibitSleep();
    }

    // Static and free of State, because a late answer can call it after the State is gone.
    static void unInhibit(GDBusConnection* connection, uint32_t cookie) {
        // The reply callback keeps the connection alive until the call is through.
        g_dbus_connection_call(
            connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            "UnInhibit", g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
                    g_variant_unref(reply);
                } else {
                    LOGF(Log::DBG, "[desktop] UnInhibit failed: %s", error ? error->message : "");
                    if (error) g_error_free(error);
                }
            },
            nullptr);
    }

    // Asks for a cookie without auto-starting the service: if none is running, the call fails and
    // the service is marked unavailable.
    void inhibitScreenSaver() {
        cookiePending = true;
        auto* weak = new std::weak_ptr<State>(weak_from_this());
        g_dbus_connection_call(
            session.connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "Inhibit", g_variant_new("(ss)", application.c_str(), reason.c_str()),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                std::optional<uint32_t> cookie;
                if (reply) {
                    uint32_t value = 0;
                    g_variant_get(reply, "(u)", &value);
                    g_variant_unref(reply);
                    cookie = value;
                }
                auto self = weak->lock();
                // The pending flag is cleared whatever the outcome. The error is still read here,
                // so it may be freed only afterwards.
                if (self) {
                    self->cookiePending = false;
                    if (!cookie) self->serviceFailed(self->screenSaver, error);
                }
                if (error) g_error_free(error);
                if (!cookie) return;
                if (self && self->wanted) {
                    self->cookie = cookie;
                } else {
                    // Released (or gone) while the answer was on its way.
                    unInhibit(G_DBUS_CONNECTION(source), *cookie);
                }
            },
            weak);
    }

    // logind holds the lock for as long as the descriptor it returns stays open, so there is no
    // call to undo it: closing the descriptor is the release.
    void inhibitSleep() {
        descriptorPending = true;
        auto* weak = new std::weak_ptr<State>(weak_from_this());
        g_dbus_connection_call_with_unix_fd_list(
            system.connection, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "Inhibit", g_variant_new("(ssss)", "sleep:idle", application.c_str(), reason.c_str(), "block"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
                GError* error = nullptr;
                GUnixFDList* list = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &list, result, &error);
                int fd = -1;
                if (reply) {
                    // The "h" in the reply is an index into the list of descriptors sent along
                    // with the message, not a descriptor itself. The range is checked first, since
                    // g_unix_fd_list_get() requires a valid index.
                    gint32 index = -1;
                    g_variant_get(reply, "(h)", &index);
                    g_variant_unref(reply);
                    if (list && index >= 0 && index < g_unix_fd_list_get_length(list)) {
                        // This returns a duplicate, which stays open after the list and its own
                        // descriptors are gone and is ours to close.
                        fd = g_unix_fd_list_get(list, index, nullptr);
                    }
                }
                if (list) g_object_unref(list);
                auto self = weak->lock();
                if (self) {
                    self->descriptorPending = false;
                    if (fd < 0) self->serviceFailed(self->logind, error);
                }
                if (error) g_error_free(error);
                // From here the descriptor is held by this callback: it goes either to the State
                // or to close(), or the computer would be kept awake with nobody left to release
                // it.
                if (fd < 0) return;
                if (self && self->wanted) {
                    self->descriptor = fd;
                } else {
                    ::close(fd);
                }
            },
            weak);
    }

    // Clearing the wanted flag first covers the calls still under way: their answers see it and
    // give the lock back. A second call finds no cookie and no descriptor and does nothing.
    void release() {
        wanted = false;
        if (cookie && session.connection) unInhibit(session.connection, *cookie);
        cookie.reset();
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }
};

class DBusSleepInhibitor final : public SleepInhibitor {
public:
    explicit DBusSleepInhibitor(const std::string& application) : m_state(std::make_shared<State>()) {
        m_state->application = application;
    }
    // The State destructor does not give back the locks, so it happens here while the connections
    // still exist.
    ~DBusSleepInhibitor() override { m_state->release(); }

    // While a request is in force, another one changes nothing, not even the reason; a new reason
    // needs a release() first. The flag and the reason are set before step(), which reads both.
    void inhibit(const std::string& reason) override {
        if (m_state->wanted) return;
        m_state->wanted = true;
        m_state->reason = reason;
        m_state->step();
    }
    void release() override { m_state->release(); }

private:
    std::shared_ptr<State> m_state;
};

}  // namespace

std::unique_ptr<SleepInhibitor> SleepInhibitor::create(const std::string& applicationName) {
    return std::make_unique<DBusSleepInhibitor>(applicationName);
}

}  // namespace cvn::desktop
