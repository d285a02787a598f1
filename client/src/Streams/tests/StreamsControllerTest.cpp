#include "Streams/impl/StreamsController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vie/ViETypes.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace StreamsControllerTest {

using Strings = std::vector<std::string>;

class StreamsRegistry : public ::testing::Test {
protected:
    StreamsRegistry() {
        session->videoFeature = &video;
        session->active = true;
        auto i420 = mediakit::I420Buffer::Create(16, 16);
        source.buffer = i420;
        frame->assign(&source, vz::ViE::RawFormat::I420, 0);
        Streams::StreamsController::Environment env;
        env.services.session = [this]() -> boost::shared_ptr<rz::meeting::MeetingSession> { return session; };
        env.services.nowMs = [] { return cvn::mainloop::nowMs(); };
        env.setScreenSharingView = [this](IScreenSharingView* view) {
            meetingEvents.screenSharing.screenSharingView = view;
        };
        controller = std::make_shared<Streams::StreamsController>(env);
        connections.emplace_back(controller->blackScreenChanged.connect([this](uint32_t id, bool black) {
            signals.push_back("black " + std::to_string(id) + " " + std::to_string(black));
        }));
        connections.emplace_back(controller->firstFrameReceived.connect([this](uint32_t id) {
            EXPECT_TRUE(cvn::mainloop::isMainThread());
            signals.push_back("first " + std::to_string(id));
        }));
        connections.emplace_back(
            controller->stopped.connect([this](uint32_t id) { signals.push_back("stopped " + std::to_string(id)); }));
    }
    ~StreamsRegistry() override {
        if (controller) controller->stop();
        loop.runPending();
        connections.clear();
        async::force_clear();
    }

    // Enough beats of the scheduler for ms of the main loop's clock.
    void elapse(int ms) {
        for (int passed = 0; passed < ms; passed += 10) {
            loop.advance(std::chrono::milliseconds(10));
            async::heartbit();
        }
        loop.runPending();
    }
    // A frame of every slot and the self view, but for the one left out.
    void frameForAllBut(uint32_t left) {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 25; ++id) ids.push_back(id);
        ids.push_back(256);
        for (uint32_t id : ids) {
            if (id == left) continue;
            {
                std::lock_guard<std::mutex> guard(video.lock);
                video.renderFrames[id] = frame;
            }
            auto stream = std::dynamic_pointer_cast<Streams::PeerVideoStream>(controller->getStream(id));
            stream->onFrameAvailable(frame);
        }
        loop.runPending();
    }
    Strings takeSignals() { return std::exchange(signals, {}); }

    cvn::mainloop::TestMainLoop loop{100000};
    Meeting::MeetingEvents meetingEvents;
    cvn::testing::FakeVideoFeature video;
    boost::shared_ptr<cvn::testing::FakeMeetingSession> session =
        boost::make_shared<cvn::testing::FakeMeetingSession>();
    mediakit::VideoFrame source;
    std::shared_ptr<vz::ViE::Frame> frame = std::make_shared<vz::ViE::Frame>();
    std::shared_ptr<Streams::StreamsController> controller;
    std::vector<boost::signals2::scoped_connection> connections;
    Strings signals;
};

TEST_F(StreamsRegistry, OnlyTheFixedIdsNameStreamsAndOnlyWhileStarted) {
    const std::vector<uint32_t> named = {0, 24, 256, 300, 350, 359, 400, 500};
    const std::vector<uint32_t> unnamed = {25, 255, 257, 299, 301, 349, 360, 399, 401, 499, 501};
    for (uint32_t id : named) EXPECT_FALSE(controller->getStream(id)) << id << " before start";
    controller->start();
    for (uint32_t id : named) {
        const auto stream = controller->getStream(id);
        ASSERT_TRUE(stream) << id;
        EXPECT_EQ(id, stream->id());
    }
    for (uint32_t id : unnamed) EXPECT_FALSE(controller->getStream(id)) << id;
    EXPECT_EQ(meetingEvents.screenSharing.screenSharingView.get(),
              dynamic_cast<IScreenSharingView*>(controller->getStream(300).get()));

    controller->stopAllStreams();
    EXPECT_TRUE(controller->getStream(300)) << "the objects stay";
    controller->stop();
    EXPECT_FALSE(controller->getStream(300));
    EXPECT_EQ(meetingEvents.screenSharing.screenSharingView.get(), nullptr);
}

TEST_F(StreamsRegistry, DestinationsReachTheirStreamAndUnknownIdsAreLogged) {
    cvn::testing::LogCapture log;
    controller->registerDestination(7, nullptr);
    EXPECT_TRUE(log.contains(Log::WRN, "[streams] Cannot register unknown streamId: 7")) << "before start";
    controller->start();
    controller->registerDestination(123, nullptr);
    controller->unregisterDestination(4294967295u, nullptr);
    EXPECT_TRUE(log.contains(Log::WRN, "[streams] Cannot register unknown streamId: 123"));
    EXPECT_TRUE(log.contains(Log::WRN, "[streams] Cannot unregister unknown streamId: 4294967295"));
}

