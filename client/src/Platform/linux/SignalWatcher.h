#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace cvn::desktop {

// Turns SIGINT and SIGTERM into calls on a thread of its own ("SIGNALS"), so that the work happens outside the
// signal handler context; the callback typically posts to the main thread.
class SignalWatcher {
public:
    // Blocks SIGINT and SIGTERM in the calling thread and every thread it creates afterwards. Call first in main.
    static void blockTerminationSignals();
    // The same, for a program's ".preinit_array": the libraries' own initialisation before main takes seconds on a
    // busy machine, and a signal in that time would end the process without a clean shutdown.
    static void blockTerminationSignalsAtLoad(int argc, char** argv, char** envp);

    // How long a quit asked for by a termination signal may take before the process is ended by force.
    static constexpr std::chrono::milliseconds kQuitBound{10000};
    // Ends the process (SIGKILL) once the bound has passed, whatever it is doing then, even in its teardown after
    // main; for a clean quit that must not hang. Any thread; a later call keeps the first deadline. Returns false
    // when the timer cannot be set (logged).
    static bool armForcedExit(std::chrono::milliseconds bound);

    // Raises an Exception when the descriptors cannot be made.
    explicit SignalWatcher(std::function<void(int signal)> onSignal);
    // Stops and joins the thread.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void run();

    std::function<void(int)> m_onSignal;
    int m_signalFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace cvn::desktop
