// The shipped program asked for its usage: answered at once when no instance runs, handed over when one does.
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The instance token's name, as the application names it: per user.
const std::string kInstanceName = "Corvana_" + std::to_string(::getuid());

struct ProgramRun {
    int status = -1;  // The exit code; -1 when it did not end within the bound.
    std::string out;
    std::chrono::milliseconds took{};
};

// The program with a private runtime and home folder and no display; its standard output is read by finish().
class Program {
public:
    Program(const fs::path& root, const std::vector<std::string>& arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> words = {CVN_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {
            "XDG_RUNTIME_DIR=" + (root / "run").string(),  "HOME=" + root.string(),
            "XDG_DATA_HOME=" + (root / "data").string(),   "XDG_CONFIG_HOME=" + (root / "config").string(),
            "XDG_CACHE_HOME=" + (root / "cache").string(), "ASAN_OPTIONS=detect_leaks=0"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_start = Clock::now();
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Program() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    void signal(int number) const {
        if (m_pid > 0) ::kill(m_pid, number);
    }
    // Reads the output until the program ends or the bound passes (then it is killed).
    ProgramRun finish(std::chrono::seconds bound) {
        ProgramRun run;
        if (m_pid <= 0) return run;
        const auto deadline = Clock::now() + bound;
        bool open = true;
        while (open && Clock::now() < deadline) {
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got <= 0)
                open = false;
            else
                run.out.append(buffer, static_cast<size_t>(got));
        }
        int status = 0;
        bool ended = false;
        while (!(ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid) && Clock::now() < deadline) ::usleep(20'000);
        if (!ended) return run;
        m_pid = -1;
        run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    Clock::time_point m_start;
};

ProgramRun runProgram(const fs::path& root, const std::vector<std::string>& arguments, std::chrono::seconds bound) {
    return Program(root, arguments).finish(bound);
}

class ProgramUsageTest : public ::testing::Test {
protected:
    ProgramUsageTest() {
        char pattern[] = "/tmp/cvn_usage_XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
    }
    ~ProgramUsageTest() override { fs::remove_all(root); }

    fs::path root;
};

TEST_F(ProgramUsageTest, FirstInstanceAnswersAtOnceAndEnds) {
    for (const char* ask : {"--help", "-h"}) {
        const ProgramRun run = runProgram(root, {ask}, std::chrono::seconds(20));
        ASSERT_EQ(run.status, 0) << ask << ": " << run.out;
        // The usage is all the output: nothing is logged before it.
        EXPECT_EQ(run.out.rfind("\nUSAGE: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--join"), std::string::npos) << run.out;
        // Answered before the kit and the composition start: a release build takes about 0.1 s, an instrumented one
        // on a busy machine several times that; the bound only catches a program that runs on.
        EXPECT_LT(run.took, std::chrono::seconds(10)) << ask;
        // Nothing was left to run on: the instance's name is free again.
        const int fd = ::open((root / "run" / (kInstanceName + ".lock")).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

TEST_F(ProgramUsageTest, RunningInstanceGetsTheLineAndThisProcessEndsWithoutUsage) {
    Program first(root, {});
    // The first instance listens once it has kept its queue's name in the runtime folder and made the queue.
    const fs::path kept = root / "run" / (kInstanceName + ".queue");
    const auto listening = [&] {
        std::string suffix;
        std::ifstream(kept) >> suffix;
        return !suffix.empty() && fs::exists("/dev/shm/MQ_" + kInstanceName + "_" + suffix);
    };
    ASSERT_TRUE(cvn::testing::eventually(listening, std::chrono::seconds(60)));
    const ProgramRun second = runProgram(root, {"--help"}, std::chrono::seconds(60));
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.out.find("USAGE: "), std::string::npos) << second.out;
    first.signal(SIGTERM);
    const ProgramRun ended = first.finish(std::chrono::seconds(60));
    EXPECT_EQ(ended.status, 0);
}

// A call link as a web page writes it, its words separated by an escaped tab, only calls: at a first start and when
// a second start hands it to the running program.
TEST_F(ProgramUsageTest, CallLinkOnlyCallsAtAFirstStartAndInARunningProgram) {
    const fs::path log = root / "data" / "Corvana" / "logging" / "Corvana.log";
    const auto logHas = [&](const std::string& text) {
        std::ifstream in(log);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return content.find(text) != std::string::npos;
    };
    Program first(root, {"callto:1%09--simulate_crash"});
    ASSERT_TRUE(cvn::testing::eventually([&] { return logHas("[command line] handleTelNumber: 1--simulate_crash"); },
                                         std::chrono::seconds(60), std::chrono::milliseconds(20)));
    const fs::path kept = root / "run" / (kInstanceName + ".queue");
    ASSERT_TRUE(cvn::testing::eventually(
        [&] {
            std::string suffix;
            std::ifstream(kept) >> suffix;
            return !suffix.empty() && fs::exists("/dev/shm/MQ_" + kInstanceName + "_" + suffix);
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20)));

    const ProgramRun second =
        runProgram(root, {"TEL:2%09--simulate_crash%09--sbc%09ws://127.0.0.1:1/"}, std::chrono::seconds(60));
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(cvn::testing::eventually(
        [&] { return logHas("[command line] handleTelNumber: 2--simulate_crash--sbcws://127.0.0.1:1/"); },
        std::chrono::seconds(60), std::chrono::milliseconds(20)));
    EXPECT_FALSE(logHas("option refused"));
    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(std::chrono::seconds(60)).status, 0);
}

}  // namespace
