// The voice- and video-engine proxies over a meeting client on the engines' test backends: which commands queue,
// which readings wait for the SDK thread (the test thread runs it), the device choice by GUID and by name, and the
// capture-capability choice.
#include "DeviceChoice.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VideoEngineProxy.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/VoiceEngineProxy.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rz::engine_proxies_test {
namespace {

using Devices = std::vector<vz::VoE::Device>;
using vz::VoE::VQEConfig;

// Runs the call on a thread of its own while this thread serves the SDK io context; false when it never ended.
bool fromApplicationThread(boost::asio::io_context& io, const std::function<void()>& call) {
    // Written by the caller's thread and polled by this one, hence atomic. It is set after the
    // call returns, so true means the call has finished.
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        call();
        finished = true;
    });
    const bool ended = cvn::testing::runUntil(io, [&] { return finished.load(); });
    if (!ended) io.stop();  // Lets a call stuck in its wait time out rather than hang the join.
    // The thread uses locals of this function by reference, and destroying a joinable thread ends
    // the process, so the join has to happen on both outcomes.
    caller.join();
    return ended;
}

// Records each transport operation as "name args".
class RecordingTransport final : public VoIPClientDelegate {
public:
    using Code = vz::VoIPClient::ErrorCode;
    using State = vz::VoIPClient::State;
    using Media = vz::VoIPClient::MediaType;
    void onTransportCallStarted(Code c) override { seen.push_back("started " + std::to_string(int(c))); }
    void onTransportCallHungUp(Code c) override { seen.push_back("hungUp " + std::to_string(int(c))); }
    void onTransportCallMuted(Code c) override { seen.push_back("muted " + std::to_string(int(c))); }
    void onTransportCallHeld(Code c) override { seen.push_back("held " + std::to_string(int(c))); }
    void onTransportDTMFSent(Code c) override { seen.push_back("dtmf " + std::to_string(int(c))); }
    void onTransportMessageSent(Code c) override { seen.push_back("messageSent " + std::to_string(int(c))); }
    void onTransportMessage(const std::string& t) override { seen.push_back("message " + t); }
    void onTransportCallStateChanged(State s) override { seen.push_back("state " + std::to_string(int(s))); }
    void onTransportRetainedCallStateChanged(State s, int id) override {
        seen.push_back("retained " + std::to_string(int(s)) + " " + std::to_string(id));
    }
    void onTransportMediaStateChanged(Media m, State s) override {
        seen.push_back("media " + std::to_string(int(m)) + " " + std::to_string(int(s)));
    }
    // The two flags are written side by side without a space: on but not presenter gives "10".
    void onBroadcastStateChanged(Media m, bool on, bool presenter) override {
        seen.push_back("broadcast " + std::to_string(int(m)) + " " + std::to_string(on) + std::to_string(presenter));
    }
    std::vector<std::string> seen;
};

// Each static fire function must reach exactly one operation of the delegate and pass its
// arguments unchanged.
TEST(VoIPClientDelegateTest, EachFireCallsItsOperationWithItsArguments) {
    using D = VoIPClientDelegate;
    using Code = vz::VoIPClient::ErrorCode;
    using State = vz::VoIPClient::State;
    using Media = vz::VoIPClient::MediaType;
    struct Case {
        std::function<void(D*)> fire;
        std::string seen;
    };
    const Case cases[] = {
        {[](D* d) { D::fireTransportCallStarted(d, Code(1)); }, "started 1"},
        {[](D* d) { D::fireTransportCallHungUp(d, Code(2)); }, "hungUp 2"},
        {[](D* d) { D::fireTransportCallMuted(d, Code(3)); }, "muted 3"},
        {[](D* d) { D::fireTransportCallHeld(d, Code(4)); }, "held 4"},
        {[](D* d) { D::fireTransportDTMFSent(d, Code(5)); }, "dtmf 5"},
        {[](D* d) { D::fireTransportMessageSent(d, Code(6)); }, "messageSent 6"},
        {[](D* d) { D::fireTransportMessage(d, "hi there"); }, "message hi there"},
        {[](D* d) { D::fireTransportCallStateChanged(d, State(2)); }, "state 2"},
        {[](D* d) { D::fireTransportRetainedCallStateChanged(d, State(1), 77); }, "retained 1 77"},
        {[](D* d) { D::fireTransportMediaStateChanged(d, Media(1), State(3)); }, "media 1 3"},
        {[](D* d) { D::fireBroadcastStateChanged(d, Media(0), true, false); }, "broadcast 0 10"},
    };
    for (const auto& c : cases) {
        RecordingTransport delegate;
        c.fire(&delegate);
        // Comparing the whole list also fails when a fire function calls a second operation.
        EXPECT_EQ(delegate.seen, std::vector<std::string>{c.seen});
    }
}

