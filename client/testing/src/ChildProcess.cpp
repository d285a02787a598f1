/*
 * Starts a program in a process group of its own, with its output going to a file, and watches it
 * until it ends. start records the process id, running reaps the process once it has exited and
 * keeps its exit code, and wait and stop are built on running, so m_pid is positive just while
 * there is a child left to reap. Signals go to the negative process id, which addresses the whole
 * group.
 */
#include "cvn_testing/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace cvn::testing {

ChildProcess::~ChildProcess() { stop(SIGTERM); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& outputPath,
                         const std::vector<std::string>& environment) {
    if (m_pid > 0 || argv.empty()) return false;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its equals sign, so a given PATH=/x replaces PATH=... but leaves
        // PATHEXT=... alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& given : environment) replaced = replaced || given.rfind(name, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // The pointers lead into env's own strings, so env must not change from here until the spawn
    // has returned; args and raw below are tied in the same way.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the opening of descriptor 1: file actions run in order, and this one makes
    // errors share the output file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group, so that a stop reaches whatever the program starts in turn.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int rc = posix_spawnp(&m_pid, raw[0], &actions, &attributes, raw.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) m_pid = -1;
    return rc == 0;
}

// Not a mere query: the call that finds the child ended also reaps it and stores its code, or -1
// if a signal ended it.
bool ChildProcess::running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return false;
    }
    return true;
}

bool ChildProcess::holdsUdpPort(uint16_t port) const {
    if (m_pid <= 0) return false;
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.rfind("socket:[", 0) == 0 && target.back() == ']')
            inodes.insert(target.substr(8, target.size() - 9));
    }
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
    std::istringstream table(readFile("/proc/net/udp"));
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (address == local && inodes.count(inode)) return true;
    }
    return false;
}

int ChildProcess::wait(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-m_pid, SIGKILL);
            // The kill cannot be refused, so this blocking wait ends, and it leaves no zombie
            // behind. The caller gets -1.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds bound) {
    // Stopping a child that has already ended sends no signal and returns the code kept, which
    // lets the destructor call this at any time.
    if (!running()) return m_status;
    ::kill(-m_pid, signal);
    return wait(bound);
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string tempPath(const std::string& prefix) {
    static std::atomic<int> next{0};
    return "/tmp/" + prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(next++);
}

}  // namespace cvn::testing
