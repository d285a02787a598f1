#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ASIO {
class EventLoop;
}

namespace System::Process {

// One watched child process at a time, for code outside the platform layer. The handlers run on the thread of
// the event loop given at creation; the other calls may come from any thread, one at a time.
class IChildProcess {
public:
    struct Handlers {
        // A chunk of standard output or error, up to 4096 bytes.
        std::function<void(const std::string& chunk)> output;
        // A read of either stream ended or failed (the end of a stream is one), with the error's text.
        std::function<void(const std::string& error)> readError;
        std::function<void(int exitCode)> exited;
    };

    virtual ~IChildProcess() = default;

    // Starts folder/program with the arguments and the client's environment. False when it can't be found or
    // started, or while the previous child still runs.
    virtual bool launch(const std::string& folder, const std::string& program,
                        const std::vector<std::string>& arguments, Handlers handlers) = 0;
    virtual bool isStarted() = 0;
    // Asks the child to end (SIGTERM), kills it after grace, and returns once it has ended. False without one.
    virtual bool stop(std::chrono::milliseconds grace) = 0;
};

// loop runs the handlers; it outlives the child process object.
std::unique_ptr<IChildProcess> makeChildProcess(std::string name, ASIO::EventLoop& loop);

}  // namespace System::Process
