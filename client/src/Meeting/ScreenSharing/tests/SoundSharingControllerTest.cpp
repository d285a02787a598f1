/*
 * Drives the sound sharing controller through services that are lambdas over the fixture's fields.
 * The meeting signal, the audio call and the device callback are the inputs; the outputs are the
 * state, the calls on the fake VoIP feature, the log and the counted change signals. Reading the
 * VoIP calls also empties them, so a bare sdk() throws away what the setup caused. The controller
 * is a local of each test and goes before the fixture, whose fields its services still use while
 * it is destroyed.
 */
#include "Meeting/ScreenSharing/SoundSharingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>
#include <vector>

namespace SoundSharingControllerTestFile {

using Strings = std::vector<std::string>;

// The audio controller as the sound sharing follows it: the call's state and its change signal.
class Audio final : public Meeting::IAudioController {
public:
    bool isAudioCall() override { return callStarted; }
    StateView stateView() const override {
        StateView view;
        view.audioCallStarted = callStarted;
        return view;
    }
    bool isBundled() override { return false; }
    void toggleMuteSelf() override {}
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        return changed.connect(std::move(slot));
    }
    void setCall(bool on) {
        // The flag is written before the signal fires, so a slot that reads stateView() sees the
        // new value. Tests assign callStarted directly when the call should already be there
        // without a change being announced.
        callStarted = on;
        changed();
    }
    bool callStarted = false;
    boost::signals2::signal<void()> changed;
};

