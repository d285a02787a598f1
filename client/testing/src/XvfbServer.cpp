#include "cvn_testing/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace cvn::testing {

XvfbServer::XvfbServer() = default;
XvfbServer::XvfbServer(std::string screenSize) : m_screenSize(std::move(screenSize)) {}

namespace {

// The process that serves display N to a client, which comes to the abstract socket first; -1 when none does.
// With -displayfd the server takes no lock file: the abstract socket is the one thing only one server can hold.
pid_t serverOf(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() + 1 >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    pid_t pid = -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        pid = peer.pid;
    close(s);
    return pid;
}

}  // namespace

bool XvfbServer::start(std::string* error) {
    // Servers started side by side can race for a display: one reports a number whose abstract socket another
    // server holds (a client then reaches that one, or none once it has gone and taken the socket file with it).
    // Such a start is given up and made again.
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!startOnce(error)) return false;
        const std::string number = m_display.substr(1);
        const pid_t server = serverOf(number);
        if (server == m_pid) return true;
        *error = "Xvfb reported " + m_display + " but a client reaches " +
                 (server < 0 ? std::string("no server there") : "another server (pid " + std::to_string(server) + ")");
        stop();
    }
    *error += " (" + std::to_string(kAttempts) + " starts)";
    return false;
}

bool XvfbServer::startOnce(std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    // The write end is handed to the server, which writes its display number there (-displayfd picks a free one).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::string devnull = "/dev/null";
    posix_spawn_file_actions_addopen(&actions, 1, devnull.c_str(), O_WRONLY, 0);
    // What the server says goes to memory, so that a start that fails can tell why.
    const int said = memfd_create("xvfb-stderr", MFD_CLOEXEC);
    if (said >= 0)
        posix_spawn_file_actions_adddup2(&actions, said, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, devnull.c_str(), O_WRONLY, 0);
    // No reset when the last client goes: the start's own look at the display is such a client, and a server that
    // resets closes a connection that came meanwhile ("cannot open a display").
    std::vector<std::string> args = {"Xvfb",      "-displayfd", "3",       "-screen", "0", m_screenSize + "x24",
                                     "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        if (said >= 0) close(said);
        m_pid = -1;
        *error = "Xvfb could not be started (is the xvfb package installed?)";
        return false;
    }
    std::string number;
    // Generous: on a loaded machine the server's start (its keymap is compiled by a child process) can take seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        int status = 0;
        const bool ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (ended) m_pid = -1;
        *error = ended ? "Xvfb did not report a display and ended (status " + std::to_string(status) + ")"
                       : "Xvfb did not report a display";
        if (said >= 0) {
            std::string text(4096, '\0');
            const ssize_t n = pread(said, text.data(), text.size(), 0);
            text.resize(n > 0 ? size_t(n) : 0);
            if (!text.empty()) *error += ": " + text;
            close(said);
        }
        return false;
    }
    if (said >= 0) close(said);
    m_display = ":" + number;
    return true;
}

bool XvfbServer::startCompositor(std::string* error) {
    if (m_display.empty()) {
        *error = "no X server";
        return false;
    }
    if (m_compositor > 0) return true;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string devnull = "/dev/null";
    posix_spawn_file_actions_addopen(&actions, 1, devnull.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, devnull.c_str(), O_WRONLY, 0);
    std::vector<std::string> args = {"xcompmgr", "-d", m_display};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&m_compositor, "xcompmgr", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_compositor = -1;
        *error = "xcompmgr could not be started (is the xcompmgr package installed?)";
        return false;
    }
    return true;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
    if (m_compositor > 0) {
        kill(m_compositor, SIGTERM);
        waitpid(m_compositor, nullptr, 0);
        m_compositor = -1;
    }
    m_display.clear();
    if (m_pid <= 0) return;
    const pid_t pid = m_pid;
    m_pid = -1;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void XvfbServer::becomeDesktop() const {
    ::setenv("DISPLAY", m_display.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace cvn::testing
