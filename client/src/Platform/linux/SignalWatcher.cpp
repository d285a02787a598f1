/*
 * Receives SIGINT and SIGTERM through a descriptor instead of a signal handler, and can set a
 * kernel timer that kills the process. The signals must be blocked before other threads start,
 * since a new thread inherits its creator's mask. The watcher's thread then sleeps in poll on two
 * descriptors, one for signals and one for the destructor's stop request, and runs the callback
 * itself.
 */
#include "Platform/linux/SignalWatcher.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace cvn::desktop {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void SignalWatcher::blockTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::blockTerminationSignalsAtLoad(int, char**, char**) { blockTerminationSignals(); }

bool SignalWatcher::armForcedExit(std::chrono::milliseconds bound) {
    static Utils::Mutex lock;
    // Shared by the whole process and set only after both timer calls succeed, so a failed attempt
    // can be repeated while a successful one is final.
    static bool armed GUARDED_BY(lock) = false;
    Utils::LockGuard guard(lock);
    if (armed) return true;
    // A kernel timer, not a thread of ours: it fires also when every thread is stuck or already gone.
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    timer_t timer{};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        LOGF(Log::FLT, "[signals] no forced exit: %s", std::strerror(errno));
        return false;
    }
    // A zero time would disarm the timer instead of firing it, so a bound of zero or less becomes
    // 1 ms. A bound of 1500 ms gives 1 s and 500000000 ns.
    const auto ms = std::max<int64_t>(1, bound.count());
    itimerspec when{};
    when.it_value.tv_sec = time_t(ms / 1000);
    when.it_value.tv_nsec = long(ms % 1000) * 1000000L;
    if (::timer_settime(timer, 0, &when, nullptr) != 0) {
        LOGF(Log::FLT, "[signals] no forced exit: %s", std::strerror(errno));
        ::timer_delete(timer);
        return false;
    }
    armed = true;
    LOGF(Log::INF, "[signals] the process ends by force unless it quits within %lld ms", (long long)ms);
    return true;
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    sigset_t set = terminationSignals();
    // A signalfd delivers only signals that are blocked; in a thread that leaves them unblocked,
    // the default action would still end the process.
    m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_signalFd < 0 || m_stopFd < 0) {
        // Saved first, because the close calls may change errno.
        const int error = errno;
        if (m_signalFd >= 0) ::close(m_signalFd);
        if (m_stopFd >= 0) ::close(m_stopFd);
        Exception::raisef("signal watcher: %s", std::strerror(error));
    }
    // Started last, since run() uses both descriptors at once.
    m_thread = std::thread([this] { run(); });
}

SignalWatcher::~SignalWatcher() {
    // Any nonzero count makes the eventfd readable and wakes poll. The join waits for a callback
    // in progress, and the descriptors are closed only after it, when the thread can no longer use
    // them.
    const uint64_t one = 1;
    if (::write(m_stopFd, &one, sizeof one) < 0)
        LOGF(Log::FLT, "[signals] cannot stop watcher: %s", std::strerror(errno));
    if (m_thread.joinable()) m_thread.join();
    ::close(m_signalFd);
    ::close(m_stopFd);
}

void SignalWatcher::run() {
    if (auto* logger = Log::Logger::instance()) logger->setThreadName("SIGNALS");
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LOGF(Log::FLT, "[signals] poll failed: %s", std::strerror(errno));
            return;
        }
        // Stop is tested before the signal, so a signal that arrives together with the stop
        // request is not passed on.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        signalfd_siginfo info{};
        if (::read(m_signalFd, &info, sizeof info) != sizeof info) continue;
        LOGF(Log::INF, "[signals] received signal=%u", info.ssi_signo);
        try {
            m_onSignal(static_cast<int>(info.ssi_signo));
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[signals] handler failed: %s", e.what());
        }
    }
}

}  // namespace cvn::desktop
