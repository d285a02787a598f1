#include "Platform/ProcessLauncher/Executor.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Posix.h"

#include <boost/asio/read.hpp>
#include <boost/process/args.hpp>
#include <boost/process/async.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/io.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace bp = boost::process;

namespace System {

namespace {

constexpr size_t kBlockSize = 4096;

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '&') out.push_back('&');
        out.push_back(c);
    }
    return out + "\"";
}

// The library's own wait gives up when a signal interrupts it; the killed child must not stay a zombie.
void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Whether the child still runs, without collecting its status: the exit notification collects it.
bool stillRunning(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

}  // namespace

StdStream::StdStream(boost::asio::io_context& ioContext, std::string name, size_t blockSize)
    : name(std::move(name)), pipe(ioContext), block(blockSize) {
    // The library makes its pipes without close-on-exec: the read end would live on in every program started
    // later. The child still gets the write end, which the launch puts in its place as stdout or stderr.
    for (const int fd : {pipe.native_source(), pipe.native_sink()})
        if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

StdStream::~StdStream() {
    handler = nullptr;
    boost::system::error_code ignored;
    if (pipe.is_open()) pipe.close(ignored);
}

std::string StdStream::data(size_t n) const { return std::string(block.data(), std::min(n, block.size())); }

namespace Process {

int decodeExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return status;
}

Observer::Observer(std::string name, boost::asio::io_context& ioContext)
    : name(std::move(name)), ioContext(ioContext), nudgeTimer(ioContext) {}

Observer::~Observer() { LOGF(Log::DBG, "[process][%s] destructor", name.c_str()); }

void Observer::configure() {
    for (const char* streamName : {"stderr", "stdout"}) {
        auto stream = std::make_shared<StdStream>(ioContext, streamName, kBlockSize);
        streams[streamName] = stream;
        StdStream* raw = stream.get();
        // The stored handler holds neither the stream nor the observer: each pending read holds both instead.
        raw->handler = [this, raw](const boost::system::error_code& ec, size_t n) {
            if (!ec) {
                output(raw->data(n));
                LOGF(Log::DBG, "[process][%s] read from %s, transferred %d bytes", name.c_str(), raw->name.c_str(),
                     static_cast<int>(n));
                read(streams[raw->name]);
                return;
            }
            LOGF(Log::DBG, "[process][%s] read %s ec=%s", name.c_str(), raw->name.c_str(), ec.message().c_str());
            readError(static_cast<std::error_code>(ec));
            if (++endedStreams == 2) outputEnded();
        };
        read(stream);
    }
}

void Observer::read(const std::shared_ptr<StdStream>& stream) {
    auto self = shared_from_this();
    stream->pipe.async_read_some(boost::asio::buffer(stream->block),
                                 [self, stream](const boost::system::error_code& ec, size_t n) {
                                     if (stream->handler) stream->handler(ec, n);
                                 });
}

void Observer::onError(const std::error_code& error) const {
    LOGF(Log::DBG, "[process][%s] on_error %s", name.c_str(), error.message().c_str());
}

std::function<void(int, const std::error_code&)> Observer::exitHandler() {
    return [self = shared_from_this()](int status, const std::error_code& ec) {
        LOGF(Log::DBG, "[process][%s] terminated %s", self->name.c_str(), ec.message().c_str());
        self->exitHeard = true;
        self->exited(decodeExitCode(status), ec);
    };
}

// The exit is heard through the process library's SIGCHLD handler. Seen under ThreadSanitizer on a loaded machine: the
// child's output ended and it waited as a zombie while no notice came. Once the output has ended, a child that has
// exited unheard gets the signal raised again, a few times at most; a second SIGCHLD is harmless.
void Observer::outputEnded() { nudgeExitNotice(50); }

void Observer::nudgeExitNotice(int tries) {
    nudgeTimer.expires_after(std::chrono::milliseconds(100));
    nudgeTimer.async_wait([weak = weak_from_this(), tries](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (ec || !self || self->exitHeard) return;
        const pid_t pid = self->childPid;
        if (pid > 0 && !stillRunning(pid)) {
            LOGF(Log::DBG, "[process][%s] exit not heard yet, raising SIGCHLD again", self->name.c_str());
            ::kill(::getpid(), SIGCHLD);
        }
        if (tries > 1) self->nudgeExitNotice(tries - 1);
    });
}

Executor::Executor() = default;

Executor::~Executor() {
    auto ending = std::move(observer);
    if (!child || !child->valid()) return;
    std::error_code ec;
    if (child->running(ec)) {
        child->terminate(ec);
        reap(child->id());
    }
}

std::shared_ptr<Observer> Executor::createObserver(const Parameters& parameters, boost::asio::io_context& ioContext) {
    auto observer = std::make_shared<Observer>(parameters.executable.native(), ioContext);
    observer->configure();
    return observer;
}

std::string Executor::prefix() const { return observer ? "[process][" + observer->name + "]" : "[process]"; }

bool Executor::asyncLaunch(const Parameters& parameters, std::shared_ptr<Observer> observer) {
    return launch(parameters, std::move(observer));
}

bool Executor::syncLaunch(const Parameters& parameters) {
    if (!launch(parameters, nullptr)) return false;
    child->wait();
    return true;
}

bool Executor::launch(const Parameters& parameters, std::shared_ptr<Observer> newObserver) {
    LOGF(Log::DBG, "%s launch %s", prefix().c_str(), quoted(parameters.executable.native()).c_str());
    if (child) {
        if (child->running()) {
            LOGF(Log::WRN, "%s launch failed, process running already", prefix().c_str());
            return false;
        }
        child.reset();
    }
    observer = std::move(newObserver);

    std::string program;
    const std::filesystem::path candidate = std::filesystem::path(parameters.folder) / parameters.executable;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        program = candidate.native();

    cvn::cholders::FilePtr input;
    if (parameters.standardInput >= 0) {
        const int fd = ::dup(parameters.standardInput);
        input.reset(fd >= 0 ? ::fdopen(fd, "r") : nullptr);
        if (!input && fd >= 0) ::close(fd);
    }
    try {
        if (program.empty())
            throw bp::process_error(std::make_error_code(std::errc::no_such_file_or_directory), "execve failed");
        if (observer) {
            auto& out = *observer->streams.at("stdout");
            auto& err = *observer->streams.at("stderr");
            if (input)
                child.emplace(bp::exe = program, bp::args = parameters.arguments,
                              bp::std_in<input.get(), bp::std_out> out.pipe, bp::std_err > err.pipe,
                              observer->ioContext, *observer);
            else
                child.emplace(bp::exe = program, bp::args = parameters.arguments, bp::std_in.close(),
                              bp::std_out > out.pipe, bp::std_err > err.pipe, observer->ioContext, *observer);
        } else if (input) {
            child.emplace(bp::exe = program, bp::args = parameters.arguments, bp::std_in < input.get());
        } else {
            child.emplace(bp::exe = program, bp::args = parameters.arguments);
        }
    } catch (const bp::process_error& e) {
        LOGF(Log::FLT, "%s exception: %s", prefix().c_str(), e.what());
        child.reset();
        if (observer) {
            // Nothing will write to the pipes: their reads end.
            for (auto& [name, stream] : observer->streams) {
                boost::system::error_code ignored;
                stream->pipe.close(ignored);
            }
        }
        return false;
    }
    // A synchronous launch is waited for next: a program that ended already was still launched.
    if (observer) observer->watchChild(child->id());
    return observer ? stillRunning(child->id()) : true;
}

bool Executor::wait(int& exitCode) {
    if (!child) return false;
    LOGF(Log::INF, "%s wait for completion", prefix().c_str());
    std::error_code ec;
    child->wait(ec);
    if (ec && ec.value() != ECHILD) throw bp::process_error(ec, "wait error");
    // ECHILD: the exit notification collected the child first and stores its status.
    for (int i = 0; ec && i < 2000 && !exitStored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LOGF(Log::INF, "%s completed", prefix().c_str());
    exitCode = exitStored() ? decodeExitCode(child->native_exit_code()) : -1;
    return true;
}

bool Executor::terminate() {
    if (!child) return true;
    if (child->running()) {
        child->terminate();
        reap(child->id());
    }
    LOGF(Log::INF, "%s request to terminate", prefix().c_str());
    return true;
}

bool Executor::requestEnd() {
    if (!child || !child->running()) return false;
    LOGF(Log::INF, "%s request to end", prefix().c_str());
    return ::kill(child->id(), SIGTERM) == 0;
}

bool Executor::exitStored() const {
    const int status = child->native_exit_code();
    return WIFEXITED(status) || WIFSIGNALED(status);
}

bool Executor::isStarted() { return child && child->running(); }

int Executor::pidForTesting() const { return child ? child->id() : 0; }

}  // namespace Process
}  // namespace System
