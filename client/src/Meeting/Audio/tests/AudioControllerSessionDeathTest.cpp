// The audio controller through the real SDK session against the fake conference bridge: its requests reach the
// bridge as in-call lines and re-invitations, and the bridge's answers come back through the application's
// adaptors. The SDK starts once per process, so the meeting runs in a child.
#include "Meeting/Audio/AudioController.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/SdkAudioSession.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/RealMeetingSession.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Meeting::AudioController;
using Mode = AudioController::State::Mode;
using QA = AudioController::State::QAState;

// The lines the caller sent that start with the keyword, without their request id.
std::vector<std::string> sentLines(const cvn::testing::FakeConferenceServer& bridge, const std::string& keyword) {
    std::vector<std::string> out;
    for (const std::string& line : bridge.clientLines()) {
        if (line.rfind(keyword + " ", 0) != 0) continue;
        const size_t id = line.find(' ', keyword.size() + 1);
        out.push_back(keyword + (id == std::string::npos ? "" : line.substr(id)));
    }
    return out;
}

bool offersVoice(const std::string& offer) { return offer.find("telephone-event") != std::string::npos; }

void runAudioAgainstTheBridge() {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::ScopedRegistry registry;
    auto host = std::make_shared<cvn::testing::FakeUIHost>(log);
    registry.set(&Application::Registry::uiHost, host);
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->screenSharing = std::make_shared<cvn::testing::FakeScreenSharingController>(log);
    conference->screenSharing->soundSharing = std::make_shared<cvn::testing::FakeSoundSharingController>();
    conference->subscription = std::make_shared<web::Subscription>();
    conference->subscription->audio_attrs.entry_and_exit_tone = "on";
    meeting->conference = conference;
    auto lobby = std::make_shared<cvn::testing::FakeLobby>(log);

    cvn::testing::FakeConferenceServer bridge;
    cvn::testing::RealMeetingSession sdk;
    CVN_CHILD_CHECK(sdk.init(true));
    CVN_CHILD_CHECK(sdk.join(bridge, loop, false, 1));
    const auto session = RURevodore::instance().session();
    const rz::types::SessionId self = session->getClientId();
    const std::string selfText = std::to_string(self.value());
    // The call was made with its computer audio: the bridge joins it with voice.
    CVN_CHILD_CHECK(cvn::testing::pumpUntil(
        loop, [&] { return session->hasMedia(); }, cvn::testing::kSessionBound));
    CVN_CHILD_CHECK(session->getClientMedias() == 1u);

    auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(self, std::list<rz::types::SessionId>{});
    manager->start(false);
    conference->attendeeManager = manager;

    AudioController::Env env;
    env.session = [] { return Meeting::SdkAudioSession::current(); };
    env.meetingController = [meeting] { return meeting; };
    env.lobby = [lobby] { return lobby; };
    env.attendeeManager = [manager] { return manager; };
    env.microphonePermission = [] { return true; };
    env.trackEnterMeeting = [&log](const std::string& action, const std::string& label) {
        log.record("analytics.enter " + action + " '" + label + "'");
    };
    env.trackInMeeting = [&log](const std::string& action, const std::string& label, const std::string& value) {
        log.record("analytics.in " + action + " '" + label + "' '" + value + "'");
    };
    auto controller = AudioController::create(session->getClientMedias(), env);
    meeting->meetingStatus(true);
    const auto& state = controller->getState();
    CVN_CHILD_CHECK(state.audioCallStarted && state.mode == Mode::Mute);
    const auto until = [&](auto condition) {
        return cvn::testing::pumpUntil(loop, condition, cvn::testing::kSessionBound);
    };

    // Stop: the analytics event, a re-invitation without voice, and the bridge's media report ends the call.
    const size_t offers = bridge.signalling().offers().size();
    controller->stopAudioCall();
    CVN_CHILD_CHECK(state.audioCallInProgress);
    const auto analytics = log.calls();
    CVN_CHILD_CHECK(std::count(analytics.begin(), analytics.end(), "analytics.in disconnect_audio '' ''") == 1);
    CVN_CHILD_CHECK(until([&] { return !state.audioCallStarted; }));
    CVN_CHILD_CHECK(!state.audioCallInProgress && state.mode == Mode::Audio);
    CVN_CHILD_CHECK(bridge.signalling().offers().size() > offers);
    CVN_CHILD_CHECK(!offersVoice(bridge.signalling().offers().back()));

    // Start without the lobby: voice is offered again; the report brings the call up with its welcome, which lasts
    // until the bridge ends it.
    controller->startAudioCall(false);
    CVN_CHILD_CHECK(state.audioCallInProgress && !state.audioCallStarted);
    CVN_CHILD_CHECK(until([&] { return state.audioCallStarted; }));
    CVN_CHILD_CHECK(!state.audioCallInProgress && state.welcomeInProgress && state.mode == Mode::Mute);
    CVN_CHILD_CHECK(offersVoice(bridge.signalling().offers().back()));
    CVN_CHILD_CHECK(lobby->shown == false);
    bridge.send("NOTIFY-ENDOFWELCOME");
    CVN_CHILD_CHECK(until([&] { return !state.welcomeInProgress; }));

    // Mute and unmute reach the bridge as the own line's requests without a voice prompt; its reports settle them.
    controller->toggleMuteSelf();
    CVN_CHILD_CHECK(state.muteInProgress);
    CVN_CHILD_CHECK(until([&] { return state.muted && !state.muteInProgress; }));
    controller->toggleMuteSelf();
    CVN_CHILD_CHECK(until([&] { return !state.muted && !state.muteInProgress; }));
    CVN_CHILD_CHECK(sentLines(bridge, "MUTE-SELF") ==
                    (std::vector<std::string>{"MUTE-SELF Strict " + selfText + " novoice",
                                              "MUTE-SELF False " + selfText + " novoice"}));
    CVN_CHILD_CHECK(!state.mutedStrict);

    // Q&A: strictly muted by the host (in Q&A mode the question policy decides), a toggle raises the question and a
    // second lowers it; the line stays muted.
    bridge.send("NOTIFY-QA_MODE True 31337");
    bridge.send("NOTIFY-MUTE False Strict Strict True " + selfText);
    CVN_CHILD_CHECK(until([&] { return state.mutedStrict && state.qaState == QA::Enabled; }));
    controller->toggleMuteSelf();
    CVN_CHILD_CHECK(until([&] { return state.qaState == QA::Active; }));
    controller->toggleMuteSelf();
    CVN_CHILD_CHECK(until([&] { return state.qaState == QA::Enabled; }));
    CVN_CHILD_CHECK(sentLines(bridge, "QA-REQUEST") == (std::vector<std::string>{"QA-REQUEST " + selfText + " True",
                                                                                 "QA-REQUEST " + selfText + " False"}));
    CVN_CHILD_CHECK(state.muted && state.mutedStrict);
    CVN_CHILD_CHECK(sentLines(bridge, "MUTE-SELF").size() == 2u);

    // The user's telephone leg joins and the bridge associates it with the computer audio: one participant.
    const auto seen = [&](const std::string& call) {
        const auto calls = log.calls();
        return size_t(std::count(calls.begin(), calls.end(), call));
    };
    bridge.addAttendee({9, "Phone", "Speaker", "audio", "5550109"});
    CVN_CHILD_CHECK(until([&] { return manager->getConferenceAttendee(rz::types::SessionId(9)) != nullptr; }));
    CVN_CHILD_CHECK(seen("lobby.sessionBundled") == 0);
    bridge.send("NOTIFY-ASSOCIATE 9 " + selfText);
    CVN_CHILD_CHECK(until([&] { return seen("lobby.sessionBundled") == 1; }));
    CVN_CHILD_CHECK(controller->isBundled() && state.mode == Mode::Mute);
    CVN_CHILD_CHECK(seen("analytics.enter enter_audio_pstn ''") == 1);

    controller.reset();
    manager->stop();
    conference->attendeeManager.reset();
    CVN_CHILD_CHECK(sdk.release(loop));
    Application::resetForTesting();
}

TEST(AudioControllerSessionDeathTest, VoIPMuteAndQuestionsThroughTheRealSession) {
    EXPECT_EXIT(
        {
            runAudioAgainstTheBridge();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
