#include "cvn_vie/Channel.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_vie/Engine.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/SBCInfo.h"

#include "cvn_vie_testing/CameraTesting.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace channel_test {

using namespace std::chrono_literals;
using vz::ViE::Channel;
using vz::ViE::DevCapability;
using vz::ViE::Device;
using vz::ViE::Engine;
using vz::ViE::RawFormat;
using vz::ViE::Size;

void onEngine(const std::function<void()>& work) {
    std::promise<void> done;
    boost::asio::post(Engine::instance()->ioService(), [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// The notices capture the test's locals, so they are taken away before the locals go; the engine thread finishes
// a notice it is in.
class ScopedNotices {
public:
    ScopedNotices(Channel& channel, Channel::Notices notices) : m_channel(channel) {
        channel.setNotices(std::move(notices));
    }
    ~ScopedNotices() {
        m_channel.setNotices({});
        onEngine([] {});
    }
    ScopedNotices(const ScopedNotices&) = delete;
    ScopedNotices& operator=(const ScopedNotices&) = delete;

private:
    Channel& m_channel;
};

bool waitFor(const std::function<bool()>& condition) { return cvn::testing::eventually(condition, 10s, 5ms); }

// The conference's participants as the channel's session tells them; the rest of a session is never reached here.
class ParticipantsSession final : public vz::MediaSession, public std::enable_shared_from_this<ParticipantsSession> {
public:
    // id -> speaker rank; privateIds hide their talking.
    void set(const std::map<uint32_t, uint32_t>& ranks, const std::vector<uint32_t>& privateIds = {}) {
        vz::SessionRecords::Participants table;
        for (const auto& [id, rank] : ranks) {
            vz::SessionRecords::Participant& p = table[id];
            p.id = id;
            p.speakerRank = rank;
            p.privateASD = std::find(privateIds.begin(), privateIds.end(), id) != privateIds.end();
        }
        std::lock_guard guard(m_lock);
        m_table = std::move(table);
    }
    vz::SessionRecords::Participants participants() const override {
        std::lock_guard guard(m_lock);
        return m_table;
    }
    std::shared_ptr<vz::MediaSession> sharedMediaSession() override { return shared_from_this(); }
    const RefObj::Ptr<vz::SBCInfo>& sbcInfo() const override { return m_sbc; }
    vz::RTFilter& rtFilter() const override { std::abort(); }
    void audioRingingTerminated(bool) override {}
    void reportVoiceQuality(const std::string&) override {}
    void announceActiveSpeaker(const std::map<uint32_t, int32_t>&) override {}
    void close() override {}
    void setTestQualityRatio(double) override {}
    bool sendRTCommand(const std::function<std::string(uint32_t)>&) override { return false; }

private:
    mutable std::mutex m_lock;
    vz::SessionRecords::Participants m_table;
    RefObj::Ptr<vz::SBCInfo> m_sbc;
};

// A started engine whose one-second tick the test drives, over one scripted camera.
class ChannelTest : public ::testing::Test {
protected:
    ChannelTest() {
        script->cameras.push_back({"cam-1", "Desk Cam"});
        vie_camera_testing::install(script);
        Engine::setTimerQueueForTesting([this](boost::asio::io_context& io) -> std::unique_ptr<ASIO::ITimerQueue> {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
            timers = queue.get();
            return queue;
        });
        Engine::create();
        channel = Engine::instance()->createChannel();
    }
    ~ChannelTest() override {
        channel.reset();
        Engine::destroy();
        Engine::setTimerQueueForTesting(nullptr);
        vie_camera_testing::install(nullptr);
    }
    // The start of a key frame of slot 0 under our tag from presenter 1234.
    static constexpr uint8_t kKeyFrameStart[] = {0x81, 0x78, 0,    1,    0,    0,    0,    1,    0x00, 0x34,
                                                 0x01, 0x05, 0,    0,    0x04, 0xD2, 0x10, 0x00, 0x00, 0x00,
                                                 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xB4, 0x00, 0x00};
    static Channel::Config cameraConfig() {
        Channel::Config c;
        c.captureDevice = Device("cam-1", "Desk Cam");
        c.captureCapability = DevCapability(Size(1280, 720), 30, RawFormat::YUY2);
        c.sessionId = 0x0123456;
        return c;
    }
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            timers->advance(1000);
            onEngine([] {});
        }
    }

    // The relay's primary presenter, read on the engine thread once the posted work ran.
    uint32_t primary() {
        uint32_t id = 0;
        // A handler may post the choice on.
        onEngine([] {});
        onEngine([&] { id = channel->primaryPresenter(); });
        return id;
    }
    // A channel of a session whose own id is 4, without video in the session's media.
    std::shared_ptr<ParticipantsSession> audioOnlySession(bool conferenceMode) {
        auto session = std::make_shared<ParticipantsSession>();
        channel->setSession(session);
        Channel::Config c;
        c.sessionId = 4;
        c.conferenceModeChanged = conferenceMode;
        channel->setup(c);
        return session;
    }

    std::shared_ptr<vie_camera_testing::CameraScript> script = std::make_shared<vie_camera_testing::CameraScript>();
    cvn::testing::ManualTimerQueue* timers = nullptr;  // owned by the engine
    std::shared_ptr<Channel> channel;
};

TEST_F(ChannelTest, FirstSetupMakesTheCallOnlyLaterOnesApplyDifferences) {
    channel->setup(Channel::Config());
    EXPECT_TRUE(channel->hasCallForTesting());
    EXPECT_EQ(script->starts.load(), 0);

    cvn::testing::LogCapture log;
    channel->setup(Channel::Config());
    EXPECT_TRUE(log.lines().empty());

    channel->setup(cameraConfig());
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1) got sessionID=1193046"));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1) updated send quality to 0"));
    EXPECT_EQ(script->starts.load(), 1);
    EXPECT_EQ(channel->sessionId(), 0x0123456u);
    // The self view shows the camera.
    EXPECT_TRUE(waitFor([&] { return channel->sendStreamForTesting().frame() != nullptr; }));

    Channel::Config noCamera = cameraConfig();
    noCamera.captureDevice = Device();
    channel->setup(noCamera);
    EXPECT_FALSE(script->running);
    EXPECT_EQ(channel->sendQualityForTesting(), -1);
}

