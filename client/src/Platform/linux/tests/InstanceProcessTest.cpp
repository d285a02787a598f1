// Single instance across real processes: each test starts instances of a small application program as children.
#include <gtest/gtest.h>

#include <boost/interprocess/ipc/message_queue.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        std::vector<char*> argv{const_cast<char*>(CVN_INSTANCE_CHILD)};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, CVN_INSTANCE_CHILD, nullptr, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    }
    ~Child() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    void signal(int s) { ::kill(m_pid, s); }
    // The exit status once the child has ended, within the limit; -1 when it did not.
    int waitExit(std::chrono::seconds limit = 30s) {
        if (m_status) return *m_status;
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
        if (!ended) return -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

class InstanceProcessTest : public ::testing::Test {
protected:
    InstanceProcessTest() {
        char pattern[] = "/tmp/cvn_instances_XXXXXX";
        root = ::mkdtemp(pattern);
        name = "cvn_proc_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    ~InstanceProcessTest() override {
        boost::interprocess::message_queue::remove(("MQ_" + name).c_str());
        fs::remove_all(root);
    }

    // Each instance has a data folder of its own (its log file); all share the runtime folder (the token).
    std::vector<std::string> environment(const std::string& instance, bool multiple = false) const {
        std::vector<std::string> env = {"CVN_TEST_INSTANCE_NAME=" + name, "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "XDG_DATA_HOME=" + (root / instance).string(), "HOME=" + root.string(),
                                        "ASAN_OPTIONS=detect_leaks=0"};
        if (multiple) env.push_back("CVN_MULTIPLE_INSTANCES=");
        return env;
    }
    std::string log(const std::string& instance) const {
        std::ifstream in(root / instance / "Corvana" / "logging" / "Corvana.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool logHas(const std::string& instance, const std::string& text) const {
        return log(instance).find(text) != std::string::npos;
    }
    // Running: its start-up command line has run, so it listens for instance messages.
    bool waitRunning(const std::string& instance) const {
        return waitUntil(
            [&] { return logHas(instance, "[command line] execute:") && fs::exists("/dev/shm/MQ_" + name); });
    }

    fs::path root;
    std::string name;
};

TEST_F(InstanceProcessTest, SecondInstanceHandsOverItsLineAndEnds) {
    Child first({}, environment("first"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitRunning("first"));

    Child second({"-j", "123", "-n", "John Smith"}, environment("second"));
    EXPECT_EQ(0, second.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("first", "[call] home.join meeting=123 name=John Smith"); }));
    // The second instance never started: no log of its own.
    EXPECT_FALSE(logHas("second", "New application instance"));

    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
    const std::string text = log("first");
    EXPECT_NE(std::string::npos, text.find("[exit] Application close. Exiting"));
    EXPECT_NE(std::string::npos, text.find("[exit] quitMessageLoop"));
    EXPECT_NE(std::string::npos, text.find("[app] cleanup"));
}

TEST_F(InstanceProcessTest, MultipleInstancesSwitchStartsASecondInstance) {
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    Child second({"-j", "77"}, environment("second", true));
    EXPECT_TRUE(waitUntil([&] { return logHas("second", "[call] home.join meeting=77"); }));
    EXPECT_FALSE(logHas("first", "meeting=77"));
    second.signal(SIGINT);
    EXPECT_EQ(0, second.waitExit());
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
}

TEST_F(InstanceProcessTest, RestartWaitsForTheRunningInstanceThenTakesOver) {
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    Child restarting({"--restart"}, environment("second"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(logHas("second", "New application instance"));

    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
    ASSERT_TRUE(waitUntil([&] { return logHas("second", "New application instance"); }));

    // The new instance listens: a later one hands over to it.
    ASSERT_TRUE(waitUntil([&] { return fs::exists("/dev/shm/MQ_" + name); }));
    Child third({"-j", "9", "-n", "Late Comer"}, environment("third"));
    EXPECT_EQ(0, third.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("second", "[call] home.join meeting=9 name=Late Comer"); }));
    restarting.signal(SIGTERM);
    EXPECT_EQ(0, restarting.waitExit());
}

TEST_F(InstanceProcessTest, KilledInstanceLeavesTheNameToTheNextOne) {
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    first.signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, first.waitExit());
    // Its queue is left behind; the next instance replaces it.
    EXPECT_TRUE(fs::exists("/dev/shm/MQ_" + name));

    Child next({}, environment("next"));
    ASSERT_TRUE(waitRunning("next"));
    Child handing({"-j", "42", "-n", "After Crash"}, environment("handing"));
    EXPECT_EQ(0, handing.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("next", "[call] home.join meeting=42 name=After Crash"); }));
    next.signal(SIGTERM);
    EXPECT_EQ(0, next.waitExit());
}

}  // namespace
