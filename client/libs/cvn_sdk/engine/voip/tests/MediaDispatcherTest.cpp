/*
 * Checks how vz::MediaDispatcher keeps a call's media engines by number, with 1 for audio, 2 for
 * control and 8 for video, and passes settings, call states and participant events on to them. A
 * test gives the dispatcher engines and settings, calls drain() so that queued work takes effect,
 * then reads the result from the dispatcher, from an engine's test accessors or from the captured
 * log. Call state changes and video settings are checked right after the call, without drain(), so
 * they must take effect before returning. Settings may arrive before the engine they concern, and
 * several tests depend on that order.
 */
#include "cvn_voip/MediaDispatcher.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Channel.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/MediaEchoEngine.h"
#include "cvn_voip_media/MediaEngine.h"

namespace {

using Endpoint = vz::MediaDispatcher::Endpoint;
using vz::VoIPClient;

Endpoint bridgeAt(uint16_t port) { return Endpoint(boost::asio::ip::make_address("127.0.0.1"), port); }

// Adds to the media fixture a ready dispatcher and makers for real voice and video channels, which
// come from the engine singletons.
class MediaDispatcherTest : public mediatest::MediaFixture {
protected:
    std::shared_ptr<vz::VoE::Channel> voice() { return vz::VoE::Engine::instance()->createChannel(); }
    std::shared_ptr<vz::ViE::Channel> video() { return vz::ViE::Engine::instance()->createChannel(); }

