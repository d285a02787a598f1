// The conference through the real SDK session against the fake conference bridge, with the test double of the
// meeting controller taking its reports. The SDK starts once per process, so each session runs in a child.
#include "Meeting/Conference/Conference.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Calls/ChatCall.h"
#include "Meeting/Conference/StatisticController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/InMeetingBubble/InMeetingBubbleController.h"
#include "Meeting/Invite/InMeetingInvite.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/PostMeetingPopup/impl/PostMeetingPopupController.h"
#include "Meeting/Recording/RecordingController.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/Video/VideoCallController.h"
#include "Preferences/IPreferencesController.h"
#include "Settings/SettingsController.h"
#include "Teamchat/TeamChat.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "Video/VideoController.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "HeadlessSession.h"
#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeTeamChat.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include "cvn_common/Log/Logger.h"

#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Meeting {
namespace {

using cvn::testing::CallLog;
using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeMeetingController;

// A command line without its command id: "KEYWORD args".
std::string withoutCommandId(const std::string& line) {
    std::istringstream in(line);
    std::string keyword, id;
    in >> keyword >> id;
    std::string rest;
    std::getline(in, rest);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return line;
    return keyword + rest;
}

size_t countOf(const std::vector<std::string>& calls, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// The plan of a host whose conference number and PIN the fake bridge admits as moderator.
std::shared_ptr<web::Subscription> hostPlan() {
    auto plan = std::make_shared<web::Subscription>();
    web::Number number;
    number.dial_in_number = FakeConferenceServer::Options().number;
    number.in_country_format = number.dial_in_number;
    number.international_format = number.dial_in_number;
    plan->toll_numbers.push_back(number);
    plan->subscriber_pin = FakeConferenceServer::Options().hostPin;
    plan->access_code = "123456";
    plan->meeting_url = "https://meet.corvana.example/host";
    return plan;
}

// What the conference handed to the main window and the popups.
struct Seen {
    int meetingScreens = 0;
    std::vector<StartResultInfo> errors;
    std::vector<MeetingCompleteInfo> popups;
    int modalsCancelled = 0;
    std::vector<std::string> leaveAnswers;
    std::vector<std::string> tracked;
};

// The team-chat client as the conference's dial-out sees it: one user, who takes every invite; no invite is kept.
class ConferenceTestDialOutClient final : public DialOut::Client, public DialOut::UsersList {
public:
    class Invitee final : public DialOut::User {
    public:
        explicit Invitee(ConferenceTestDialOutClient& client) : m_client(client) { uid = 2002; }
        std::shared_ptr<DialOut::PersonalInvite> sendInvite(const std::string& data, unsigned) override {
            m_client.sent.push_back(data);
            return nullptr;
        }

    private:
        ConferenceTestDialOutClient& m_client;
    };
    void addListener(DialOut::ClientListener*) override { ++listeners; }
    void removeListener(DialOut::ClientListener*) override { --listeners; }
    DialOut::UsersList& usersList() override { return *this; }
    std::shared_ptr<DialOut::PersonalInvite> findPersonalInvite(const std::string&) override { return nullptr; }
    std::shared_ptr<DialOut::User> findByUID(unsigned long long uid) override {
        return uid == 2002 ? std::make_shared<Invitee>(*this) : nullptr;
    }

    int listeners = 0;
    std::vector<std::string> sent;
};

ConferenceTestDialOutClient& conferenceTestDialOutClient() {
    static ConferenceTestDialOutClient client;
    return client;
}

ConferenceServices servicesFor(Seen& seen) {
    ConferenceServices s;
    s.dialOutClient = [] { return &conferenceTestDialOutClient(); };
    s.showMeetingScreen = [&seen] { ++seen.meetingScreens; };
    s.showEnterConferenceError = [&seen](const StartResultInfo& info) { seen.errors.push_back(info); };
    s.cancelModal = [&seen] { ++seen.modalsCancelled; };
    s.popupsStarted = [&seen](const PostMeetingPopupController& popups) { seen.popups.push_back(popups.getInfo()); };
    s.makeAudio = [](uint32_t flags) { return AudioController::create(flags, AudioController::Env()); };
    s.trackInMeeting = [&seen](const std::string& action, const std::string& label, const std::string& value) {
        seen.tracked.push_back(action + " " + label + " " + value);
    };
    // The leave box takes the next answer the test queued.
    s.leave.showBox = [&seen](const LeaveBox&, std::function<void(const std::string&)> answer) {
        if (seen.leaveAnswers.empty()) return;
        const std::string next = seen.leaveAnswers.front();
        seen.leaveAnswers.erase(seen.leaveAnswers.begin());
        answer(next);
    };
    s.leave.attendees = [] { return Attendee::getAttendeeManager(); };
    return s;
}

// ---- the real session, in a child process ---------------------------------------------------------------------

// The SDK's meeting client on the application's adaptors, the fake bridge, and an application whose meeting
// controller is the test double that takes the conference's reports.
class RealSession {
public:
    // servicesBase: the web services' address (a FakeRestService's); empty: the session alone.
    explicit RealSession(FakeConferenceServer::Options options = {}, const std::string& servicesBase = {})
        : server(options) {
        Meeting::useHeadlessAudioBackend();
        MeetingEvents& events = getMeetingEvents();
        provider = rz::factory::createDelegateProvider();
        rest.installInto(*provider);
        provider->setSessionDelegate(&events.session);
        provider->setAttendeeDelegate(&events.attendee);
        provider->setBundledAttendeeDelegate(&events.bundledAttendee);
        provider->setVideoDelegate(&events.video);
        provider->setVoIPDelegate(&events.voip);
        provider->setScreenDelegate(&events.screenSharing);
        provider->setRecordingBroadcasterDelegate(&events.broadcasterRecording);
        provider->setPresentationBroadcasterDelegate(&events.broadcasterPresentation);

        CVN_CHILD_CHECK(rz::InitAPI({}));
        client = Meeting::startHeadlessClient(provider);
        CVN_CHILD_CHECK(client);

        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getMeetingClient = [c = client] { return c; };
        if (!servicesBase.empty()) {
            sdk.getServices = [] { return rz::web::CVN::getServices(); };
            sdk.servicesConfiguration = [servicesBase] { return cvn::testing::fakeServiceConfiguration(servicesBase); };
        }
        RURevodore::instance().setSdk(sdk);
        CVN_CHILD_CHECK(RURevodore::instance().init(nullptr));

        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        if (!servicesBase.empty())
            registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
        controller->signalling = server.wsURL();
    }

    // Pumps the main loop and the scheduler until the condition holds; bounded in time and in rounds. Dumps the
    // reports seen so far when it gives up.
    template <class Condition>
    bool pumpUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < deadline; ++round) {
            loop.runPending();
            async::heartbit();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const auto& call : log.calls()) std::fprintf(stderr, "seen: %s\n", call.c_str());
        for (const auto& line : log.lines({"[meeting]", "[rz]", "MeetingClient::", "Active line", "Call got"}))
            std::fprintf(stderr, "log: %s\n", line.c_str());
        for (const auto& line : server.lines())
            std::fprintf(stderr, "%s %s\n", line.fromClient ? "client:" : "bridge:", line.text.c_str());
        return false;
    }
    bool pumpUntilCall(const std::string& prefix, size_t count = 1) {
        return pumpUntil([&] { return countOf(log.calls(), prefix) >= count; });
    }
    // A few more passes, for what must not come.
    void settle() {
        for (int i = 0; i < 50; ++i) {
            loop.runPending();
            async::heartbit();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The commands the client sent since `from`, without their ids; waits until one with the keyword came.
    std::vector<std::string> sentSince(size_t from, const std::string& keyword) {
        std::vector<std::string> got;
        pumpUntil([&] {
            got.clear();
            const auto lines = server.clientLines();
            // The session reads the conference's attributes once joined, on its own.
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind("ATTRIBUTE-GET", 0) != 0) got.push_back(withoutCommandId(lines[i]));
            return std::any_of(got.begin(), got.end(), [&](const std::string& l) { return l.rfind(keyword, 0) == 0; });
        });
        return got;
    }

    cvn::mainloop::TestMainLoop loop;
    FakeConferenceServer server;
    cvn::testing::RecordingDelegates rest;
    boost::shared_ptr<rz::IDelegatesConfiguration> provider;
    boost::shared_ptr<rz::meeting::MeetingClient> client;
    CallLog log;
    std::shared_ptr<FakeMeetingController> controller = std::make_shared<FakeMeetingController>(log);
    cvn::testing::ScopedRegistry registry;
};

// The SDK's threads still run and the bridge serves them: the child ends without unwinding either.
[[noreturn]] void leaveChild() {
    std::fflush(stderr);
    std::_Exit(0);
}

// What was up when the conference reported its start.
struct AtStart {
    bool attendees = false, audio = false, videoCall = false, screenSharing = false, bubble = false, statistic = false,
         screenSpaces = false, lobby = false, recording = false;
    unsigned videoToggles = 0;
    int screens = 0;
};

[[noreturn]] void hostRunsControllersActionsAndEndsOnce() {
    RealSession run;
    Seen seen;
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    AtStart at;
    run.controller->onStarted = [&](IMeeting&) {
        at.attendees = conference->getAttendeeManager() != nullptr;
        at.audio = conference->getAudioController() != nullptr;
        at.videoCall = conference->getVideoCallController() != nullptr;
        at.screenSharing = conference->getScreenSharingController() != nullptr;
        at.bubble = conference->getInMeetingBubbleController() != nullptr;
        at.statistic = conference->getStatisticController() != nullptr;
        at.screenSpaces = conference->getScreenSpacesController() != nullptr;
        at.recording = conference->getRecordingController() != nullptr;
        at.videoToggles = conference->getVideoCall()->toggleRequests();
        at.screens = seen.meetingScreens;
    };

    // A screen share that began while starting is handed to the screen-sharing controller.
    MeetingStartRequest request;
    request.startVideo = true;
    request.skipLobby = true;
    conference->start(request);
    CVN_CHILD_CHECK(conference->state == Starting);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    CVN_CHILD_CHECK(run.pumpUntilCall("control.joined"));
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.started state=2") == 1);
    CVN_CHILD_CHECK(at.attendees && at.audio && at.videoCall && at.screenSharing && at.bubble && at.statistic &&
                    at.screenSpaces);
    // The screen, the lobby controller, the recording and the video come after the report.
    CVN_CHILD_CHECK(!at.recording && at.screens == 0 && at.videoToggles == 0);
    CVN_CHILD_CHECK(seen.meetingScreens == 1);
    CVN_CHILD_CHECK(conference->getRecordingController() != nullptr);
    CVN_CHILD_CHECK(conference->getVideoCall()->toggleRequests() == 1);
    // One lobby controller for the conference; the bridge's lobby is off, so the host manages no waiting list.
    const auto lobby = conference->getConferenceLobby();
    CVN_CHILD_CHECK(lobby && lobby == conference->getConferenceLobby());
    CVN_CHILD_CHECK(!lobby->waitingListHost && !lobby->waitingListParticipant && !lobby->selfInLobby);
    CVN_CHILD_CHECK(conference->getMeetingUrl() == "https://meet.corvana.example/host");
    CVN_CHILD_CHECK(conference->clientId.value() == run.server.connectionId());
    CVN_CHILD_CHECK(conference->conferenceId == FakeConferenceServer::Options().conferenceId);
    CVN_CHILD_CHECK(conference->guid == FakeConferenceServer::Options().guid);
    CVN_CHILD_CHECK(conference->isHost());
    // The session's dial-out invites through the team-chat client the services name.
    auto& teamClient = conferenceTestDialOutClient();
    CVN_CHILD_CHECK(teamClient.listeners == 1);
    CVN_CHILD_CHECK(conference->getAttendeeManager()->getDialOutManager()->dialOut({2002, 3003}, "{\"m\":1}") == 1);
    CVN_CHILD_CHECK(teamClient.sent == std::vector<std::string>{"{\"m\":1}"});

    // The in-meeting actions as the bridge receives them.
    // Each expected line is the start of the line sent (a toggle's flag follows its keyword).
    struct Action {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const std::vector<Action> actions = {
        {"hold", [&] { conference->toggleHold(); }, {"HOLD-GROUP True Listener", "HOLD-GROUP True Speaker"}},
        {"muted", [&] { conference->setMuteMode("muted"); }, {"QA-MODE False", "MUTE-GROUP Relaxed Speaker"}},
        {"lecture", [&] { conference->setMuteMode("lecture"); }, {"QA-MODE False", "MUTE-GROUP Strict Speaker"}},
        {"off", [&] { conference->setMuteMode("off"); }, {"QA-MODE False", "MUTE-GROUP False Speaker"}},
        {"qa", [&] { conference->setMuteMode("qa"); }, {"QA-MODE True"}},
        // An unknown mode sends nothing: only the next action's line follows.
        {"unknown mode",
         [&] {
             conference->setMuteMode("loud");
             conference->qaTalkNext();
         },
         {"QA-TALK-NEXT"}},
        {"lobby", [&] { conference->setAttribute("conference_lobby", "wait"); }, {"LOBBY-MODE wait"}},
        // An attribute the session does not know sends nothing.
        {"unknown attribute",
         [&] {
             conference->setAttribute("conference_colour", "blue");
             conference->toggleLock();
         },
         {"SECURE"}},
    };
    for (const auto& action : actions) {
        const size_t before = run.server.clientLines().size();
        action.act();
        const auto sent = run.sentSince(before, action.expected.back());
        bool same = sent.size() == action.expected.size();
        for (size_t i = 0; same && i < sent.size(); ++i) same = sent[i].rfind(action.expected[i], 0) == 0;
        if (!same) {
            std::fprintf(stderr, "action %s sent:\n", action.name);
            for (const auto& line : sent) std::fprintf(stderr, "  %s\n", line.c_str());
            CVN_CHILD_CHECK(same);
        }
    }
    CVN_CHILD_CHECK(run.log.contains(Log::WRN, "Unknown mute mode: loud"));
    {
        const size_t before = run.server.clientLines().size();
        conference->setAttribute("conference_chat_status", "text");
        const auto sent = run.sentSince(before, "ATTRIBUTE-SET");
        CVN_CHILD_CHECK(sent == std::vector<std::string>{"ATTRIBUTE-SET conference_chat_status text"});
        // The change comes back from the bridge; the controller hears of it.
        CVN_CHILD_CHECK(run.pumpUntilCall("control.change conference_chat_status=text"));
    }

    // The in-meeting controls' changes reach the pages as their events, whoever made them.
    {
        const auto pages = std::make_shared<cvn::testing::FakeUIHost>(run.log);
        cvn::testing::ScopedRegistry registry;
        registry.set(&Application::Registry::uiHost, pages);
        auto events = [&](const std::string& name) {
            return static_cast<size_t>(std::count_if(pages->events.begin(), pages->events.end(),
                                                     [&](const auto& e) { return e.first == name; }));
        };
        auto sharing = std::static_pointer_cast<ScreenSharingController>(conference->getScreenSharingController());
        // The bridge made us the moderator: a host may share under any policy.
        CVN_CHILD_CHECK(sharing->getState().visible && sharing->isSSAllowed());
        // Another host lets everyone share: the bridge's word alone moves the policy.
        run.server.sendToAll("NOTIFY-ATTRIBUTES conference_ss_policy=hp");
        CVN_CHILD_CHECK(run.pumpUntil([&] { return events("meeting-screensharing-change") == 1; }));
        CVN_CHILD_CHECK(sharing->getState().ssPolicy == "all");
        // The same word again moves nothing.
        run.server.sendToAll("NOTIFY-ATTRIBUTES conference_ss_policy=hp");
        run.settle();
        CVN_CHILD_CHECK(events("meeting-screensharing-change") == 1);
        // Our own choice, once the bridge has taken it.
        sharing->setSSPolicy("team");
        CVN_CHILD_CHECK(run.pumpUntil([&] { return sharing->getState().ssPolicy == "team"; }));
        CVN_CHILD_CHECK(events("meeting-screensharing-change") == 2);
        sharing->enablePreview(true);
        CVN_CHILD_CHECK(events("meeting-screensharing-change") == 3 && events("preview-window-change") == 1);

        // Without a camera the own video stays disabled for want of one: the switch is stored, counted once and
        // changes nothing the pages show.
        conference->getVideoCallController()->disableInMeetingVideo(true);
        conference->getVideoCallController()->disableInMeetingVideo(true);
        CVN_CHILD_CHECK(conference->getVideoCallController()->getState().inMeetingVideoDisabled);
        CVN_CHILD_CHECK(events("meeting-video-call-change") == 0);
        CVN_CHILD_CHECK(seen.tracked == std::vector<std::string>{"change_video_view disable_all "});
        conference->getInMeetingBubbleController()->action(InMeetingBubbleController::BubbleType::QA,
                                                           InMeetingBubbleController::BubbleAction::Close);
        CVN_CHILD_CHECK(events("meeting-bubble-change") == 1);
    }

    // The time is up twice: one close of the notification, 120 s on the loop's clock after the first.
    run.server.send("NOTIFY-TIMELIMIT 3600 0");
    run.server.send("NOTIFY-TIMELIMIT 3600 0");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.timeLimit 3600 0", 2));
    run.loop.advance(std::chrono::seconds(119));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.notificationClose") == 0);
    run.loop.advance(std::chrono::seconds(2));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.notificationClose") == 1);

    // A leave the user cancels: the meeting goes on.
    seen.leaveAnswers = {"cancel"};
    conference->stop(StopMeeting{StopMeeting::KindScript, StopMeeting::CallerExtra, {}});
    CVN_CHILD_CHECK(run.pumpUntilCall("control.stopCancelled state=3"));
    CVN_CHILD_CHECK(conference->state == InMeeting);

    // The bridge ends the conference: the termination, then the call's end; one end report.
    run.server.terminate("Conference-Ended");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.ended state=2") == 1);
    CVN_CHILD_CHECK(seen.popups.size() == 1);
    const auto& popup = seen.popups.front();
    CVN_CHILD_CHECK(popup.endReason == "conference-ended");
    CVN_CHILD_CHECK(popup.endNotification == TerminatedWithReason);
    CVN_CHILD_CHECK(popup.conference == conference);
    CVN_CHILD_CHECK(popup.attendeesCount >= 1);
    CVN_CHILD_CHECK(!popup.stopRequested && !popup.rejoining);
    CVN_CHILD_CHECK(seen.modalsCancelled == 1);
    // Shut down: the controllers made at the start are gone; the video, list and manager stay readable.
    CVN_CHILD_CHECK(!conference->getAudioController() && !conference->getVideoCallController() &&
                    !conference->getScreenSharingController() && !conference->getInMeetingBubbleController() &&
                    !conference->getStatisticController() && !conference->getRecordingController());
    CVN_CHILD_CHECK(conference->getAttendeeManager() != nullptr);
    CVN_CHILD_CHECK(!conference->getAttendeeList()->isShown());
    CVN_CHILD_CHECK(run.log.contains(Log::EVT, "[meeting] Session ended. gotEndSession=1, state=2"));
    // The session is gone: the actions do nothing and the queries answer their defaults.
    CVN_CHILD_CHECK(conference->getMuteState() == "off");
    CVN_CHILD_CHECK(conference->getAttribute(rz::types::ConferenceAttributeType::VideoPolicy).numericValue() ==
                    rz::meeting::ATTRIBUTE_VALUE_UNREAD);
    leaveChild();
}

TEST(ConferenceDeathTest, HostRunsItsControllersAndActionsAndEndsOnce) {
    EXPECT_EXIT({ hostRunsControllersActionsAndEndsOnce(); }, ::testing::ExitedWithCode(0), "");
}

// The settings window's policy changes during the meeting, as the bridge receives them.
[[noreturn]] void settingsChangesReachTheRunningConference() {
    RealSession run;
    Seen seen;
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    MeetingStartRequest request;
    request.skipLobby = true;
    conference->start(request);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.joined"));
    run.controller->state = InMeeting;
    Settings::Services services;
    services.meeting = [c = run.controller] { return std::static_pointer_cast<IMeetingController>(c); };
    auto settings = std::make_shared<Settings::SettingsController>(std::move(services));

    {
        const size_t before = run.server.clientLines().size();
        settings->updateAudioAttribute("wait_for_host", "5m");
        const auto sent = run.sentSince(before, "ATTRIBUTE-SET conference_start_wait");
        CVN_CHILD_CHECK(sent == (std::vector<std::string>{"ATTRIBUTE-SET conference_start_how moderator",
                                                          "ATTRIBUTE-SET conference_start_wait 300"}));
    }

    // The chat policy another host set is the one the permissions change starts from.
    const auto type = rz::types::ConferenceAttributeType::ChatPolicy;
    const auto policyOf = [](const std::string& text) {
        return rz::meeting::details::getParsedValue(rz::types::ConferenceAttributeType::ChatPolicy, text).value();
    };
    const uint32_t reported = policyOf("h5p0l6");
    run.server.sendToAll("NOTIFY-ATTRIBUTES conference_chat_policy=h5p0l6");
    CVN_CHILD_CHECK(run.pumpUntil([&] { return conference->getAttribute(type).numericValue() == reported; }));
    const size_t before = run.server.clientLines().size();
    settings->updateChatPolicyAttribute(true, false, true);
    const auto sent = run.sentSince(before, "ATTRIBUTE-SET conference_chat_policy");
    const std::string prefix = "ATTRIBUTE-SET conference_chat_policy ";
    CVN_CHILD_CHECK(sent.size() == 1 && sent[0].rfind(prefix, 0) == 0);
    const uint32_t written = policyOf(sent[0].substr(prefix.size()));
    // Public chat and messages to participants on, messages to hosts off; the bridge's other bits kept.
    CVN_CHILD_CHECK((written & 0xE24u) == 0x624u);
    CVN_CHILD_CHECK((written & ~0xE24u) == (reported & ~0xE24u));
    leaveChild();
}

TEST(ConferenceDeathTest, SettingsChangesReachTheRunningConference) {
    EXPECT_EXIT({ settingsChangesReachTheRunningConference(); }, ::testing::ExitedWithCode(0), "");
}

// What the local user presents reaches the video layout made before the session, through the session's
// screen-sharing controller: the whiteboard, or the screen that shows the main window, puts the stage in compact view.
[[noreturn]] void presentingMovesTheStageOutOfTheWay() {
    RealSession run;
    Seen seen;
    int32_t selectedMonitor = -1;
    int mainWindowMonitor = 0;
    ConferenceServices services = servicesFor(seen);
    services.mainWindowMonitor = [&] { return mainWindowMonitor; };
    services.screenSharing = [&] {
        ScreenSharingServices s;
        s.selectedMonitor = [&] { return selectedMonitor; };
        return s;
    };
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), std::move(services));
    run.controller->current = conference;
    const auto layout = conference->getVideo();
    MeetingStartRequest request;
    request.skipLobby = true;
    conference->start(request);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.joined"));
    auto sharing = std::static_pointer_cast<ScreenSharingController>(conference->getScreenSharingController());
    CVN_CHILD_CHECK(sharing != nullptr);

