// The kit's downloads folder: the desktop's download directory of the current home, else ~/Downloads.
#include "cvn_platform_uikit/UserFolders.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-user-folders-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        scratch = pattern;
    }
    void TearDown() override { fs::remove_all(scratch); }

    // The folder as a fresh process with that home (and config folder; null: the home's .config) finds it: GLib
    // reads the desktop's configuration once a process.
    static std::string resolvedIn(const fs::path& home, const char* configHome) {
        int out[2];
        if (pipe(out) != 0) return "pipe failed";
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            setenv("HOME", home.c_str(), 1);
            if (configHome) {
                setenv("XDG_CONFIG_HOME", configHome, 1);
            } else {
                unsetenv("XDG_CONFIG_HOME");
            }
            const std::string folder = cvn::uikit::userDownloadsFolder();
            const bool written = write(out[1], folder.data(), folder.size()) == ssize_t(folder.size());
            _exit(written ? 0 : 1);
        }
        close(out[1]);
        std::string folder;
        char chunk[512];
        ssize_t n;
        while ((n = read(out[0], chunk, sizeof chunk)) > 0) folder.append(chunk, size_t(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
        return folder;
    }

    fs::path scratch;
};

TEST_F(UserFoldersTest, TheDesktopsDownloadDirectoryElseDownloadsInTheHome) {
    struct Case {
        const char* name;
        const char* config;    // the user-dirs file; nullptr: none
        const char* expected;  // below the home
    };
    const Case cases[] = {
        {"configured", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"\n", "Fetched files"},
        {"configured deeper", "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOWNLOAD_DIR=\"$HOME/a/b/\"\n", "a/b"},
        {"no configuration", nullptr, "Downloads"},
        {"no download entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "Downloads"},
        // The home itself is how the desktop turns the folder off; the pages must not reach the whole home.
        {"the home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "Downloads"},
        {"the home, unnormalised", "XDG_DOWNLOAD_DIR=\"$HOME/x/..\"\n", "Downloads"},
        {"the root", "XDG_DOWNLOAD_DIR=\"/\"\n", "Downloads"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = scratch / ("home" + std::to_string(i++));
        fs::create_directories(home / ".config");
        if (c.config) std::ofstream(home / ".config" / "user-dirs.dirs") << c.config;
        const fs::path expected = home / c.expected;
        EXPECT_EQ(expected.string(), resolvedIn(home, nullptr));
        struct stat st {};
        ASSERT_EQ(0, stat(expected.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 0777u);
    }
}

TEST_F(UserFoldersTest, AnAbsoluteFolderElsewhereIsUsedAndAnExistingOneKeepsItsMode) {
    const fs::path home = scratch / "home";
    const fs::path elsewhere = scratch / "shared" / "downloads";
    fs::create_directories(home / "config");
    fs::create_directories(elsewhere);
    ASSERT_EQ(0, chmod(elsewhere.c_str(), 0755));
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << elsewhere.string() << "\"\n";
    EXPECT_EQ(elsewhere.string(), resolvedIn(home, (home / "config").c_str()));
    struct stat st {};
    ASSERT_EQ(0, stat(elsewhere.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777u);
}

TEST_F(UserFoldersTest, AFileInTheWayOrNoHomeGivesNoFolder) {
    const fs::path home = scratch / "home";
    fs::create_directories(home / ".config");
    std::ofstream(home / "Downloads") << "not a folder";
    EXPECT_EQ("", resolvedIn(home, nullptr));
    EXPECT_EQ("", resolvedIn("/", nullptr));
}

}  // namespace