// Only setup starts anything: a start says so and leaves the channel without a call.
TEST_F(ChannelTest, StartOnlyPointsToSetup) {
    cvn::testing::LogCapture log;
    channel->start();
    EXPECT_TRUE(log.contains(Log::FLT, "[!] ViE::Channel::onStart() - please use setup() instead"));
    EXPECT_FALSE(channel->hasCallForTesting());
    EXPECT_EQ(script->starts.load(), 0);
}

TEST_F(ChannelTest, SilentCameraIsReportedThroughTheEngineTick) {
    std::promise<std::pair<Device, DevCapability>> reported;
    Channel::Notices notices;
    notices.startFailure = [&](const Device& device, const DevCapability& capability, bool) {
        reported.set_value({device, capability});
    };
    const ScopedNotices scoped(*channel, std::move(notices));
    script->stalled = true;
    channel->setup(cameraConfig());
    seconds(10);
    auto failure = reported.get_future();
    ASSERT_EQ(failure.wait_for(0s), std::future_status::ready);
    const auto [device, capability] = failure.get();
    EXPECT_EQ(device.id, "cam-1");
    EXPECT_EQ(capability, cameraConfig().captureCapability);
    EXPECT_FALSE(script->running);
    EXPECT_EQ(script->starts.load(), 2);  // opened, then again with another mode
}

