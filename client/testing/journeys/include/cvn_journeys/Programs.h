#pragma once

#include "cvn_journeys/Desktop.h"
#include "cvn_testing/ChildProcess.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvn::journeys {

// corvana-local-service on its port, with a data folder of its own; its output (the accounts with their passwords,
// then a line per request and per caller) goes to a file the journeys read.
class LocalService {
public:
    LocalService(std::string program, std::filesystem::path folder);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Starts it and waits (bounded) until it listens; false with its output as the reason. A start after a stop
    // takes the same data folder, and its output follows the earlier starts' in output() and line().
    bool start(uint16_t port, std::string* error);
    // Stops it as Ctrl-C or the desktop does (SIGTERM); its exit status, -1 when it did not end within the bound.
    int stop(Millis bound);
    // The port of its last start.
    uint16_t port() const { return m_port; }
    // The first output line that holds the text, after skipping the lines before `from`; waits within the bound.
    std::optional<std::string> line(const std::string& text, Millis bound, size_t from = 0);
    // How many output lines there are now: a mark for line's `from`.
    size_t lines();
    std::string output();
    // The password printed at the first start for the account.
    std::string password(const std::string& email);
    const std::filesystem::path& dataFolder() const { return m_data; }

private:
    std::string m_program;
    std::filesystem::path m_folder;
    std::filesystem::path m_data;
    testing::ChildProcess m_process;
    int m_starts = 0;
    uint16_t m_port = 0;
};

// The program as tools/run --local starts it: its own profile (HOME and the XDG folders, the runtime folder too, so
// that programs of several profiles run side by side and each takes its own profile's second starts), the service's
// CAs trusted, no session bus unless the environment names one (secrets in the profile's owner-only file); on the
// desktop's screen, speaker and microphone.
class Program {
public:
    Program(std::string program, std::filesystem::path profile, std::vector<std::string> environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const std::vector<std::string>& arguments = {});
    // Runs the program once more on the same profile with the arguments (a second start that hands its link over),
    // and waits for that start to end; its exit status, or -1 when it did not end within the bound.
    int startAgain(const std::vector<std::string>& arguments, Millis bound);
    bool running() { return m_process.running(); }
    pid_t pid() const { return m_process.pid(); }
    // Asks the program to quit, as the desktop does (SIGTERM); its exit status, -1 when it had to be killed.
    int stop(Millis bound);
    // Ends it at once without a word, as a crash does (SIGKILL); its exit status, -1 when it did not end in time.
    int kill(Millis bound);
    // The leak reports of its runs that ended by themselves, those with a frame of the tree's own code; empty when
    // there are none.
    std::string leaksOfOurs();
    // The program's log: its log files in the profile, those rotated away first.
    std::string log();
    // Whether a log line holding the text appears within the bound (lines written since `from` characters).
    bool waitForLog(const std::string& text, Millis bound, size_t from = 0);
    const std::filesystem::path& profile() const { return m_profile; }

private:
    std::string m_program;
    std::filesystem::path m_profile;
    std::vector<std::string> m_environment;
    testing::ChildProcess m_process;
    int m_starts = 0;
};

}  // namespace cvn::journeys
