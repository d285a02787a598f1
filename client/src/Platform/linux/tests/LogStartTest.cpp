/*
 * Checks how the desktop client claims its private folder and its log file where something may
 * already be in place. The tests work inside a fresh folder under /tmp with the process umask
 * cleared, so the modes read back afterwards come from the calls under test. The fixture removes
 * that folder and restores the umask when a test ends.
 */
#include "Platform/linux/LogStart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

class LogStartTest : public ::testing::Test {
protected:
    LogStartTest() {
        char pattern[] = "/tmp/cvn_logstart_XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~LogStartTest() override {
        ::umask(oldMask);
        fs::remove_all(root);
    }
    // lstat reports on a link itself, not on its target. A path that cannot be read gives 0, which
    // matches neither 0700 nor 0600.
    static unsigned modeOf(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    }

    fs::path root;
    // Initialised before the constructor body runs. umask returns the previous value, so one call
    // both clears and saves it; with 0 in force, mkdir with 0777 really leaves 0777.
    const mode_t oldMask = ::umask(0);
};

TEST_F(LogStartTest, FoldersArePrivateAndOurs) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;  // what is there before the client comes
        bool accepted;
    };
    const Case cases[] = {
        {"missing, made under an open umask", [](const fs::path&) {}, true},
        {"ours but open to all", [](const fs::path& p) { ::mkdir(p.c_str(), 0777); }, true},
        {"another user's",
         [](const fs::path& p) {
             ::mkdir(p.c_str(), 0777);
             ASSERT_EQ(0, ::chown(p.c_str(), kOtherUser, kOtherUser));
         },
         false},
        {"another user's, private to them",
         [](const fs::path& p) {
             ::mkdir(p.c_str(), 0700);
             ASSERT_EQ(0, ::chown(p.c_str(), kOtherUser, kOtherUser));
         },
         false},
        {"a symbolic link to a folder of ours",
         [](const fs::path& p) {
             fs::create_directory(p.string() + ".target");
             fs::create_directory_symlink(p.string() + ".target", p);
         },
         false},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user takes root, so these rows are skipped otherwise. The
        // match is on the row's name: a new row that calls chown must contain "another user".
        if (std::string(c.name).find("another user") != std::string::npos && ::geteuid() != 0) continue;
        const fs::path folder = root / ("Corvana" + std::to_string(index++));
        c.plant(folder);
        std::string reason;
        EXPECT_EQ(c.accepted, cvn::desktop::makePrivateFolder(folder, &reason)) << reason;
        if (c.accepted) {
            EXPECT_EQ(0700u, modeOf(folder));
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

TEST_F(LogStartTest, LogFileIsNeverOpenedThroughALink) {
    const fs::path elsewhere = root / "elsewhere.log";
    std::ofstream(elsewhere) << "";
    const fs::path link = root / "Corvana.log";
    fs::create_symlink(elsewhere, link);
    std::string reason;
    EXPECT_EQ(-1, cvn::desktop::openLogFile(link, &reason));
    EXPECT_EQ("a symbolic link", reason);

    const fs::path plain = root / "plain.log";
    const int fd = cvn::desktop::openLogFile(plain, &reason);
    ASSERT_GE(fd, 0) << reason;
    ::close(fd);
    EXPECT_EQ(0600u, modeOf(plain));
}

}  // namespace