// The restart flag is true in the rows where the requested device itself was not found, whether or
// not the fallback was. Index 0 is also the answer when nothing matches or the list is empty, so
// it does not prove that a device exists.
TEST(DeviceChoiceTest, ChoosesByGuidAndByTrimmedNamePrefix) {
    const Devices builtIn = {{"Built-in Output", "g1"}, {"USB Headset", "g2"}};
    // The first two names are equal once trimmed. A request for "Speakers" takes index 0, while
    // "Speakers" as the fallback takes index 1, because the fallback search keeps its last match.
    const Devices twins = {{"Speakers", "s1"}, {"Speakers ", "s2"}, {"Monitor", "m"}};
    // The first name trims to an empty text, which is a prefix of any request. "USB Headset (2)"
    // therefore stops at index 0, but "USB Headset" equals the second name in full and gets index
    // 1.
    const Devices blankFirst = {{" \t", "b"}, {"USB Headset", "g2"}};
    struct Case {
        const char* name;
        Devices devices;
        bool byName;
        std::string requested;
        std::string fallback;
        int index;
        bool restart;
    };
    // A name matches when the request begins with the device's name, not the other way round: "USB
    // Headset (2)" finds "USB Headset", but "USB" does not. GUIDs are neither trimmed nor folded,
    // so " ABC" misses "ABC" and falls to the fallback.
    const Case cases[] = {
        {"guid found", builtIn, false, "g2", "g1", 1, false},
        {"guid missing, fallback found", builtIn, false, "g3", "g1", 0, true},
        {"guid and fallback missing", builtIn, false, "g3", "g4", 0, true},
        {"guid compares exactly", {{"A", "abc"}, {"B", "ABC"}}, false, " ABC", "ABC", 1, true},
        {"guid case counts", {{"A", "abc"}, {"B", "ABC"}}, false, "ABC", "", 1, false},
        {"empty list", {}, false, "g1", "g1", 0, true},
        {"name padded request begins with device", builtIn, true, "  USB Headset (2)  ", "Built-in Output", 1, false},
        {"name shorter than device never matches", builtIn, true, "USB", "Built-in Output", 0, true},
        {"first of equal names wins", twins, true, "Speakers", "", 0, false},
        {"last fallback match wins", twins, true, "Headphones", "Speakers", 1, true},
        {"blank device matches every request", blankFirst, true, "USB Headset (2)", "", 0, false},
        {"whole name wins over an earlier prefix", blankFirst, true, "USB Headset", "", 1, false},
        {"whole name wins over a shorter name",
         {{"TestMic", "t1"}, {"TestMic2", "t2"}},
         true,
         "TestMic2",
         "",
         1,
         false},
        {"shorter name still taken alone", {{"TestMic", "t1"}, {"TestMic2", "t2"}}, true, "TestMic3", "", 0, false},
        {"whole fallback name wins", {{"TestMic2", "t2"}, {"TestMic", "t1"}}, true, "Gone", "TestMic2", 0, true},
        {"name case counts", builtIn, true, "usb headset", "", 0, true},
        {"empty list by name", {}, true, "Speakers", "Speakers", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const device_choice::Choice choice = c.byName ? device_choice::byName(c.devices, c.requested, c.fallback)
                                                      : device_choice::byGuid(c.devices, c.requested, c.fallback);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.restart, c.restart);
    }
}