TEST_F(ChannelTest, PictureNoticesCollapseUntilTheFramesAreTaken) {
    std::atomic<int> notices{0};
    Channel::Notices handlers;
    handlers.framesAvailable = [&] { ++notices; };
    const ScopedNotices scoped(*channel, std::move(handlers));
    channel->setup(cameraConfig());
    const auto pictureAndTick = [&] {
        const uint32_t before = script->delivered.load();
        EXPECT_TRUE(waitFor([&] { return script->delivered.load() > before + 1; }));
        seconds(1);
    };
    // The camera's pictures reach the renderer on the capturer's thread, which a loaded machine may keep behind
    // the camera for a tick or more: tick on until one of them was seen.
    const auto tickUntil = [&](int wanted) {
        for (int round = 0; round < 50 && notices.load() < wanted; ++round) pictureAndTick();
        return notices.load();
    };
    EXPECT_EQ(tickUntil(1), 1);

    // Taking the frames lets the next pictures announce again; until the taker says it is done they wait.
    std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>> frames;
    unsigned mask = 0;
    channel->renderFrames(frames, mask);
    ASSERT_EQ(frames.count(256), 1u) << "the self view";
    EXPECT_EQ(frames[256]->buffer().width(), 1280u);
    pictureAndTick();
    pictureAndTick();
    EXPECT_EQ(notices.load(), 1) << "one notice outstanding at most";

    // The user interface holds the self view's picture while it draws it.
    const auto held = channel->lockRenderFrame(256);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->strideBuffer(vz::ViE::Frame::Y), nullptr);
    EXPECT_EQ(held->strideSize(vz::ViE::Frame::Y), 1280);
    channel->unlockRenderFrame(held);
    EXPECT_EQ(channel->lockRenderFrame(7), nullptr) << "no such tile";
    channel->onVideoFramesAnnounced();
    // At once when a tick saw the waiting pictures, else at the next tick that does.
    EXPECT_EQ(tickUntil(2), 2) << "the collapsed ones, once";
    channel->onVideoFramesAnnounced();
    EXPECT_EQ(notices.load(), 2);
}

TEST_F(ChannelTest, UnknownSourceIsAskedForAKeyFrameOnceASecond) {
    // What the channel sends towards the server.
    class Wire final : public mediakit::Transport {
    public:
        bool SendRtp(const uint8_t*, size_t, const mediakit::PacketOptions&) override { return true; }
        bool SendRtcp(const uint8_t* packet, size_t length) override {
            // A receiver report, then the picture-loss indication for the source.
            if (length >= 20 && packet[9] == 206 && packet[16] == 0x00 && packet[17] == 0x34) ++requests;
            return true;
        }
        std::atomic<int> requests{0};
    } wire;
    Channel::Config c;
    c.sessionId = 0x0123456;
    c.videoActive = true;
    channel->setup(c);
    onEngine([&] { channel->setTransport(&wire, false); });
    // A delta frame of slot 0 under our tag from presenter 1234.
    const uint8_t delta[] = {0x81, 0x78, 0,    1,    0,    0,    0,    1,    0x00, 0x34, 0x01, 0x05,
                             0,    0,    0x04, 0xD2, 0x10, 0x01, 0x00, 0x00, 0,    0,    0};
    const auto deltas = [&](int n) {
        onEngine([&] {
            for (int i = 0; i < n; ++i) channel->onIncomingRTP(delta, int(sizeof(delta)));
        });
    };
    struct Step {
        int packets;
        int ticks;
        int requests;
    };
    // Each row: packets, then ticks; the requests sent by then.
    const Step steps[] = {{5, 0, 1}, {5, 1, 1}, {5, 0, 2}, {0, 1, 2}, {0, 1, 2}, {1, 0, 3}};
    for (const Step& step : steps) {
        deltas(step.packets);
        seconds(step.ticks);
        EXPECT_EQ(wire.requests.load(), step.requests);
    }
    EXPECT_EQ(channel->receiveStreamForTesting(0), nullptr);
    onEngine([&] { channel->setTransport(nullptr, false); });
}

TEST_F(ChannelTest, VideoTurnedOffLeavesABlackPlaceholderInThePresentersSlot) {
    Channel::Config c;
    c.sessionId = 0x0123456;
    c.videoActive = true;
    channel->setup(c);
    onEngine([&] { channel->onIncomingRTP(kKeyFrameStart, int(sizeof(kKeyFrameStart))); });
    const auto live = channel->receiveStreamForTesting(0);
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->source().bss);
    EXPECT_EQ(live->source().owner, 1234u);

    c.videoActive = false;
    channel->setup(c);
    const auto placeholder = channel->receiveStreamForTesting(0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, live);
    EXPECT_TRUE(placeholder->source().bss);
    EXPECT_EQ(placeholder->source().owner, 1234u);
    EXPECT_EQ(placeholder->source().ssrc, 0x00D20400u) << "byte-swapped owner x 256 + slot";
    EXPECT_FALSE(live->isStarted());
    const auto view = placeholder->frame();
    ASSERT_NE(view, nullptr) << "the empty picture";
    EXPECT_TRUE(view->isBSFrame());

    channel->stop();
    EXPECT_EQ(channel->receiveStreamForTesting(0), nullptr) << "a stopped channel opens no placeholder";
}