    using Mode = ScreenSharingController::Mode;
    struct Case {
        Mode mode;
        int32_t selected;
        int mainWindow;
        bool compact;
    };
    const Case cases[] = {
        {Mode::PresentingWhiteboard, -1, 0, true},
        {Mode::PresentingScreen, 1, 1, true},
        {Mode::PresentingScreen, 0, 1, false},
        {Mode::PresentingScreen, 1, 0, false},
    };
    MeetingEvents& events = getMeetingEvents();
    for (const Case& c : cases) {
        selectedMonitor = c.selected;
        mainWindowMonitor = c.mainWindow;
        sharing->startPresenting(c.mode, false);
        // The bridge does not present: the SDK's word that presenting began comes from here.
        events.screenSharing.screenSharingPresentingStarted();
        CVN_CHILD_CHECK(run.pumpUntil([&] { return sharing->isPresenting(); }));
        run.settle();
        const bool compact = layout->getState().mode == Video::ViewMode::Compact;
        if (compact != c.compact) {
            std::fprintf(stderr, "mode %d, shared monitor %d, main window on %d: compact %d\n", int(c.mode),
                         int(c.selected), c.mainWindow, int(compact));
        }
        CVN_CHILD_CHECK(compact == c.compact);
        events.screenSharing.screenSharingPresentingStopped();
        CVN_CHILD_CHECK(run.pumpUntil([&] { return !sharing->isPresenting(); }));
        layout->restoreFromCompact();
        CVN_CHILD_CHECK(layout->getState().mode != Video::ViewMode::Compact);
    }
    leaveChild();
}

