#include "cvn_journeys/Programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "cvn_testing/ChildProcess.h"

namespace cvn::journeys {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// A journey that runs across midnight: the program renames its log to the day's name and starts a new one. A mark
// taken before still finds the lines written after, and the earlier lines are still there.
TEST(ProgramLog, AMarkTakenBeforeTheMidnightRotationStillFindsLaterLines) {
    const fs::path profile = testing::tempPath("journey-log");
    const fs::path folder = profile / "data" / "Corvana" / "logging";
    fs::create_directories(folder);
    write(folder / "Corvana_29-12-26.log", "two days ago\n");
    fs::last_write_time(folder / "Corvana_29-12-26.log", fs::file_time_type::clock::now() - std::chrono::hours(48));
    write(folder / "Corvana.log", "before the mark\n");
    write(folder / "notes.txt", "not a log\n");
    Program program("/nonexistent/corvana-local", profile, {});
    const size_t mark = program.log().size();
    EXPECT_EQ(program.log(), "two days ago\nbefore the mark\n");

    write(folder / "Corvana.log", "after the mark\n");
    fs::rename(folder / "Corvana.log", folder / "Corvana_30-12-26.log");
    write(folder / "Corvana.log", "after midnight\n");

    EXPECT_TRUE(program.waitForLog("after the mark", Millis(0), mark));
    EXPECT_TRUE(program.waitForLog("after midnight", Millis(0), mark));
    EXPECT_FALSE(program.waitForLog("before the mark", Millis(0), mark));
    EXPECT_EQ(program.log(), "two days ago\nbefore the mark\nafter the mark\nafter midnight\n");
    fs::remove_all(profile);
}

}  // namespace
}  // namespace cvn::journeys
