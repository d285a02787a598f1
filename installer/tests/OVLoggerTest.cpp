// The installer's log file in a folder of the test's own, with a fixed clock and time zone.
#include "cvn_installer/OVLogger.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ov_logger_test {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// comparison, not as an exception.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The time zone and the current folder belong to the whole process, so SetUp saves both and
// TearDown puts them back for the tests that follow.
class OVLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-installer-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char* tz = std::getenv("TZ");
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        if (tz) oldTz_ = tz;
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        oldCwd_ = fs::current_path();
    }
    void TearDown() override {
        // Comes before remove_all, since a test may have made a folder under root_ the current
        // one.
        fs::current_path(oldCwd_);
        if (hadTz_) {
            setenv("TZ", oldTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        fs::remove_all(root_);
    }

    fs::path root_;
    fs::path oldCwd_;
    std::string oldTz_;
    bool hadTz_ = false;
};

// 2026-03-05 14:07:59 UTC
constexpr std::time_t kAfternoon = 1772719679;

TEST_F(OVLoggerTest, LinesAppendWithLevelAndMinuteTime) {
    const fs::path app = root_ / "data" / "Corvana";
    Installer::OVLogger logger(app, "cvn-installer.log", [] { return kAfternoon; });
    logger.logInfo("Launched installer v1.2.3");
    logger.logError("Error: two\nlines []");
    logger.logDebug("x");
    EXPECT_EQ(logger.logsPath(), app / "logging" / "cvn-installer.log");
    EXPECT_EQ(slurp(app / "logging" / "cvn-installer.log"),
              "[03/05/2026 02:07 PM] [INFO] Launched installer v1.2.3\n"
              "[03/05/2026 02:07 PM] [ERROR] Error: two\nlines []\n"
              "[03/05/2026 02:07 PM] [DEBUG] x\n");
}

TEST_F(OVLoggerTest, TwelveHourClock) {
    struct Case {
        std::time_t when;
        const char* text;
    };
    // From 14:07:59, taking off 14 h 7 min 59 s gives 00:00:00, and taking off 2 h 7 min gives
    // 12:00:59, which still prints as 12:00 because seconds are dropped. Hours 0 and 12 both print
    // as 12.
    const Case cases[] = {
        {kAfternoon - 14 * 3600 - 7 * 60 - 59, "03/05/2026 12:00 AM"},  // midnight
        {kAfternoon - 2 * 3600 - 7 * 60, "03/05/2026 12:00 PM"},        // noon
        {kAfternoon - 3 * 3600, "03/05/2026 11:07 AM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Installer::OVLogger::formatTime(c.when), c.text);
    }
    // POSIX zone strings count hours west of UTC, so the minus sign means east: 14:07 plus 5:30 is
    // 19:37.
    setenv("TZ", "IST-5:30", 1);  // +05:30, no daylight saving, no zone files needed
    tzset();
    EXPECT_EQ(Installer::OVLogger::formatTime(kAfternoon), "03/05/2026 07:37 PM");
}

TEST_F(OVLoggerTest, FileInTheFoldersPlaceSendsLinesToTheCurrentFolder) {
    const fs::path app = root_ / "Corvana";
    fs::create_directories(app);
    // A plain file with the folder's name keeps the logging folder from being created. The line
    // must then land in the current folder, and the file must keep its text.
    std::ofstream(app / "logging") << "not a folder";
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    Installer::OVLogger logger(app, "cvn-installer.log", [] { return kAfternoon; });
    logger.logInfo("kept");
    EXPECT_EQ(slurp(app / "logging"), "not a folder");
    EXPECT_EQ(slurp(root_ / "cwd" / "cvn-installer.log"), "[03/05/2026 02:07 PM] [INFO] kept\n");
}

TEST_F(OVLoggerTest, FolderRemovedBetweenLinesIsMadeAgain) {
    const fs::path app = root_ / "Corvana";
    Installer::OVLogger logger(app, "cvn-installer.log", [] { return kAfternoon; });
    logger.logInfo("one");
    // Takes the first line away with the folder. A logger that kept its old file open would write
    // "two" into the deleted file, and the read below would find nothing.
    fs::remove_all(app);
    logger.logInfo("two");
    EXPECT_EQ(slurp(app / "logging" / "cvn-installer.log"), "[03/05/2026 02:07 PM] [INFO] two\n");
}

}  // namespace ov_logger_test
