/*
 * Tests the capture facade without a real screen: how it scores and rotates engines, picks a
 * preferred one, maps the cursor and follows monitor changes. make() installs a scripted screen
 * source and an engine factory, then builds the facade, so each test drives it through its public
 * calls. Each engine made adds its id to the fixture's created list, which together with the
 * scores shows what was tried and in which order. The factories and the environment variable are
 * process-wide, so TearDown puts them back after the facade is released.
 */
#include "cvn_vzcapture/VZDesktopCapture.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::screencapture::TestScreenSource;

// An engine that answers as its script says: an image, or null.
class ScriptedEngine final : public IVZCapture {
public:
    // The id is recorded on construction, so a second engine with the same id counts as another
    // attempt.
    ScriptedEngine(unsigned id, bool works, std::vector<unsigned>* created) : IVZCapture(id, false), m_works(works) {
        created->push_back(id);
        m_image.width = 1, m_image.height = 1;
    }
    VZScreenImage const* captureScreen(SharedItemsList*, SILConfig*) override { return m_works ? &m_image : nullptr; }

private:
    bool m_works;
    VZScreenImage m_image;
};

// A facade over a scripted desktop and engines; ids listed in `working` capture, the others fail.
class DesktopCaptureTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Tests that build several facades release each one and set this to null, which keeps the
        // last from being released twice.
        if (capture) capture->releaseRef();
        VZDesktopCapture::setSourceFactoryForTesting({});
        VZDesktopCapture::setEngineFactoryForTesting({});
        ::unsetenv("QX_VZCAPTURE_METHOD");
    }

    void make(std::vector<unsigned> ids, std::vector<unsigned> working,
              std::vector<cvn::screencapture::MonitorDesc> monitors = {{"Monitor", {0, 0, 1024, 768}}}) {
        // The monitor list is captured by value, since the factory outlives this call's arguments.
        VZDesktopCapture::setSourceFactoryForTesting([monitors] {
            auto source = std::make_unique<TestScreenSource>();
            source->monitorList = monitors;
            return source;
        });
        VZDesktopCapture::EngineFactory factory;
        for (unsigned id : ids) factory.engines.push_back({id, 0});
        // Engines write to the fixture's created list through this pointer, so the fixture has to
        // outlive the facade that asks for them.
        factory.create = [this, working](MonitorInfo const&, unsigned id, bool) -> IVZCapture* {
            const bool works = std::find(working.begin(), working.end(), id) != working.end();
            return new ScriptedEngine(id, works, &created);
        };
        VZDesktopCapture::setEngineFactoryForTesting(factory);
        // Built last, when both factories are in place.
        capture = new VZDesktopCapture;
    }

    std::vector<int32_t> scores() {
        std::vector<int32_t> out;
        for (const auto& e : capture->engines()) out.push_back(e.score);
        return out;
    }

    VZDesktopCapture* capture = nullptr;
    std::vector<unsigned> created;
};

TEST_F(DesktopCaptureTest, AnAlwaysFailingEngineIsTriedSixTimes) {
    make({4}, {});
    cvn::testing::LogCapture log;
    EXPECT_EQ(capture->currentEngine(), kNoCaptureEngine);
    EXPECT_EQ(capture->captureScreen(nullptr), nullptr);
    // One call makes a new engine for each attempt. With a single entry in the table, six failures
    // at one point each take its score from 0 to -6.
    EXPECT_EQ(created.size(), 6u);
    EXPECT_EQ(scores(), std::vector<int32_t>{-6});
    EXPECT_TRUE(log.contains(Log::FLT, "Can't capture screen in 6 attempts!"));
    EXPECT_TRUE(log.contains(Log::EVT, "Mark capture engine 4 as bad (-6)"));
}