TEST(ConferenceDeathTest, PresentingTheWhiteboardOrTheMainWindowsScreenPutsTheStageInCompactView) {
    EXPECT_EXIT({ presentingMovesTheStageOutOfTheWay(); }, ::testing::ExitedWithCode(0), "");
}

// The video layout the conference makes once joined follows the conference's own attendees: the local attendee's id
// and media, and the video broadcaster its attendee manager reports.
[[noreturn]] void theStageFollowsTheConferencesAttendees() {
    RealSession run;
    Seen seen;
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    MeetingStartRequest request;
    request.skipLobby = true;
    conference->start(request);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.joined"));
    const auto manager = conference->getAttendeeManager();
    CVN_CHILD_CHECK(manager && run.pumpUntil([&] { return manager->getSelf() != nullptr; }));
    run.settle();
    const auto layout = conference->getVideo();
    const rz::types::SessionId self = manager->getSelfId();

    // The SDK's word that the local video came back: the layout knows it is the local attendee's.
    layout->videoPresenterChanged(0, self, false);
    CVN_CHILD_CHECK(layout->getState().self_video);
    // The attendee manager's report of the local attendee's media: whether it sends video.
    MeetingEvents& events = getMeetingEvents();
    events.bundledAttendee.onAttendeeMediaChanged(self, rz::types::MEDIA_AUDIO);
    CVN_CHILD_CHECK(run.pumpUntil([&] { return !layout->getState().self_video; }));
    events.bundledAttendee.onAttendeeMediaChanged(self, rz::types::MEDIA_AUDIO | rz::types::MEDIA_VIDEO_PRESENTER);
    CVN_CHILD_CHECK(run.pumpUntil([&] { return layout->getState().self_video; }));

    const rz::types::SessionId movie(self.value() + 70);
    manager->broadcasterChanged(movie, rz::types::BroadcasterType::Video, true);
    CVN_CHILD_CHECK(layout->getState().broadcaster == movie);
    manager->broadcasterChanged(movie, rz::types::BroadcasterType::Video, false);
    CVN_CHILD_CHECK(layout->getState().broadcaster == rz::types::SessionId());
    leaveChild();
}

