/*
 * Gives desktop tests private D-Bus daemons and fake services on them. PrivateBuses starts the
 * daemons and publishes their addresses in the environment, where the fakes look them up, so the
 * buses must exist first. Each fake has a thread with its own GLib context, on which its
 * connection callbacks run, while the test reads the recorded calls under a mutex. Work for that
 * thread passes through a job queue: FakeDesktopServices waits for each job, but the watcher
 * returns a reply to poll, because the tray item it calls answers on the test's own context.
 */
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
    // If the fork fails, pid is -1 and nobody holds the write end once the parent has closed its
    // own, so the read below meets the end of the file and the address stays empty.
    pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The bus ends with the test process and keeps none of its output streams open.
        // Signals the test process blocked stay blocked across exec; the bus must still be stoppable.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Without /dev/null the daemon still starts, with the streams it inherited.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The pipe's write end survives exec because pipe() sets no close-on-exec flag. If it is
        // descriptor 7, the argument reads --print-address=7 and the daemon writes its address
        // there.
        const std::string print = "--print-address=" + std::to_string(fds[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string address;
    char c;
    // Blocks until the daemon prints. It ends at the newline, at the end of the file (the child
    // ended without printing, as when exec fails) or after 4096 bytes.
    for (int i = 0; i < 4096 && ::read(fds[0], &c, 1) == 1 && c != '\n'; ++i) address += c;
    ::close(fds[0]);
    // An empty address can come with a valid pid, when the child started but could not run the
    // daemon. stopDaemon() still has to reap that child.
    return address;
}

void stopDaemon(int pid) {
    // A pid of -1 must not reach kill(), which would signal every process it may. For a real child
    // the wait after the kill leaves no zombie behind.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// GDBus checks calls against this description and rejects unknown methods and wrong argument types
// itself, so handle() can unpack the parameters without checking them. A method added here needs a
// branch there.
const char kScreenSaverXml[] =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// The result type h is an index into the list of descriptors that travels with the answer, not a
// descriptor number.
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

// Both daemons run with the session configuration, the one published as the system bus too. A test
// can thus own a name like logind's without the policy files of a real system bus.
PrivateBuses::PrivateBuses() {
    m_session = startDaemon(m_sessionPid);
    m_system = startDaemon(m_systemPid);
    // The environment changes only when both daemons have started, so half a pair is never
    // published.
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
        // As the object is never deleted, its destructor does not run; this handler stops the two
        // daemons at a normal exit instead. It can name the static without capturing it.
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
    // The count is a second bound beside the clock. When it is used up, the condition is checked
    // one last time below.
    for (int i = 0; i < 1000000; ++i) {
        // The condition comes before the clock, so one that already holds succeeds even with a
        // limit of zero.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        // The iteration must not block: with no source due, a blocking one could sleep past the
        // limit.
        if (!g_main_context_iteration(nullptr, FALSE)) {
            // Nothing ready: wait briefly for the bus threads to deliver.
            GPollFD none{};
            // A poll on zero descriptors is a sleep of 2 ms, which keeps the loop from spinning.
            g_poll(&none, 0, 2);
        }
    }
    return condition();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The value is copied, because the setenv below may invalidate the pointer that getenv
    // returned.
    if (const char* old = ::getenv(name)) {
        // Tells a variable that was set to an empty text from one that was not set, so that the
        // destructor restores either state exactly.
        m_had = true;
        m_old = old;
    }
    // A null value unsets the variable for the object's life.
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

// Two objects for the same name must end in the reverse order of their making, as nested scopes
// do; otherwise the value set by the outer one would be left behind.
ScopedEnv::~ScopedEnv() {
    if (m_had) {
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

// The state that the services' thread and the test share. The connections are made, used and
// closed in jobs on the services' thread; the records below the mutex are guarded by it; ready is
// atomic because it is read without the lock.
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
    // A cookie is in the map from its Inhibit to the matching UnInhibit. Only its presence counts;
    // the value is not read.
    std::map<uint32_t, bool> cookies;
    uint32_t nextCookie = 100;
    std::vector<RecordedCall> logindCalls;
    // One read end for each descriptor handed out, kept open until the destructor so that
    // openInhibitorDescriptors() can look for a hang-up on it.
    std::vector<int> inhibitorReadEnds;
    std::vector<RecordedNotify> notifies;
    std::vector<uint32_t> closedIds;
    uint32_t nextId = 1;

    // GDBus takes a plain function, so the object arrives through the user data that serve()
    // registered.
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<Impl*>(data)->handle(interface, method, params, invocation);
    }

    void handle(const std::string& interface, const std::string& method, GVariant* params,
                GDBusMethodInvocation* invocation) {
        // Each branch records the call before it answers, so a client that has its answer can
        // count on the record being there.
        std::lock_guard lock(mutex);
        if (interface == "org.freedesktop.ScreenSaver") {
            if (method == "Inhibit") {
                const gchar* app = nullptr;
                const gchar* reason = nullptr;
                // The & in the format borrows the strings from params instead of copying them; the
                // record takes its own copies.
                g_variant_get(params, "(&s&s)", &app, &reason);
                const uint32_t cookie = nextCookie++;
                cookies[cookie] = true;
                screenSaverCalls.push_back({"Inhibit", {app, reason, std::to_string(cookie)}});
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
            } else {
                uint32_t cookie = 0;
                g_variant_get(params, "(u)", &cookie);
                // A cookie that is not active erases nothing, but the call is still recorded and
                // answered as a success.
                cookies.erase(cookie);
                screenSaverCalls.push_back({"UnInhibit", {std::to_string(cookie)}});
                g_dbus_method_invocation_return_value(invocation, nullptr);
            }
        } else if (interface == "org.freedesktop.login1.Manager") {
            // Inhibit is the only method declared for this interface, so the name needs no check.
            const gchar *what, *who, *why, *mode;
            g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
            logindCalls.push_back({"Inhibit", {what, who, why, mode}});
            int fds[2];
            // The call stays recorded when no pipe can be made; the client gets a D-Bus error
            // instead of a descriptor.
            if (::pipe(fds) != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
                return;
            }
            GUnixFDList* list = g_unix_fd_list_new();
            // The list keeps a duplicate, so our own write end is closed right after. If it stayed
            // open, the read end would never report a hang-up and the inhibitor would count as
            // held for good.
            g_unix_fd_list_append(list, fds[1], nullptr);
            ::close(fds[1]);
            inhibitorReadEnds.push_back(fds[0]);
            // The 0 is the position in the list, which holds just this one descriptor.
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
            g_object_unref(list);
        } else if (interface == "org.freedesktop.Notifications") {
            if (method == "Notify") {
                RecordedNotify n;
                const gchar *app, *icon, *summary, *body;
                GVariantIter* actions = nullptr;
                GVariantIter* hints = nullptr;
                // The texts are borrowed from params, while the two iterators are new objects that
                // must be freed below. The replaced id and the timeout go straight into the
                // record.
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
                // g_variant_iter_loop releases the previous round's value itself, so the body must
                // neither unref it nor leave the loop early.
                while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
                    // FALSE leaves out type annotations: a byte hint of 2 is kept as 0x02, without
                    // the word byte, and a string hint keeps its single quotes.
                    gchar* text = g_variant_print(value, FALSE);
                    n.hints[key] = text;
                    g_free(text);
                }
                g_variant_iter_free(actions);
                g_variant_iter_free(hints);
                // A replacement keeps its id and does not move the counter: after ids 1 and 2, a
                // call that replaces 1 is answered with 1, and the next new notification gets 3.
                n.id = n.replacesId ? n.replacesId : nextId++;
                notifies.push_back(n);
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
            } else if (method == "CloseNotification") {
                uint32_t id = 0;
                g_variant_get(params, "(u)", &id);
                // The id is not compared with those handed out, so an unknown one is recorded and
                // signalled as well.
                closedIds.push_back(id);
                // The answer goes first and the signal follows. Its reason 3 means closed by a
                // call to CloseNotification, while closeByUser() sends 2.
                g_dbus_method_invocation_return_value(invocation, nullptr);
                g_dbus_connection_emit_signal(session, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "NotificationClosed",
                                              g_variant_new("(uu)", id, 3u), nullptr);
            } else if (method == "GetCapabilities") {
                // The null ends the array, as the ^as format expects.
                const gchar* caps[] = {"actions", "body", "sound", nullptr};
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", const_cast<gchar**>(caps)));
            } else {
                // Only GetServerInformation is left here. Its answer is the name, the vendor, the
                // version and the version of the notification specification.
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(ssss)", "fake", "corvana-tests", "1", "1.2"));
            }
        }
    }

    // Opens a connection of our own instead of the one GLib shares across the process, so closing
    // it in the destructor does not cut off the code under test. Null on failure.
    static GDBusConnection* connect(const std::string& address) {
        return g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

    // Puts one object on the bus, then asks for its name. The order matters: once a client sees
    // the name, the object must be there to answer. False if any step fails, a missing bus
    // included.
    bool serve(GDBusConnection* bus, const char* xml, const char* path, const char* name) {
        if (!bus) return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{&Impl::onCall, nullptr, nullptr, {}};
        // The callbacks run on the context that is the thread's default at this moment, which is
        // why set-up has to run on the services' thread.
        const guint id =
            g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Flag 4 asks not to wait in the queue for a name that is taken. Result 1 means that this
        // connection is now the primary owner; any other result counts as failure.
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
        // GLib takes the addresses from the environment, so the private buses must have been
        // published before this runs.
        gchar* sessionAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        gchar* systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        session = sessionAddress ? connect(sessionAddress) : nullptr;
        system = systemAddress ? connect(systemAddress) : nullptr;
        g_free(sessionAddress);
        g_free(systemAddress);
        // &= has no short circuit, so one failed service does not keep the later ones from being
        // offered. With every option off, the result is true even without a bus.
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
        // Guarded by m. The wait tests it first, so a job that finished before the wait began is
        // not missed.
        bool done = false;
    };
    std::mutex jobsLock;
    std::deque<std::shared_ptr<Job>> jobs;

    void runOnThread(std::function<void()> fn) {
        auto job = std::make_shared<Job>();
        job->fn = std::move(fn);
        {
            std::lock_guard guard(jobsLock);
            // Queued before the invoke, because the callback may run on the other thread before
            // the invoke returns.
            jobs.push_back(job);
        }
        // Each job brings one callback, and each callback takes the job at the front, so jobs run
        // in the order they were queued.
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
                // Runs without the queue's lock, so other threads can go on queueing while a slow
                // job runs.
                j->fn();
                // Setting done under the job's mutex keeps the notification from falling between
                // the waiter's test and its sleep.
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
    // The context becomes the thread's default before the loop starts, so what jobs connect or
    // register here also calls back here.
    m_impl->thread = std::thread([impl] {
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
    // Waiting for set-up means that the names have been asked for, and ready() is settled, when
    // the constructor returns, unless the ten seconds ran out.
    m_impl->runOnThread([impl] { impl->setUp(); });
}

FakeDesktopServices::~FakeDesktopServices() {
    Impl* impl = m_impl.get();
    // The connections are closed on their own thread while its loop still runs; only then may the
    // loop end. Closing them also gives up the names on the buses.
    impl->runOnThread([impl] {
        for (GDBusConnection* bus : {impl->session, impl->system}) {
            if (!bus) continue;
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    });
    // The loop ends before the join, which would otherwise wait forever, and is released only
    // after it, because the thread still uses it until then.
    g_main_loop_quit(impl->loop);
    impl->thread.join();
    // Drain what the closed connections left on the context.
    while (g_main_context_iteration(impl->context, FALSE)) {
    }
    g_main_loop_unref(impl->loop);
    g_main_context_unref(impl->context);
    // The thread is gone by now, so the list needs no lock.
    for (int fd : impl->inhibitorReadEnds) ::close(fd);
}

bool FakeDesktopServices::ready() const { return m_impl->ready; }

// Like the other readers, this returns a copy, so a test can go through it while further calls
// arrive.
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
        // The poll does not wait: no event, or one without a hang-up, means that the descriptor is
        // still held. With two handed out and one closed the result is 1. Duplicates of one
        // descriptor count once.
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
    // The arguments are captured by value, because the job can still run after this method gave up
    // waiting and returned.
    impl->runOnThread([impl, id, action] {
        // No destination is given, so the bus passes the signal to every connection whose
        // subscription matches.
        g_dbus_connection_emit_signal(impl->session, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, action.c_str()), nullptr);
        // The flush pushes the signal out before the job ends. The client under test must still
        // run its own context to receive it.
        g_dbus_connection_flush_sync(impl->session, nullptr, nullptr);
    });
}

void FakeDesktopServices::closeByUser(uint32_t id) {
    Impl* impl = m_impl.get();
    impl->runOnThread([impl, id] {
        // Reason 2 means dismissed by the user. The id does not enter the list that closed()
        // returns, which holds only the client's own requests.
        g_dbus_connection_emit_signal(impl->session, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "NotificationClosed",
                                      g_variant_new("(uu)", id, 2u), nullptr);
        g_dbus_connection_flush_sync(impl->session, nullptr, nullptr);
    });
}

void FakeDesktopServices::emitLogind(const std::string& path, const std::string& interface, const std::string& member,
                                     std::optional<bool> value) {
    Impl* impl = m_impl.get();
    // The signal must leave through the connection that owns logind's name: a client that
    // subscribed to that sender would not receive it from another one.
    impl->runOnThread([impl, path, interface, member, value] {
        // Without a value the signal has no arguments. A value of false is different: it is sent
        // as a boolean argument.
        g_dbus_connection_emit_signal(impl->system, nullptr, path.c_str(), interface.c_str(), member.c_str(),
                                      value ? g_variant_new("(b)", gboolean(*value)) : nullptr, nullptr);
        g_dbus_connection_flush_sync(impl->system, nullptr, nullptr);
    });
}

namespace {

// RegisterStatusNotifierHost is declared so that GDBus lets such calls through; onCall answers
// them but records nothing.
const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

// Limits each call to an item. The item answers from the test's context, so a test that stops
// pumping gets an error after 5 seconds instead of a watcher that hangs.
constexpr int kTrayCallTimeoutMs = 5000;

std::string printed(GVariant* value) {
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

void readPixmaps(GVariant* value, std::vector<TrayPixmap>& out) {
    // A value of any other type adds nothing to the list.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) return;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    // @ay hands out a reference to the byte array without unpacking it. Unlike
    // g_variant_iter_loop, this function releases nothing by itself, hence the unref in each
    // round.
    while (g_variant_iter_next(&iter, "(ii@ay)", &w, &h, &bytes)) {
        gsize size = 0;
        // The length is the array's own: a 22 by 22 pixmap with 4 bytes a pixel brings 22 * 22 * 4
        // = 1936. An empty array gives an empty vector.
        const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        out.push_back({w, h, std::vector<uint8_t>(data, data + size)});
        g_variant_unref(bytes);
    }
}

}  // namespace

// The connection is used only on the watcher's thread. The lists below the mutex are filled there
// and read by the test, so both sides take the lock.
struct FakeStatusNotifierWatcher::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* session = nullptr;
    std::thread thread;
    std::atomic<bool> ready{false};
    guint signalSubscription = 0;

    mutable std::mutex mutex;
    std::vector<std::string> registrations;
    // Grows together with registrations, but holds where each item can be called. Host calls go to
    // the last entry.
    std::vector<std::pair<std::string, std::string>> items;  // bus name, object path
    std::vector<std::string> signals;

    static void onCall(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string name = method;
        if (name == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            const std::string given = service;
            // A path names an object of the caller; a bus name uses the usual object path.
            const bool isPath = !given.empty() && given[0] == '/';
            {
                std::lock_guard lock(self->mutex);
                self->registrations.push_back(given);
                // For example, /my/item sent by :1.7 becomes (:1.7, /my/item), while the bus name
                // org.example.Item becomes (org.example.Item, /StatusNotifierItem).
                self->items.emplace_back(isPath ? std::string(sender) : given,
                                         isPath ? given : std::string("/StatusNotifierItem"));
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The announcement repeats the text as the item gave it, not the resolved pair.
            g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher",
                                          "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", service), nullptr);
            return;
        }
        // The only other method is RegisterStatusNotifierHost; it gets an empty answer.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                                gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string n = name;
        // An item may stay hidden when no tray host is present, so the watcher always reports one.
        if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (n == "ProtocolVersion") return g_variant_new_int32(0);
        // What remains is RegisteredStatusNotifierItems, the third declared property.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex);
        for (const auto& r : self->registrations) g_variant_builder_add(&b, "s", r.c_str());
        return g_variant_builder_end(&b);
    }

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                         gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard lock(self->mutex);
        self->signals.push_back(member);
    }

    void setUp() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address) {
            session = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        g_free(address);
        // Without a bus ready stays false and no item can register, so later host calls end with
        // the error for a missing item.
        if (!session) return;
        // The subscription names neither sender nor interface: the items' bus names are not known
        // yet, and two interfaces are wanted. It comes before the request for the name, so that no
        // signal of an item that registers is missed.
        signalSubscription =
            g_dbus_connection_signal_subscribe(session, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &Impl::onSignalFiltered, this, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable{&Impl::onCall, &Impl::onProperty, nullptr, {}};
        const guint id = g_dbus_connection_register_object(session, "/StatusNotifierWatcher", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr, nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // As in serve(), both the object and the primary ownership of the name are needed.
        ready = id != 0 && result == 1;
    }

    static void onSignalFiltered(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* interface,
                                 const gchar* member, GVariant* params, gpointer data) {
        // Signals of other interfaces, such as the bus's own NameAcquired, are dropped, so the
        // list holds only what concerns tray items and their menus.
        const std::string i = interface ? interface : "";
        if (i == "org.kde.StatusNotifierItem" || i == "com.canonical.dbusmenu")
            onSignal(c, sender, path, interface, member, params, data);
    }

    // Queues fn on the watcher's thread without waiting: the item it calls answers on the caller's context. Jobs
    // pass through a queue of ours, whose mutex ThreadSanitizer sees (it does not see GLib's).
    struct Job {
        std::function<void(TrayReply&)> fn;
        // Shared with the test, so the job has a valid place to write even when the test has
        // dropped its reply.
        std::shared_ptr<TrayReply> reply;
    };
    std::mutex jobsLock;
    std::deque<Job> jobs;

    std::shared_ptr<TrayReply> post(std::function<void(TrayReply&)> fn) {
        auto reply = std::make_shared<TrayReply>();
        {
            std::lock_guard guard(jobsLock);
            jobs.push_back({std::move(fn), reply});
        }
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Impl*>(data);
                Job job;
                {
                    std::lock_guard guard(self->jobsLock);
                    if (self->jobs.empty()) return G_SOURCE_REMOVE;
                    job = std::move(self->jobs.front());
                    self->jobs.pop_front();
                }
                job.fn(*job.reply);
                // Set last, after the job has filled the plain fields. A test that reads true here
                // sees them complete, so they need no lock, but it must not read them earlier.
                job.reply->done.store(true);
                return G_SOURCE_REMOVE;
            },
            this);
        return reply;
    }

    std::pair<std::string, std::string> lastItem() const {
        std::lock_guard lock(mutex);
        // With no item registered the pair is empty, and call() turns the empty bus name into an
        // error.
        return items.empty() ? std::pair<std::string, std::string>() : items.back();
    }

    // A synchronous call on the watcher's thread; null with the error text set on failure.
    GVariant* call(TrayReply& reply, const std::string& bus, const std::string& path, const char* interface,
                   const char* method, GVariant* params) {
        if (bus.empty()) {
            // A new GVariant is floating, and the D-Bus call would normally take it over. As no
            // call is made here, it is sunk and released to avoid a leak.
            if (params) g_variant_unref(g_variant_ref_sink(params));
            reply.error = "no item registered";
            return nullptr;
        }
        GError* error = nullptr;
        // Blocks the watcher's thread until the item answers, so signals that arrive meanwhile are
        // recorded afterwards. The flag keeps the bus from launching a service for a name that has
        // gone. The caller owns the result.
        GVariant* out =
            g_dbus_connection_call_sync(session, bus.c_str(), path.c_str(), interface, method, params, nullptr,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, kTrayCallTimeoutMs, nullptr, &error);
        if (!out) {
            reply.error = error ? error->message : "failed";
            if (error) g_error_free(error);
        }
        return out;
    }

    // The menu is a separate object, so its path has to be asked from the item first. Returns an
    // empty path when the call fails, with the error already in the reply.
    std::string menuPath(TrayReply& reply, const std::pair<std::string, std::string>& item) {
        GVariant* out = call(reply, item.first, item.second, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
        if (!out) return {};
        GVariant* inner = nullptr;
        // Properties.Get wraps the value in a variant, which is opened here.
        g_variant_get(out, "(v)", &inner);
        std::string path = g_variant_get_string(inner, nullptr);
        g_variant_unref(inner);
        g_variant_unref(out);
        return path;
    }
};

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher() : m_impl(std::make_shared<Impl>()) {
    m_impl->context = g_main_context_new();
    m_impl->loop = g_main_loop_new(m_impl->context, FALSE);
    Impl* impl = m_impl.get();
    m_impl->thread = std::thread([impl] {
        g_main_context_push_thread_default(impl->context);
        // Set-up runs before the loop, so the empty job that the constructor posts can run only
        // once set-up is over. That job's done flag therefore tells that ready is settled.
        impl->setUp();
        g_main_loop_run(impl->loop);
        // The thread closes its own connection after the loop has ended, and then handles what the
        // closing left on the context.
        if (impl->session) {
            if (impl->signalSubscription) g_dbus_connection_signal_unsubscribe(impl->session, impl->signalSubscription);
            g_dbus_connection_close_sync(impl->session, nullptr, nullptr);
            g_object_unref(impl->session);
            impl->session = nullptr;
        }
        while (g_main_context_iteration(impl->context, FALSE)) {
        }
        g_main_context_pop_thread_default(impl->context);
    });
    // Set-up makes no call to the test's context, so waiting for it here is safe.
    auto started = m_impl->post([](TrayReply&) {});
    // After 10 seconds the constructor returns all the same; ready() then tells whether set-up
    // succeeded.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started->done.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    g_main_loop_quit(m_impl->loop);
    // The thread cleans up before it ends, so the loop and the context can be released only after
    // the join.
    m_impl->thread.join();
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
}

bool FakeStatusNotifierWatcher::ready() const { return m_impl->ready; }

std::vector<std::string> FakeStatusNotifierWatcher::registrations() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->registrations;
}

std::vector<std::string> FakeStatusNotifierWatcher::itemSignals() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->signals;
}

// Lets a test drop the signals of its preparation and then check only those its next step causes.
void FakeStatusNotifierWatcher::clearItemSignals() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->signals.clear();
}