// A meeting client with recording delegates on a simulated device environment. Nothing queued on
// the io context runs until a test serves it, which lets the tests look at the state before and
// after the SDK thread acts.
class EngineProxiesTest : public ::testing::Test {
protected:
    EngineProxiesTest() : client(boost::make_shared<MeetingClient>(&io)) {
        client->setVoIPNotificationsDelegate(rec.getVoIPDelegate());
        client->setVideoNotificationsDelegate(rec.getVideoDelegate());
    }
    // Queued work runs first, while the client and the environment it may use still exist. Only
    // then is the client cleaned up and released, and the environment stops last.
    ~EngineProxiesTest() override {
        cvn::testing::runReady(io);
        client->cleanUp();
        client.reset();
        environment.stop();
    }
    vz::VideoEngine& videoEngine() { return *client->voipClient()->videoEngine(); }

    // Declared first and so destroyed last, because the environment and the client are both built
    // on it.
    boost::asio::io_context io;
    // Playout devices come first, then microphones, and the indexes in the tests are positions in
    // these lists: g3 is playout device 2 and m2 is record device 1. The padding around HDMI
    // exercises the trimming of names.
    cvn::testing::VoIPServiceEnvironment environment{
        io,
        {{"Built-in Output", "g1"}, {"USB Headset", "g2"}, {"  HDMI  ", "g3"}},
        {{"Built-in Microphone", "m1"}, {"USB Headset", "m2"}}};
    cvn::testing::RecordingDelegates rec;
    boost::shared_ptr<MeetingClient> client;
};