// A new render format reaches the pictures of the streams already received, not only of those opened later.
TEST_F(ChannelTest, RenderFormatReachesTheStreamsAlreadyReceived) {
    Channel::Config c;
    c.sessionId = 0x0123456;
    c.videoActive = true;
    channel->setup(c);
    onEngine([&] { channel->onIncomingRTP(kKeyFrameStart, int(sizeof(kKeyFrameStart))); });
    const auto stream = channel->receiveStreamForTesting(0);
    ASSERT_NE(stream, nullptr);

    cvn::testing::LogCapture log;
    c.renderFormat = RawFormat::BGRA;
    channel->setup(c);
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1) got render format: BGRA"));
    stream->renderEmptyFrame();
    const auto view = stream->frame();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->buffer().rawFormat(), RawFormat::BGRA);
    channel->stop();
}

TEST_F(ChannelTest, ApplicationPicturesPassOnlyInExternalMode) {
    const uint32_t width = 320;
    const uint32_t height = 180;
    std::vector<uint8_t> pixels(width * height * 3 / 2, 0x80);
    channel->setup(cameraConfig());
    EXPECT_FALSE(channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, width, height));

    Channel::Config external;
    external.externalCapture = true;
    external.externalCapability = DevCapability(Size(width, height), 30, RawFormat::I420);
    channel->setup(external);
    EXPECT_FALSE(script->running);
    EXPECT_TRUE(channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, width, height));

    channel->stop();
    EXPECT_FALSE(channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, width, height));
}

TEST_F(ChannelTest, StoppedChannelRefusesSetupAndLeavesTheCameraClosed) {
    channel->setup(cameraConfig());
    ASSERT_TRUE(script->running);
    channel->stop();
    EXPECT_FALSE(script->running);
    EXPECT_FALSE(channel->hasCallForTesting());

    cvn::testing::LogCapture log;
    Channel::Config again = cameraConfig();
    again.sessionId = 7;
    channel->setup(again);
    EXPECT_TRUE(log.contains(Log::WRN, "Channel(id=1) can't be configured: already stopped"));
    EXPECT_FALSE(script->running);
}

TEST_F(ChannelTest, ChannelLetGoOfWithoutStopClosesItsCamera) {
    channel->setup(cameraConfig());
    ASSERT_TRUE(script->running);
    channel.reset();
    EXPECT_FALSE(script->running);
}

// A size change the camera reports after the stop is handled on the engine thread; the channel may be gone by then,
// and the queued handler must not be what keeps its send stream alive (it would end there, reaching the channel).
TEST_F(ChannelTest, AReconfigureQueuedWhenTheChannelGoesRunsNothing) {
    channel->setup(cameraConfig());
    ASSERT_TRUE(script->running);
    std::promise<void> firstGate;
    std::promise<void> secondGate;
    std::promise<void> secondReached;
    boost::asio::post(Engine::instance()->ioService(), [&] { firstGate.get_future().wait(); });
    std::thread stopper([&] { channel->stop(); });
    // The stop is queued behind the first gate; a second one holds the engine once the stop has run.
    std::this_thread::sleep_for(50ms);
    boost::asio::post(Engine::instance()->ioService(), [&] {
        secondReached.set_value();
        secondGate.get_future().wait();
    });
    cvn::testing::LogCapture log;
    mediakit::VideoFrame frame;
    frame.buffer = mediakit::I420Buffer::Create(640, 360);
    channel->sendStreamForTesting().OnFrame(frame);
    ASSERT_TRUE(log.contains(Log::FLT, "Found capturing mismatch: got(640,360) instead of (1280,720)"));
    firstGate.set_value();
    stopper.join();
    ASSERT_EQ(secondReached.get_future().wait_for(10s), std::future_status::ready);
    channel.reset();
    secondGate.set_value();
    onEngine([] {});
    EXPECT_FALSE(log.contains(Log::WRN, "Skipping encoder reconfigure"));
    EXPECT_FALSE(log.contains(Log::EVT, "Reconfiguring encoder"));
}