std::shared_ptr<TrayReply> FakeStatusNotifierWatcher::readProperty(const std::string& name) {
    Impl* impl = m_impl.get();
    return impl->post([impl, name](TrayReply& reply) {
        // The item is looked up when the job runs, not when the test asks, so a registration
        // handled in between is taken into account.
        const auto item = impl->lastItem();
        GVariant* out = impl->call(reply, item.first, item.second, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
        if (!out) return;
        GVariant* inner = nullptr;
        g_variant_get(out, "(v)", &inner);
        // Pixmaps are read as pixels; their text would be tens of kilobytes.
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE("a(iiay)"))) {
            readPixmaps(inner, reply.pixmaps);
        } else {
            // Texts keep GVariant's quotes: a status of Active is stored as 'Active', quotes
            // included.
            reply.text = printed(inner);
        }
        g_variant_unref(inner);
        g_variant_unref(out);
        // Reached only when every step worked. The early returns leave ok false and the error text
        // set, and post() marks the reply done either way.
        reply.ok = true;
    });
}

std::shared_ptr<TrayReply> FakeStatusNotifierWatcher::readMenu() {
    Impl* impl = m_impl.get();
    return impl->post([impl](TrayReply& reply) {
        const auto item = impl->lastItem();
        const std::string path = impl->menuPath(reply, item);
        if (path.empty()) return;
        // Id 0 is the root of the menu.
        GVariant* shown =
            impl->call(reply, item.first, path, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
        if (!shown) return;
        gboolean changed = FALSE;
        g_variant_get(shown, "(b)", &changed);
        g_variant_unref(shown);
        reply.changed = changed;
        const gchar* none[] = {nullptr};
        // Asks from parent 0 with depth -1, which means the whole tree, and with an empty list of
        // names, which means all properties.
        GVariant* out = impl->call(reply, item.first, path, "com.canonical.dbusmenu", "GetLayout",
                                   g_variant_new("(ii^as)", 0, -1, none));
        if (!out) return;
        reply.text = printed(out);
        guint32 revision = 0;
        GVariant* root = nullptr;
        g_variant_get(out, "(u@(ia{sv}av))", &revision, &root);
        // A node is a triple of id, properties and children, so index 2 holds the entries below
        // the root.
        GVariant* children = g_variant_get_child_value(root, 2);
        GVariantIter iter;
        g_variant_iter_init(&iter, children);
        GVariant* boxed = nullptr;
        // Only the root's direct children become nodes; the entries of a submenu appear just in
        // the printed text.
        while ((boxed = g_variant_iter_next_value(&iter))) {
            // Each child comes boxed in a variant, so there are two references to release in every
            // round.
            GVariant* child = g_variant_get_variant(boxed);
            TrayMenuNode node;
            GVariant* props = nullptr;
            g_variant_get(child, "(i@a{sv}@av)", &node.id, &props, nullptr);
            const gchar* text = nullptr;
            // A menu leaves out properties that have their default value, so a missing one keeps
            // what TrayMenuNode starts with: a standard item, no label, enabled.
            if (g_variant_lookup(props, "type", "&s", &text)) node.type = text;
            if (g_variant_lookup(props, "label", "&s", &text)) node.label = text;
            gboolean enabled = TRUE;
            if (g_variant_lookup(props, "enabled", "b", &enabled)) node.enabled = enabled;
            reply.menu.push_back(node);
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(out);
        reply.ok = true;
    });
}

std::shared_ptr<TrayReply> FakeStatusNotifierWatcher::clickMenu(int32_t id) {
    Impl* impl = m_impl.get();
    return impl->post([impl, id](TrayReply& reply) {
        const auto item = impl->lastItem();
        const std::string path = impl->menuPath(reply, item);
        if (path.empty()) return;
        // The event carries an empty string as its data and 0 as its time. The id is not checked
        // against the menu that was read, so the item decides what an unknown one does.
        GVariant* out = impl->call(reply, item.first, path, "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
        if (!out) return;
        g_variant_unref(out);
        // Tells that the item answered the event, not that the work it started is finished.
        reply.ok = true;
    });
}

std::shared_ptr<TrayReply> FakeStatusNotifierWatcher::activate() {
    Impl* impl = m_impl.get();
    return impl->post([impl](TrayReply& reply) {
        const auto item = impl->lastItem();
        // Goes to the item's own object, not to its menu, with 0, 0 as the position of the click.
        GVariant* out = impl->call(reply, item.first, item.second, "org.kde.StatusNotifierItem", "Activate",
                                   g_variant_new("(ii)", 0, 0));
        if (!out) return;
        g_variant_unref(out);
        reply.ok = true;
    });
}

}  // namespace cvn::testing
