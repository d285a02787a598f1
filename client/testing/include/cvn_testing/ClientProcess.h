#pragma once

// One client of an end-to-end test: a child process on the program's composition with its own profile (HOME and
// XDG folders), driven over pipes, one command a line, answered by "E2E " lines. Every read is bounded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

class ClientProcess {
public:
    using Status = std::map<std::string, std::string>;
    // A whole start or end through the SDK in a sanitized child beside other tests.
    static constexpr std::chrono::milliseconds kStepBound{45000};

    ClientProcess(const std::string& program, const std::string& name, const std::filesystem::path& root,
                  const std::vector<std::string>& environment)
        : m_name(name), m_profile(root / name) {
        namespace fs = std::filesystem;
        fs::create_directories(m_profile / "config");
        fs::create_directories(m_profile / "data");
        fs::create_directories(m_profile / "run");
        ::chmod((m_profile / "run").c_str(), 0700);
        std::vector<std::string> env = environment;
        for (const std::string& e :
             {"HOME=" + m_profile.string(), "XDG_CONFIG_HOME=" + (m_profile / "config").string(),
              "XDG_DATA_HOME=" + (m_profile / "data").string(), "XDG_RUNTIME_DIR=" + (m_profile / "run").string(),
              "CVN_E2E_INSTANCE=cvn_e2e_" + std::to_string(::getpid()) + "_" + name,
              // No session bus: the secrets go to the profile's owner-only file.
              std::string("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent")})
            env.push_back(e);
        for (const std::string& e : sanitizerEnvironment()) env.push_back(e);
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ClientProcess() {
        using namespace std::chrono_literals;
        if (m_pid > 0 && !m_ended) {
            send("quit");
            closeInput();
            if (waitExit(20s) < 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        closeInput();
        if (m_out >= 0) ::close(m_out);
    }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // The run's sanitizer options, so that a report in a child stops it as it would stop the test (the suppressions
    // and halt_on_error the test run sets); leaks are not looked for in a child that a test may end by force.
    static std::vector<std::string> sanitizerEnvironment() {
        std::vector<std::string> env;
        if (const char* ub = std::getenv("UBSAN_OPTIONS"); ub && *ub) env.push_back(std::string("UBSAN_OPTIONS=") + ub);
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
        return env;
    }

    bool started() const { return m_pid > 0; }
    const std::filesystem::path& profile() const { return m_profile; }

    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (m_in >= 0 && ::write(m_in, line.data(), line.size()) != ssize_t(line.size())) closeInput();
    }
    // The next answer that starts with the prefix ("E2E " left out); empty when none came within the bound.
    std::string next(const std::string& prefix, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                if (line.rfind("E2E " + prefix, 0) == 0) return line.substr(4);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_out < 0) return {};
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(m_out);
                m_out = -1;
                continue;
            }
            m_pending.append(buffer, size_t(n));
        }
    }
    std::string request(const std::string& command, const std::string& prefix = "") {
        send(command);
        return next(prefix);
    }
    Status status() {
        Status fields;
        std::istringstream in(request("status", "status "));
        for (std::string word; in >> word;) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        return fields;
    }
    // Asks for the status until the condition holds; the last one is kept for the failure message.
    bool waitFor(const std::function<bool(Status&)>& condition, std::chrono::milliseconds bound = kStepBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int round = 0; round < 5000; ++round) {
            m_last = status();
            if (condition(m_last)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string last() const {
        std::string text = m_name + ":";
        for (const auto& [key, value] : m_last) text += " " + key + "=" + value;
        return text;
    }
    // The share of the recent playout that lies at hz.
    double heard(double hz) {
        const std::string line = request("heard " + std::to_string(hz), "heard ");
        return line.empty() ? 0 : std::atof(line.substr(6).c_str());
    }
    // Until the playout carries the tone clearly and not this client's own; bounded.
    bool hears(double hz, double own, std::chrono::milliseconds bound = kStepBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            m_heard = heard(hz);
            m_own = heard(own);
            if (m_heard > 0.5 && m_own < 0.1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string heardText() const {
        return m_name + " heard " + std::to_string(m_heard) + ", own " + std::to_string(m_own);
    }
    // The exit code (128 + signal when killed), or -1 when it did not end within the bound.
    int waitExit(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void closeInput() {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }

private:
    std::string m_name;
    std::filesystem::path m_profile;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    Status m_last;
    double m_heard = 0;
    double m_own = 0;
};

}  // namespace cvn::testing