TEST_F(DesktopCaptureTest, RotatesToTheNextEngineAndBackToAGoodOne) {
    make({7, 8}, {8});
    // The first fails once and the second takes over within the same call.
    ASSERT_NE(capture->captureScreen(nullptr), nullptr);
    // Engine 7 returned null and dropped to -1, then 8 was made and delivered the image.
    EXPECT_EQ(created, (std::vector<unsigned>{7, 8}));
    EXPECT_EQ(capture->currentEngine(), 8u);
    EXPECT_EQ(scores(), (std::vector<int32_t>{-1, 0}));
    // Every 50th capture rewards the engine, and an earlier entry that is not below 0 gets another chance.
    for (int i = 0; i < 49; ++i) ASSERT_NE(capture->captureScreen(nullptr), nullptr);
    EXPECT_EQ(scores(), (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(created.size(), 2u);
}

TEST_F(DesktopCaptureTest, SelectingTheRunningEngineKeepsItAnotherResets) {
    make({7, 8}, {8});
    ASSERT_NE(capture->captureScreen(nullptr), nullptr);
    capture->selectEngine(8);  // the running one: kept
    EXPECT_EQ(capture->currentEngine(), 8u);
    capture->selectEngine(7);  // another: reset, scores back to 0, and the preferred engine comes first
    EXPECT_EQ(capture->currentEngine(), kNoCaptureEngine);
    EXPECT_EQ(scores(), (std::vector<int32_t>{0, 0}));
    // Cleared so that the list below holds just the engines made after the reset.
    created.clear();
    ASSERT_NE(capture->captureScreen(nullptr), nullptr);
    // With the scores back at 0, engine 7 gets its turn again, fails again and hands over to 8.
    EXPECT_EQ(created, (std::vector<unsigned>{7, 8}));
}

TEST_F(DesktopCaptureTest, WithoutMonitorsNothingIsCaptured) {
    // Engine 4 would work, so the null result comes from the empty monitor list; no engine is even
    // made.
    make({4}, {4}, {});
    cvn::testing::LogCapture log;
    EXPECT_EQ(capture->captureScreen(nullptr), nullptr);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(log.contains(Log::WRN, "VZC:: fail fix selected monitor"));
}

TEST_F(DesktopCaptureTest, ReadsTheCaptureMethodFromTheEnvironment) {
    struct Case {
        std::optional<std::string> value;
        std::vector<unsigned> table;
        unsigned firstEngine;
        const char* line;  // a FLT line, or null for none
    };
    // Names are matched with their case: "DUP" is recognised but its engine 3 is not in the table,
    // while "dup" is unknown. In both cases the table's own engine 4 is used. The last row lists 2
    // second, so finding it first shows that the preference outranks the table order.
    const Case cases[] = {
        {std::nullopt, {4}, 4, nullptr},
        {"DUP", {4}, 4, "Screen capture engine 3 not supported by this platform"},
        {"GDI", {4}, 4, "Screen capture engine 1 not supported by this platform"},
        {"dup", {4}, 4, "Unknown QX_VZCAPTURE_METHOD [dup]. (supported values MAG,GDI,DUP)"},
        {"MAG", {4, 2}, 2, nullptr},  // a method the table has becomes the preference
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value) {
            ::setenv("QX_VZCAPTURE_METHOD", c.value->c_str(), 1);
        } else {
            ::unsetenv("QX_VZCAPTURE_METHOD");
        }
        cvn::testing::LogCapture log;
        // The fixture's list survives from one case to the next, and front() below must be this
        // case's first engine.
        created.clear();
        make(c.table, c.table);
        ASSERT_NE(capture->captureScreen(nullptr), nullptr);
        EXPECT_EQ(created.front(), c.firstEngine);
        if (c.line) {
            EXPECT_TRUE(log.contains(Log::FLT, c.line));
        }
        // Rows without an expected line must log nothing at FLT level; for the others this check
        // passes trivially.
        for (const auto& line : log.lines()) EXPECT_TRUE(c.line || line.level != Log::FLT) << line.text;
        capture->releaseRef();
        capture = nullptr;
    }
}

TEST_F(DesktopCaptureTest, OnlyTheMainSelectionMovesTheCursorOrigin) {
    make({4}, {4}, {{"A", {0, 0, 1000, 800}}, {"B", {1000, 100, 1800, 700}}});
    SILConfig* other = capture->createNewConfig();
    // A second selection looks at B while the main one stays on A.
    other->selectMonitor(1);
    ASSERT_NE(capture->captureScreen(other), nullptr);
    CursorInfo c{1200, 300, false};
    capture->fixUpCursorPos(c, false);
    // A starts at (0, 0), so a correct origin leaves the position as it was, even though the last
    // capture was of B.
    EXPECT_EQ(c.x, 1200);  // still the primary's origin
    capture->mainConfig()->selectMonitor(1);
    ASSERT_NE(capture->captureScreen(nullptr), nullptr);
    // fixUpCursorPos changes its argument in place, so the position is set anew.
    c = {1200, 300, false};
    capture->fixUpCursorPos(c, false);
    // B starts at (1000, 100): 1200 - 1000 = 200 across and 300 - 100 = 200 down.
    EXPECT_EQ(c.x, 200);
    EXPECT_EQ(c.y, 200);
    other->releaseRef();
}

TEST_F(DesktopCaptureTest, AFlippedCursorIsMeasuredFromThePrimaryMonitorsBottomOnlyWhenThereIsOne) {
    struct Case {
        std::vector<cvn::screencapture::MonitorDesc> monitors;
        bool flip;
        int y;
    };
    const Case cases[] = {
        {{{"A", {0, 0, 1000, 800}}}, true, 500},  // 800 - 300
        {{{"A", {0, 0, 1000, 800}}}, false, 300},
        {{}, true, 300},  // no monitor: left as it is
        {{}, false, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.monitors.size() << " monitor(s), flip " << k.flip);
        // Each case needs its own facade, because the monitors are fixed when the source factory
        // is installed.
        make({4}, {4}, k.monitors);
        CursorInfo c{40, 300, false};
        capture->fixUpCursorPos(c, k.flip);
        EXPECT_EQ(c.x, 40);
        EXPECT_EQ(c.y, k.y);
        capture->releaseRef();
        capture = nullptr;
    }
}

TEST_F(DesktopCaptureTest, PointsOnTheRightAndBottomEdgesAreOnTheMonitor) {
    make({4}, {4});
    struct Case {
        int x, y;
        bool shared;
    };
    // The corner (1024, 768) of a 1024x768 monitor counts as inside; one pixel past the right edge
    // or above the top does not.
    const Case cases[] = {{1024, 768, true}, {0, 0, true}, {1025, 10, false}, {10, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(capture->isDesktopPointShared(c.x, c.y), c.shared);
    }
}

}  // namespace

TEST_F(DesktopCaptureTest, ARefreshFollowsMonitorsComingGoingAndChanging) {
    make({4}, {4}, {{"Left", {0, 0, 1024, 768}}, {"Right", {1024, 0, 2048, 768}}});
    // The cast holds because make() installs a factory that returns a TestScreenSource.
    auto* source = static_cast<TestScreenSource*>(capture->screenSource());
    struct Step {
        std::vector<cvn::screencapture::MonitorDesc> monitors;
        std::vector<std::string> labels;
    };
    // In turn: nothing changes, the second monitor goes, the first is resized while another is
    // inserted in the middle, and all go. Labels number the monitors by position, so "Right" moves
    // from 2 to 3. The size is the difference of the edges: for the TV 3200 - 1280 = 1920.
    const Step steps[] = {
        {{{"Left", {0, 0, 1024, 768}}, {"Right", {1024, 0, 2048, 768}}}, {"1. Left [1024x768]", "2. Right [1024x768]"}},
        {{{"Left", {0, 0, 1024, 768}}}, {"1. Left [1024x768]"}},
        {{{"Left", {0, 0, 1280, 1024}}, {"TV", {1280, 0, 3200, 1080}}, {"Right", {3200, 0, 4224, 768}}},
         {"1. Left [1280x1024]", "2. TV [1920x1080]", "3. Right [1024x768]"}},
        {{}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.labels.size());
        // Changing the source's list has to reach the facade through refresh().
        source->monitorList = step.monitors;
        capture->refresh();
        std::vector<std::string> labels;
        for (const MonitorInfo& m : *capture->monitors()) labels.push_back(m.label);
        EXPECT_EQ(labels, step.labels);
    }
}

// The devices monitor refreshes the monitors and then reads the list without the capture's lock, while the capture
// thread makes new engines (which refresh the list as well).
TEST_F(DesktopCaptureTest, MonitorsReadAfterARefreshWhileAnotherThreadMakesEngines) {
    make({4}, {4}, {{"Left", {0, 0, 1024, 768}}, {"Right", {1024, 0, 2048, 768}}});
    std::atomic<bool> done{false};
    std::thread captures([&] {
        for (int i = 0; i < 3000; ++i) {
            // Dropping the engine makes the next capture create one, which is what triggers the
            // list refresh on this thread.
            capture->resetEngine();
            capture->captureScreen(nullptr);
        }
        done = true;
    });
    std::vector<std::string> names;
    // Reads until the other thread has finished, with an upper bound on the passes.
    for (int i = 0; i < 100000 && !done; ++i) {
        capture->refresh();
        names.clear();
        // Copying the names touches the strings themselves, so a list changed under the reader has
        // a chance to show up.
        for (const MonitorInfo& m : *capture->monitors()) names.push_back(m.name);
    }
    // Joined before the fixture releases the facade, which the thread uses.
    captures.join();
    EXPECT_EQ(names, (std::vector<std::string>{"Left", "Right"}));
}
