/*
 * Takes a VideoProcessor through init, start, setState, process and stop with an add-on server in
 * the same process, and checks return values, shared segment and log. The fixture opens the server
 * before anything connects; its thread runs only for the case that needs a picture back. The
 * connection belongs to a client shared by the whole process, so each case has to stop it again
 * before the next one opens a server under the same name.
 */
#include "cvn_videoprocessing/VideoProcessor.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_effects/AddonServer.h"
#include "cvn_platform_effects_exchange/Segment.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_videoprocessing/ipc/AClient.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace video_processor_test {

namespace bip = boost::interprocess;
using Frame = rz::VideoProcessing::I420FrameBuffer;
using Processor = VideoProcessor<Frame>;

// The process has one add-on client, named by the first processor initialised: every case serves this name.
const std::string& endpointName() {
    static const std::string name = "cvn-vproc-" + std::to_string(::getpid());
    return name;
}

size_t countLines(const cvn::testing::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const cvn::testing::CapturedLine& l) {
        // Counts lines, not occurrences: a line with the text in it twice counts once.
        return l.text.find(text) != std::string::npos;
    }));
}

class VideoProcessorTest : public ::testing::Test {
protected:
    // A failure here skips the test body, but TearDown still runs, which is why it checks for a
    // thread before joining.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_addon.open(error)) << error;
        ASSERT_TRUE(m_processor.init({endpointName(), nullptr, false}));
    }
    void TearDown() override {
        // The serving thread is ended first because it uses m_addon and m_stop, which go with the
        // fixture.
        m_stop = true;
        if (m_serving.joinable()) m_serving.join();
        m_processor.stop();
    }
    void serve() {
        m_serving = std::thread([this] { m_addon.run(m_stop); });
    }
    ipc::ExchangeBuffer* exchange() {
        // Mapped on first use and kept, since the returned pointer lies inside the mapping.
        if (!m_segment)
            m_segment =
                std::make_unique<ipc::ManagedSegment>(bip::open_only, (endpointName() + ipc::kExchangeSuffix).c_str());
        return m_segment->find<ipc::ExchangeBuffer>(ipc::kExchangeObject).first;
    }

    cvn::effects::AddonServer m_addon{endpointName(), {}, {}};
    std::atomic<bool> m_stop{false};
    std::thread m_serving;
    std::unique_ptr<ipc::ManagedSegment> m_segment;
    // Declared last and so destroyed first, while the server and the mapping still exist.
    Processor m_processor;
};

TEST_F(VideoProcessorTest, StartConnectsOnce) {
    cvn::testing::LogCapture log;
    EXPECT_TRUE(m_processor.isInitialised());
    EXPECT_FALSE(m_processor.isStarted());
    EXPECT_TRUE(m_processor.start());
    EXPECT_TRUE(m_processor.isStarted());
    EXPECT_FALSE(m_processor.start());
    // The refused second start must not connect again, so the line appears once.
    EXPECT_EQ(countLines(log, "[ipc][client] initialised successfully"), 1u);
    EXPECT_TRUE(log.contains(Log::DBG, "[processing] start"));
    EXPECT_EQ(m_processor.getError(), 0u);
}

TEST_F(VideoProcessorTest, SetStateWritesOnlyWhileStarted) {
    const rz::VideoProcessing::State blur{2, "", 0};
    // Before the start the state is refused and does not reach the segment, as the zeros below
    // show.
    EXPECT_FALSE(m_processor.setState(blur));
    ipc::ExchangeBuffer* b = exchange();
    EXPECT_EQ(uint64_t(b->effect), 0u);
    EXPECT_EQ(b->effect_updated, 0);
    ASSERT_TRUE(m_processor.start());
    EXPECT_TRUE(m_processor.setState(blur));
    EXPECT_EQ(uint64_t(b->effect), 2u);
    // Stays 1 because no add-on is serving that could react to it.
    EXPECT_EQ(b->effect_updated, 1);
}

TEST_F(VideoProcessorTest, ProcessCopiesThePictureIntoTheOutput) {
    serve();
    ASSERT_TRUE(m_processor.start());
    ASSERT_TRUE(m_processor.setState({4, "", 0}));  // the person mask
    const int w = 320, h = 240;
    std::vector<uint8_t> in(size_t(w) * h * 3 / 2, 60);
    // The output has wider rows than the picture: each plane is filled stride by stride.
    const int stride = w + 32;
    // Filled with 1 to tell written bytes from untouched ones. With a stride of 352 the buffer has
    // 168,960 bytes; V starts at 126,720, behind a gap after U, and ends at 147,840.
    std::vector<uint8_t> out(size_t(stride) * h * 2, 1);
    const Frame input{in.data(), in.data() + w * h, in.data() + w * h * 5 / 4, w, w / 2, w / 2, w, h};
    const Frame output{
        out.data(), out.data() + stride * h, out.data() + stride * h * 3 / 2, stride, stride / 2, stride / 2, w, h};
    ASSERT_TRUE(m_processor.process(input, output, 7));
    EXPECT_NE(out[0], 1) << "the Y plane was written";
    EXPECT_EQ(in[0], 60) << "the input stays as it was";

    // Opened before the stop, which is what logs the statistics.
    cvn::testing::LogCapture log;
    m_processor.stop();
    EXPECT_FALSE(m_processor.isStarted());
    EXPECT_TRUE(log.contains(Log::INF, "[stats] Frames = 1, masks = 0"));
    EXPECT_TRUE(log.contains(Log::DBG, "[processing] stop"));
}

TEST_F(VideoProcessorTest, StopWithoutFramesLogsAnAverageThatIsNotFinite) {
    ASSERT_TRUE(m_processor.start());
    cvn::testing::LogCapture log;
    m_processor.stop();
    EXPECT_TRUE(log.contains(Log::INF, "[stats] Frames = 0, masks = 0"));
    const auto lines = log.lines();
    // Without frames the average has no finite value; inf and nan are both accepted, and two such
    // lines are expected.
    const size_t notFinite = size_t(std::count_if(lines.begin(), lines.end(), [](const cvn::testing::CapturedLine& l) {
        return l.text.find("[stats] \tavg - ") != std::string::npos &&
               (l.text.find("inf") != std::string::npos || l.text.find("nan") != std::string::npos);
    }));
    EXPECT_EQ(notFinite, 2u);
}

TEST_F(VideoProcessorTest, ProcessorsShareTheFirstNamesClient) {
    Processor other;
    // A later name is accepted but has no effect on the shared client, while the
    // external-processing flag belongs to each processor.
    EXPECT_TRUE(other.init({"cvn-vproc-another-name", nullptr, true}));
    EXPECT_EQ(ipc::AClient<Frame>::instance()->name(), endpointName());
    EXPECT_TRUE(other.useExternalProcessing());
    EXPECT_FALSE(m_processor.useExternalProcessing());
    ASSERT_TRUE(m_processor.start());
    // Never started itself: it reports the state of the shared client.
    EXPECT_TRUE(other.isStarted());
}

TEST_F(VideoProcessorTest, IdleCountsWholeSecondsSinceTheLastExchange) {
    ASSERT_TRUE(m_processor.start());
    // No whole second has to pass for a limit of 0, so reaching the limit already counts as idle.
    EXPECT_TRUE(m_processor.isIdle(boost::chrono::seconds(0)));
    EXPECT_FALSE(m_processor.isIdle(boost::chrono::seconds(180)));
}

}  // namespace video_processor_test
