#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/process/async_pipe.hpp>
#include <boost/process/child.hpp>
#include <boost/process/detail/posix/async_handler.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace System {

// One captured standard stream of a child: its pipe and the block every read fills.
class StdStream {
public:
    StdStream(boost::asio::io_context& ioContext, std::string name, size_t blockSize);
    ~StdStream();
    StdStream(const StdStream&) = delete;
    StdStream& operator=(const StdStream&) = delete;

    // The n bytes the last read put into the block.
    std::string data(size_t n) const;

    const std::string name;
    boost::process::async_pipe pipe;
    std::vector<char> block;
    std::function<void(const boost::system::error_code&, size_t)> handler;
};

namespace Process {

// Watches one launch: closes the child's standard input, captures its output and error in blocks of 4096 bytes
// and reports them, the end of each pipe and the exit through the signals, on a thread that runs the io context.
// Lives in a shared pointer; made by Executor::createObserver.
class Observer : public boost::process::detail::posix::async_handler, public std::enable_shared_from_this<Observer> {
public:
    Observer(std::string name, boost::asio::io_context& ioContext);
    virtual ~Observer();

    void configure();

    // Called by the process library while it starts the child.
    template <typename Executor>
    void on_error(Executor&, const std::error_code& error) const {
        onError(error);
    }
    template <typename Executor>
    std::function<void(int, const std::error_code&)> on_exit_handler(Executor&) {
        return exitHandler();
    }

    const std::string name;
    std::map<std::string, std::shared_ptr<StdStream>> streams;
    boost::asio::io_context& ioContext;  // Not owned; outlives the observer's reads.

    boost::signals2::signal<void(std::string)> output;
    boost::signals2::signal<void(std::error_code)> readError;
    boost::signals2::signal<void(int, std::error_code)> exited;

    // The child's id once it runs; any thread.
    void watchChild(pid_t pid) { childPid = pid; }

private:
    void onError(const std::error_code& error) const;
    std::function<void(int, const std::error_code&)> exitHandler();
    void read(const std::shared_ptr<StdStream>& stream);
    void outputEnded();
    void nudgeExitNotice(int tries);

    std::atomic<pid_t> childPid{0};
    std::atomic<bool> exitHeard{false};
    int endedStreams = 0;                  // io thread
    boost::asio::steady_timer nudgeTimer;  // io thread
};

// Owns one child process at a time, looked up in one folder. One owner drives it from one thread at a time.
class Executor {
public:
    struct Parameters {
        std::string folder;
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        // A descriptor that becomes the child's standard input (the caller keeps its own); -1: closed with an
        // observer, inherited without one.
        int standardInput = -1;
    };

    Executor();
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    static std::shared_ptr<Observer> createObserver(const Parameters& parameters, boost::asio::io_context& ioContext);

    bool asyncLaunch(const Parameters& parameters, std::shared_ptr<Observer> observer);
    // Blocks until the child has ended.
    bool syncLaunch(const Parameters& parameters);
    // False when there is no child; otherwise blocks until it ended and gives its decoded exit code.
    bool wait(int& exitCode);
    // Kills a running child (SIGKILL) and collects it. Always true.
    bool terminate();
    // Asks a running child to end (SIGTERM) and returns at once; false without one.
    bool requestEnd();
    bool isStarted();

    // The running child's process id, 0 without one.
    int pidForTesting() const;

private:
    bool launch(const Parameters& parameters, std::shared_ptr<Observer> observer);
    std::string prefix() const;
    bool exitStored() const;

    std::optional<boost::process::child> child;
    std::shared_ptr<Observer> observer;
};

// The exit status (0-255), the signal that ended the child, or the raw wait status otherwise.
int decodeExitCode(int status);

}  // namespace Process
}  // namespace System