TEST_F(StreamsRegistry, AVideoStreamWithoutFramesForMoreThanOneAndAHalfSecondsTurnsBlackOnce) {
    cvn::testing::LogCapture log;
    controller->start();
    controller->startVideoStreams();
    loop.runPending();
    frameForAllBut(1000);
    EXPECT_EQ(26u, takeSignals().size()) << "every started video stream's first frame";

    elapse(1050);  // the first step, 1010 ms after the first frames
    EXPECT_TRUE(takeSignals().empty());
    frameForAllBut(7);
    elapse(1000);  // the second step, 2010 ms after stream 7's last frame
    EXPECT_EQ((Strings{"black 7 1"}), takeSignals());
    size_t warnings = 0;
    for (const auto& line : log.lines())
        if (line.text.find("no frames received, switching to black screen") != std::string::npos) ++warnings;
    EXPECT_EQ(1u, warnings);
    EXPECT_TRUE(log.contains(Log::WRN, "[streams][7] no frames received, switching to black screen"));

    frameForAllBut(7);
    elapse(1000);
    EXPECT_TRUE(takeSignals().empty()) << "already black";
    frameForAllBut(1000);
    EXPECT_EQ((Strings{"black 7 0"}), takeSignals()) << "a frame clears it";

    // A stopped stream is never switched, however old its last frame.
    controller->getStream(7)->stop();
    elapse(3000);
    const Strings after = takeSignals();
    EXPECT_EQ("stopped 7", after.front());
    for (const auto& s : after) EXPECT_EQ(std::string::npos, s.find("black 7")) << s;
}

TEST_F(StreamsRegistry, AStreamNeverFedTurnsBlackAtTheFirstStep) {
    controller->start();
    controller->getStream(256)->start();
    elapse(1050);
    EXPECT_EQ((Strings{"black 256 1"}), takeSignals());
}

TEST_F(StreamsRegistry, EventsFromAnyThreadAreRaisedOnTheMainThread) {
    controller->start();
    std::thread([this] {
        controller->streamFirstFrame(7, 640, 480);
        controller->streamStopped(7);
    }).join();
    EXPECT_TRUE(signals.empty());
    loop.runPending();
    EXPECT_EQ((Strings{"first 7", "stopped 7"}), takeSignals());
}

// Reports still queued for the main thread when their controller goes (its own stop queues the streams' last ones)
// raise nothing once they run.
TEST_F(StreamsRegistry, ReportsQueuedForAReleasedControllerRaiseNothing) {
    Streams::StreamsController::Environment env;
    env.services.session = [this]() -> boost::shared_ptr<rz::meeting::MeetingSession> { return session; };
    env.services.nowMs = [] { return cvn::mainloop::nowMs(); };
    env.setScreenSharingView = [this](IScreenSharingView* view) {
        meetingEvents.screenSharing.screenSharingView = view;
    };
    auto released = std::make_shared<Streams::StreamsController>(env);
    int raised = 0;
    std::vector<boost::signals2::scoped_connection> held;
    held.emplace_back(released->firstFrameReceived.connect([&](uint32_t) { ++raised; }));
    held.emplace_back(released->stopped.connect([&](uint32_t) { ++raised; }));
    held.emplace_back(released->blackScreenChanged.connect([&](uint32_t, bool) { ++raised; }));
    held.emplace_back(
        released->areaChanged.connect([&](uint32_t, uint32_t, uint32_t, const rz::types::Rect&) { ++raised; }));
    released->start();
    released->streamFirstFrame(7, 640, 480);
    released->streamBlackScreenFrameChanged(7, true);
    released->streamArea(7, 640, 480, rz::types::Rect{});
    released->stop();
    released.reset();
    // The cancelled watchdog lets go of it.
    async::force_clear();
    loop.runPending();
    EXPECT_EQ(raised, 0);
}

// The program stops the controller and releases it at once: the stop events it queued, and any a stream thread
// raises after, find no controller when the main loop runs them.
TEST_F(StreamsRegistry, EventsQueuedForAReleasedControllerAreDropped) {
    controller->start();
    controller->startVideoStreams();
    controller->stop();
    std::weak_ptr<Streams::StreamsController> weak = controller;
    Streams::StreamEvents* events = controller.get();
    std::thread([events] {
        events->streamFirstFrame(3, 640, 480);
        events->streamArea(3, 640, 480, {});
        events->streamBlackScreenFrameChanged(3, true);
    }).join();
    connections.clear();
    controller.reset();
    // The scheduler lets the stopped watchdog, and with it the controller, go within two beats.
    async::heartbit();
    async::heartbit();
    ASSERT_TRUE(weak.expired());
    loop.runPending();
    EXPECT_TRUE(signals.empty());
}

}  // namespace StreamsControllerTest
