/*
 * Drives a LoggingSystem through a real Logger and real files in a scratch folder, with a clock
 * the tests set themselves. A test starts the system, prints lines through the logger, moves the
 * clock where needed, then reads the files back to see what was recorded, renamed or deleted. The
 * level comes from the global preferences and must be set before initialize runs. File names carry
 * local dates, so the fixture pins the time zone to UTC first.
 */
#include "Platform/linux/LoggingSystem.h"

#include "Platform/linux/RotatableLogFilehandler.h"
#include "Preferences/IPreferencesController.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// 2021-03-05 09:00:00 UTC.
constexpr time_t kStart = 1614934800;

class LoggingSystemTest : public ::testing::Test {
protected:
    // With the zone pinned, kStart is 09:00 local time on 5 March, the date that the expected file
    // names spell as 5-3-21. The controller is installed here, before a test writes to
    // Application::prefs().
    LoggingSystemTest() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        char pattern[] = "/tmp/cvn_logging_XXXXXX";
        root = ::mkdtemp(pattern);
        folder = root / "logging";
        controller = Controllers::makePreferencesController(Controllers::IPreferencesController::Environment{});
        Controllers::setPreferencesController(controller);
    }
    ~LoggingSystemTest() override {
        Controllers::setPreferencesController(nullptr);
        fs::remove_all(root);
        ::unsetenv("TZ");
        ::tzset();
    }

    // The clock callback reads the fixture's clock on each call, so assigning to it later moves
    // time for a running system. Keep the returned pointer: logging to the file ends when it is
    // destroyed, and as a local of the test it goes before the fixture's logger does.
    std::unique_ptr<LoggingSystem> start(const std::string& level, const std::string& name = "Corvana.log") {
        Application::prefs().general.log_level = level;
        auto system = std::make_unique<LoggingSystem>(&logger, [this] { return now.load(); });
        EXPECT_TRUE(system->initialize(folder, name));
        return system;
    }
    static std::string read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // A failed ASSERT returns from this helper alone, so the test goes on after it.
    static void touch(const fs::path& path, time_t modified) {
        std::ofstream(path) << "x";
        const struct utimbuf times { modified, modified };
        ASSERT_EQ(0, ::utime(path.c_str(), &times));
    }
    static unsigned modeOf(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    }
    fs::path root;
    fs::path folder;
    std::shared_ptr<Controllers::IPreferencesController> controller;
    // Atomic because the clock may be read on whichever thread prints, while the test thread owns
    // the value.
    std::atomic<time_t> now{kStart};
    Log::Logger logger;
};

