#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace cvn::testing {

// A program run for a test (a standard peer: gst-launch-1.0, python3), with the test's environment, its output
// going to a file. Stopped, and waited for, at the latest by the destructor.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started. The environment's "NAME=value" entries replace or add to the
    // test's own.
    bool start(const std::vector<std::string>& argv, const std::string& outputPath = "/dev/null",
               const std::vector<std::string>& environment = {});
    bool running();
    // The program's process id while it runs, else -1.
    pid_t pid() const { return m_pid; }
    // Whether the running program holds a UDP socket bound to the port on 127.0.0.1. Read from its own sockets:
    // binding the port to find out could fail the program's own bind, and another process's socket must not count.
    bool holdsUdpPort(uint16_t port) const;
    // Sends the signal and waits at most the bound, then kills; the exit status (-1 when killed or not started).
    int stop(int signal, std::chrono::milliseconds bound = std::chrono::milliseconds(3000));
    // Waits at most the bound for the program to end by itself; its exit status, or -1 (it is then killed).
    int wait(std::chrono::milliseconds bound);

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// Whether the program is found on PATH.
bool onPath(const std::string& program);
// The whole content of a file, empty when it cannot be read.
std::string readFile(const std::string& path);
// A free path in the temporary folder, made of the prefix and a unique tail.
std::string tempPath(const std::string& prefix);

}  // namespace cvn::testing
