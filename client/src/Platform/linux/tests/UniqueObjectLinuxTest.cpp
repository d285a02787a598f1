/*
 * Exercises the named lock on real files in a fresh temporary folder: who holds a name, what a
 * waiter gets while the holder lives and after it goes, and which folder is the default. Each test
 * has its own folder, so lock files of one test don't meet those of another. The last test changes
 * process-wide environment variables and sets them again at its end.
 */
#include "Platform/linux/UniqueObjectLinux.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

class UniqueObjectLinuxTest : public ::testing::Test {
protected:
    UniqueObjectLinuxTest() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/cvn_unique_XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~UniqueObjectLinuxTest() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};

TEST_F(UniqueObjectLinuxTest, FirstHolderKeepsTheNameUntilItGoes) {
    auto first = std::make_unique<IPC::UniqueObjectLinux>("corvana", dir / "run");
    IPC::UniqueObjectLinux second("corvana", dir / "run");
    IPC::UniqueObjectLinux other("other", dir / "run");

    EXPECT_TRUE(static_cast<bool>(*first));
    // Asked twice on purpose: a repeated query by the holder must not lose the name.
    EXPECT_TRUE(static_cast<bool>(*first));
    EXPECT_FALSE(static_cast<bool>(second));
    EXPECT_TRUE(static_cast<bool>(other));

    struct stat st {};
    ASSERT_EQ(0, ::stat(first->lockPath().c_str(), &st));
    // st_mode also carries the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    ASSERT_EQ(0, ::stat((dir / "run").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777u);

    // The object that was refused above must now answer true, so a refusal may not be remembered
    // for good.
    first.reset();
    EXPECT_TRUE(static_cast<bool>(second));
}

TEST_F(UniqueObjectLinuxTest, WaitForInstanceExitWaitsBoundedForTheHolder) {
    auto holder = std::make_unique<IPC::UniqueObjectLinux>("corvana", dir);
    ASSERT_TRUE(static_cast<bool>(*holder));

    IPC::UniqueObjectLinux impatient("corvana", dir, 100ms);
    EXPECT_FALSE(impatient.waitForInstanceExit());

    // The wide limit leaves a slow machine ample time beyond the 200 ms after which the holder
    // goes.
    IPC::UniqueObjectLinux restarting("corvana", dir, 20s);
    std::thread exiting([&holder] {
        std::this_thread::sleep_for(200ms);
        holder.reset();
    });
    EXPECT_TRUE(restarting.waitForInstanceExit());
    // The thread uses holder by reference, so it must end before the locals do; destroying a
    // joinable thread would also terminate the process.
    exiting.join();
    EXPECT_TRUE(static_cast<bool>(restarting));
}

TEST_F(UniqueObjectLinuxTest, LockFolderFollowsTheUsersFolders) {
    struct Case {
        const char* runtime;
        const char* cache;
        std::filesystem::path expected;
    };
    // The runtime folder is used as it is, the cache folder gets a subfolder. A relative runtime
    // path is passed over like an unset one: "relative/dir" with "/c" gives "/c/Corvana".
    const Case cases[] = {
        {"/run/user/1000", "/home/u/.cache", "/run/user/1000"},
        {nullptr, "/home/u/.cache", "/home/u/.cache/Corvana"},
        {"relative/dir", "/c", "/c/Corvana"},
    };
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    const std::string savedRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string savedCache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        c.runtime ? ::setenv("XDG_RUNTIME_DIR", c.runtime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_CACHE_HOME", c.cache, 1);
        EXPECT_EQ(c.expected, IPC::UniqueObjectLinux::defaultFolder());
    }
    savedRuntime.empty() ? ::unsetenv("XDG_RUNTIME_DIR") : ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    savedCache.empty() ? ::unsetenv("XDG_CACHE_HOME") : ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
}

}  // namespace
