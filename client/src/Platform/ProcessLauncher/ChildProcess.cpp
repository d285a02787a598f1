/*
 * Runs one child process at a time behind the IChildProcess interface, on top of Executor.
 * launch() ties the caller's handlers to a new observer, whose reads and exit notice run on the
 * given event loop, while launch(), isStarted() and stop() take turns under one lock.
 */
#include "Platform/ProcessLauncher/ChildProcess.h"

#include "Platform/ProcessLauncher/Executor.h"
#include "cvn_common/ASIO/EventLoop.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>
#include <thread>

namespace System::Process {

namespace {

class ChildProcess final : public IChildProcess {
public:
    ChildProcess(std::string name, ASIO::EventLoop& loop) : m_name(std::move(name)), m_loop(loop) {}

    bool launch(const std::string& folder, const std::string& program, const std::vector<std::string>& arguments,
                Handlers handlers) override {
        Utils::LockGuard guard(m_lock);
        Executor::Parameters parameters;
        parameters.folder = folder;
        parameters.executable = program;
        parameters.arguments = arguments;
        // A new observer for each launch. Its reads are already pending when it returns, but there
        // is nothing to read before the child starts, so handlers connected before asyncLaunch()
        // miss no output.
        auto observer = Executor::createObserver(parameters, m_loop.ioService());
        // Empty handlers are left out, because calling an empty std::function throws.
        if (handlers.output) observer->output.connect(handlers.output);
        if (handlers.readError)
            observer->readError.connect([h = handlers.readError](const std::error_code& error) { h(error.message()); });
        if (handlers.exited)
            observer->exited.connect([h = handlers.exited](int code, const std::error_code&) { h(code); });
        return m_executor.asyncLaunch(parameters, std::move(observer));
    }

    bool isStarted() override {
        Utils::LockGuard guard(m_lock);
        return m_executor.isStarted();
    }

    // Holds the lock for the whole wait, so launch() and isStarted() on other threads block until
    // the child has ended.
    bool stop(std::chrono::milliseconds grace) override {
        Utils::LockGuard guard(m_lock);
        if (!m_executor.isStarted()) return false;
        // A child that ends on SIGTERM can clean up after itself (the effects add-on removes its segments).
        m_executor.requestEnd();
        // The grace is an upper limit, checked about every 5 ms: with 200 ms, a child that ends
        // after 12 ms is noticed a few milliseconds later.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (m_executor.isStarted() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_executor.terminate();
        // The code is required by wait() but dropped here; the exited handler is what reports it.
        int exitCode = 0;
        m_executor.wait(exitCode);
        return true;
    }

private:
    const std::string m_name;
    ASIO::EventLoop& m_loop;  // Owned by the caller; outlives this object.
    Utils::Mutex m_lock;
    Executor m_executor GUARDED_BY(m_lock);
};

}  // namespace

std::unique_ptr<IChildProcess> makeChildProcess(std::string name, ASIO::EventLoop& loop) {
    return std::make_unique<ChildProcess>(std::move(name), loop);
}

}  // namespace System::Process
