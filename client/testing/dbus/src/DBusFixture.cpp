#include "cvn_testing/DBusFixture.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cvn::testing {
namespace {

// Starts "dbus-daemon --session" and reads the address it prints; empty on failure.
std::string startDaemon(int& pid) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The bus ends with the test process and keeps none of its output streams open.
        // Signals the test process blocked stay blocked across exec; the bus must still be stoppable.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        const std::string print = "--print-address=" + std::to_string(fds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string address;
    char c;
    for (int i = 0; i < 4096 && ::read(fds[0], &c, 1) == 1 && c != '\n'; ++i) address += c;
    ::close(fds[0]);
    return address;
}

void stopDaemon(int pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

const char kScreenSaverXml[] =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

const char kLogindXml[] =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "</interface></node>";

const char kNotificationsXml[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

}  // namespace

PrivateBuses::PrivateBuses() {
    m_session = startDaemon(m_sessionPid);
    m_system = startDaemon(m_systemPid);
    if (!ok()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_session.c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_system.c_str(), 1);
}

PrivateBuses::~PrivateBuses() {
    stopDaemon(m_sessionPid);
    stopDaemon(m_systemPid);
}

PrivateBuses& PrivateBuses::shared() {
    // Never destroyed: process-wide GLib connections may still point at the buses while the process ends.
    static PrivateBuses* buses = [] {
        auto* made = new PrivateBuses();
        std::atexit([] {
            stopDaemon(buses->m_sessionPid);
            stopDaemon(buses->m_systemPid);
        });
        return made;
    }();
    return *buses;
}

bool pumpMainContextUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int i = 0; i < 1000000; ++i) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) {
            // Nothing ready: wait briefly for the bus threads to deliver.
            GPollFD none{};
            g_poll(&none, 0, 2);
        }
    }
    return condition();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = ::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_had) {
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

struct FakeDesktopServices::Impl {
    Options options;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* session = nullptr;
    GDBusConnection* system = nullptr;
    std::thread thread;
    std::atomic<bool> ready{false};

    mutable std::mutex mutex;
    std::vector<RecordedCall> screenSaverCalls;
    std::map<uint32_t, bool> cookies;
    uint32_t nextCookie = 100;
    std::vector<RecordedCall> logindCalls;
    std::vector<int> inhibitorReadEnds;
    std::vector<RecordedNotify> notifies;
    std::vector<uint32_t> closedIds;
    uint32_t nextId = 1;

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<Impl*>(data)->handle(interface, method, params, invocation);
    }

    void handle(const std::string& interface, const std::string& method, GVariant* params,
                GDBusMethodInvocation* invocation) {
        std::lock_guard lock(mutex);
        if (interface == "org.freedesktop.ScreenSaver") {
            if (method == "Inhibit") {
                const gchar* app = nullptr;
                const gchar* reason = nullptr;
                g_variant_get(params, "(&s&s)", &app, &reason);
                const uint32_t cookie = nextCookie++;
                cookies[cookie] = true;
                screenSaverCalls.push_back({"Inhibit", {app, reason, std::to_string(cookie)}});
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
            } else {
                uint32_t cookie = 0;
                g_variant_get(params, "(u)", &cookie);
                cookies.erase(cookie);
                screenSaverCalls.push_back({"UnInhibit", {std::to_string(cookie)}});
                g_dbus_method_invocation_return_value(invocation, nullptr);
            }
        } else if (interface == "org.freedesktop.login1.Manager") {
            const gchar *what, *who, *why, *mode;
            g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
            logindCalls.push_back({"Inhibit", {what, who, why, mode}});
            int fds[2];
            if (::pipe(fds) != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
                return;
            }
            GUnixFDList* list = g_unix_fd_list_new();
            g_unix_fd_list_append(list, fds[1], nullptr);
            ::close(fds[1]);
            inhibitorReadEnds.push_back(fds[0]);
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
            g_object_unref(list);
        } else if (interface == "org.freedesktop.Notifications") {
            if (method == "Notify") {
                RecordedNotify n;
                const gchar *app, *icon, *summary, *body;
                GVariantIter* actions = nullptr;
                GVariantIter* hints = nullptr;
                g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &n.replacesId, &icon, &summary, &body, &actions,
                              &hints, &n.timeout);
                n.appName = app;
                n.icon = icon;
                n.summary = summary;
                n.body = body;
                const gchar* action = nullptr;
                while (g_variant_iter_loop(actions, "&s", &action)) n.actions.push_back(action);
                const gchar* key = nullptr;
                GVariant* value = nullptr;
                while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
                    gchar* text = g_variant_print(value, FALSE);
                    n.hints[key] = text;
                    g_free(text);
                }
                g_variant_iter_free(actions);
                g_variant_iter_free(hints);
                n.id = n.replacesId ? n.replacesId : nextId++;
                notifies.push_back(n);
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
            } else if (method == "CloseNotification") {
                uint32_t id = 0;
                g_variant_get(params, "(u)", &id);
                closedIds.push_back(id);
                g_dbus_method_invocation_return_value(invocation, nullptr);
                g_dbus_connection_emit_signal(session, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "NotificationClosed",
                                              g_variant_new("(uu)", id, 3u), nullptr);
            } else if (method == "GetCapabilities") {
                const gchar* caps[] = {"actions", "body", "sound", nullptr};
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", const_cast<gchar**>(caps)));
            } else {
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(ssss)", "fake", "corvana-tests", "1", "1.2"));
            }
        }
    }

    static GDBusConnection* connect(const std::string& address) {
        return g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    bool serve(GDBusConnection* bus, const char* xml, const char* path, const char* name) {
        if (!bus) return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{&Impl::onCall, nullptr, nullptr, {}};
        const guint id =
            g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return id != 0 && result == 1;
    }

    void setUp() {
        gchar* sessionAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        gchar* systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        session = sessionAddress ? connect(sessionAddress) : nullptr;
        system = systemAddress ? connect(systemAddress) : nullptr;
        g_free(sessionAddress);
        g_free(systemAddress);
        bool all = true;
        if (options.screenSaver) {
            all &= serve(session, kScreenSaverXml, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver");
        }
        if (options.logind) {
            all &= serve(system, kLogindXml, "/org/freedesktop/login1", "org.freedesktop.login1");
        }
        if (options.notifications) {
            all &= serve(session, kNotificationsXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications");
        }
        ready = all;
    }

    // Runs fn on the services' thread and waits for it (at most 10 s). Jobs pass through a queue of ours, whose
    // mutex ThreadSanitizer sees (it does not see GLib's); a job that runs after the wait gave up is shared, so it
    // touches nothing freed.
    struct Job {
        std::function<void()> fn;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    std::mutex jobsLock;
    std::deque<std::shared_ptr<Job>> jobs;

    void runOnThread(std::function<void()> fn) {
        auto job = std::make_shared<Job>();
        job->fn = std::move(fn);
        {
            std::lock_guard guard(jobsLock);
            jobs.push_back(job);
        }
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                std::shared_ptr<Job> j;
                {
                    std::lock_guard guard(self->jobsLock);
                    if (self->jobs.empty()) return G_SOURCE_REMOVE;
                    j = std::move(self->jobs.front());
                    self->jobs.pop_front();
                }
                j->fn();
                std::lock_guard guard(j->m);
                j->done = true;
                j->cv.notify_one();
                return G_SOURCE_REMOVE;
            },
            this);
        std::unique_lock lock(job->m);
        job->cv.wait_for(lock, std::chrono::seconds(10), [&] { return job->done; });
    }
};

FakeDesktopServices::FakeDesktopServices(Options options) : m_impl(std::make_shared<Impl>()) {
    m_impl->options = options;
    m_impl->context = g_main_context_new();
    m_impl->loop = g_main_loop_new(m_impl->context, FALSE);
    Impl* impl = m_impl.get();
    m_impl->thread = std::thread([impl] {
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
    m_impl->runOnThread([impl] { impl->setUp(); });
}

FakeDesktopServices::~FakeDesktopServices() {
    Impl* impl = m_impl.get();
    impl->runOnThread([impl] {
        for (GDBusConnection* bus : {impl->session, impl->system}) {
            if (!bus) continue;
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    });
    g_main_loop_quit(impl->loop);
    impl->thread.join();
    // Drain what the closed connections left on the context.
    while (g_main_context_iteration(impl->context, FALSE)) {
    }
    g_main_loop_unref(impl->loop);
    g_main_context_unref(impl->context);
    for (int fd : impl->inhibitorReadEnds) ::close(fd);
}

bool FakeDesktopServices::ready() const { return m_impl->ready; }

std::vector<RecordedCall> FakeDesktopServices::screenSaverCalls() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->screenSaverCalls;
}

size_t FakeDesktopServices::activeScreenSaverCookies() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->cookies.size();
}

std::vector<RecordedCall> FakeDesktopServices::logindCalls() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->logindCalls;
}

size_t FakeDesktopServices::openInhibitorDescriptors() const {
    std::lock_guard lock(m_impl->mutex);
    size_t open = 0;
    for (int fd : m_impl->inhibitorReadEnds) {
        // The read end reports a hang-up once every copy of the write end is closed.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP)) ++open;
    }
    return open;
}

std::vector<RecordedNotify> FakeDesktopServices::notifies() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->notifies;
}

std::vector<uint32_t> FakeDesktopServices::closed() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closedIds;
}

void FakeDesktopServices::invokeAction(uint32_t id, const std::string& action) {
    Impl* impl = m_impl.get();
    impl->runOnThread([impl, id, action] {
        g_dbus_connection_emit_signal(impl->session, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, action.c_str()), nullptr);
        g_dbus_connection_flush_sync(impl->session, nullptr, nullptr);
    });
}

void FakeDesktopServices::closeByUser(uint32_t id) {
    Impl* impl = m_impl.get();
    impl->runOnThread([impl, id] {
        g_dbus_connection_emit_signal(impl->session, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "NotificationClosed",
                                      g_variant_new("(uu)", id, 2u), nullptr);
        g_dbus_connection_flush_sync(impl->session, nullptr, nullptr);
    });
}

}  // namespace cvn::testing
