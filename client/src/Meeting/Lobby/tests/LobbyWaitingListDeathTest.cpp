// The waiting list through the real SDK session against the fake bridge, which holds the guest in its lobby: the
// host's admission and rejection arrive as the bridge's lines and reach the lobby through the application's
// adaptors. The SDK starts once per process, so
// each meeting runs in a child of its own.
#include "Meeting/Lobby/LobbyController.h"

#include "Composition/Composition.h"
#include "HeadlessSession.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Audio/AudioSession.h"
#include "Video/VideoController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Meeting {
namespace {

using cvn::testing::kSessionBound;
using cvn::testing::pumpUntil;

// The SDK session's VoIP feature as the audio controller drives it.
class WaitingListAudioSession final : public AudioSession {
public:
    explicit WaitingListAudioSession(boost::shared_ptr<rz::meeting::MeetingSession> session)
        : m_session(std::move(session)) {}
    bool isActive() override { return m_session->isActive(); }
    bool isQAMode() override { return false; }
    bool hasVoIP() override { return m_session->voip() != nullptr; }
    void voipStart() override {
        ++starts;
        m_session->voip()->start();
    }
    void voipStop() override { m_session->voip()->stop(); }
    bool isVoIPCallActive() override { return false; }
    void setSoftMuteMode(unsigned int mode) override { m_session->voip()->setSoftMuteMode(mode); }
    std::shared_ptr<AudioSessionAttendee> getAttendee(rz::types::SessionId) override { return nullptr; }

    int starts = 0;

private:
    boost::shared_ptr<rz::meeting::MeetingSession> m_session;
};

class WaitingListJoinWatch : public rz::SessionNotificationsNullDelegate {
public:
    void sessionJoined() override { joined = true; }
    bool joined = false;
};

enum class HostAnswer { Admit, Reject };

// A guest of a meeting with a waiting list chooses computer audio, waits, and gets the host's answer.
void runWaitingListMeeting(HostAnswer answer) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeConferenceServer::Options options;
    options.lobbyMode = "wait";
    cvn::testing::FakeConferenceServer server(options);
    cvn::testing::RecordingDelegates rest;
    cvn::testing::CallLog log;
    MeetingEvents& events = getMeetingEvents();
    WaitingListJoinWatch watch;
    events.session.addListener(&watch);

    const boost::shared_ptr<rz::IDelegatesConfiguration> provider = rz::factory::createDelegateProvider();
    installApplicationAdaptors(*provider, events, rest);
    CVN_CHILD_CHECK(rz::InitAPI({}));
    const boost::shared_ptr<rz::meeting::MeetingClient> client = Meeting::startHeadlessClient(provider);
    CVN_CHILD_CHECK(client);
    boost::shared_ptr<rz::meeting::MeetingSession> session = client->getSession();
    CVN_CHILD_CHECK(session);

    // The meeting controller and conference are the fakes; the session, the audio controller, the video
    // controller and the lobby are real.
    cvn::testing::ScopedRegistry registry;
    auto host = std::make_shared<cvn::testing::FakeUIHost>(log);
    registry.set(&Application::Registry::uiHost, host);
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    auto video = std::make_shared<Video::VideoController>();
    conference->video = video;
    meeting->conference = conference;
    auto audioSession = std::make_shared<WaitingListAudioSession>(session);
    std::shared_ptr<AudioController> audio;

    LobbyController::Env env;
    env.meetingController = [meeting] { return meeting; };
    env.audioController = [&audio] { return audio; };
    env.videoController = [video] { return video; };
    env.setAudioOption = [&log](const std::string& option) { log.record("pref.audio_option " + option); };
    auto lobby = std::make_shared<LobbyController>(env);
    auto plan = std::make_shared<web::Subscription>();
    plan->audio_attrs.conference_lobby = "wait";
    lobby->initialize(plan, false, "");
    lobby->show(true, false);
    lobby->selectAudioOption("voip");
    lobby->chooseAudioOption();
    lobby->continueWithVoIP();
    CVN_CHILD_CHECK(lobby->getState().panelId == LobbyController::State::PanelId::Waiting);

    rz::MeetingSessionParameters p;
    p.phoneNumber = "8005550100";
    p.callingName = "Guest";
    p.wsURL = server.wsURL();
    session->start(p);
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return watch.joined; }, kSessionBound));
    const uint32_t self = server.connectionId();
    CVN_CHILD_CHECK(server.lobby() == std::vector<uint32_t>{self});
    // The bridge's PIN for the telephone leg reached the lobby, which shows it.
    CVN_CHILD_CHECK(lobby->getState().sessionPin == options.pin + "#");
    CVN_CHILD_CHECK(lobby->getState().syncPin == "#" + options.pin + "#");
    // The conference makes the audio controller once the session has started. The fake bridge reports the
    // joiner's audio medium up even while it holds it in its lobby; the controller is made as for a joiner without
    // computer audio, so that the admission's start can be seen.
    AudioController::Env audioEnv;
    audioEnv.session = [audioSession] { return audioSession; };
    audio = AudioController::create(0, audioEnv);
    meeting->state = InMeeting;
    meeting->meetingStatus(true);
    video->startup({});
    // Joined and laid out, the guest still waits for the host.
    CVN_CHILD_CHECK(lobby->getState().panelId == LobbyController::State::PanelId::Waiting);
    CVN_CHILD_CHECK(lobby->isShown());
    CVN_CHILD_CHECK(!lobby->getState().viewerReady);

    if (answer == HostAnswer::Admit) {
        CVN_CHILD_CHECK(server.admitFromLobby(self));
        CVN_CHILD_CHECK(pumpUntil(
            loop, [&] { return !lobby->isShown(); }, kSessionBound));
        CVN_CHILD_CHECK(audioSession->starts == 1);
        CVN_CHILD_CHECK(audio->getState().audioCallInProgress);
        CVN_CHILD_CHECK(lobby->getState().viewerReady);
        // Admitted from the waiting page: the choice is not stored.
        for (const auto& call : log.calls()) CVN_CHILD_CHECK(call.rfind("pref.", 0) != 0);
    } else {
        CVN_CHILD_CHECK(server.rejectFromLobby(self));
        CVN_CHILD_CHECK(pumpUntil(
            loop,
            [&] {
                const auto calls = log.calls();
                return std::find(calls.begin(), calls.end(), "meeting.stop kind=8 flags=1") != calls.end();
            },
            kSessionBound));
        CVN_CHILD_CHECK(audioSession->starts == 0);
    }

    lobby->cleanup();
    audio.reset();
    CVN_CHILD_CHECK(session->close());
    session.reset();
    CVN_CHILD_CHECK(client->stop());
    CVN_CHILD_CHECK(client->release());
    CVN_CHILD_CHECK(rz::ReleaseAPI());
    loop.runPending();
    events.session.removeListener(&watch);
}

TEST(LobbyWaitingListDeathTest, AdmissionFromTheBridgeStartsComputerAudioAndCloses) {
    EXPECT_EXIT(
        {
            useHeadlessAudioBackend();
            runWaitingListMeeting(HostAnswer::Admit);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LobbyWaitingListDeathTest, RejectionFromTheBridgeLeavesTheMeeting) {
    EXPECT_EXIT(
        {
            useHeadlessAudioBackend();
            runWaitingListMeeting(HostAnswer::Reject);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Meeting
