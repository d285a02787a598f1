/*
 * Starts a program with an empty standard input, optionally gathers what it prints, and waits for
 * it to end, folding the outcome into one int. The package version lookup is built on this: it
 * runs the query tool and takes the version from the captured text only when the exit status is 0.
 */
#include "cvn_install_helper/RunProgram.h"

#include "cvn_platform_cholders/Posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

extern char** environ;

namespace Installer {

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) return -1;
    // posix_spawn wants mutable char pointers; they point into this copy, which must stay
    // unchanged until the spawn.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child, while the dup2 below leaves it a
    // standard output without that flag.
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    cvn::cholders::Fd readEnd(pipeFds[0]);
    cvn::cholders::Fd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output) posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    if (output) {
        // Our own write end must go first, or the read below would never see the end of the
        // output.
        writeEnd.reset();
        char block[4096];
        for (ssize_t n; (n = read(readEnd.get(), block, sizeof block)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // A version, a folder name or a tool's report: anything longer is not one.
            if (output->size() < 65536) output->append(block, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<std::string> installedPackageVersion(const std::vector<std::string>& queryTool,
                                                   const std::string& packageName) {
    std::vector<std::string> argv = queryTool;
    argv.insert(argv.end(), {"--show", "--showformat=${db:Status-Status} ${Version}", packageName});
    std::string output;
    if (runProgram(argv, &output) != 0) return std::nullopt;
    constexpr std::string_view installed = "installed ";
    // "installed 1.2-3" yields "1.2-3", while "config-files 1.2-3", a removed package, yields
    // none.
    if (!output.starts_with(installed)) return std::nullopt;
    std::string version = output.substr(installed.size());
    version.erase(std::find_if(version.begin(), version.end(), [](char c) { return c == '\n' || c == ' '; }),
                  version.end());
    if (version.empty()) return std::nullopt;
    return version;
}

}  // namespace Installer
