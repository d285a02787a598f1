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
        bool gentle;  // ended by its own SIGTERM handler, which says "bye"
    };
    const Case cases[] = {
        // Cleans up on SIGTERM.
        {"gentle", "echo $$ > \"$0.pid\"\ntrap 'echo bye; exit 7' TERM\necho ready\nwhile true; do sleep 0.05; done",
         true},
        // Ignores SIGTERM: killed once the grace has passed.
        {"stubborn", "echo $$ > \"$0.pid\"\ntrap '' TERM\necho ready\nwhile true; do sleep 0.05; done", false},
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
        };
        const auto seen = std::make_shared<Seen>();
        auto child = System::Process::makeChildProcess(c.name, loop);
        System::Process::IChildProcess::Handlers handlers;
        handlers.output = [seen](const std::string& chunk) {
            std::lock_guard<std::mutex> guard(seen->lock);
            seen->output += chunk;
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
        // The handler's last words, if any, were read before the pipe closed.
        std::unique_lock<std::mutex> guard(seen->lock);
        const bool bye = seen->changed.wait_for(guard, std::chrono::seconds(c.gentle ? 20 : 1),
                                                [&] { return seen->output.find("bye") != std::string::npos; });
        EXPECT_EQ(bye, c.gentle);
    }
    EXPECT_FALSE(System::Process::makeChildProcess("none", loop)->stop(std::chrono::milliseconds(10)));
    loop.stop(true);
    loop.wait();
    fs::remove_all(folder);
}

}  // namespace child_process_test