TEST(ConferenceDeathTest, TheVideoStageFollowsTheConferencesAttendees) {
    EXPECT_EXIT({ theStageFollowsTheConferencesAttendees(); }, ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void stopLeavesAndReportsTheEndOnce() {
    RealSession run;
    Seen seen;
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    CVN_CHILD_CHECK(conference->canStop());

    // The controller's pending stop is what the popups are told of.
    run.controller->controllerState.pendingStop =
        StopMeeting{StopMeeting::KindJoinMeeting, StopMeeting::PlainLeave | StopMeeting::CloseSecondArgument, {}};
    conference->stop(
        StopMeeting{StopMeeting::KindJoinMeeting, StopMeeting::PlainLeave | StopMeeting::CloseSecondArgument, {}});
    CVN_CHILD_CHECK(conference->state == Stopping);
    // A second stop while stopping is refused.
    conference->stop(StopMeeting{});
    CVN_CHILD_CHECK(run.log.contains(Log::FLT, "[meeting] Wrong state"));
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    run.settle();
    // The leave finished first: the end is reported once, in the meeting state, and no stop was cancelled.
    const auto calls = run.log.calls();
    CVN_CHILD_CHECK(countOf(calls, "control.ended state=2") == 1 && countOf(calls, "control.ended") == 1);
    CVN_CHILD_CHECK(countOf(calls, "control.stopCancelled") == 0);
    CVN_CHILD_CHECK(seen.popups.size() == 1);
    CVN_CHILD_CHECK(seen.popups[0].stopRequested && seen.popups[0].suppressPopups);
    CVN_CHILD_CHECK(seen.leaveAnswers.empty());
    leaveChild();
}

TEST(ConferenceDeathTest, AStopLeavesTheSessionAndTheEndIsReportedOnce) {
    EXPECT_EXIT({ stopLeavesAndReportsTheEndOnce(); }, ::testing::ExitedWithCode(0), "");
}

// A meeting the bridge ends for a reason it does not explain: the real popups show the unexpected-termination box,
// and "try-again" hosts the same plan again, which the bridge admits into the same conference as moderator.
[[noreturn]] void unexpectedEndRejoinsTheSameConference() {
    RealSession run;
    Seen seen;
    std::shared_ptr<IPostMeetingPopupController> held;
    std::vector<PopupBox> boxes;
    PostMeetingPopupServices popups;
    popups.heldPopups = [&held] { return held; };
    popups.holdPopups = [&held](std::shared_ptr<IPostMeetingPopupController> p) { held = std::move(p); };
    popups.screenState = [] { return PopupScreenState{true, false, false}; };
    popups.showBox = [&boxes](PopupBox box) { boxes.push_back(std::move(box)); };
    popups.meetingController = [c = run.controller] { return std::static_pointer_cast<IMeetingController>(c); };
    setPostMeetingPopupServices(popups);

    const auto plan = hostPlan();
    auto conference = std::make_shared<Conference>(run.controller.get(), true, plan, servicesFor(seen));
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    const int callsBefore = run.server.calls();

    run.server.terminate("Gremlins");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    CVN_CHILD_CHECK(run.pumpUntil([&] { return !boxes.empty(); }));
    CVN_CHILD_CHECK(boxes.size() == 1 && boxes[0].type == PopupBoxType::meeting_unexpected_termination);
    CVN_CHILD_CHECK(boxes[0].title == "Corvana");
    CVN_CHILD_CHECK(boxes[0].message.rfind("Your session was terminated unexpectedly.", 0) == 0);
    CVN_CHILD_CHECK(held != nullptr);

    std::shared_ptr<Conference> again;
    run.controller->onHost = [&](std::shared_ptr<web::Subscription> rejoined) {
        CVN_CHILD_CHECK(rejoined == plan);
        again = std::make_shared<Conference>(run.controller.get(), true, rejoined, servicesFor(seen));
        run.controller->current = again;
        again->start(std::nullopt);
    };
    boxes[0].answer("try-again");
    CVN_CHILD_CHECK(held == nullptr);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started", 2));
    CVN_CHILD_CHECK(countOf(run.log.calls(), "meeting.hostConference subscription=yes request=none") == 1);
    CVN_CHILD_CHECK(run.server.calls() == callsBefore + 1);
    CVN_CHILD_CHECK(run.server.lastToNumber().rfind(FakeConferenceServer::Options().number, 0) == 0);
    CVN_CHILD_CHECK(run.server.lastCallerIsModerator());
    CVN_CHILD_CHECK(again->state == InMeeting);
    setPostMeetingPopupServices({});
    leaveChild();
}

TEST(ConferenceDeathTest, AnUnexpectedEndsBoxRejoinsTheSameConference) {
    EXPECT_EXIT({ unexpectedEndRejoinsTheSameConference(); }, ::testing::ExitedWithCode(0), "");
}

// Each kind of credentials a meeting was entered with, the plan the service answers for it, and whether the bridge
// admits its caller as moderator. The chat's call is a call of the fake bridge's conference.
struct CredentialRejoinCase {
    const char* name;
    bool host;
    ConferenceStartInput input;
    const char* planPath;
    bool moderator;
};

std::vector<CredentialRejoinCase> credentialRejoinCases(Team::TeamChat& chat) {
    JoinCredentials join;
    join.name = "Ann Lee";
    join.email = "ann@x.example";
    join.meetingId = "jane.doe";
    HostCredentials host;
    host.login = "host@x.example";
    host.access_token = "token-1";
    PeerMeetingCredentials peer;
    peer.phoneNumber = FakeConferenceServer::Options().number;
    peer.accessCode = "777888";
    return {
        {"join", false, join, "/api/v4/meeting_url/jane.doe/subscription", false},
        {"host credentials", true, host, "/api/v4/subscription", true},
        {"peer meeting", false, peer, "/api/v4/dial_in_number/8005550100/subscription", false},
        {"team chat", true, &chat, "/api/v4/meeting_url/team.room/subscription", true},
    };
}

// A meeting entered with the case's credentials at the fake service and the bridge, which the bridge then ends
// without a reason: "try-again" on the box enters with the same credentials, which load the same plan and reach the
// same conference again, with the same rights. The chat's service keeps its call going past the end, so the rejoin
// joins that call.
[[noreturn]] void unexpectedEndRejoinsWithTheSameCredentials(size_t index) {
    cvn::testing::FakeTeamChat chat;
    chat.setDisplayName("team");
    chat.personaReady = true;
    chat.setCall(cvn::testing::teamChatCall("team.room", "111222333", FakeConferenceServer::Options().hostPin));
    const CredentialRejoinCase c = credentialRejoinCases(chat).at(index);
    const auto* peer = boost::get<PeerMeetingCredentials>(&c.input);
    const std::string accessCode = peer ? peer->accessCode : "111222333";
    cvn::testing::FakeRestService fake;
    fake.on("GET", c.planPath,
            cvn::testing::FakeRestService::json(
                R"({"retcode":0,"subscription":{"id":"plan","status":"active","access_code":")" + accessCode +
                R"(","subscriber_pin":")" + FakeConferenceServer::Options().hostPin +
                R"(","meeting_url":"jane.doe","toll_numbers":[{"id":"42","country_code":"us","dial_in_number":")" +
                FakeConferenceServer::Options().number + R"("}]}})"));
    cvn::testing::HttpTestServer config(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); });
    RealSession run({}, fake.baseUrl());
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    Update::setUpdater(
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "3.12.7001", "linux"}));

    Seen seen;
    std::shared_ptr<IPostMeetingPopupController> held;
    std::vector<PopupBox> boxes;
    PostMeetingPopupServices popups;
    popups.heldPopups = [&held] { return held; };
    popups.holdPopups = [&held](std::shared_ptr<IPostMeetingPopupController> p) { held = std::move(p); };
    popups.screenState = [] { return PopupScreenState{true, false, false}; };
    popups.showBox = [&boxes](PopupBox box) { boxes.push_back(std::move(box)); };
    popups.meetingController = [ctl = run.controller] { return std::static_pointer_cast<IMeetingController>(ctl); };
    setPostMeetingPopupServices(popups);

    // A chat's call is entered as the meeting controller enters it.
    const auto enterWith = [&](ConferenceStartInput input) -> std::shared_ptr<Conference> {
        if (const auto* team = boost::get<Team::TeamChat*>(&input))
            return std::make_shared<ChatCall>(run.controller.get(), *team, false, false, servicesFor(seen));
        return std::make_shared<Conference>(run.controller.get(), c.host, std::move(input), servicesFor(seen));
    };
    auto conference = enterWith(c.input);
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    CVN_CHILD_CHECK(run.server.lastCallerIsModerator() == c.moderator);
    const int callsBefore = run.server.calls();
    const std::string toNumber = run.server.lastToNumber();

    run.server.terminate("");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    CVN_CHILD_CHECK(run.pumpUntil([&] { return !boxes.empty(); }));
    CVN_CHILD_CHECK(boxes.size() == 1 && boxes[0].type == PopupBoxType::meeting_unexpected_termination);

    std::shared_ptr<Conference> again;
    int entries = 0;
    const auto enter = [&](ConferenceStartInput input) {
        ++entries;
        again = enterWith(std::move(input));
        run.controller->current = again;
        again->start(std::nullopt);
    };
    run.controller->onHost = [&](std::shared_ptr<web::Subscription> plan) { enter(plan); };
    run.controller->onJoin = [&](const JoinCredentials& j) {
        const auto& first = boost::get<JoinCredentials>(c.input);
        CVN_CHILD_CHECK(j.meetingId == first.meetingId && j.name == first.name && j.email == first.email);
        enter(j);
    };
    run.controller->onHostWith = [&](const HostCredentials& h) {
        const auto& first = boost::get<HostCredentials>(c.input);
        CVN_CHILD_CHECK(h.login == first.login && h.access_token == first.access_token);
        enter(h);
    };
    run.controller->onJoinPeer = [&](const PeerMeetingCredentials& p) {
        const auto& first = boost::get<PeerMeetingCredentials>(c.input);
        CVN_CHILD_CHECK(p.phoneNumber == first.phoneNumber && p.accessCode == first.accessCode);
        enter(p);
    };
    run.controller->onChatCall = [&](Team::TeamChat* rejoined, bool join) {
        CVN_CHILD_CHECK(rejoined == &chat && join);
        enter(rejoined);
    };
    boxes[0].answer("try-again");
    CVN_CHILD_CHECK(held == nullptr && entries == 1);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started", 2));
    CVN_CHILD_CHECK(again->state == InMeeting);
    CVN_CHILD_CHECK(run.server.calls() == callsBefore + 1);
    CVN_CHILD_CHECK(run.server.lastToNumber() == toNumber);
    CVN_CHILD_CHECK(run.server.lastCallerIsModerator() == c.moderator);
    size_t planLoads = 0;
    for (const auto& call : fake.calls())
        if (call.path == c.planPath) ++planLoads;
    CVN_CHILD_CHECK(planLoads == 2);
    setPostMeetingPopupServices({});
    leaveChild();
}

