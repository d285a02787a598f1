#include "Platform/ProcessLauncher/ChildProcess.h"

#include "cvn_common/ASIO/Processor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace child_process_test {

namespace fs = std::filesystem;

TEST(ChildProcessTest, StopEndsTheChildGentlyOrByForce) {
    char pattern[] = "/tmp/cvn_child_XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    ASIO::Processor loop("child-test");
    loop.start();
    loop.wait4Run();

    struct Case {
        const char* name;
        const char* body;
        int exitCode;  // as the exit handler reports it; 0: killed, collected without a report
    };
    const Case cases[] = {
        // Cleans up on SIGTERM and leaves with its own code.
        {"gentle", "echo $$ > \"$0.pid\"\ntrap 'echo bye; exit 7' TERM\necho ready\nwhile true; do sleep 0.05; done",
         7},
        // Ignores SIGTERM: killed once the grace has passed.
        {"stubborn", "echo $$ > \"$0.pid\"\ntrap '' TERM\necho ready\nwhile true; do sleep 0.05; done", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path script = folder / c.name;
        std::ofstream(script) << "#!/bin/sh\n" << c.body << "\n";
        ::chmod(script.c_str(), 0700);

        // Reports may come after stop has returned, on the loop's thread: the handlers share what they fill.
        struct Seen {
            std::mutex lock;
            std::condition_variable changed;
            std::string output;
            int exitCode = -1;
        };
        const auto seen = std::make_shared<Seen>();
        auto child = System::Process::makeChildProcess(c.name, loop);
        System::Process::IChildProcess::Handlers handlers;
        handlers.output = [seen](const std::string& chunk) {
            std::lock_guard<std::mutex> guard(seen->lock);
            seen->output += chunk;
            seen->changed.notify_all();
        };
        handlers.exited = [seen](int code) {
            std::lock_guard<std::mutex> guard(seen->lock);
            seen->exitCode = code;
            seen->changed.notify_all();
        };
        ASSERT_TRUE(child->launch(folder.native(), c.name, {}, handlers));
        EXPECT_FALSE(child->launch(folder.native(), c.name, {}, {})) << "one child at a time";
        {
            std::unique_lock<std::mutex> guard(seen->lock);
            ASSERT_TRUE(seen->changed.wait_for(guard, std::chrono::seconds(20),
                                               [&] { return seen->output.find("ready") != std::string::npos; }));
        }
        pid_t pid = 0;
        std::ifstream(folder / (std::string(c.name) + ".pid")) >> pid;
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(child->stop(std::chrono::milliseconds(500)));
        EXPECT_FALSE(child->isStarted());
        EXPECT_NE(::kill(pid, 0), 0) << "the child is gone once stop returns";
        if (c.exitCode == 0) continue;
        std::unique_lock<std::mutex> guard(seen->lock);
        EXPECT_TRUE(seen->changed.wait_for(guard, std::chrono::seconds(20), [&] { return seen->exitCode != -1; }));
        EXPECT_EQ(seen->exitCode, c.exitCode);
    }
    EXPECT_FALSE(System::Process::makeChildProcess("none", loop)->stop(std::chrono::milliseconds(10)));
    loop.stop(true);
    loop.wait();
    fs::remove_all(folder);
}

}  // namespace child_process_test