    // Initialised after the base fixture is constructed, so dispatcher() can use the fixture's
    // state. Its session has id 77, which the setup tests expect in the channel configurations.
    std::shared_ptr<vz::MediaDispatcher> d = dispatcher();
};

// Identity decides here: the same pointer added twice must not be stopped as if it were being
// replaced, while a different engine under the same number stops the one it displaces.
TEST_F(MediaDispatcherTest, AddingTheSameEngineChangesNothingAndAnotherReplacesIt) {
    auto first = std::make_shared<vz::MediaEngine>(2);
    auto second = std::make_shared<vz::MediaEngine>(2);
    d->addEngine(2, first);
    d->addEngine(2, first);
    drain();
    EXPECT_EQ(d->engine(2), first);
    EXPECT_FALSE(first->isStopped());
    d->addEngine(2, second);
    drain();
    EXPECT_EQ(d->engine(2), second);
    EXPECT_TRUE(first->isStopped());
    EXPECT_FALSE(second->isStopped());
}

TEST_F(MediaDispatcherTest, EstablishedCallKeepsItsVideoEngine) {
    auto camera = video();
    d->addEngine(8, camera);
    drain();
    EXPECT_TRUE(d->videoSettings().videoActive);
    d->onCallStateChanged(VoIPClient::ST_Active);
    // In an active call this request must leave engine 8 running, even after the queue is drained.
    // The engine goes when the call terminates.
    d->removeEngine(8);
    drain();
    EXPECT_EQ(d->engine(8), camera);
    EXPECT_FALSE(camera->isStopped());

    cvn::testing::LogCapture log;
    d->onCallStateChanged(VoIPClient::ST_Terminated);
    EXPECT_EQ(d->engine(8), nullptr);
    EXPECT_TRUE(camera->isStopped());
    // The log prints the state as a number, so this text ties ST_Terminated to 7. Renumbering the
    // enum breaks the check.
    EXPECT_TRUE(log.contains(Log::EVT, "): call state is 7"));
    EXPECT_TRUE(log.contains(Log::EVT, "): removing video engine"));
}

TEST_F(MediaDispatcherTest, LevelsTimerLivesWhileAnAudioEngineDoes) {
    EXPECT_FALSE(d->hasLevelsTimerForTesting());
    d->addEngine(1, voice());
    drain();
    EXPECT_TRUE(d->hasLevelsTimerForTesting());
    // Counting the fake clock's waits shows a duplicate timer, which the yes-or-no accessor could
    // not: a second one would make the count 2.
    EXPECT_EQ(clock.pendingWaits(), 1u);
    d->addEngine(1, voice());
    drain();
    EXPECT_EQ(clock.pendingWaits(), 1u) << "no second timer";
    advance(250);
    EXPECT_EQ(clock.pendingWaits(), 1u) << "it re-arms itself";

    d->removeEngine(1);
    drain();
    EXPECT_FALSE(d->hasLevelsTimerForTesting());
    // Moves the clock on after the removal, to show that no leftover tick arms the timer again.
    advance(250);
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

// Each event pairs a code with a flag for the end of the string; '*' is code 10 and '#' is 11. The
// flag goes by position in the string, not by the last valid symbol: in "1x" the 1 keeps false
// because x follows it, though x is skipped.
TEST_F(MediaDispatcherTest, DTMFDigits) {
    struct Case {
        const char* digits;
        std::vector<std::pair<int, bool>> events;
        const char* warning;
    };
    const Case cases[] = {
        {"12#*", {{1, false}, {2, false}, {11, false}, {10, true}}, nullptr},
        {"1x", {{1, false}}, "Skipping wrong DTMF symbol: [x]"},
        {"", {}, nullptr},
        {"09", {{0, false}, {9, true}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        // A new channel per case replaces the previous one under number 1, so the recorded events
        // start empty.
        auto channel = voice();
        d->addEngine(1, channel);
        cvn::testing::LogCapture log;
        d->sendDTMF(c.digits);
        drain();
        EXPECT_EQ(channel->dtmfForTesting(), c.events);
        if (c.warning) {
            EXPECT_TRUE(log.contains(Log::WRN, c.warning));
        }
    }
}

// Mute, hold and server mute are set while no audio engine exists, so the dispatcher has to
// remember them and put them into the configuration at setup.
TEST_F(MediaDispatcherTest, MuteHoldAndServerMuteReachALaterSetup) {
    cvn::testing::LogCapture log;
    d->muteAudioEngine(true);
    d->holdAudioEngine(true);
    d->serverMuteChanged(true);
    EXPECT_TRUE(log.contains(Log::EVT, "Server mute state is on"));
    auto channel = voice();
    d->addEngine(1, channel);
    d->setupAudioEngine(bridgeAt(4000), 2, true);
    drain();
    ASSERT_EQ(channel->setupCountForTesting(), 1);
    vz::VoE::Channel::Config expected;
    expected.destination = bridgeAt(4000);
    expected.sessionId = 77;
    expected.codecId = 2;
    expected.mute = expected.hold = expected.serverMute = true;
    // Compares the whole configuration, so a field not set above must still have its default
    // value.
    EXPECT_EQ(channel->config(), expected);

    d->muteAudioEngine(false);
    // The channel applies it on the voice engine's thread, in order with what was posted before.
    ASSERT_TRUE(vz::VoE::Engine::instance()->postAndWait("sync", [] {}));
    EXPECT_FALSE(channel->config().mute) << "a present channel is told at once";
}

TEST_F(MediaDispatcherTest, VoiceFacadeSettingsReachTheSetupAndRingingReachesItsAgent) {
    // Records the busy flag of every ringing notification, so the test can tell one call with true
    // from none or several.
    class Agent : public vz::AudioEngine::Agent {
    public:
        void onActiveSpeakerUpdated(unsigned int, unsigned int) override {}
        void onAudioRingingTerminated(bool busy) override { ringing.push_back(busy); }
        void onSpeechLevelsUpdated(unsigned int, unsigned int) override {}
        void onVolumeLevelsUpdated(int, int) override {}
        void onPlayoutDeviceChecked(int, unsigned int, bool) override {}
        void onRecordDeviceChecked(int, unsigned int) override {}
        void onNoiseSuppressionFeedback(bool, bool) override {}
        std::vector<bool> ringing;
    } agent;
    vz::AudioEngine* facade = client.audioEngine();
    ASSERT_NE(facade, nullptr);
    facade->enableBusyTone(true, 30);
    facade->setAgent(&agent);

    auto channel = voice();
    d->addEngine(1, channel);
    d->setupAudioEngine(bridgeAt(4000), 0, false);
    d->audioRingingTerminated(true);
    drain();
    EXPECT_TRUE(channel->config().busyToneEnabled);
    EXPECT_EQ(channel->config().busyToneTimeout, 30u);
    EXPECT_FALSE(channel->config().ringingToneEnabled);
    EXPECT_TRUE(channel->config().playoutEnabled);
    EXPECT_EQ(channel->config().playoutDevice, -1);
    EXPECT_EQ(agent.ringing, std::vector<bool>{true});
    // The agent is a local of this test, while the facade belongs to the fixture's client and
    // outlives it, so the pointer is cleared before the agent goes out of scope.
    facade->setAgent(nullptr);
}

TEST_F(MediaDispatcherTest, SetupWithoutSessionIdIsLoggedAndEnds) {
    // A second registration of the same client gives a session that has no session id yet, unlike
    // the fixture's. Setup must then stop before it reaches the channel.
    auto other = vz::OLCManager::instance()->registerClientSession(&client);
    auto dispatcher = vz::OLCManager::instance()->mediaDispatcherBySession(other);
    auto channel = voice();
    dispatcher->addEngine(1, channel);
    cvn::testing::LogCapture log;
    dispatcher->setupAudioEngine(bridgeAt(4000), 0, false);
    drain();
    EXPECT_EQ(channel->setupCountForTesting(), 0);
    bool logged = false;
    // One line at level FLT is enough; its wording is not checked.
    for (const auto& line : log.lines()) logged |= line.level == Log::FLT;
    EXPECT_TRUE(logged);
}

TEST_F(MediaDispatcherTest, TestSessionStartsTheEchoEngineTowardTheBridge) {
    cvn::testing::LoopbackMediaBridge bridge;
    auto echo = std::make_shared<vz::MediaEchoEngine>();
    echo->setSession(session);
    d->addEngine(1, echo);
    d->setupAudioEngine(bridgeAt(bridge.port()), 0, false);
    drain();
    ASSERT_NE(echo->rtpTransport(), nullptr);
    EXPECT_EQ(echo->remote(), bridgeAt(bridge.port()));
    EXPECT_EQ(echo->sentCount(), 1u);
    // The engine counts a packet once it is sent, but the bridge receives it through a real socket
    // some time later, hence the wait.
    ASSERT_TRUE(runUntil([&] { return bridge.mediaCount() > 0; }));
}

TEST_F(MediaDispatcherTest, ControlSetupStartsTheControlEngine) {
    auto control = std::make_shared<vz::MediaEngine>(2);
    control->setSession(session);
    d->addEngine(2, control);
    d->setupControlEngine(bridgeAt(4000));
    drain();
    ASSERT_NE(control->rtpTransport(), nullptr);
    EXPECT_EQ(control->rtpTransport()->bridge()->dstPort(), 4000u);
}

// Without a camera or an active call, the settings are stored and no video engine is made.
// videoActive and forceRefresh are not taken from the caller: both are passed as true and read
// back as false.
TEST_F(MediaDispatcherTest, VideoSettingsWaitForTheEstablishedCall) {
    vz::MediaDispatcher::VideoSettings settings;
    settings.receiveStreamsNumber = 9;
    settings.forceRefresh = true;
    settings.videoActive = true;
    d->setVideoSettings(settings);
    EXPECT_EQ(d->engine(8), nullptr);
    EXPECT_EQ(d->videoSettings().receiveStreamsNumber, 9);
    EXPECT_FALSE(d->videoSettings().videoActive) << "owned by the dispatcher";
    EXPECT_FALSE(d->videoSettings().forceRefresh);

    // Activation creates the video channel and sets it up from the stored settings. No address was
    // given, so the destination stays a default Endpoint.
    d->onCallStateChanged(VoIPClient::ST_Active);
    auto camera = std::dynamic_pointer_cast<vz::ViE::Channel>(d->engine(8));
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->setupCountForTesting(), 1);
    EXPECT_EQ(camera->config().receiveStreamsNumber, 9);
    EXPECT_EQ(camera->config().sessionId, 77u);
    EXPECT_EQ(camera->config().destination, Endpoint());
    EXPECT_EQ(camera->voipSession(), session);
}

// A named capture device is enough to create the channel before the call is active. Default
// settings have no device name, and since the call is not established the channel is removed at
// once.
TEST_F(MediaDispatcherTest, VideoSettingsWithoutCameraRemoveAnIdleVideoEngine) {
    vz::MediaDispatcher::VideoSettings withCamera;
    withCamera.captureDevice.name = "cam";
    d->setVideoSettings(withCamera);
    auto camera = std::dynamic_pointer_cast<vz::ViE::Channel>(d->engine(8));
    ASSERT_NE(camera, nullptr) << "a camera makes a video channel";
    EXPECT_EQ(camera->setupCountForTesting(), 1);

    d->setVideoSettings(vz::MediaDispatcher::VideoSettings());
    EXPECT_EQ(d->engine(8), nullptr);
    EXPECT_TRUE(camera->isStopped());
}

TEST_F(MediaDispatcherTest, RoleChangeReachesVideoButNotVoice) {
    auto channel = voice();
    auto camera = video();
    d->addEngine(1, channel);
    d->addEngine(8, camera);
    drain();
    vz::SessionController::Participant p;
    p.id = 42;
    // The flag true marks a role change. Voice ignores both such events and records just the final
    // real join as "+42", while video gets an update for all three.
    d->onParticipantLeft(p, true);
    d->onParticipantJoined(p, true);
    d->onParticipantJoined(p, false);
    EXPECT_EQ(channel->participantEventsForTesting(), std::vector<std::string>{"+42"});
    EXPECT_EQ(camera->updatedParticipantsForTesting(), (std::vector<uint32_t>{42, 42, 42}));
}

TEST_F(MediaDispatcherTest, CloseEndsEverything) {
    auto channel = voice();
    auto control = std::make_shared<vz::MediaEngine>(2);
    d->addEngine(1, channel);
    d->addEngine(2, control);
    drain();
    d->close();
    drain();
    EXPECT_TRUE(channel->isStopped());
    EXPECT_TRUE(control->isStopped());
    EXPECT_EQ(d->engine(1), nullptr);
    EXPECT_FALSE(d->hasLevelsTimerForTesting());

    // After close() the dispatcher must ignore new engines and settings: the late channel is never
    // set up, a camera name creates no video engine, and a second close() changes nothing.
    auto late = voice();
    d->addEngine(1, late);
    d->setupAudioEngine(bridgeAt(4000), 0, false);
    vz::MediaDispatcher::VideoSettings settings;
    settings.captureDevice.name = "cam";
    d->setVideoSettings(settings);
    d->close();
    drain();
    EXPECT_EQ(late->setupCountForTesting(), 0);
    EXPECT_EQ(d->engine(8), nullptr);
    EXPECT_FALSE(d->hasLevelsTimerForTesting()) << "no timer once closed";
}

TEST_F(MediaDispatcherTest, DispatcherDroppedWithoutCloseStopsItsEngines) {
    // Uses its own dispatcher instead of the fixture's d, so that reset() can drop the last
    // reference and run the destructor. There is no drain() afterwards: the destructor itself has
    // to stop the engine.
    auto dispatcher = std::make_shared<vz::MediaDispatcher>(session);
    auto control = std::make_shared<vz::MediaEngine>(2);
    dispatcher->addEngine(2, control);
    drain();
    dispatcher.reset();
    EXPECT_TRUE(control->isStopped());
}

}  // namespace