TEST(ConferenceDeathTest, AnUnexpectedEndsBoxRejoinsWithTheCredentialsTheMeetingWasEnteredWith) {
    cvn::testing::FakeTeamChat chat;
    const auto cases = credentialRejoinCases(chat);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EXIT({ unexpectedEndRejoinsWithTheSameCredentials(i); }, ::testing::ExitedWithCode(0), "");
    }
}

// Each way the bridge ends a meeting gives its box, one meeting after the other on the same session; no decision
// service is named, so the local rules decide.
[[noreturn]] void bridgeEndingsGiveTheirBoxes() {
    RealSession run;
    Seen seen;
    std::shared_ptr<IPostMeetingPopupController> held;
    std::vector<PopupBox> boxes;
    PostMeetingPopupServices popups;
    popups.heldPopups = [&held] { return held; };
    popups.holdPopups = [&held](std::shared_ptr<IPostMeetingPopupController> p) { held = std::move(p); };
    popups.screenState = [] { return PopupScreenState{true, false, false}; };
    popups.showBox = [&boxes](PopupBox box) { boxes.push_back(std::move(box)); };
    popups.translate = [](const std::string& text) { return text; };
    popups.meetingController = [c = run.controller] { return std::static_pointer_cast<IMeetingController>(c); };
    setPostMeetingPopupServices(popups);
    struct Case {
        const char* reason;
        PopupBoxType type;
        const char* message;
    };
    const Case cases[] = {
        {"Conference Dropped By Time Limit", PopupBoxType::limited_upgrade,
         "We hope you enjoyed our service. Upgrade your account for unlimited meetings with video, recording, and "
         "more."},
        {"Conference Dropped By Moderator", PopupBoxType::meeting_ended_auto_close, "The meeting has ended"},
        {"Lobby Reject", PopupBoxType::common, "The host denied your request."},
        {"", PopupBoxType::meeting_unexpected_termination,
         "Your session was terminated unexpectedly. Most likely this is due to intermittent network connection."},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        boxes.clear();
        auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
        run.controller->current = conference;
        conference->start(std::nullopt);
        CVN_CHILD_CHECK(run.pumpUntilCall("control.started", ended + 1));
        run.server.terminate(c.reason);
        CVN_CHILD_CHECK(run.pumpUntilCall("control.ended", ++ended));
        CVN_CHILD_CHECK(run.pumpUntil([&] { return !boxes.empty(); }));
        if (boxes.size() != 1 || boxes[0].type != c.type || boxes[0].message != c.message) {
            std::fprintf(stderr, "reason [%s]: %zu boxes, type %d, message [%s]\n", c.reason, boxes.size(),
                         boxes.empty() ? -1 : static_cast<int>(boxes[0].type),
                         boxes.empty() ? "" : boxes[0].message.c_str());
            CVN_CHILD_CHECK(false);
        }
        boxes[0].answer("cancel");
        CVN_CHILD_CHECK(held == nullptr);
    }
    setPostMeetingPopupServices({});
    leaveChild();
}

TEST(ConferenceDeathTest, EachEndingAtTheBridgeGivesItsBox) {
    EXPECT_EXIT({ bridgeEndingsGiveTheirBoxes(); }, ::testing::ExitedWithCode(0), "");
}