class SoundSharingControllerTest : public ::testing::Test {
protected:
    std::unique_ptr<Meeting::SoundSharingController> make(bool supported) {
        Meeting::SoundSharingController::Services s;
        s.deviceSupported = [supported] { return supported; };
        s.deviceInstalled = [] { return true; };
        s.installDevice = [this] { log.record("install"); };
        s.followDevice = [this](std::function<void(int)> f) {
            device = std::move(f);
            // The pointer is null, but a shared_ptr built with a deleter still runs it when the
            // last copy goes. The controller's hold on this token is therefore what keeps device
            // set, and an empty device shows that following has ended.
            return std::shared_ptr<void>(nullptr, [this](void*) { device = nullptr; });
        };
        // withVoip is looked at on every call, so a test can take the feature away from a running
        // controller and give it back.
        s.voip = [this]() -> rz::meeting::MeetingVoIPFeature* { return withVoip ? &voip : nullptr; };
        s.connectMeetingStatus = [this](std::function<void(bool)> f) { return meetingStatus.connect(std::move(f)); };
        s.audio = [this]() -> Meeting::IAudioController* { return &audio; };
        s.setInitialSoundSharingDisabled = [this] { log.record("si2s.setInitialSoundSharingDisabled"); };
        s.notifyUser = [this](const std::string& text) { log.record("notify " + text); };
        auto controller = std::make_unique<Meeting::SoundSharingController>(s);
        // Connected after construction: signals raised by the constructor itself are not counted.
        controller->stateChanged.connect([this] { ++changes; });
        controller->deviceStateChanged.connect([this](int state) { signalled.push_back(state); });
        return controller;
    }
    Strings sdk() {
        // The feature's own lock guards its call list; the exchange hands the list out and leaves
        // it empty, so each sdk() covers only the time since the previous one.
        std::lock_guard<std::mutex> guard(voip.lock);
        return std::exchange(voip.calls, {});
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::FakeVoIPFeature voip;
    bool withVoip = true;
    Audio audio;
    boost::signals2::signal<void(bool)> meetingStatus;
    std::function<void(int)> device;
    int changes = 0;
    std::vector<int> signalled;
};

TEST_F(SoundSharingControllerTest, AnUnsupportedDeviceLeavesEverythingAlone) {
    auto controller = make(false);
    EXPECT_FALSE(controller->getState().supported);
    // With no slot connected, the meeting start fired below reaches nobody.
    EXPECT_EQ(meetingStatus.num_slots(), 0u);
    EXPECT_FALSE(device);
    audio.callStarted = true;
    meetingStatus(true);
    controller->startSharing(true);
    controller->pauseSharing(true);
    EXPECT_FALSE(controller->getState().started);
    EXPECT_FALSE(controller->getState().paused);
    EXPECT_EQ(changes, 0);
    controller.reset();
    EXPECT_TRUE(sdk().empty());
}

TEST_F(SoundSharingControllerTest, SharingNeedsTheComputerAudioCall) {
    auto controller = make(true);
    meetingStatus(false);
    EXPECT_EQ(audio.changed.num_slots(), 0u) << "a meeting end changes nothing";
    meetingStatus(true);
    EXPECT_EQ(meetingStatus.num_slots(), 0u) << "from the first start on only the audio is followed";
    controller->startSharing(true);
    EXPECT_FALSE(controller->getState().started);
    controller->pauseSharing(true);
    EXPECT_TRUE(controller->getState().paused) << "pausing needs no call";
    // These two entries are all since construction: the refused start sent nothing, while the
    // pause sent the whole pair.
    EXPECT_EQ(sdk(), Strings({"setSoundSharingEnabled 0", "setSoundSharingPaused 1"}));
    controller->pauseSharing(false);
    sdk();
    audio.setCall(true);
    EXPECT_TRUE(controller->getState().canBeStarted);
    sdk();
    changes = 0;
    controller->startSharing(true);
    EXPECT_TRUE(controller->getState().started);
    EXPECT_EQ(sdk(), Strings({"setSoundSharingEnabled 1", "setSoundSharingPaused 0"}));
    EXPECT_EQ(changes, 1);
    controller->startSharing(true);
    // Starting what is already started raises no further change.
    EXPECT_EQ(changes, 1);
}

TEST_F(SoundSharingControllerTest, LeavingComputerAudioEndsSharing) {
    const struct {
        const char* what;
        bool sharing;
        size_t notifications;
    } cases[] = {{"while sharing", true, 1}, {"while not sharing", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        audio.callStarted = true;
        auto controller = make(true);
        meetingStatus(true);
        if (c.sharing) controller->startSharing(true);
        sdk();
        // The log is shared by both rows, so notifications are counted as a difference: the second
        // row starts with the first row's line already there.
        const auto before = log.lines({"[call] notify"}).size();
        audio.setCall(false);
        EXPECT_FALSE(controller->getState().canBeStarted);
        EXPECT_FALSE(controller->getState().started);
        EXPECT_EQ(log.lines({"[call] notify"}).size() - before, c.notifications);
        // The same pair is sent whether or not sharing was on.
        EXPECT_EQ(sdk(), Strings({"setSoundSharingEnabled 0", "setSoundSharingPaused 0"}));
        // rfind with position 0 can match only at the very start, so 0 means the last call begins
        // with the expected text; what follows in the notification is left open.
        EXPECT_EQ(
            log.calls().back().rfind(
                c.sharing ? "notify Share computer sound has been disabled" : "si2s.setInitialSoundSharingDisabled", 0),
            0u);
        controller.reset();
        // The audio outlives the row's controller; clearing its slots leaves only the next row's
        // controller to hear setCall.
        audio.changed.disconnect_all_slots();
    }
}

TEST_F(SoundSharingControllerTest, TheInstallationHoldsBackTheSdk) {
    audio.callStarted = true;
    auto controller = make(true);
    meetingStatus(true);
    sdk();
    changes = 0;
    device(Meeting::SoundSharingController::Installing);
    EXPECT_TRUE(controller->getState().installationInProgress);
    controller->startSharing(true);
    // The start is held back from the SDK but not lost: it shows up as the 1 in the first call
    // after the installation.
    EXPECT_TRUE(sdk().empty());
    EXPECT_TRUE(log.contains(Log::WRN, "[SoundSharing] changing state while installation in progress"));
    device(Meeting::SoundSharingController::Installed);
    EXPECT_FALSE(controller->getState().installationInProgress);
    EXPECT_EQ(signalled, std::vector<int>({0, 1}));
    // Three steps since the reset: Installing, the start and Installed.
    EXPECT_EQ(changes, 3);
    controller->pauseSharing(true);
    // Exactly one pair, so the Installed event sent nothing by itself.
    EXPECT_EQ(sdk(), Strings({"setSoundSharingEnabled 1", "setSoundSharingPaused 1"}))
        << "the next change applies the whole state";
    withVoip = false;
    controller->pauseSharing(false);
    EXPECT_TRUE(log.contains(Log::FLT, "[SoundSharing] no valid RZ VoIP feature found"));
    // The feature must be back before the controller goes, or the closing calls would have no
    // receiver. The unpause above reached nobody, so the list below holds the closing pair alone.
    withVoip = true;
    controller.reset();
    EXPECT_EQ(sdk(), Strings({"setSoundSharingEnabled 0", "setSoundSharingPaused 0"})) << "the end stops sharing";
    EXPECT_FALSE(device) << "the device is no longer followed";
}

}  // namespace SoundSharingControllerTestFile