// Without video the channel picks the primary presenter itself: three ticks after its last choice, the other
// participant with the highest speaker rank, the lowest id among equals.
TEST_F(ChannelTest, WithoutVideoTheLoudestOtherSpeakerBecomesPrimaryEveryThreeTicks) {
    const auto session = audioOnlySession(false);
    struct Step {
        std::map<uint32_t, uint32_t> ranks;
        int ticks;
        uint32_t primary;
    };
    const Step steps[] = {
        {{{4, 3}, {9, 1}, {11, 2}}, 2, 0},                                        // the own session is never chosen
        {{{4, 3}, {9, 1}, {11, 2}}, 1, 11},  {{{4, 0}, {9, 5}, {11, 2}}, 2, 11},  // counted from the last choice
        {{{4, 0}, {9, 5}, {11, 2}}, 1, 9},   {{{4, 0}, {9, 0}, {11, 0}}, 6, 9},   // nobody speaks: nothing changes
        {{{9, 0}, {11, 7}, {12, 7}}, 3, 11},
    };
    for (const Step& step : steps) {
        session->set(step.ranks);
        seconds(step.ticks);
        EXPECT_EQ(primary(), step.primary) << "after " << step.ticks << " ticks towards " << step.primary;
    }
    // With video the server's chains rule.
    Channel::Config c = channel->config();
    c.videoActive = true;
    channel->setup(c);
    session->set({{12, 9}});
    seconds(4);
    EXPECT_EQ(primary(), 11u);
    channel->changePrimaryPresenter(12);
    EXPECT_EQ(primary(), 11u);
}

// In conference mode without video, participants coming and going move the local primary choice: a newcomer
// while the own session leads takes the primary place; when the primary leaves, the previous choice comes back,
// then any other participant, then the own session.
TEST_F(ChannelTest, WithoutVideoParticipantsComingAndGoingMoveThePrimaryChoice) {
    const auto session = audioOnlySession(false);
    session->set({{4, 0}});
    Channel::Config c = channel->config();
    c.conferenceModeChanged = true;
    channel->setup(c);
    struct Step {
        std::map<uint32_t, uint32_t> participants;
        std::vector<uint32_t> privateIds;
        uint32_t updated;
        uint32_t primary;
    };
    const Step steps[] = {
        {{{4, 0}, {9, 0}}, {}, 9, 9},
        {{{4, 0}, {9, 0}, {11, 0}}, {}, 11, 11},
        {{{4, 0}, {9, 0}}, {}, 11, 9},     // back to the previous choice
        {{{4, 0}, {9, 0}}, {}, 12, 9},     // not the primary: nothing
        {{{4, 0}}, {}, 9, 4},              // nobody else is left
        {{{4, 0}, {13, 0}}, {13}, 13, 4},  // hiding its talking, not a candidate
    };
    for (const Step& step : steps) {
        session->set(step.participants, step.privateIds);
        channel->participantUpdated(step.updated);
        EXPECT_EQ(primary(), step.primary) << "after the notice of " << step.updated;
    }
}