// A meeting recorded while it runs and ended by its host at the bridge: the recording box follows, its link comes
// from the fake service (shortened) and copies to the clipboard.
[[noreturn]] void recordedMeetingOffersItsShortLink() {
    cvn::testing::FakeRestService fake;
    fake.on("GET", "/api/v4/recordings/31337",
            cvn::testing::FakeRestService::json(
                R"({"recording":{"id":"31337","recording_url":"https://r.example/31337"}})"));
    fake.on("POST", "/api/v4/short_urls",
            cvn::testing::FakeRestService::json(R"({"short_url":"https://s.example/r1"})"));
    RealSession run({}, fake.baseUrl());
    Seen seen;
    std::shared_ptr<IPostMeetingPopupController> held;
    std::vector<PopupBox> boxes;
    std::vector<std::string> copied;
    int published = 0;
    PostMeetingPopupServices popups;
    popups.heldPopups = [&held] { return held; };
    popups.holdPopups = [&held](std::shared_ptr<IPostMeetingPopupController> p) { held = std::move(p); };
    popups.screenState = [] { return PopupScreenState{true, false, false}; };
    popups.showBox = [&boxes](PopupBox box) { boxes.push_back(std::move(box)); };
    popups.notifyStateChanged = [&published] { ++published; };
    popups.copyToClipboard = [&copied](const std::string& text) { copied.push_back(text); };
    popups.meetingController = [c = run.controller] { return std::static_pointer_cast<IMeetingController>(c); };
    popups.webSiteUrl = "https://site.example";
    setPostMeetingPopupServices(popups);

    // The host records under the own account's plan, so the recording is the meeting's own.
    const auto plan = hostPlan();
    plan->id = "plan-own";
    cvn::testing::CallLog accountLog;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(accountLog);
    account->subscription = plan;
    Application::setAccount(account);
    auto conference = std::make_shared<Conference>(run.controller.get(), true, plan, servicesFor(seen));
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    // Nothing is recorded yet: the meeting's facts carry no recording, not the conference's own id.
    run.settle();
    CVN_CHILD_CHECK(conference->getRecording() && conference->getRecording()->getRecordingConferenceId() == 0);
    const std::string self = std::to_string(conference->clientId.value());
    run.server.send("NOTIFY-RECORDING True 31337 " + self);
    CVN_CHILD_CHECK(run.pumpUntil(
        [&] { return conference->getRecording() && conference->getRecording()->getRecordingConferenceId() == 31337; }));
    run.server.terminate("Conference Dropped By Moderator");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    CVN_CHILD_CHECK(run.pumpUntil([&] { return !boxes.empty(); }));
    CVN_CHILD_CHECK(boxes.size() == 1 && boxes[0].type == PopupBoxType::recording_ready);
    CVN_CHILD_CHECK(held != nullptr);
    CVN_CHILD_CHECK(run.pumpUntil([&] { return held->getState().recording.recordingUrl == "https://s.example/r1"; }));
    CVN_CHILD_CHECK(published == 1 && !held->getState().recording.recordingUrlError);
    held->copyRecordingURL();
    CVN_CHILD_CHECK(copied == std::vector<std::string>{"https://s.example/r1"});
    boxes[0].answer("ok");
    CVN_CHILD_CHECK(held == nullptr);
    setPostMeetingPopupServices({});
    leaveChild();
}

TEST(ConferenceDeathTest, ARecordedMeetingOffersItsShortLink) {
    EXPECT_EXIT({ recordedMeetingOffersItsShortLink(); }, ::testing::ExitedWithCode(0), "");
}

// A stop's follow-up starts the next meeting while the last session's closing reports are still on their way: they
// are not this conference's and must not fail its start; its own session's end still counts.
[[noreturn]] void earlierSessionsLateEndLeavesTheStartAlone() {
    RealSession run;
    Seen seen;
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    conference->start(std::nullopt);
    getMeetingEvents().session.sessionEnded(3);
    getMeetingEvents().session.sessionTerminatedWithReason(3, "");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.startFailed") == 0 && seen.errors.empty());
    CVN_CHILD_CHECK(run.log.contains(Log::EVT, "[meeting] End of an earlier session ignored"));

    run.server.terminate("Conference-Ended");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    leaveChild();
}

TEST(ConferenceDeathTest, AnEarlierSessionsLateEndLeavesTheNextStartAlone) {
    EXPECT_EXIT({ earlierSessionsLateEndLeavesTheStartAlone(); }, ::testing::ExitedWithCode(0), "");
}

// A meeting ended at the bridge, then the next one on the same session (a quick "try again"): the first call's
// hang-up can be reported once the next call has begun, and it names the first call. Told to the next conference
// just after its own session was initiated, or once it runs, it neither fails the start nor ends the meeting; an end
// naming its own call still ends it.
[[noreturn]] void earlierCallsLateEndLeavesTheNextConferenceAlone(bool whileStarting) {
    RealSession run;
    Seen seen;
    auto first = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = first;
    first->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    const rz::types::CallId firstCall = first->getCallId();
    run.server.terminate("");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    run.settle();

    // The late reports, as the session gives them: the hang-up's end, then the termination.
    const auto lateEnd = [firstCall] {
        getMeetingEvents().session.sessionEnded(firstCall);
        getMeetingEvents().session.sessionTerminatedWithReason(firstCall, "");
    };
    struct AtInitiated : rz::SessionNotificationsNullDelegate {
        std::function<void()> fire;
        void sessionStartInitiated() override {
            if (auto f = std::exchange(fire, nullptr)) async::post(std::move(f));
        }
    } atInitiated;
    auto second = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = second;
    second->start(std::nullopt);
    // Heard after the conference's own listener: its session counts as initiated by then.
    if (whileStarting) {
        atInitiated.fire = lateEnd;
        getMeetingEvents().session.addListener(&atInitiated);
    }
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started", 2));
    getMeetingEvents().session.removeListener(&atInitiated);
    CVN_CHILD_CHECK(atInitiated.fire == nullptr);
    const rz::types::CallId secondCall = second->getCallId();
    if (firstCall == rz::types::EMPTY_CALL_ID || secondCall == rz::types::EMPTY_CALL_ID || firstCall == secondCall) {
        std::fprintf(stderr, "calls %d and %d\n", firstCall.value(), secondCall.value());
        CVN_CHILD_CHECK(false);
    }
    if (!whileStarting) lateEnd();
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.startFailed") == 0 && seen.errors.empty());
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.ended") == 1);
    CVN_CHILD_CHECK(run.log.contains(
        Log::EVT, "[meeting] End of an earlier session ignored (call " + std::to_string(firstCall.value()) + ")"));

    run.server.terminate("Conference-Ended");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended", 2));
    leaveChild();
}

TEST(ConferenceDeathTest, AnEarlierCallsLateEndLeavesTheNextConferenceAlone) {
    for (const bool whileStarting : {true, false}) {
        SCOPED_TRACE(whileStarting ? "while it starts" : "once it runs");
        EXPECT_EXIT({ earlierCallsLateEndLeavesTheNextConferenceAlone(whileStarting); }, ::testing::ExitedWithCode(0),
                    "");
    }
}

// The session's end shuts the controllers down in a fixed order. Each moment the conference reaches out during the
// end (the main window's boxes closing, the popups' start, the audio controller letting go of what it was given, the
// invitation box's close, the end report) notes which controllers are still up; the notes come in the order the end
// went.
[[noreturn]] void endShutsTheControllersDownInOrder() {
    RealSession run;
    Seen seen;
    std::shared_ptr<Conference> conference;
    std::shared_ptr<InMeetingBubbleController> bubble;
    std::shared_ptr<ScreenSharingController> screenSharing;
    std::shared_ptr<StatisticController> statistic;
    const auto up = [&] {
        std::string list;
        const auto add = [&list](bool on, const char* name) {
            if (on) list += std::string(list.empty() ? "" : " ") + name;
        };
        add(bubble && bubble->isStarted(), "bubble");
        add(conference->getAudioController() != nullptr, "audio");
        add(conference->getVideoCallController() != nullptr, "videoCall");
        add(screenSharing && screenSharing->isStarted(), "screenSharing");
        add(statistic && statistic->isStarted(), "statistic");
        add(conference->getAttendeeList()->isShown(), "list");
        add(conference->getRecordingController() != nullptr, "recording");
        return list.empty() ? std::string("none") : list;
    };
    CallLog& log = run.log;
    // Fires when the audio controller lets go of its collaborators, that is when it is gone.
    struct Released {
        std::function<void()> fire;
        ~Released() { fire(); }
    };
    auto services = servicesFor(seen);
    services.cancelModal = [&] { log.record("end: boxes closed, up: " + up()); };
    services.popupsStarted = [&](const PostMeetingPopupController&) { log.record("end: popups, up: " + up()); };
    services.makeAudio = [&](uint32_t flags) {
        AudioController::Env env;
        auto released = std::make_shared<Released>();
        released->fire = [&] { log.record("end: audio released, up: " + up()); };
        env.temporaryUnmuteEnabled = [released] { return false; };
        return AudioController::create(flags, std::move(env));
    };
    services.makeInvite = [&](std::shared_ptr<web::Subscription> plan) {
        InMeetingInviteServices s;
        s.closeBox = [&] { log.record("end: invite closed, up: " + up()); };
        return std::make_shared<InMeetingInvite>(std::move(plan), std::move(s));
    };
    conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), std::move(services));
    run.controller->current = conference;
    run.controller->onEnded = [&](IMeeting&) { log.record("end: reported, up: " + up()); };
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    bubble = conference->getInMeetingBubble();
    screenSharing = conference->getScreenSharing();
    statistic = conference->getStatistic();
    CVN_CHILD_CHECK(bubble && screenSharing && statistic);
    conference->getAttendeeList()->show(true);
    CVN_CHILD_CHECK(conference->getInvite() != nullptr);
    // The time is up: the notification's close waits 120 s, which the end cancels.
    run.server.send("NOTIFY-TIMELIMIT 3600 0");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.timeLimit 3600 0"));

    run.server.terminate("Conference-Ended");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    run.settle();
    std::vector<std::string> order;
    for (const auto& call : log.calls())
        if (call.rfind("end: ", 0) == 0 || call.rfind("control.ended", 0) == 0) order.push_back(call);
    const std::vector<std::string> expected = {
        "end: boxes closed, up: bubble audio videoCall screenSharing statistic list recording",
        "end: popups, up: bubble audio videoCall screenSharing statistic list recording",
        "end: audio released, up: videoCall screenSharing statistic list recording",
        "end: invite closed, up: recording",
        "control.ended state=2",
        "end: reported, up: none",
    };
    if (order != expected) {
        for (const auto& line : order) std::fprintf(stderr, "seen: %s\n", line.c_str());
        CVN_CHILD_CHECK(order == expected);
    }
    // The close of the end-of-meeting notification was cancelled with the rest.
    run.loop.advance(std::chrono::seconds(121));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.notificationClose") == 0);
    leaveChild();
}

TEST(ConferenceDeathTest, TheEndShutsTheControllersDownInOrder) {
    EXPECT_EXIT({ endShutsTheControllersDownInOrder(); }, ::testing::ExitedWithCode(0), "");
}

// A join against the fake service, the web configuration's server and the bridge. Its input goes to the
// preferences once the session has started, after the meeting screen: with persist set the name, the e-mail and the
// meeting id join the history; remember follows the flag; the preferences are saved once. A start that fails saves
// nothing.
[[noreturn]] void joinSavesItsInputOnceStarted(bool persist) {
    cvn::testing::FakeRestService fake;
    fake.on("GET", "/api/v4/meeting_url/nobody/subscription", cvn::testing::FakeRestService::retcode(1, "not found"));
    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription",
            cvn::testing::FakeRestService::json(
                R"({"retcode":0,"subscription":{"id":"jane","status":"active","access_code":"111222333",)"
                R"("meeting_url":"jane.doe","toll_numbers":[{"id":"42","country_code":"us",)"
                R"("dial_in_number":"8005550100"}]}})"));
    cvn::testing::HttpTestServer config(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); });
    RealSession run({}, fake.baseUrl());
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    auto updater =
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "3.12.7001", "linux"});
    Update::setUpdater(updater);

    std::vector<std::string> saved;
    Controllers::IPreferencesController::Environment store;
    store.loadPreferences = [] { return std::string("{}"); };
    store.savePreferences = [&saved](const std::string& text) {
        saved.push_back(text);
        return true;
    };
    auto preferences = Controllers::makePreferencesController(store);
    preferences->load();
    Controllers::setPreferencesController(preferences);

    Seen seen;
    size_t savedAtScreen = 99, savedAtReport = 99;
    auto services = servicesFor(seen);
    services.showMeetingScreen = [&] { savedAtScreen = saved.size(); };
    run.controller->onStarted = [&](IMeeting&) { savedAtReport = saved.size(); };

    JoinCredentials join;
    join.name = "Ann Lee";
    join.email = "ann@x.example";
    join.persist = persist;

    join.meetingId = "nobody";
    auto failed = std::make_shared<Conference>(run.controller.get(), false, join, services);
    run.controller->current = failed;
    failed->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.startFailed"));
    CVN_CHILD_CHECK(saved.empty());

    join.meetingId = "jane.doe";
    auto conference = std::make_shared<Conference>(run.controller.get(), false, join, services);
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));
    CVN_CHILD_CHECK(run.server.calls() == 1 && !run.server.lastCallerIsModerator());
    CVN_CHILD_CHECK(savedAtReport == 0 && savedAtScreen == 0);
    CVN_CHILD_CHECK(saved.size() == 1);
    // Both starts asked the web configuration and the plan of their meeting id.
    const auto configs = config.requests();
    CVN_CHILD_CHECK(configs.size() == 2);
    for (const auto& request : configs)
        CVN_CHILD_CHECK(request.target.find("query_action=join_meeting") != std::string::npos);
    std::vector<std::string> plans;
    for (const auto& call : fake.calls())
        if (call.path.rfind("/api/v4/meeting_url/", 0) == 0) plans.push_back(call.path);
    CVN_CHILD_CHECK(plans == (std::vector<std::string>{"/api/v4/meeting_url/nobody/subscription",
                                                       "/api/v4/meeting_url/jane.doe/subscription"}));

    // What the store holds, read back as the next start reads it.
    Controllers::IPreferencesController::Environment reread;
    reread.loadPreferences = [text = saved.back()] { return text; };
    reread.savePreferences = [](const std::string&) { return true; };
    const auto next = Controllers::makePreferencesController(reread);
    next->load();
    const auto& general = next->prefs().general;
    CVN_CHILD_CHECK(general.remember == persist);
    CVN_CHILD_CHECK(general.name == (persist ? "Ann Lee" : ""));
    CVN_CHILD_CHECK(general.email == (persist ? "ann@x.example" : ""));
    const auto& ids = next->prefs().meetingId;
    CVN_CHILD_CHECK(ids.history == (persist ? std::vector<std::string>{"jane.doe"} : std::vector<std::string>{}));
    CVN_CHILD_CHECK(ids.last == (persist ? "jane.doe" : ""));

    // The bridge shows the caller by a number of its own; the sign-up offer at the end proposes the address the user
    // joined with.
    run.server.terminate("Conference-Ended");
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended"));
    run.settle();
    CVN_CHILD_CHECK(seen.popups.size() == 1);
    CVN_CHILD_CHECK(seen.popups.front().selfEmail == "ann@x.example");
    leaveChild();
}