TEST_F(LoggingSystemTest, LevelDecidesWhatIsRecorded) {
    struct Case {
        const char* level;
        uint32_t recorded;
    };
    const Case cases[] = {
        {"none", 0},
        {"NONE", 0},
        {"error", Log::PNC | Log::FLT | Log::WRN},
        {"Normal", Log::PNC | Log::FLT | Log::WRN | Log::INF | Log::EVT},
        {"debug", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},
        {"all", 0xFFFFFFFFu},
        {"EXTENDED", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Without this the lines and modes of the previous row would still be there, and the mode
        // checks would not show what initialize creates.
        fs::remove_all(folder);
        {
            // A logger of its own, declared before the system so that it is destroyed after it.
            // The block ends before the file is read, so the system has let go of the file by
            // then.
            Log::Logger own;
            auto system = std::make_unique<LoggingSystem>(&own, [this] { return now.load(); });
            Application::prefs().general.log_level = c.level;
            ASSERT_TRUE(system->initialize(folder, "Corvana.log"));
            for (const uint32_t level : {Log::PNC, Log::FLT, Log::WRN, Log::INF, Log::EVT, Log::DBG, Log::IO3})
                own.print(level, __FILE__, __LINE__, Utils::EString("line-" + std::to_string(level) + " password: x,"));
        }
        const std::string text = read(folder / "Corvana.log");
        EXPECT_EQ(0700u, modeOf(folder));
        EXPECT_EQ(0600u, modeOf(folder / "Corvana.log"));
        if (c.recorded == 0) {
            EXPECT_TRUE(text.empty()) << text;
        }
        for (const uint32_t level : {Log::PNC, Log::FLT, Log::WRN, Log::INF, Log::EVT, Log::DBG, Log::IO3}) {
            // The space after the number keeps one level from matching as the start of a longer
            // one, as "line-1" would in "line-16".
            const bool found = text.find("line-" + std::to_string(level) + " ") != std::string::npos;
            EXPECT_EQ(found, (c.recorded & level) != 0) << level;
        }
        // Masked at every level, "all" and "extended" included.
        EXPECT_EQ(text.find(" x,"), std::string::npos);
    }
}

TEST_F(LoggingSystemTest, DatedNames) {
    struct Case {
        const char* base;
        const char* dated;
    };
    // The date goes before the last dot, so "a.b.log" becomes "a.b_5-3-21.log", and at the end
    // when there is no dot. Day and month are not padded and the year has two digits.
    const Case cases[] = {{"log", "log_5-3-21"}, {"a.b.log", "a.b_5-3-21.log"}, {"Corvana.log", "Corvana_5-3-21.log"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Application::prefs().general.log_level = "none";
        LoggingSystem named(&logger, [] { return kStart; });
        ASSERT_TRUE(named.initialize(folder, c.base));
        EXPECT_EQ(named.makeLogFilePathAndName(kStart), (folder / c.dated).native());
        // Time 0 asks for the undated name, the one currently written to.
        EXPECT_EQ(named.makeLogFilePathAndName(0), (folder / c.base).native());
    }
}

TEST_F(LoggingSystemTest, StartRenamesYesterdaysFileAndDeletesOldLogs) {
    fs::create_directory(folder);
    // One day before kStart is 4 March, and the renamed file takes that date from its modification
    // time, not from today.
    touch(folder / "Corvana.log", kStart - 86400);
    // 2592000 seconds are 30 days. A file of exactly that age is deleted, while the next one, an
    // hour younger, stays.
    touch(folder / "old.log", kStart - 2592000);
    touch(folder / "recent.log", kStart - 2592000 + 3600);
    // Both this file and the next are older than the limit, about 46 days, but stay because the
    // ".log" ending is matched with its case.
    touch(folder / "old.txt", kStart - 4000000);
    touch(folder / "OLD.LOG", kStart - 4000000);
    fs::create_directory(folder / "dir.log");
    auto system = start("debug");
    logger.print(Log::INF, __FILE__, __LINE__, Utils::EString("fresh"));
    EXPECT_TRUE(fs::exists(folder / "Corvana_4-3-21.log"));
    EXPECT_EQ(read(folder / "Corvana_4-3-21.log"), "x");
    EXPECT_NE(read(folder / "Corvana.log").find("fresh"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "old.log"));
    EXPECT_TRUE(fs::exists(folder / "recent.log"));
    EXPECT_TRUE(fs::exists(folder / "old.txt"));
    EXPECT_TRUE(fs::exists(folder / "OLD.LOG"));
    EXPECT_TRUE(fs::is_directory(folder / "dir.log"));
}

TEST_F(LoggingSystemTest, RotatesOnTheFirstLineAfterMidnight) {
    auto system = start("error");
    logger.print(Log::WRN, __FILE__, __LINE__, Utils::EString("day one"));
    // Two days later: an INF line is not recorded under "error" and so does not rotate.
    now = kStart + 2 * 86400 - 9 * 3600 + 5;
    // The clock now stands at 00:00:05 on 7 March: two days on from 09:00, less nine hours, plus
    // five seconds.
    logger.print(Log::INF, __FILE__, __LINE__, Utils::EString("not recorded"));
    EXPECT_FALSE(fs::exists(folder / "Corvana_5-3-21.log"));
    logger.print(Log::WRN, __FILE__, __LINE__, Utils::EString("day three"));
    // The old file is named after the day it was started, 5 March, although the rotation happens
    // on the 7th.
    const std::string old = read(folder / "Corvana_5-3-21.log");
    EXPECT_NE(old.find("day one"), std::string::npos);
    EXPECT_NE(old.find("Rotate log to: \"" + (folder / "Corvana_5-3-21.log").native() + "\""), std::string::npos);
    // The closing line has level EVT, which "error" does not record from callers, so the rotation
    // writes it past the filter.
    EXPECT_NE(old.find("[EVT]"), std::string::npos);
    const std::string current = read(folder / "Corvana.log");
    EXPECT_NE(current.find("day three"), std::string::npos);
    EXPECT_EQ(current.find("day one"), std::string::npos);
    EXPECT_EQ(0600u, modeOf(folder / "Corvana.log"));
}

TEST_F(LoggingSystemTest, FailedRenameIsLoggedInTheReopenedFile) {
    auto system = start("debug");
    logger.print(Log::INF, __FILE__, __LINE__, Utils::EString("before"));
    // A non-empty directory under the dated name makes the rename fail, since a file cannot
    // replace a directory.
    fs::create_directories(folder / "Corvana_5-3-21.log" / "busy");
    now = kStart + 86400;
    logger.print(Log::INF, __FILE__, __LINE__, Utils::EString("after"));
    const std::string text = read(folder / "Corvana.log");
    // The earlier line must survive, so the file is reopened for appending, not truncated.
    EXPECT_NE(text.find("before"), std::string::npos);
    EXPECT_NE(text.find("[WRN]"), std::string::npos);
    EXPECT_NE(text.find("Cannot rename log file: "), std::string::npos);
    EXPECT_NE(text.find("after"), std::string::npos);
}

TEST_F(LoggingSystemTest, MissingFolderIsReported) {
    Application::prefs().general.log_level = "debug";
    LoggingSystem system(&logger, [] { return kStart; });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(system.initialize({}, "Corvana.log"));
    // The parent is missing as well. A folder whose parent exists is created, as start() relies
    // on.
    EXPECT_FALSE(system.initialize(root / "missing" / "deeper", "Corvana.log"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create log directory !\nCannot create log directory !\n");
}

TEST_F(LoggingSystemTest, LogFileLinkedElsewhereIsNeverWritten) {
    fs::create_directory(folder);
    std::ofstream(root / "elsewhere.log") << "";
    fs::create_symlink(root / "elsewhere.log", folder / "Corvana.log");
    testing::internal::CaptureStderr();
    // start() expects initialize to succeed even here: a file that cannot be opened is reported on
    // stderr, and later lines do not reach the link's target.
    auto system = start("debug");
    logger.print(Log::WRN, __FILE__, __LINE__, Utils::EString("must not leave"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[logging] error: Can't open log file '"), std::string::npos);
    EXPECT_EQ(fs::file_size(root / "elsewhere.log"), 0u);
}

TEST_F(LoggingSystemTest, NextRotationIsTheNextLocalMidnight) {
    const time_t midnight = 1614902400;  // 2021-03-05 00:00:00 UTC
    // Midnight itself already belongs to the new day, so it gives the following midnight; one
    // second earlier gives this one.
    EXPECT_EQ(RotatableLogFilehandler::calcNextRotateTime(midnight), midnight + 86400);
    EXPECT_EQ(RotatableLogFilehandler::calcNextRotateTime(midnight - 1), midnight);
    // A day that loses an hour ends 23 hours after its start.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    const time_t dayOfChange = 1616886000;  // 2021-03-28 00:00:00 CET
    EXPECT_EQ(RotatableLogFilehandler::calcNextRotateTime(dayOfChange), dayOfChange + 23 * 3600);
}

TEST_F(LoggingSystemTest, EndingWhileAnotherThreadLogsIsSafe) {
    auto system = start("debug");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < 100000 && !stop; ++i) {
            logger.print(Log::INF, __FILE__, __LINE__, Utils::EString("busy " + std::to_string(i)));
            ++written;
        }
    });
    while (written < 100) std::this_thread::yield();
    // The system goes away while the writer is still printing to the logger, which outlives it.
    system.reset();
    const int atEnd = written;
    while (written < atEnd + 100 && written < 100000) std::this_thread::yield();
    stop = true;
    writer.join();
    // Line atEnd + 50 was printed after reset() had returned, so it must not be in the file. The
    // newline keeps "busy 150" from matching "busy 1500".
    EXPECT_EQ(read(folder / "Corvana.log").find("busy " + std::to_string(atEnd + 50) + "\n"), std::string::npos);
}

}  // namespace
