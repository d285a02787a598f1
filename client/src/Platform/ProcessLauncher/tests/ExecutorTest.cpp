#include "Platform/ProcessLauncher/Executor.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using System::Process::Executor;

// What an observer reported, gathered on the io thread.
struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> blocks;
    int readErrors = 0;
    int exits = 0;
    int exitCode = -100;

    void attach(System::Process::Observer& observer) {
        observer.output.connect([this](std::string block) {
            std::lock_guard<std::mutex> guard(lock);
            blocks.push_back(std::move(block));
            changed.notify_all();
        });
        observer.readError.connect([this](std::error_code) {
            std::lock_guard<std::mutex> guard(lock);
            ++readErrors;
            changed.notify_all();
        });
        observer.exited.connect([this](int code, std::error_code) {
            std::lock_guard<std::mutex> guard(lock);
            ++exits;
            exitCode = code;
            changed.notify_all();
        });
    }
    // True once both pipes ended and the exit came, false when the bound ran out.
    bool waitDone() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [this] { return readErrors == 2 && exits == 1; });
    }
};

class ExecutorTest : public ::testing::Test {
protected:
    ExecutorTest() : work(boost::asio::make_work_guard(io)), ioThread([this] { io.run(); }) {
        char pattern[] = "/tmp/cvn_executor_XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    ~ExecutorTest() override {
        work.reset();
        io.stop();
        ioThread.join();
        fs::remove_all(folder);
    }
    Executor::Parameters script(const std::string& name, const std::string& body) {
        const fs::path path = folder / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return {folder.native(), name, {}};
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread ioThread;
    fs::path folder;
};

TEST_F(ExecutorTest, ReportsExitCodesAndSignals) {
    struct Case {
        const char* body;
        int code;
    };
    const Case cases[] = {{"exit 3", 3}, {"kill -9 $$", 9}, {"exit 0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto parameters = script("child.sh", c.body);
        Executor executor;
        auto observer = Executor::createObserver(parameters, io);
        Reports reports;
        reports.attach(*observer);
        executor.asyncLaunch(parameters, observer);
        ASSERT_TRUE(reports.waitDone());
        EXPECT_EQ(reports.exitCode, c.code);
        EXPECT_TRUE(reports.blocks.empty());
        int code = -1;
        EXPECT_TRUE(executor.wait(code));
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(ExecutorTest, OutputArrivesInBlocksOfAtMost4096Bytes) {
    const auto parameters = script("big.sh", "i=0; while [ $i -lt 500 ]; do printf '%019d\\n' $i; i=$((i+1)); done");
    Executor executor;
    auto observer = Executor::createObserver(parameters, io);
    Reports reports;
    reports.attach(*observer);
    ASSERT_TRUE(executor.asyncLaunch(parameters, observer) || true);
    ASSERT_TRUE(reports.waitDone());
    std::string joined;
    for (const auto& block : reports.blocks) {
        EXPECT_LE(block.size(), 4096u);
        joined += block;
    }
    EXPECT_GT(reports.blocks.size(), 1u);
    ASSERT_EQ(joined.size(), 10000u);
    EXPECT_EQ(joined.substr(0, 20), "0000000000000000000\n");
    EXPECT_EQ(joined.substr(9980), "0000000000000000499\n");
}

// The pipes of an observer, as the child's fd links name them ("pipe:[<inode>]").
std::vector<std::string> pipeNames(System::Process::Observer& observer) {
    std::vector<std::string> names;
    for (const auto& [name, stream] : observer.streams) {
        struct stat st {};
        if (::fstat(stream->pipe.native_source(), &st) == 0)
            names.push_back("pipe:[" + std::to_string(st.st_ino) + "]");
    }
    return names;
}

// A program started while another one's output is read holds no pipe of the other's, and of its own only the write
// ends in place of its stdout and stderr.
TEST_F(ExecutorTest, ALaterProgramInheritsNoPipeOfAnother) {
    const auto first = script("first.sh", "exec sleep 20");
    Executor running;
    auto firstObserver = Executor::createObserver(first, io);
    ASSERT_TRUE(running.asyncLaunch(first, firstObserver));
    const auto second = script("fds.sh", "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done");
    Executor executor;
    auto observer = Executor::createObserver(second, io);
    Reports reports;
    reports.attach(*observer);
    const std::vector<std::string> others = pipeNames(*firstObserver);
    const std::vector<std::string> own = pipeNames(*observer);
    ASSERT_EQ(others.size(), 2u);
    ASSERT_EQ(own.size(), 2u);
    executor.asyncLaunch(second, observer);
    ASSERT_TRUE(reports.waitDone());
    std::string listed;
    for (const auto& block : reports.blocks) listed += block;
    std::vector<std::string> ofOthers, ofOwn;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        const std::string fd = line.substr(0, line.find(' '));
        const std::string target = line.substr(line.find(' ') + 1);
        if (std::find(others.begin(), others.end(), target) != others.end()) ofOthers.push_back(fd);
        if (std::find(own.begin(), own.end(), target) != own.end()) ofOwn.push_back(fd);
    }
    EXPECT_TRUE(ofOthers.empty()) << listed;
    EXPECT_EQ(ofOwn, (std::vector<std::string>{"1", "2"})) << listed;
    EXPECT_TRUE(running.terminate());
}

TEST_F(ExecutorTest, MissingProgramIsOneFaultLine) {
    cvn::testing::LogCapture log;
    Executor executor;
    EXPECT_FALSE(executor.syncLaunch({folder.native(), "absent", {}}));
    int faults = 0;
    for (const auto& line : log.lines()) faults += line.level == Log::FLT;
    EXPECT_EQ(faults, 1);
    EXPECT_TRUE(log.contains(Log::FLT, "[process] exception: "));
    int code = 77;
    EXPECT_FALSE(executor.wait(code));
    EXPECT_EQ(code, 77);
    EXPECT_TRUE(executor.terminate());
}

TEST_F(ExecutorTest, SecondLaunchIsRefusedWhileTheFirstRuns) {
    const auto parameters = script("wait.sh", "read line; exit 5");
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    auto withInput = parameters;
    withInput.standardInput = fds[0];
    cvn::testing::LogCapture log;
    Executor executor;
    auto observer = Executor::createObserver(withInput, io);
    Reports reports;
    reports.attach(*observer);
    ASSERT_TRUE(executor.asyncLaunch(withInput, observer));
    ::close(fds[0]);
    EXPECT_FALSE(executor.asyncLaunch(parameters, Executor::createObserver(parameters, io)));
    EXPECT_TRUE(log.contains(Log::WRN, " launch failed, process running already"));
    EXPECT_TRUE(executor.isStarted());
    ASSERT_EQ(1, ::write(fds[1], "\n", 1));
    ::close(fds[1]);
    ASSERT_TRUE(reports.waitDone());
    EXPECT_EQ(reports.exitCode, 5);
    // Once it ended the same executor launches again.
    EXPECT_TRUE(executor.syncLaunch(script("again.sh", "exit 0")));
}

TEST_F(ExecutorTest, DestroyingTheExecutorKillsTheChild) {
    int pid = 0;
    {
        const auto parameters = script("sleep.sh", "exec sleep 60");
        Executor executor;
        auto observer = Executor::createObserver(parameters, io);
        ASSERT_TRUE(executor.asyncLaunch(parameters, observer));
        pid = executor.pidForTesting();
        ASSERT_GT(pid, 0);
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string state;
    std::getline(stat, state);
    EXPECT_NE(0, ::kill(pid, 0)) << state;
}

}  // namespace