TEST(ConferenceDeathTest, AJoinSavesItsInputOnceTheSessionHasStarted) {
    for (const bool persist : {true, false}) {
        SCOPED_TRACE(persist ? "persist" : "no persist");
        EXPECT_EXIT({ joinSavesItsInputOnceStarted(persist); }, ::testing::ExitedWithCode(0), "");
    }
}

[[noreturn]] void leaveBoxOpenAtTheEndStillEndsTheMeeting() {
    RealSession run;
    Seen seen;
    std::function<void(const std::string&)> openBox;
    auto services = servicesFor(seen);
    services.leave.showBox = [&openBox](const LeaveBox&, std::function<void(const std::string&)> answer) {
        openBox = std::move(answer);
    };
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), services);
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started"));

    // The user is asked whether to leave, and the bridge ends the conference before an answer.
    conference->stop(StopMeeting{StopMeeting::KindScript, StopMeeting::CallerExtra, {}});
    CVN_CHILD_CHECK(openBox != nullptr);
    run.server.terminate("Conference-Ended");
    const auto session = RURevodore::instance().session();
    CVN_CHILD_CHECK(run.pumpUntil([&] { return !session->isActive(); }));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.ended") == 0);

    // The end wait runs out on the loop's clock: the end is reported all the same, once.
    run.loop.advance(std::chrono::milliseconds(1100));
    run.settle();
    CVN_CHILD_CHECK(countOf(run.log.calls(), "control.ended state=3") == 1);
    CVN_CHILD_CHECK(seen.popups.size() == 1 && seen.modalsCancelled == 1);

    // The box's late answer tells the controller nothing more.
    openBox("cancel");
    run.settle();
    const auto calls = run.log.calls();
    CVN_CHILD_CHECK(countOf(calls, "control.stopCancelled") == 0 && countOf(calls, "control.ended") == 1);
    leaveChild();
}

TEST(ConferenceDeathTest, ALeaveBoxStillOpenWhenTheSessionEndsDoesNotKeepTheMeetingGoing) {
    EXPECT_EXIT({ leaveBoxOpenAtTheEndStillEndsTheMeeting(); }, ::testing::ExitedWithCode(0), "");
}

