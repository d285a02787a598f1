// The log of a long session, through the real program: Ann signs in, hosts her meeting and leaves it, again, which
// writes its log past the 200 KiB a log once stopped at; the file keeps growing while the program runs, and once she
// quits it ends with the lines of the program's last steps.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace cvn::journeys::log_journey {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where a log once stopped for good, mid-line, while its program ran on.
constexpr size_t kOnceStopped = 204800;
// What the log grows by after it has passed there.
constexpr size_t kGrowth = 20000;
// The leave box's Yes, from the box's top.
constexpr int kLeaveYesY = 132;

class LogJourney : public Journey {
protected:
    static void SetUpTestSuite() {
        if (!startDesk("LogJourney") || !startProgram(kAnn, kAnn.name) || !place(kAnn)) return;
        if (const auto signedIn = signIn(kAnn); !signedIn) s_failure = signedIn.message();
    }
    static void TearDownTestSuite() { stopSuite(); }

    static fs::path logFile() { return s_ann->profile() / "data" / "Corvana" / "logging" / "Corvana.log"; }
    // The file's size now; 0 while it is not there.
    static size_t logSize() {
        struct stat st {};
        return ::stat(logFile().c_str(), &st) == 0 ? size_t(st.st_size) : 0;
    }
};

TEST_F(LogJourney, TheLogGrowsPastWhereItOnceStoppedAndEndsWithTheProgramsLastLines) {
    // Her meeting, left and hosted again, until the log has passed the old stop and grown on after it.
    size_t past = 0;
    for (int round = 0; round < 4 && !(past != 0 && logSize() > past + kGrowth); ++round) {
        ASSERT_TRUE(host()) << "round " << round;
        shot("01-ann-hosts-" + std::to_string(round));
        if (past == 0 && logSize() > kOnceStopped) past = logSize();
        const size_t mark = s_service->lines();
        auto ann = front(*s_ann);
        ASSERT_TRUE(ann);
        click(*ann, kLeave);
        auto asked = s_desktop->waitForWindow(s_ann->pid(), "Leave meeting", kStep);
        ASSERT_TRUE(asked) << s_desktop->describeWindows();
        std::this_thread::sleep_for(500ms);
        for (int attempt = 0; attempt < 3 && !s_service->line("left", 5s, mark); ++attempt) {
            s_desktop->activate(*asked);
            click(*asked, Spot{asked->width / 2, kLeaveYesY});
        }
        ASSERT_TRUE(s_service->line("left", 1s, mark)) << s_service->output();
        if (past == 0 && logSize() > kOnceStopped) past = logSize();
    }
    EXPECT_NE(past, 0u) << "the log holds " << logSize() << " bytes";
    EXPECT_GT(logSize(), past + kGrowth) << "the log stopped at " << logSize() << " bytes, " << past
                                         << " when it first passed " << kOnceStopped;
    shot("02-ann-home-again");

    ASSERT_NE(s_ann->stop(20s), -1) << "Ann's program did not quit";
    std::ifstream in(logFile(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(all.size(), kOnceStopped + kGrowth);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), '\n') << "the last line is whole: "
                                << all.substr(all.size() - std::min<size_t>(200, all.size()));
    // The quit's line, once, and the controllers' release after it.
    const size_t quit = all.find("[exit] The desktop asks to quit");
    EXPECT_NE(quit, std::string::npos) << all.substr(all.size() - std::min<size_t>(2000, all.size()));
    const size_t released = all.find("[controllers] release preferences", quit == std::string::npos ? 0 : quit);
    EXPECT_NE(released, std::string::npos) << all.substr(all.size() - std::min<size_t>(2000, all.size()));
    EXPECT_EQ(all.find("[exit] The desktop asks to quit", quit + 1), std::string::npos) << "written once";
    EXPECT_GT(quit, kOnceStopped);
}

}  // namespace cvn::journeys::log_journey