// The user interface's presenter pins, rewinds and stack reads reach the relay; the own picture's position is no
// presenter's.
TEST_F(ChannelTest, PresenterPinsAndRewindsReachTheRelay) {
    const auto session = audioOnlySession(false);
    session->set({{4, 0}, {9, 0}, {11, 0}, {12, 0}});
    Channel::Config c = channel->config();
    c.conferenceModeChanged = true;
    channel->setup(c);
    const auto selections = [&] {
        std::map<uint32_t, uint32_t> out;
        onEngine([&] { out = channel->selections(); });
        return out;
    };
    cvn::testing::LogCapture log;
    channel->selectPresenter(256, 9);
    EXPECT_TRUE(selections().empty());
    EXPECT_FALSE(log.contains(Log::EVT, "requested presenter"));

    channel->selectPresenter(1, 11);
    EXPECT_EQ(selections(), (std::map<uint32_t, uint32_t>{{1, 11}}));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1)'s requested presenter for stream(1) is set to 11"));

    channel->rewindPresentersChain(vz::ViE::RD_Forward, 2);
    bool rewinding = false;
    onEngine([&] { rewinding = channel->isRewinding(); });
    EXPECT_TRUE(rewinding);
    EXPECT_TRUE(log.contains(Log::EVT, "Rewinding forward for 2 positions"));
    // A pin ends the rewind first, so it is taken.
    channel->selectPresenter(2, 12);
    EXPECT_EQ(selections().count(2), 1u);
    EXPECT_TRUE(log.contains(Log::EVT, "Forcing stop of rewinding"));

    vz::ViE::ViewLayout layout = vz::ViE::Gallery;
    const size_t size = channel->presentersStackSize(layout);
    EXPECT_EQ(layout, vz::ViE::Sidebar);
    const std::vector<uint32_t> stack = channel->presentersStack(0, 0);
    ASSERT_EQ(stack.size(), size);
    ASSERT_GE(size, 2u);
    EXPECT_EQ(channel->presentersStack(1, 1), std::vector<uint32_t>{stack[1]});
    EXPECT_EQ(channel->presentersStack(int(size), 1), std::vector<uint32_t>{stack[0]}) << "circular";
}

// Each tick leaves a record of the send side with the overuse observer's flags: forced capture overuse halves the
// measured rates until capture counts as overused for the tick that scales it down, and switching render overuse
// handling off marks rendering overused.
TEST_F(ChannelTest, TickRecordsTheSendSideAndTheOveruseFlags) {
    EXPECT_EQ(channel->statistics(), vz::ViE::ChannelStatistics());
    Channel::Config c = cameraConfig();
    c.captureOveruse = true;
    c.renderOveruseHandling = false;
    channel->setup(c);
    // The rates cover more than a second of pictures.
    EXPECT_TRUE(waitFor([&] { return script->delivered.load() > 40; }));
    seconds(1);
    const auto first = channel->statistics();
    EXPECT_EQ(first.capture.srcFrame, Size(1280, 720));
    EXPECT_GT(first.capture.srcRate, 0);
    EXPECT_GT(first.capture.preRate, 0);
    EXPECT_LE(first.capture.preRate * 2, first.capture.srcRate) << "forced overuse";
    EXPECT_FALSE(first.captureOverused);
    EXPECT_TRUE(first.renderOverused);
    EXPECT_EQ(first.render.streams, 25u);
    EXPECT_FALSE(first.p2pConnected);
    EXPECT_EQ(first.transportType, 0u) << "no transport";

    cvn::testing::LogCapture log;
    int tick = 0;
    for (; tick < 15 && !channel->statistics().captureOverused; ++tick) seconds(1);
    EXPECT_EQ(tick, 9) << "ten samples above the border, the first tick's included";
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): capture scaling factor is 0.75"));
    // The detector is undecided on the next tick, which scales back up.
    seconds(1);
    EXPECT_FALSE(channel->statistics().captureOverused);
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): capture scaling factor is 1"));
}

// A stopped channel tells the user interface that nobody is shown, in the places it had, and asks the server for
// nobody.
TEST_F(ChannelTest, StopShowsNobodyInTheChainsPlaces) {
    std::mutex lock;
    std::vector<std::vector<uint32_t>> shown;
    Channel::Notices notices;
    notices.presentersChain = [&](vz::ViE::ViewLayout, const std::vector<uint32_t>& chain, size_t) {
        std::lock_guard guard(lock);
        shown.push_back(chain);
    };
    const ScopedNotices scoped(*channel, std::move(notices));
    Channel::Config c;
    c.sessionId = 4;
    c.videoActive = true;
    channel->setup(c);
    vz::ViE::PresentersRelay::Chain chain;
    chain.items = {9, 4, 11};
    chain.allNull = false;
    onEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
    channel->stop();
    std::lock_guard guard(lock);
    EXPECT_EQ(shown, (std::vector<std::vector<uint32_t>>{{9, 4, 11}, {0, 0, 0}}));
    EXPECT_TRUE(channel->slotOwnersForTesting().empty());
}