// The gateway answers the call's invitation with a medium nobody asked for (screen sharing, which the offer leaves
// out): the call ends instead of waiting for ever. The session's join and the answer race, so the start either fails
// with its box or the just-started meeting ends; either way nothing of it stays behind: the next meeting starts, and
// a leave ends it.
[[noreturn]] void badAnswerEndsTheCallNotTheApplication() {
    RealSession run;
    Seen seen;
    run.server.signalling().setAnswerRewrite(
        [](const std::string& answer) { return answer + "m=viziano 4000 RTP/AVP 19\n"; });
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    conference->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntil([&] {
        const auto calls = run.log.calls();
        return countOf(calls, "control.startFailed") + countOf(calls, "control.ended") > 0;
    }));
    run.settle();
    CVN_CHILD_CHECK(run.log.contains(Log::FLT, "call ends on the gateway's answer"));
    if (countOf(run.log.calls(), "control.startFailed") > 0) {
        CVN_CHILD_CHECK(countOf(run.log.calls(), "control.started") == 0);
        CVN_CHILD_CHECK(seen.errors.size() == 1 && seen.errors[0].result == SessionFailed);
        CVN_CHILD_CHECK(conference->state == Idle);
    } else {
        CVN_CHILD_CHECK(countOf(run.log.calls(), "control.ended") == 1);
    }

    run.server.signalling().setAnswerRewrite(nullptr);
    const size_t startedBefore = countOf(run.log.calls(), "control.started");
    const size_t endedBefore = countOf(run.log.calls(), "control.ended");
    auto next = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = next;
    next->start(std::nullopt);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.started", startedBefore + 1));
    CVN_CHILD_CHECK(next->canStop());
    run.controller->controllerState.pendingStop =
        StopMeeting{StopMeeting::KindJoinMeeting, StopMeeting::PlainLeave, {}};
    next->stop(StopMeeting{StopMeeting::KindJoinMeeting, StopMeeting::PlainLeave, {}});
    CVN_CHILD_CHECK(run.pumpUntilCall("control.ended", endedBefore + 1));
    leaveChild();
}

TEST(ConferenceDeathTest, ABadAnswerEndsTheCallAndTheNextMeetingStartsAndLeaves) {
    EXPECT_EXIT({ badAnswerEndsTheCallNotTheApplication(); }, ::testing::ExitedWithCode(0), "");
}

// Sees the session join on the main thread, in the same delivery as the conference.
class JoinWatch final : public rz::SessionNotificationsNullDelegate {
public:
    void sessionJoined() override { joined = true; }
    bool joined = false;
};

[[noreturn]] void endWhileStartingFailsWithTheReason() {
    RealSession run;
    Seen seen;
    auto conference = std::make_shared<Conference>(run.controller.get(), true, hostPlan(), servicesFor(seen));
    run.controller->current = conference;
    JoinWatch watch;
    getMeetingEvents().session.addListener(&watch);
    conference->start(std::nullopt);
    // Beat the scheduler only until the join has been delivered: the start task has not taken it in yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!watch.joined && std::chrono::steady_clock::now() < deadline) {
        async::heartbit();
        run.loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CVN_CHILD_CHECK(watch.joined);
    run.server.terminate("Moderator-Left");
    for (int i = 0; i < 10000 && !run.log.contains(Log::EVT, "[meeting] Session ended. gotEndSession=0, state=1") &&
                    std::chrono::steady_clock::now() < deadline;
         ++i) {
        run.loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CVN_CHILD_CHECK(conference->state == Starting);
    CVN_CHILD_CHECK(run.pumpUntilCall("control.startFailed"));
    run.settle();
    const auto calls = run.log.calls();
    CVN_CHILD_CHECK(countOf(calls, "control.startFailed result=6 state=0") == 1);
    CVN_CHILD_CHECK(countOf(calls, "control.started") == 0 && countOf(calls, "control.ended") == 0);
    CVN_CHILD_CHECK(seen.popups.empty() && seen.meetingScreens == 0);
    CVN_CHILD_CHECK(seen.errors.size() == 1);
    CVN_CHILD_CHECK(seen.errors[0].result == SessionFailed && seen.errors[0].code == 0);
    CVN_CHILD_CHECK(seen.errors[0].message == "moderator-left" && seen.errors[0].host);
    CVN_CHILD_CHECK(!seen.errors[0].updateConfig);
    CVN_CHILD_CHECK(conference->getDuration() == 0 && !conference->isMeaningfulMeeting());
    getMeetingEvents().session.removeListener(&watch);
    leaveChild();
}

TEST(ConferenceDeathTest, AnEndWhileStartingFailsTheStartWithTheReason) {
    EXPECT_EXIT({ endWhileStartingFailsWithTheReason(); }, ::testing::ExitedWithCode(0), "");
}

// ---- starts that fail before the session, in process ------------------------------------------------------------

class ConferenceStartTest : public ::testing::Test {
protected:
    ConferenceStartTest()
        : server([this](const cvn::testing::HttpRequest&) {
              std::lock_guard<std::mutex> lock(mutex);
              return answer;
          }) {}
    void SetUp() override {
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        std::string base = server.url("");
        if (!base.empty() && base.back() == '/') base.pop_back();
        updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base, "Linux-6.1.0", "3.12.7001", "linux"});
        Update::setUpdater(updater);
    }
    void TearDown() override {
        Update::setUpdater({});
        Application::resetForTesting();
    }
    void setAnswer(const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = cvn::testing::HttpResponse::ok(body, "application/json");
    }
    // Pumps the loop and the scheduler until the condition holds; bounded in time and rounds.
    template <class Condition>
    bool pumpUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < deadline; ++round) {
            loop.runPending();
            async::heartbit();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    cvn::mainloop::TestMainLoop loop;
    std::mutex mutex;
    cvn::testing::HttpResponse answer = cvn::testing::HttpResponse::ok("{}", "application/json");
    cvn::testing::HttpTestServer server;
    CallLog log;
    std::shared_ptr<FakeMeetingController> controller = std::make_shared<FakeMeetingController>(log);
    std::shared_ptr<Update::UpdateManager> updater;
};

TEST_F(ConferenceStartTest, FailedStartsReportTheirResultAndOnlyAnUpdateRestarts) {
    JoinCredentials join;
    join.name = "Ann";
    join.meetingId = "777888999";
    join.password = "s3cret-pass";
    auto suspended = hostPlan();
    suspended->status = "suspended";
    struct Case {
        const char* name;
        std::string config;
        bool host;
        ConferenceStartInput input;
        StartResult result;
    };
    const std::vector<Case> cases = {
        {"update", R"({"action":"update"})", false, join, UpdateRequired},
        {"alert", R"({"action":"alert","alert":{"caption":"C"}})", false, join, ConfigurationAlert},
        {"suspended", "{}", true, suspended, SubscriptionSuspended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setAnswer(c.config);
        Seen seen;
        auto conference = std::make_shared<Conference>(controller.get(), c.host, c.input, servicesFor(seen));
        conference->start(std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return !seen.errors.empty(); }));
        // Arms the deferred update, if any, at the present time.
        async::heartbit();
        EXPECT_EQ(conference->state, Idle);
        ASSERT_EQ(seen.errors.size(), 1u);
        EXPECT_EQ(seen.errors[0].result, c.result);
        EXPECT_EQ(seen.errors[0].host, c.host);
        EXPECT_EQ(countOf(log.calls(), "control.startFailed result=" + std::to_string(c.result) + " state=0"), 1u);
        EXPECT_EQ(seen.meetingScreens, 0);
        EXPECT_FALSE(conference->getAudioController());
        EXPECT_EQ(conference->getMeetingUrl(), "");
        EXPECT_FALSE(conference->getConferenceSubscription());

        // The update waits half a second on the loop's clock; only a required update asks for it.
        loop.advance(std::chrono::milliseconds(400));
        async::heartbit();
        EXPECT_FALSE(updater->updateRequested());
        loop.advance(std::chrono::milliseconds(200));
        async::heartbit();
        EXPECT_EQ(updater->updateRequested(), c.result == UpdateRequired);
        if (c.result == UpdateRequired) {
            EXPECT_EQ(updater->requestedArguments(), join.toCommandLine());
            EXPECT_TRUE(updater->requestedConfig().has_value());
        }

        // Not in the meeting: a stop is refused and the controller hears nothing of it.
        conference->stop(StopMeeting{});
        EXPECT_TRUE(log.contains(Log::FLT, "[meeting] Wrong state"));
        EXPECT_EQ(countOf(log.calls(), "control.stopCancelled"), 0u);
        updater = std::make_shared<Update::UpdateManager>(updater->server());
        Update::setUpdater(updater);
    }
    // The restart's arguments hold the password: no line shows it.
    for (const auto& line : log.lines({""})) EXPECT_EQ(line.find("s3cret-pass"), std::string::npos) << line;
}

}  // namespace
}  // namespace Meeting
