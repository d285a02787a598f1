/*
 * Checks how the tracer passes the media kit's log messages on to the application log, where
 * LogCapture collects them. Messages come in through the kit's own logger, which needs an attached
 * tracer, or by a direct OnLogMessage call, which the level does not filter. The level is
 * class-wide and takes effect on attach, so it has to be set before attaching.
 */
#include "cvn_voe/Tracer.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vz::VoE::Tracer;

// Leaves the class-wide level as the engine starts with it.
class TracerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Needed for a test that ends attached, as the last one does.
        tracer.detach();
        Tracer::setLevel(Tracer::TraceError);
    }
    size_t kitLines() const {
        size_t n = 0;
        for (const auto& line : capture.lines())
            if (line.text.find("[WEBRTC] ") != std::string::npos) ++n;
        return n;
    }
    cvn::testing::LogCapture capture;
    Tracer tracer;
};

TEST_F(TracerTest, LevelsChooseWhatReachesTheLog) {
    struct Case {
        int level;
        size_t lines;  // of one info, one warning and one error message
    };
    // A level lets through its own severity and worse, so TraceWarning passes the warning and the
    // error. The bare numbers 4 and -1 must give silence, not fall back to some other level.
    const Case cases[] = {{Tracer::TraceAll, 3},
                          {Tracer::TraceNone, 0},
                          {Tracer::TraceWarning, 2},
                          {Tracer::TraceError, 1},
                          {4, 0},
                          {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Tracer::setLevel(static_cast<Tracer::Level>(c.level));
        // The capture keeps the lines of earlier rows, so only the growth counts: the third row
        // starts at 3 and ends at 5.
        const size_t before = kitLines();
        tracer.attach();
        // Texts differ per row: the logger folds repeated lines.
        const std::string row = std::to_string(c.level);
        mediakit::LogMessage::Log(mediakit::LS_INFO, "info " + row);
        mediakit::LogMessage::Log(mediakit::LS_WARNING, "warn " + row);
        mediakit::LogMessage::Log(mediakit::LS_ERROR, "err " + row);
        tracer.detach();
        EXPECT_EQ(kitLines() - before, c.lines);
    }
}

TEST_F(TracerTest, SeveritiesMapToLogLevelsWithoutTheLineBreak) {
    // Called without attaching and at the default error level, yet the warning and the verbose
    // line must still come out.
    tracer.OnLogMessage("broken\n", mediakit::LS_ERROR, "tag");
    tracer.OnLogMessage("odd\n", mediakit::LS_WARNING);
    tracer.OnLogMessage("note\n", mediakit::LS_VERBOSE);
    tracer.OnLogMessage("no break", mediakit::LS_ERROR);
    EXPECT_TRUE(capture.contains(::Log::FLT, "[WEBRTC] broken"));
    EXPECT_TRUE(capture.contains(::Log::WRN, "[WEBRTC] odd"));
    EXPECT_TRUE(capture.contains(::Log::EVT, "[WEBRTC] note"));
    EXPECT_TRUE(capture.contains(::Log::FLT, "[WEBRTC] no break"));
    for (const auto& line : capture.lines()) EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;
}

TEST_F(TracerTest, LevelChangeWaitsForTheNextAttach) {
    tracer.attach();
    // The tracer was attached at the error level, so the info message below is still dropped until
    // it attaches again.
    Tracer::setLevel(Tracer::TraceAll);
    mediakit::LogMessage::Log(mediakit::LS_INFO, "quiet");
    EXPECT_FALSE(capture.contains(::Log::EVT, "quiet"));
    tracer.detach();
    tracer.attach();
    mediakit::LogMessage::Log(mediakit::LS_INFO, "loud");
    EXPECT_TRUE(capture.contains(::Log::EVT, "loud"));
}

}  // namespace