// Without video the relay's chain is shown with black placeholders: each other presenter in the chain gets one in
// its slot (the own picture is never asked for), and the primary place follows the local choice unless the primary
// stream is discarded.
TEST_F(ChannelTest, WithoutVideoTheChainsPresentersGetBlackPlaceholders) {
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        channel = Engine::instance()->createChannel();
        std::mutex lock;
        std::vector<uint32_t> shown;
        Channel::Notices notices;
        notices.presentersChain = [&](vz::ViE::ViewLayout, const std::vector<uint32_t>& chain, size_t) {
            std::lock_guard guard(lock);
            shown = chain;
        };
        const ScopedNotices scoped(*channel, std::move(notices));
        const auto session = audioOnlySession(false);
        session->set({{4, 0}, {9, 0}, {11, 0}});
        Channel::Config c = channel->config();
        c.conferenceModeChanged = true;
        c.discardPrimaryStream = discard;
        channel->setup(c);
        channel->changePrimaryPresenter(11);
        EXPECT_EQ(primary(), 11u);
        std::vector<uint32_t> front;
        {
            std::lock_guard guard(lock);
            front = shown;
        }
        ASSERT_FALSE(front.empty());
        std::set<uint32_t> expected;
        for (size_t i = discard ? 1 : 0; i < front.size(); ++i)
            if (front[i] != 0 && front[i] != 4) expected.insert(front[i]);
        EXPECT_EQ(expected, (std::set<uint32_t>{9, 11}));
        std::set<uint32_t> owners;
        for (uint32_t slot = 0; slot < 25; ++slot) {
            const auto stream = channel->receiveStreamForTesting(slot);
            if (!stream) continue;
            EXPECT_TRUE(stream->source().bss) << slot;
            owners.insert(stream->source().owner);
        }
        EXPECT_EQ(owners, expected);
        EXPECT_EQ(channel->receiveStreamForTesting(0) != nullptr, !discard);
        if (!discard) {
            EXPECT_EQ(front[0], 11u);
        }
        channel->stop();
    }
}

// Without video a chain that puts the own session first, as a gallery does, gives the own picture a placeholder in
// the primary slot; the other participant chosen as primary stays the primary presenter, so that a speaker's view
// shows her once video flows, not the own picture.
TEST_F(ChannelTest, TheOwnPlaceholderInTheFirstPlaceLeavesThePrimaryPresenter) {
    // The placeholders follow the chain the user interface was told of.
    Channel::Notices notices;
    notices.presentersChain = [](vz::ViE::ViewLayout, const std::vector<uint32_t>&, size_t) {};
    const ScopedNotices scoped(*channel, std::move(notices));
    const auto session = audioOnlySession(false);
    session->set({{4, 0}, {9, 0}});
    Channel::Config c = channel->config();
    c.conferenceModeChanged = true;
    channel->setup(c);
    struct Case {
        vz::ViE::ViewLayout layout;
        std::vector<uint32_t> items;
    };
    const Case cases[] = {
        {vz::ViE::Gallery, {4, 9, 0}},
        {vz::ViE::Gallery, {4, 0, 0}},
        {vz::ViE::Sidebar, {0, 4, 9}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(::testing::PrintToString(each.items));
        channel->changePrimaryPresenter(9);
        ASSERT_EQ(primary(), 9u);
        vz::ViE::PresentersRelay::Chain chain;
        chain.items = each.items;
        chain.allNull = false;
        onEngine([&] { channel->onPresentersChainChanged(each.layout, chain); });
        EXPECT_EQ(primary(), 9u);
    }
    // The placeholder itself is there: the own place shows black until video flows.
    vz::ViE::PresentersRelay::Chain first;
    first.items = {4, 9, 0};
    first.allNull = false;
    onEngine([&] { channel->onPresentersChainChanged(vz::ViE::Gallery, first); });
    const auto own = channel->receiveStreamForTesting(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->source().owner, 4u);
    EXPECT_TRUE(own->source().bss);
    EXPECT_EQ(primary(), 9u);
    channel->stop();
}

}  // namespace channel_test