// Selections by GUID, name or index all end as an index in the client and one notification, and
// both appear only after the io context has run.
TEST_F(EngineProxiesTest, DeviceSelectionsQueueAndReachTheEngineList) {
    const auto voice = boost::make_shared<VoiceEngineProxy>(client);
    struct Case {
        const char* name;
        std::function<void()> request;
        bool record;
        int index;
    };
    // The rows run on one client and build on each other. " HDMI output " trims to a text that
    // begins with "HDMI" and gives 2, which the row before had already chosen, and the change is
    // told again all the same. A name found nowhere gives device 0.
    const Case cases[] = {
        {"playout by guid", [&] { voice->setPlayoutDeviceByGuid("g2", "g1"); }, false, 1},
        {"playout by guid, fallback", [&] { voice->setPlayoutDeviceByGuid("gone", "g3"); }, false, 2},
        {"playout by name", [&] { voice->setPlayoutDeviceByName(" HDMI output ", "Built-in Output"); }, false, 2},
        {"playout by name, none", [&] { voice->setPlayoutDeviceByName("Bluetooth", "Nothing"); }, false, 0},
        {"record by guid", [&] { voice->setRecordDeviceByGuid("m2", "m1"); }, true, 1},
        {"record by guid looks at microphones", [&] { voice->setRecordDeviceByGuid("g2", "m1"); }, true, 0},
        {"record by name", [&] { voice->setRecordDeviceByName("USB Headset Microphone", ""); }, true, 1},
        {"record by index", [&] { voice->setRecordDevice(0); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the rows, so what an earlier row left behind must go before
        // the emptiness check below.
        rec.clear();
        c.request();
        EXPECT_TRUE(rec.texts().empty()) << "ran before the SDK thread got to it";
        cvn::testing::runReady(io);
        const std::string told = c.record ? "voipRecordDeviceChanged(" : "voipPlayoutDeviceChanged(";
        // Equality with a list of one entry rules out a second notification for the same request.
        EXPECT_EQ(rec.texts(), std::vector<std::string>{told + std::to_string(c.index) + ")"});
        EXPECT_EQ(c.record ? client->recordDevice() : client->playoutDevice(), c.index);
    }

    // The waited readings see every change queued before them; the listed ones read on the caller's thread.
    int playout = -1;
    int record = -1;
    // The readings need a thread of their own: made from here they would wait for work that only
    // this thread can run. The set command is queued ahead of the reading, so the reading gives 1,
    // while the record device is still 0 from the last row.
    ASSERT_TRUE(fromApplicationThread(io, [&] {
        voice->setPlayoutDevice(1);
        playout = voice->getPlayoutDevice();
        record = voice->getRecordDevice();
    }));
    EXPECT_EQ(playout, 1);
    EXPECT_EQ(record, 0);
    // Called directly while nobody serves the io context, so these lists have to come without help
    // from the SDK thread.
    EXPECT_EQ(voice->getAvailablePlayoutDevices().size(), 3u);
    EXPECT_EQ(voice->getAvailableRecordDevices().at(1).guid, "m2");
}

TEST_F(EngineProxiesTest, QualitySettingsAreLoggedOnTheSdkThreadAndWaitedReadingsSeeThem) {
    const auto voice = boost::make_shared<VoiceEngineProxy>(client);
    cvn::testing::LogCapture log;
    // The starting values differ from the expected results, so a reading that left its arguments
    // alone could not pass.
    bool ns = false;
    auto level = VQEConfig::NsLow;
    bool readOk = false;
    bool nsEnabled = false;
    // All five calls go through the same queue, so the two readings at the end find the noise
    // suppression settings already applied.
    ASSERT_TRUE(fromApplicationThread(io, [&] {
        voice->enableNoiseSuppression(true, VQEConfig::NsHigh);
        voice->enableAutomaticGainControl(true, VQEConfig::AgcFixed);
        voice->enableEchoCancellation(false, VQEConfig::EcAecm);
        readOk = voice->getNoiseSuppressionStatus(ns, level);
        nsEnabled = voice->isNoiseSuppressionEnabled();
    }));
    // The result tells whether the status could be read; whether the feature is on comes back
    // through the first argument.
    EXPECT_TRUE(readOk);
    EXPECT_TRUE(ns);
    EXPECT_EQ(level, VQEConfig::NsHigh);
    EXPECT_TRUE(nsEnabled);
    // The log holds the numeric values of the enumerators, so renumbering them would break these
    // two checks.
    EXPECT_TRUE(log.contains(Log::INF, "enableNoiseSuppression enabled=1, level=2"));
    EXPECT_TRUE(log.contains(Log::INF, "enableAutomaticGainControl enabled=1, mode=2"));
    EXPECT_TRUE(voice->isAutomaticGainControlEnabled());
    bool ec = true;
    // Starts at another mode than the one set above, to show that the mode is filled in even
    // though cancellation is off.
    auto ecMode = VQEConfig::EcConference;
    EXPECT_TRUE(voice->getEchoCancellationStatus(ec, ecMode)) << "true also when disabled";
    EXPECT_FALSE(ec);
    EXPECT_EQ(ecMode, VQEConfig::EcAecm);

    // On the SDK thread itself a waited reading runs inline instead of waiting on itself.
    unsigned mode = 99;
    // Posting puts the calls on the thread that serves the io context. A reading that waited here
    // would block the very thread that has to answer it.
    boost::asio::post(io, [&] {
        voice->setSoftMuteMode(1);
        mode = voice->getSoftMuteMode();
    });
    // The value 99 marks that no reading has been made yet, so any other value ends the wait.
    ASSERT_TRUE(cvn::testing::runUntil(io, [&] { return mode != 99; }));
    EXPECT_EQ(mode, client->getSoftMuteMode());
}

// A waited reading that runs out of time returns its default and leaves its reference arguments as
// they were, while its queued work still runs later.
TEST_F(EngineProxiesTest, WaitedReadingsGiveTheirDefaultAfterTheLimitAndLateAnswersTouchNothing) {
    // A zero limit: the SDK thread (this one, not running) never answers in time.
    const auto voice = boost::make_shared<VoiceEngineProxy>(client, boost::chrono::seconds(0));
    const auto video = boost::make_shared<VideoEngineProxy>(client, boost::chrono::seconds(0));
    // Real values are put in place first, two presenters here and playout device 2 below, so that
    // the zeros and empty results further down can only be defaults.
    videoEngine().setPresentersStackForTesting(vz::ViE::Gallery, {7, 8});
    client->setPlayoutDevice(2);
    rec.clear();
    {
        // These variables end with the block, before the queued work runs, so a late answer
        // written through a reference to them would hit dead memory.
        bool ns = true;
        auto level = VQEConfig::NsVeryHigh;
        EXPECT_FALSE(voice->getNoiseSuppressionStatus(ns, level));
        EXPECT_TRUE(ns);
        EXPECT_EQ(level, VQEConfig::NsVeryHigh);
        EXPECT_FALSE(voice->isNoiseSuppressionEnabled());
        EXPECT_EQ(voice->getPlayoutDevice(), 0);
        // Although it sets something, this call waits for a result too, and gives false when none
        // arrives in time.
        EXPECT_FALSE(voice->setSoundSharingEnabled(true));
        EXPECT_EQ(voice->getSoftMuteMode(), 0u);
        vz::ViE::ViewLayout layout = vz::ViE::VL_Default;
        EXPECT_EQ(video->presentersStackSize(layout), 0u);
        EXPECT_EQ(layout, vz::ViE::VL_Default);
        EXPECT_TRUE(video->presentersStack(0, 2).empty());
        EXPECT_EQ(video->getCaptureCapability(), vz::ViE::DevCapability());
    }
    // The late work runs now, after the callers' variables are gone (ASan watches).
    cvn::testing::runReady(io);
    // The late readings have run by now and have not disturbed the chosen device.
    EXPECT_EQ(client->playoutDevice(), 2);

    // With the SDK thread serving, the same readings answer.
    const auto patient = boost::make_shared<VideoEngineProxy>(client);
    vz::ViE::ViewLayout layout = vz::ViE::VL_Default;
    unsigned size = 0;
    std::vector<unsigned> stack;
    // With the default limit and this thread serving, the calls that just gave 0 and an empty list
    // return the two presenters and the Gallery layout.
    ASSERT_TRUE(fromApplicationThread(io, [&] {
        size = patient->presentersStackSize(layout);
        stack = patient->presentersStack(0, 2);
    }));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(layout, vz::ViE::Gallery);
    EXPECT_EQ(stack, (std::vector<unsigned>{7, 8}));
}

// Fields not set here keep their defaults, and comparisons of whole capabilities rely on that.
vz::ViE::DevCapability capability(uint32_t width, uint32_t height, uint32_t fps, vz::ViE::RawFormat::Type format) {
    vz::ViE::DevCapability c;
    c.size = {width, height};
    c.maxFPS = fps;
    c.rawType = format;
    return c;
}

// Each offered capability gets a penalty and the lowest wins, with the whole part of the best
// score as the bar to beat. Every frame per second away from 30 costs a third of a point: 14 fps
// is 16 off and scores 5.33, 45 fps is 15 off and scores 5.
TEST_F(EngineProxiesTest, CaptureSizeChoosesTheClosestCapability) {
    using vz::ViE::RawFormat;
    const auto video = boost::make_shared<VideoEngineProxy>(client);
    vz::ViE::Device camera;
    camera.id = "cam0";
    camera.name = "Camera";
    const auto hdMjpeg = capability(1280, 720, 30, RawFormat::MJPEG);
    const auto hdNv12 = capability(1280, 720, 30, RawFormat::NV12);
    const auto vgaMjpeg = capability(640, 480, 30, RawFormat::MJPEG);
    const auto tallMjpeg = capability(1280, 768, 30, RawFormat::MJPEG);
    const auto hd14 = capability(1280, 720, 14, RawFormat::MJPEG);
    const auto hd45 = capability(1280, 720, 45, RawFormat::MJPEG);
    struct Case {
        const char* name;
        std::vector<vz::ViE::DevCapability> offered;
        unsigned width;
        unsigned height;
        vz::ViE::DevCapability chosen;
        // How many candidates were scored before the search ended, which is how a row shows an
        // early stop: in the first row the third capability is never looked at.
        size_t scored;
    };
    // A later candidate must score strictly below the whole part of the best so far. After 5.33
    // the bar is 5, so a score of 5 loses although it is smaller, and on equal scores the earlier
    // capability stays.
    const Case cases[] = {
        // An exact MJPEG match at 30 fps scores 0 and ends the search.
        {"exact match stops", {hdNv12, hdMjpeg, vgaMjpeg}, 1280, 720, hdMjpeg, 2},
        // 100 for the format against 24 for 48 rows too many.
        {"non-MJPEG pays 100", {hdNv12, tallMjpeg, vgaMjpeg}, 1280, 720, tallMjpeg, 3},
        // 5.33 (fps 14) against 5 (fps 45): only a score below the whole part of the best replaces it.
        {"fractions do not replace", {hd14, hd45}, 1280, 720, hd14, 2},
        {"nothing offered: the size itself", {}, 800, 600, capability(800, 600, 0, RawFormat::Unknown), 0},
        // Nothing to measure against: the first capability, unscored.
        {"zero size", {hdNv12, hdMjpeg}, 0, 0, hdNv12, 0},
        // 100, 440, then 0 ends the search before the last one.
        {"zero score stops the walk",
         {hdNv12, vgaMjpeg, hdMjpeg, capability(1920, 1080, 30, RawFormat::MJPEG)},
         1280,
         720,
         hdMjpeg,
         3},
        // 1.67 (minimum 1), 1 (not below 1), 0.33 (chosen).
        {"below the whole part replaces",
         {capability(1280, 720, 25, RawFormat::MJPEG), capability(1280, 720, 27, RawFormat::MJPEG),
          capability(1280, 720, 31, RawFormat::MJPEG)},
         1280,
         720,
         capability(1280, 720, 31, RawFormat::MJPEG),
         3},
        // 0.33 makes the minimum 0, and 0 is not below it.
        {"zero after a fraction stays behind",
         {capability(1280, 720, 31, RawFormat::MJPEG), hdMjpeg},
         1280,
         720,
         capability(1280, 720, 31, RawFormat::MJPEG),
         2},
        {"size outweighs the format",
         {capability(1920, 1080, 30, RawFormat::MJPEG), capability(1280, 720, 30, RawFormat::I420)},
         1280,
         720,
         capability(1280, 720, 30, RawFormat::I420),
         2},
        // 785, 105, 500.
        {"smaller request",
         {hdMjpeg, capability(640, 480, 15, RawFormat::I420), capability(320, 240, 30, RawFormat::MJPEG)},
         640,
         480,
         capability(640, 480, 15, RawFormat::I420),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        // The offered list must be in place before the request, since the choice is made from what
        // the engine lists for that camera.
        videoEngine().setCaptureDevicesForTesting({{camera, c.offered}});
        video->startVideoCapturing(camera, c.width, c.height);
        // Already true although nothing has run on the SDK thread yet; the choice itself becomes
        // visible only after the next step.
        EXPECT_TRUE(video->isVideoCapturingStarted());
        cvn::testing::runReady(io);
        EXPECT_EQ(videoEngine().pendingSettings().captureDevice, camera);
        EXPECT_EQ(videoEngine().pendingSettings().captureCapability, c.chosen);
        // Counts candidates through the log, one line for each one scored, so the start of that
        // line's text is part of what this test depends on.
        size_t scored = 0;
        for (const auto& line : log.lines())
            if (line.level == Log::INF && line.text.rfind("[capture] candidate =", 0) == 0) ++scored;
        EXPECT_EQ(scored, c.scored);
        EXPECT_TRUE(log.contains(Log::INF, "VideoEngineProxy::onStartVideoCapturing - " + c.chosen.toString()));
    }
    cvn::testing::LogCapture log;
    // A single exact match, to pin down the full text of a candidate line, including the format
    // name, the rotation and the score.
    videoEngine().setCaptureDevicesForTesting({{camera, {hdMjpeg}}});
    video->startVideoCapturing(camera, 1280, 720);
    cvn::testing::runReady(io);
    EXPECT_TRUE(log.contains(Log::INF, "[capture] candidate =(w=1280, h=720, fps=30, fmt=MJPEG, rot=0)p = 0"));

    // The flag tells what was asked for, before the SDK thread acts.
    video->startVideoCapturing(vz::ViE::Device(), hdMjpeg);
    EXPECT_FALSE(video->isVideoCapturingStarted());
    video->startVideoCapturing(camera, vgaMjpeg);
    EXPECT_TRUE(video->isVideoCapturingStarted());
    video->stopVideoCapturing();
    EXPECT_FALSE(video->isVideoCapturingStarted());
    cvn::testing::runReady(io);
    // The three requests ran in the order they were made, so the stop came last and left an empty
    // device and a default capability.
    EXPECT_EQ(videoEngine().pendingSettings().captureDevice, vz::ViE::Device());
    EXPECT_EQ(videoEngine().pendingSettings().captureCapability, vz::ViE::DevCapability());
}

TEST_F(EngineProxiesTest, QueuedVideoSettingsKeepTheirOrderAndTheUpdateAppliesThem) {
    const auto video = boost::make_shared<VideoEngineProxy>(client);
    // Taken as a baseline, so the checks below do not depend on how many updates the setup caused.
    const unsigned updates = videoEngine().updatesForTesting();
    video->suspendFeed(true);
    video->enableSelfMirroring(true);
    video->update();
    // Queued after the update, so it must not slip into what that update applies.
    video->suspendFeed(false);
    EXPECT_EQ(videoEngine().updatesForTesting(), updates);
    cvn::testing::runReady(io);
    EXPECT_EQ(videoEngine().updatesForTesting(), updates + 1);
    // The update applied the settings as they stood at its place in the queue, with the feed
    // suspended. The later change is visible only in the pending settings until another update.
    EXPECT_TRUE(videoEngine().appliedForTesting().feedSuspended);
    EXPECT_TRUE(videoEngine().appliedForTesting().selfMirroring);
    EXPECT_FALSE(videoEngine().pendingSettings().feedSuspended);

    // The queued work keeps the proxy, and with it the client, alive after the caller let go.
    boost::weak_ptr<VideoEngineProxy> gone;
    {
        auto transient = boost::make_shared<VideoEngineProxy>(client);
        gone = transient;
        transient->rewindVideoSlots(vz::ViE::RD_Forward, 3);
    }
    // The caller's reference is gone, so the queued rewind is what still owns the proxy; once it
    // has run, the proxy goes too.
    EXPECT_FALSE(gone.expired());
    cvn::testing::runReady(io);
    EXPECT_TRUE(gone.expired());
    ASSERT_FALSE(videoEngine().rewindsForTesting().empty());
    EXPECT_EQ(videoEngine().rewindsForTesting().back(), std::make_pair(vz::ViE::RD_Forward, 3u));
}

// The application may destroy a renderer as soon as its stop returns: by then the SDK thread, which hands it frames,
// has let it go, however busy that thread was when the stop was asked.
TEST_F(EngineProxiesTest, AStoppedRendererIsLetGoOnTheSdkThreadBeforeTheStopReturns) {
    class CountingRenderer final : public VideoRenderer {
    public:
        explicit CountingRenderer(uint32_t stream) : VideoRenderer(stream) {}
        void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>&) override { ++frames; }
        std::atomic<int> frames{0};
    };
    // Called ahead of fetching the video controller, which this test needs in order to deliver
    // frames by hand.
    client->createMeetingObjects();
    boost::shared_ptr<VideoController> controller = client->getVideoController();
    ASSERT_TRUE(controller);
    const auto frameOf = [](uint32_t owner) {
        auto frame = std::make_shared<vz::ViE::Frame>();
        frame->setOwnerID(owner);
        return frame;
    };
    // Held by a unique pointer so the test can destroy it at a chosen moment, while the proxy is
    // given a plain pointer and does not own it.
    auto renderer = std::make_unique<CountingRenderer>(2);
    const auto video = boost::make_shared<VideoEngineProxy>(client);
    video->startVideoRenderer(renderer.get());
    // The start is only queued, so the renderer receives nothing until this has run.
    cvn::testing::runReady(io);
    // The frame is filed under stream 2, the stream the renderer was made for, and must reach it
    // exactly once.
    controller->onVideoFramesAvailable({{2, frameOf(11)}}, 4);
    ASSERT_EQ(renderer->frames.load(), 1);

    // This thread is the SDK's; while it serves nothing, a stop that only queues the removal returns at once.
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        video->stopVideoRenderer(renderer.get());
        returned = true;
    });
    // Gives a stop that does not wait up to 300 milliseconds to show itself; without this delay
    // the check could run before the other thread had even started. An early return ends the loop
    // at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!returned && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This must not be a fatal assertion: leaving the test here would destroy a thread that has
    // not been joined, which ends the process.
    EXPECT_FALSE(returned.load()) << "the stop returned while the SDK thread could still call the renderer";
    // Serving the io context lets the removal run, and that releases the waiting stop. If it never
    // returns, the context is stopped and the thread joined before the fatal check below.
    const bool ended = cvn::testing::runUntil(io, [&] { return returned.load(); });
    if (!ended) io.stop();
    caller.join();
    ASSERT_TRUE(ended);
    // Destroyed right after the stop has returned, the earliest moment at which an application may
    // do so.
    renderer.reset();
    // What the SDK thread delivers now reaches no renderer (ASan watches the freed one).
    controller->onVideoFramesAvailable({{2, frameOf(11)}}, 4);
    // Let go here because the controller was declared before the proxy and would otherwise outlive
    // it at the end of the test.
    controller.reset();
}

}  // namespace
}  // namespace rz::engine_proxies_test
