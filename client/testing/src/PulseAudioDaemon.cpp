#include "cvn_testing/PulseAudioDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace cvn::testing {

namespace {

bool safeName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// The environment of the private server and of pactl: every folder PulseAudio looks at points into dir.
std::vector<std::string> environment(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("PULSE_")) continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + dir);
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("XDG_CONFIG_HOME=" + dir);
    env.push_back("PULSE_RUNTIME_PATH=" + dir);
    env.push_back("PULSE_STATE_PATH=" + dir);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

PulseAudioDaemon::PulseAudioDaemon() = default;

bool PulseAudioDaemon::start(const std::vector<std::string>& sinks) {
    std::string error;
    if (launch(sinks, &error)) return true;
    std::fprintf(stderr, "PulseAudioDaemon: %s\n", error.c_str());
    return false;
}

bool PulseAudioDaemon::launch(const std::vector<std::string>& sinks, std::string* error) {
    char pattern[] = "/tmp/cvn-pulse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        *error = "mkdtemp failed";
        return false;
    }
    m_dir = pattern;
    const std::string socket = m_dir + "/native";
    {
        std::ofstream script(m_dir + "/default.pa");
        script << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n";
        for (const auto& sink : sinks) {
            if (!safeName(sink)) {
                *error = "bad sink name " + sink;
                return false;
            }
            script << "load-module module-null-sink sink_name=" << sink
                   << " sink_properties=device.description=" << sink << "\n";
        }
        if (!sinks.empty()) script << "set-default-sink " << sinks.front() << "\n";
    }
    // As root the server runs in user mode all the same and only warns; its log goes to a file.
    if (geteuid() == 0) std::fprintf(stderr, "PulseAudioDaemon: starting a user-mode server as root\n");
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     m_dir + "/default.pa",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--log-target=file:" + m_dir + "/log"};
    auto env = environment(m_dir);
    auto argv = pointers(args);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        *error = "pulseaudio could not be started (is the pulseaudio package installed?)";
        return false;
    }
    m_server = "unix:" + socket;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            *error = "pulseaudio exited; see " + m_dir + "/log";
            return false;
        }
        std::string out;
        if (std::filesystem::exists(socket) && pactl({"list", "short", "modules"}, &out)) {
            // The sinks' modules, in load order after the protocol module.
            size_t pos = 0;
            std::vector<std::string> indexes;
            while (pos < out.size()) {
                const size_t end = out.find('\n', pos);
                const std::string row = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
                if (row.find("module-null-sink") != std::string::npos) indexes.push_back(row.substr(0, row.find('\t')));
                pos = end == std::string::npos ? out.size() : end + 1;
            }
            for (size_t i = 0; i < sinks.size() && i < indexes.size(); ++i) m_modules[sinks[i]] = indexes[i];
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *error = "pulseaudio did not answer within 10 s; see " + m_dir + "/log";
    return false;
}

bool PulseAudioDaemon::pactl(const std::vector<std::string>& args, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> all = {"pactl", "-s", m_server};
    all.insert(all.end(), args.begin(), args.end());
    auto env = environment(m_dir);
    auto argv = pointers(all);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "pactl", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    if (output != nullptr) *output = out;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PulseAudioDaemon::loadNullSink(const std::string& name) {
    if (m_pid <= 0 || !safeName(name) || m_modules.count(name) != 0) return false;
    std::string out;
    if (!pactl({"load-module", "module-null-sink", "sink_name=" + name, "sink_properties=device.description=" + name},
               &out))
        return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    m_modules[name] = out;
    return true;
}

bool PulseAudioDaemon::unload(const std::string& name) {
    auto it = m_modules.find(name);
    if (m_pid <= 0 || it == m_modules.end()) return false;
    const bool ok = pactl({"unload-module", it->second}, nullptr);
    if (ok) m_modules.erase(it);
    return ok;
}

PulseAudioDaemon::~PulseAudioDaemon() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!gone) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

}  // namespace cvn::testing
