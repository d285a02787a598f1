/*
 * Drives a real LobbyController through an Env of callbacks that lead to fakes of the meeting and
 * to real video, audio and device controllers. A test binds a lobby to a plan, shows it, makes
 * choices on its pages, and then lets the meeting become active, the video layout start or the
 * host admit the guest, in varying orders. Session notifications go in through the shared events
 * object and take effect once the test main loop has run. Results are read from the lobby's state,
 * from the change events kept by the fake UI host, and from one ordered call log that the fakes
 * and callbacks write to.
 */
#include "Meeting/Lobby/LobbyController.h"

#include "Composition/Composition.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/Video/VideoCallController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/VideoController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeAudioSession.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Meeting::LobbyController;
using Panel = LobbyController::State::PanelId;
using Calls = std::vector<std::string>;

// The id stays text, as the web data carries it, so a test can also pass one that does not parse,
// such as "x1". The in-country text is the one other tests compare: "5550111" becomes "(5550111)".
web::Number lobbyNumber(const std::string& id, const std::string& number) {
    web::Number n;
    n.id = id;
    n.country_id = 1;
    n.country_code = "us";
    n.country_name = "United States";
    n.dial_in_number = number;
    n.in_country_format = "(" + number + ")";
    n.international_format = "+1 " + number;
    return n;
}

// One camera for the lobby's preview, and the video feature that would open it.
struct LobbyTestCameras {
    class Monitor final : public Devices::DevicesMonitor {
    public:
        std::vector<vz::ViE::Device> getVideoDevices() const override { return {vz::ViE::Device("cam-1", "Camera")}; }
    };
    // Shared ownership, because the devices controller receives the monitor as a shared pointer
    // through its environment.
    std::shared_ptr<Devices::DevicesMonitor> monitor = std::make_shared<Monitor>();
    cvn::testing::FakeVideoFeature feature;
};

// The controller against the meeting controller and conference fakes, with the real video controller and the
// real audio controller over a recording session.
class LobbyControllerTest : public ::testing::Test {
protected:
    // The fakes are wired together here, before any lobby exists: a lobby reaches the conference
    // and its video controllers through these links as well as through its Env.
    LobbyControllerTest() {
        registry.set(&Application::Registry::uiHost, host);
        meeting->conference = conference;
        conference->video = video;
        conference->videoCall = videoCall;

        freshAudio();
    }
    // The lobby goes first, while everything its callbacks point at is still alive, and the audio
    // controller follows. The registry is restored last, so both shut down with the fake UI host
    // still registered.
    ~LobbyControllerTest() override {
        if (lobby) lobby->cleanup();
        lobby.reset();
        audio.reset();
        registry.restore();
    }

    // The callbacks capture the fixture and read its members at call time. A test can therefore
    // replace a member or clear callFrom after binding, and the lobby sees the new value at its
    // next call.
    LobbyController::Env env() {
        LobbyController::Env e;
        e.meetingController = [this] { return meeting; };
        e.audioController = [this] { return audio; };
        e.videoController = [this] { return video; };
        e.videoCallController = [this] { return videoCall; };
        e.videoDevices = [this] { return devices; };
        e.dialout = [this] { return dialout; };
        e.dialoutCallFrom = [this] { return callFrom; };
        e.adhoc = [this] { return adhoc; };
        e.attendeeManager = [this] { return attendees; };
        e.audioOption = [this] { return storedOption; };
        // A write is both kept and logged, so a test can check that a preference was stored and
        // where it came among the other calls. Reading the preference leaves no trace in the log.
        e.setAudioOption = [this](const std::string& option) {
            storedOption = option;
            log.record("pref.audio_option " + option);
        };
        e.copyToClipboard = [this](const std::string& text) { log.record("clipboard " + text); };
        e.showSettings = [this](int panel) { log.record("screen.showSettings " + std::to_string(panel)); };
        e.trackEnterMeeting = [this](const std::string& action, const std::string& label) {
            log.record("analytics.enter " + action + " '" + label + "'");
        };
        e.trackInMeeting = [this](const std::string& action, const std::string& label, const std::string& value) {
            log.record("analytics.in " + action + " '" + label + "' '" + value + "'");
        };
        e.events = &events;
        return e;
    }

    // A call in progress lives in the audio controller, so a new one is needed wherever a test
    // wants to start without a call. The recording session underneath stays the same, and so does
    // the log it writes to.
    void freshAudio() {
        Meeting::AudioController::Env a;
        a.session = [this] { return session; };
        a.events = &events;
        audio = Meeting::AudioController::create(0, a);
    }

    // Replaces the previous lobby, so a test that binds repeatedly calls cleanup() on the old one
    // first. Visibility is connected after initialize(), which leaves anything signalled during
    // binding out of shownSignals. The new scoped connection drops the old one, but shownSignals
    // itself is not cleared.
    void bind(bool isHost = false, const std::string& pin = "") {
        lobby = std::make_shared<LobbyController>(env());
        lobby->initialize(plan, isHost, pin);
        visibility = lobby->connectVisibility([this](bool shown) { shownSignals.push_back(shown); });
    }

    // The state is set before the notification goes out, so a listener that asks the meeting
    // controller from inside its handler already finds it in the meeting.
    void meetingActive() {
        meeting->state = Meeting::InMeeting;
        meeting->meetingStatus(true);
    }
    // The second half of readiness: a join made before this point stays pending even when the
    // meeting is already active.
    void layoutReady() { video->startup({}); }

    // The SDK's session notifications arrive through the adaptor on the main thread.
    void deliver(const std::function<void(Meeting::SessionAdaptor&)>& notification) {
        // The notification may only queue work for the main loop. Running the pending work here
        // means an expectation right after deliver() sees the finished result.
        notification(events.session);
        loop.runPending();
    }

    // The calls of interest since the last look: the VoIP start, the stop, the preference and what the page asks.
    Calls calls() {
        // The rfind with position 0 is a "starts with" test that drops the UI host's entries. The
        // index still moves past them, so they are not scanned again. Calling this and ignoring
        // the result discards what the setup logged.
        auto all = log.calls();
        Calls fresh;
        for (size_t i = seen; i < all.size(); ++i)
            if (all[i].rfind("uihost.", 0) != 0) fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }

    // Counts from the start of the test, not since the last look, so callers save the number
    // beforehand and compare against it.
    size_t lobbyEvents() const {
        size_t n = 0;
        for (const auto& e : host->events) n += e.first == "meeting-lobby-change" ? 1 : 0;
        return n;
    }

    // Needs a lobby: the pointer is null until bind() or the test itself creates one.
    const LobbyController::State& state() const { return lobby->getState(); }

    // The devices controller over cameras of the test's own (its environment keeps them).
    void useTestCameras() {
        // Both callbacks below hold this pointer by value, which keeps the cameras alive as long
        // as the devices controller has its environment, well past the end of this function.
        auto cameras = std::make_shared<LobbyTestCameras>();
        Video::VideoDevicesController::Environment camerasEnv;
        camerasEnv.video = [cameras]() -> rz::meeting::MeetingVideoFeature* { return &cameras->feature; };
        camerasEnv.monitor = [cameras] { return cameras->monitor; };
        camerasEnv.listenVideo = events.video.listening();
        camerasEnv.notifyUI = false;
        // Replaces the default devices controller. Call this before bind(), so that whatever the
        // lobby hooks up while initializing belongs to the controller with the cameras.
        devices = std::make_shared<Video::VideoDevicesController>(camerasEnv);
    }

    cvn::mainloop::TestMainLoop loop;
    // Members are destroyed in reverse order, so the loop, the log and the events outlive the
    // fakes and controllers declared below that refer to them. Keep new members after the ones
    // they use.
    cvn::testing::CallLog log;
    // One set of event sources shared by the lobby, the audio controller and the test cameras, so
    // a single notification reaches whichever of them listens.
    Meeting::MeetingEvents events;
    std::shared_ptr<cvn::testing::FakeUIHost> host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    std::shared_ptr<cvn::testing::FakeAudioSession> session = std::make_shared<cvn::testing::FakeAudioSession>(log);
    std::shared_ptr<Video::VideoController> video = std::make_shared<Video::VideoController>();
    std::shared_ptr<Meeting::VideoCallController> videoCall = std::make_shared<Meeting::VideoCallController>();
    std::shared_ptr<Video::VideoDevicesController> devices = std::make_shared<Video::VideoDevicesController>();
    // Null unless a test sets it, as are the ad-hoc controller and the caller number. Most tests
    // thereby also show that the lobby works without them.
    std::shared_ptr<Meeting::IDialoutController> dialout;
    boost::optional<web::Number> callFrom;
    std::shared_ptr<cvn::testing::FakeAdhocController> adhoc;
    std::shared_ptr<cvn::testing::FakeAttendeeManager> attendees =
        std::make_shared<cvn::testing::FakeAttendeeManager>();
    // A guest's plan with a toll number (the default) and a one-number number.
    static std::shared_ptr<web::Subscription> makePlan() {
        // The values are picked for the texts and ids the tests expect: access code "123456789" is
        // shown as "123-456-789*", and the default "toll" selects number 11 at binding.
        auto p = std::make_shared<web::Subscription>();
        p->id = "plan-1";
        p->access_code = "123456789";
        p->local_country_code = "us";
        p->country_id = "1";
        p->default_number = "toll";
        p->toll_numbers = {lobbyNumber("11", "5550111")};
        p->one_numbers = {lobbyNumber("22", "5550122")};
        return p;
    }
    // The lobby is handed this pointer, not a copy, so a test that edits the plan after binding
    // changes what the bound lobby reads.
    std::shared_ptr<web::Subscription> plan = makePlan();
    std::string storedOption;

    std::shared_ptr<Meeting::AudioController> audio;
    std::shared_ptr<LobbyController> lobby;
    // Declared after the lobby, so it disconnects before the lobby pointer is released.
    boost::signals2::scoped_connection visibility;
    std::vector<bool> shownSignals;
    // Index into the full log of the first entry that calls() has not looked at yet.
    size_t seen = 0;
};

// --- pages and joins ----------------------------------------------------------------------------------------------

enum class Step {
    Show,
    Voip,
    Pstn,
    Empty,
    Choose,
    ContinueVoIP,
    // Closing the lobby by request is the choice to join without audio, so this step maps to
    // requestClose().
    NoAudio,
    Back,
    Active,
    Layout,
    Admit,
    Reject,
    Bundled,
};

// The cases fill this by position, with two adjacent bools near the front. Swapping or inserting
// fields would silently change the meaning of rows that still compile.
struct Transition {
    const char* name;
    bool host;
    bool waitingList;
    std::vector<Step> steps;
    // The page after the last step. A hidden lobby has one too: a finished join goes back to the
    // audio choice, while a telephone leg leaves the page where it was.
    Panel panel;
    bool shown;
    Calls calls;  // VoIP start, stop, preference, in order
};

// Turns a table row into calls, so that one test can run many orders of the same few steps.
class LobbyTransitionsTest : public LobbyControllerTest {
public:
    // The user's steps call the lobby directly, while the meeting's steps go through the fixture's
    // helpers and so take the route of real notifications.
    void apply(Step step) {
        switch (step) {
            case Step::Show:
                lobby->show(true, false);
                break;
            case Step::Voip:
                lobby->selectAudioOption("voip");
                break;
            case Step::Pstn:
                lobby->selectAudioOption("pstn");
                break;
            case Step::Empty:
                lobby->selectAudioOption("");
                break;
            case Step::Choose:
                lobby->chooseAudioOption();
                break;
            case Step::ContinueVoIP:
                lobby->continueWithVoIP();
                break;
            case Step::NoAudio:
                lobby->requestClose();
                break;
            case Step::Back:
                lobby->back();
                break;
            case Step::Active:
                meetingActive();
                break;
            case Step::Layout:
                layoutReady();
                break;
            case Step::Admit:
                deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyAdmit(); });
                break;
            case Step::Reject:
                deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyReject(); });
                break;
            case Step::Bundled:
                // Called on the lobby itself and not through deliver(), so its effect is
                // immediate. It hides the lobby, and stores "pstn" when the numbers page is the
                // one open.
                lobby->sessionBundled();
                break;
        }
    }
};

// A join needs both the active meeting and the layout, in either order relative to the choice.
// Show, Voip, Choose, ContinueVoIP stays on the camera page with no calls. Adding Active and
// Layout hides the lobby, returns it to the first page and logs the start and the preference. A
// guest on a waiting list needs the admission as well.
TEST_F(LobbyTransitionsTest, PagesFollowTheChoiceTheMeetingAndTheAdmission) {
    using S = Step;
    // The order matters: the call starts first and the preference follows. Joins that passed
    // through the waiting page expect just "voip.start", because admission does not rewrite the
    // preference.
    const Calls voip{"voip.start", "pref.audio_option voip"};
    // Expected after a rejection. The lobby asks the meeting to stop but stays shown on the
    // waiting page.
    const Calls stop{"meeting.stop kind=8 flags=1"};
    const Transition cases[] = {
        {"voip without own video asks for the camera",
         false,
         false,
         {S::Show, S::Voip, S::Choose},
         Panel::ChooseVideoOptions,
         true,
         {}},
        {"pstn shows the numbers", false, false, {S::Show, S::Pstn, S::Choose}, Panel::DialIn, true, {}},
        {"no option chosen does nothing",
         false,
         false,
         {S::Show, S::Empty, S::Choose},
         Panel::ChooseAudioOption,
         true,
         {}},
        {"back from the camera page",
         false,
         false,
         {S::Show, S::Voip, S::Choose, S::Back},
         Panel::ChooseAudioOption,
         true,
         {}},
        {"back from the numbers",
         false,
         false,
         {S::Show, S::Pstn, S::Choose, S::Back},
         Panel::ChooseAudioOption,
         true,
         {}},
        {"voip before the session waits",
         false,
         false,
         {S::Show, S::Voip, S::Choose, S::ContinueVoIP},
         Panel::ChooseVideoOptions,
         true,
         {}},
        {"voip joins once active and laid out",
         false,
         false,
         {S::Show, S::Voip, S::Choose, S::ContinueVoIP, S::Active, S::Layout},
         Panel::ChooseAudioOption,
         false,
         voip},
        {"voip in a ready meeting joins at once",
         false,
         false,
         {S::Active, S::Layout, S::Show, S::ContinueVoIP},
         Panel::ChooseAudioOption,
         false,
         voip},
        {"no audio before the session waits",
         false,
         false,
         {S::Show, S::NoAudio, S::Active},
         Panel::ChooseAudioOption,
         true,
         {}},
        {"no audio closes once ready",
         false,
         false,
         {S::Show, S::NoAudio, S::Active, S::Layout},
         Panel::ChooseAudioOption,
         false,
         {}},
        {"waiting-list voip waits for the host",
         false,
         true,
         {S::Active, S::Layout, S::Show, S::ContinueVoIP},
         Panel::Waiting,
         true,
         {}},
        {"waiting-list no audio waits for the host", false, true, {S::Show, S::NoAudio}, Panel::Waiting, true, {}},
        {"admission with the meeting ready starts voip, keeps the preference",
         false,
         true,
         {S::Active, S::Layout, S::Show, S::ContinueVoIP, S::Admit},
         Panel::ChooseAudioOption,
         false,
         {"voip.start"}},
        {"admission before the session keeps waiting",
         false,
         true,
         {S::Show, S::ContinueVoIP, S::Admit},
         Panel::Waiting,
         true,
         {}},
        {"admission, then the session: voip",
         false,
         true,
         {S::Show, S::ContinueVoIP, S::Admit, S::Active, S::Layout},
         Panel::ChooseAudioOption,
         false,
         {"voip.start"}},
        {"no-audio admission before the layout keeps waiting",
         false,
         true,
         {S::Show, S::Active, S::NoAudio, S::Admit},
         Panel::Waiting,
         true,
         {}},
        {"no-audio admission, then the layout closes",
         false,
         true,
         {S::Show, S::Active, S::NoAudio, S::Admit, S::Layout},
         Panel::ChooseAudioOption,
         false,
         {}},
        {"admission before any choice leaves the choice open",
         false,
         true,
         {S::Show, S::Admit},
         Panel::ChooseAudioOption,
         true,
         {}},
        {"admitted user is not put on the waiting list",
         false,
         true,
         {S::Active, S::Layout, S::Show, S::Admit, S::ContinueVoIP},
         Panel::ChooseAudioOption,
         false,
         voip},
        {"host skips the waiting list",
         true,
         true,
         {S::Active, S::Layout, S::Show, S::ContinueVoIP},
         Panel::ChooseAudioOption,
         false,
         voip},
        {"rejection leaves the meeting",
         false,
         true,
         {S::Show, S::ContinueVoIP, S::Reject},
         Panel::Waiting,
         true,
         stop},
        {"back from the waiting page",
         false,
         true,
         {S::Show, S::ContinueVoIP, S::Back},
         Panel::ChooseAudioOption,
         true,
         {}},
        {"telephone leg on the numbers page stores pstn",
         false,
         false,
         {S::Show, S::Pstn, S::Choose, S::Bundled},
         Panel::DialIn,
         false,
         {"pref.audio_option pstn"}},
        {"telephone leg elsewhere stores nothing",
         false,
         false,
         {S::Show, S::Bundled},
         Panel::ChooseAudioOption,
         false,
         {}},
    };
    // One fixture serves the whole table, so everything a previous case could have changed is
    // reset before binding again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        meeting->state = Meeting::Idle;
        // A started layout stays with its video controller, so without a new one later cases would
        // begin half ready. The conference must get the same object, or it would keep pointing at
        // the old one.
        video = std::make_shared<Video::VideoController>();
        conference->video = video;
        storedOption.clear();
        freshAudio();
        // The value "wait" is what puts guests on the waiting list. It is set before bind(), so
        // the new lobby starts with it.
        plan->audio_attrs.conference_lobby = c.waitingList ? "wait" : "";
        // The old lobby must let go of the shared events before bind() replaces it, otherwise two
        // lobbies could react to the same steps.
        if (lobby) lobby->cleanup();
        bind(c.host);
        // Discards what the reset and the binding logged, so the comparison below covers the steps
        // alone.
        calls();
        for (const auto step : c.steps) apply(step);
        EXPECT_EQ(state().panelId, c.panel);
        EXPECT_EQ(state().shown, c.shown);
        // Analytics and other entries are left out, so the rows list just the calls that change
        // audio, the meeting or the preference. Their relative order is kept.
        Calls interesting;
        for (const auto& call : calls())
            if (call.rfind("voip.", 0) == 0 || call.rfind("meeting.stop", 0) == 0 || call.rfind("pref.", 0) == 0)
                interesting.push_back(call);
        EXPECT_EQ(interesting, c.calls);
        // A closed lobby must hold no pending join, or a later readiness change could start one
        // again. An open lobby may have one, so it is not checked.
        if (!c.shown) {
            EXPECT_FALSE(state().voipInProgress || state().noAudioInProgress);
        }
    }
}

// The meeting is ready from the start, so the waiting list alone holds the join back and the
// admission completes it within one notification.
TEST_F(LobbyControllerTest, ClosingReportsOnceAndLogs) {
    plan->audio_attrs.conference_lobby = "wait";
    bind();
    meetingActive();
    layoutReady();
    lobby->show(true, false);
    lobby->continueWithVoIP();
    // Moving to the waiting page is not a change of visibility, so the single signal from show()
    // is still the whole record.
    EXPECT_EQ(shownSignals, std::vector<bool>{true});
    EXPECT_TRUE(log.contains(Log::INF, "[LobbyController] waiting"));
    deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyAdmit(); });
    EXPECT_EQ(shownSignals, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.contains(Log::INF, "[LobbyController] admited, continue with VoIP"));
    EXPECT_TRUE(log.contains(Log::INF, "[Lobby] hidden"));
    EXPECT_TRUE(state().viewerReady);
    EXPECT_TRUE(audio->getState().audioCallInProgress);
    const auto calls = log.calls();
    // The join takes two stages, the choice and the admission, but it is counted once, at the
    // choice. The full log is searched because a second entry could come at either stage.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "analytics.enter enter_audio_voip ''"), 1);
}

// Being in the meeting with a started layout is not enough here: viewerReady has to stay false
// until the host lets the guest in, or the page would uncover the video early.
TEST_F(LobbyControllerTest, WaitingListJoinerSeesNoVideoUntilAdmitted) {
    plan->audio_attrs.conference_lobby = "wait";
    bind();
    lobby->show(true, false);
    meetingActive();
    EXPECT_TRUE(state().inMeeting);
    layoutReady();
    EXPECT_FALSE(state().viewerReady);
    lobby->requestClose();
    EXPECT_EQ(state().panelId, Panel::Waiting);
    deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyAdmit(); });
    // The parked choice was to join without audio, so the admission just closes the lobby and
    // leaves audio for later.
    EXPECT_FALSE(state().shown);
    EXPECT_TRUE(log.contains(Log::INF, "[LobbyController] admited, decide later"));
}

// A waiting-list joiner who turned the camera preview on keeps it while waiting for the host, and the admission
// starts their own video with the call.
TEST_F(LobbyControllerTest, AdmissionStartsTheVideoThePreviewHadOn) {
    useTestCameras();
    // Lists the camera. A toggle before this has nothing to open and would not start the preview.
    devices->start();
    plan->audio_attrs.conference_lobby = "wait";
    bind();
    meetingActive();
    layoutReady();
    lobby->show(true, false);
    // The preview toggle works on the camera page alone, so the test has to get there by choosing
    // VoIP first.
    lobby->selectAudioOption("voip");
    lobby->chooseAudioOption();
    lobby->toggleCapture();
    ASSERT_TRUE(devices->getState().captureInProgress);
    lobby->continueWithVoIP();
    EXPECT_EQ(state().panelId, Panel::Waiting);
    // Going back from the camera page stops the preview, but going on to the waiting page must
    // not: a running preview is what makes the admission start the video.
    EXPECT_TRUE(devices->getState().captureInProgress) << "the preview stopped for the waiting page";
    deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyAdmit(); });
    EXPECT_FALSE(state().shown);
    EXPECT_TRUE(log.contains(Log::INF, "[LobbyController] admited, continue with VoIP"));
    EXPECT_TRUE(log.contains(Log::INF, "[LobbyController] start video"));
    devices->stop();
}

// A lobby bound while the meeting already runs starts from a clean choice: the last meeting's admission and
// join request must not let a waiting-list joiner see or hear the new one.
TEST_F(LobbyControllerTest, BindingDuringARunningMeetingForgetsTheLastMeeting) {
    // No waiting list in this first meeting. It is there to leave behind both an admission and an
    // unfinished VoIP join, the two things the second binding must not inherit.
    bind();
    meetingActive();
    lobby->show(true, false);
    deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyAdmit(); });
    lobby->continueWithVoIP();  // pending: the video layout is not there yet
    EXPECT_TRUE(state().voipInProgress);
    lobby->cleanup();

    // The layout arrives while no meeting is bound, so the join left pending above must not
    // complete here.
    layoutReady();
    // A new plan object, so the waiting list belongs to the second meeting and the first plan
    // stays as it was.
    plan = makePlan();
    plan->audio_attrs.conference_lobby = "wait";
    calls();
    // The same controller is bound again, so leftovers in its own state would show. Meeting and
    // layout are both ready now: a kept admission would set viewerReady, and a kept join would log
    // a VoIP start.
    lobby->initialize(plan, false, "");
    EXPECT_TRUE(state().inMeeting);
    EXPECT_FALSE(state().viewerReady);
    EXPECT_FALSE(state().voipInProgress);
    EXPECT_EQ(calls(), Calls{});
    lobby->show(true, false);
    lobby->requestClose();
    // The old admission would have let this request close the lobby. Landing on the waiting page
    // proves that it is gone.
    EXPECT_EQ(state().panelId, Panel::Waiting);
}

TEST_F(LobbyControllerTest, UnboundLobbyIgnoresTheSessionAndThePages) {
    // Built without bind(), which would initialize it. The null plan on the next line is refused
    // with an exception, and the lobby stays unbound for the rest of the test.
    lobby = std::make_shared<LobbyController>(env());
    EXPECT_THROW(lobby->initialize(nullptr, false, ""), Exception);
    lobby->show(true, false);
    EXPECT_FALSE(state().shown);
    deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyReject(); });
    deliver([](Meeting::SessionAdaptor& s) { s.sessionLobbyAdmit(); });
    deliver([](Meeting::SessionAdaptor& s) { s.sessionPin("1357"); });
    lobby->sessionBundled();
    // A page still open after the meeting ended.
    lobby->continueWithVoIP();
    lobby->requestClose();
    // Both choices are still counted, but nothing starts audio, writes the preference or stops the
    // meeting, even though a rejection was delivered.
    EXPECT_EQ(calls(), (Calls{"analytics.enter enter_audio_voip ''", "analytics.enter enter_no_audio ''"}));
    EXPECT_EQ(state().sessionPin, "");
}

TEST_F(LobbyControllerTest, ASecondInitializeKeepsTheFirstMeeting) {
    bind(false, "");
    // Set after binding and yet the guest ends on the waiting page, so the lobby reads this
    // setting from the shared plan when the choice is made.
    plan->audio_attrs.conference_lobby = "wait";
    auto other = makePlan();
    other->access_code = "999";
    // Differs from the first call in plan, role and PIN. If any were taken, the code would not be
    // "123-456-789*", the PIN would show as "4444#", or a host would skip the waiting page.
    lobby->initialize(other, true, "4444");
    EXPECT_EQ(state().accessCode, "123-456-789*");
    EXPECT_EQ(state().sessionPin, "****#");
    EXPECT_EQ(state().syncPin, "#****#");
    lobby->show(true, false);
    lobby->continueWithVoIP();
    EXPECT_EQ(state().panelId, Panel::Waiting);  // still the first call's guest
}

// --- dial-out -----------------------------------------------------------------------------------------------------

class FakeDialoutStatus final : public Meeting::IDialoutController {
public:
    // A real signal, so the test can send statuses to the lobby and afterwards count who is still
    // connected.
    boost::signals2::connection connectCallStatus(std::function<void(bool, Meeting::DialoutCallStatus)> slot) override {
        return callStatus.connect(std::move(slot));
    }
    // The page's side of the dial-out is not used here.
    State& getState() override { return state; }
    // An empty connection: nothing is ever sent through it, and disconnecting it does nothing.
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
    bool isValidNumber(const std::string&) const override { return false; }
    bool dialout(bool, const std::string&) override { return false; }
    boost::optional<web::Number> getCallFrom() const override { return boost::none; }
    State state;
    // The flag is true when somebody else is being called. The lobby follows calls to its own
    // user, those sent with false.
    boost::signals2::signal<void(bool, Meeting::DialoutCallStatus)> callStatus;
};

// Started moves from the numbers page to the dial-out page and Completed moves back. Other
// statuses, other people's calls and a hidden lobby must change nothing.
TEST_F(LobbyControllerTest, DialoutStatusesSwitchPages) {
    auto status = std::make_shared<FakeDialoutStatus>();
    dialout = status;
    callFrom = lobbyNumber("1", "8005550199");
    bind();
    using St = Meeting::DialoutCallStatus;

    status->callStatus(false, St::Started);  // hidden: nothing
    EXPECT_EQ(state().panelId, Panel::ChooseAudioOption);

    lobby->show(true, false);
    lobby->selectAudioOption("pstn");
    lobby->chooseAudioOption();
    // Taken on the numbers page, so the next three statuses can be shown to send no change event
    // as well as to leave the page alone.
    const size_t before = lobbyEvents();
    status->callStatus(true, St::Started);  // someone else is called
    status->callStatus(false, St::Dialing);
    status->callStatus(false, St::StartFailed);
    EXPECT_EQ(state().panelId, Panel::DialIn);
    EXPECT_EQ(lobbyEvents(), before);

    status->callStatus(false, St::Started);
    EXPECT_EQ(state().panelId, Panel::DialOut);
    // The page shows the in-country text of the caller number, so "8005550199" appears as
    // "(8005550199)".
    EXPECT_EQ(state().phoneCallFrom, std::optional<std::string>("(8005550199)"));
    EXPECT_EQ(lobby->getState().toScript().get_item("phoneCallFrom").get_chars(), "(8005550199)");

    status->callStatus(false, St::Completed);
    EXPECT_EQ(state().panelId, Panel::DialIn);
    EXPECT_FALSE(state().phoneCallFrom);
    // Without a number the key is left out of the record, so the page reads undefined and not an
    // empty text.
    EXPECT_TRUE(lobby->getState().toScript().get_item("phoneCallFrom").is_undefined());

    // Without a known caller number the page still switches.
    callFrom = boost::none;
    status->callStatus(false, St::Started);
    EXPECT_EQ(state().panelId, Panel::DialOut);
    EXPECT_TRUE(log.contains(Log::WRN, "[lobby] No call from number"));

    // The lobby's end lets go of the dial-out.
    lobby->cleanup();
    // With no slot left, a status that arrives after the meeting cannot reach the lobby.
    EXPECT_EQ(status->callStatus.num_slots(), 0u);
}

// --- numbers, PIN, clipboard ------------------------------------------------------------------------------------

TEST_F(LobbyControllerTest, OneNumberHidesTheAccessCode) {
    bind();
    EXPECT_EQ(state().dialNumberId, 11u);
    EXPECT_TRUE(state().accessCodeShown);
    EXPECT_TRUE(state().sessionPinShown);

    struct Case {
        unsigned id;
        bool shown;
        bool event;
    };
    // The rows run in order on one lobby. Choosing 22 twice sends one event, since the second call
    // changes nothing. Number 77 is in no list, so it counts as an ordinary number: the code stays
    // shown, and the event is due to the new id alone.
    const Case cases[] = {{22, false, true}, {22, false, false}, {11, true, true}, {77, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const size_t before = lobbyEvents();
        lobby->setDialNumber(c.id);
        EXPECT_EQ(state().dialNumberId, c.id);
        EXPECT_EQ(state().accessCodeShown, c.shown);
        EXPECT_EQ(state().sessionPinShown, c.shown);
        EXPECT_EQ(lobbyEvents(), before + (c.event ? 1 : 0));
    }
}

TEST_F(LobbyControllerTest, CopiesTheChosenNumber) {
    bind();
    calls();
    lobby->copyNumberToClipboard();
    lobby->setDialNumber(22);
    lobby->copyNumberToClipboard();
    lobby->setDialNumber(77);  // not in the list
    lobby->copyNumberToClipboard();
    // Three copies but two clipboard entries: an id without a matching number writes nothing, and
    // does not fall back to the previous number.
    EXPECT_EQ(calls(), (Calls{"clipboard (5550111)", "clipboard (5550122)"}));
}

TEST_F(LobbyControllerTest, UnreadableNumbersLeaveAnEmptyList) {
    // Ids are unsigned in the lobby, so neither "x1" nor "-3" can become one. Such numbers are
    // skipped while binding goes on, and with none left the chosen id stays 0.
    plan->toll_numbers = {lobbyNumber("x1", "5550111")};
    plan->one_numbers = {lobbyNumber("-3", "5550122")};
    bind();
    EXPECT_TRUE(state().phoneNumbersInfo.allGroups.empty());
    EXPECT_EQ(state().dialNumberId, 0u);
    calls();
    lobby->copyNumberToClipboard();
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(LobbyControllerTest, SessionPinRebuildsThePinTexts) {
    bind(false, "");
    // Without a PIN the stars stand in for the digits. The sync text has the same content with a
    // "#" at both ends.
    EXPECT_EQ(state().sessionPin, "****#");
    EXPECT_EQ(state().syncPin, "#****#");

    deliver([](Meeting::SessionAdaptor& s) { s.sessionPin("246810"); });
    EXPECT_EQ(state().sessionPin, "246810#");
    EXPECT_EQ(state().syncPin, "#246810#");
    EXPECT_EQ(lobbyEvents(), 0u);  // hidden: the pages read it when the lobby shows

    lobby->show(true, false);
    deliver([](Meeting::SessionAdaptor& s) { s.sessionPin("1357"); });
    EXPECT_EQ(state().sessionPin, "1357#");
    // The count was 0 while hidden, so showing the lobby and the new PIN account for these two.
    EXPECT_EQ(lobbyEvents(), 2u);

    // Neither the PIN nor the access code reaches the log.
    for (const auto& line : log.lines({""})) {
        // The bare digits are searched for, so a PIN would be found inside "246810#", "#246810#"
        // or any longer line.
        EXPECT_EQ(line.find("246810"), std::string::npos) << line;
        EXPECT_EQ(line.find("1357"), std::string::npos) << line;
        EXPECT_EQ(line.find("123-456-789"), std::string::npos) << line;
    }
}

// --- binding, the preview, settings -----------------------------------------------------------------------------

TEST_F(LobbyControllerTest, BindingReadsThePlanTheAccountAndThePreference) {
    adhoc = std::make_shared<cvn::testing::FakeAdhocController>(log);
    storedOption = "pstn";
    // With this policy the role decides about dial-out: the host row expects it and the guest rows
    // do not. No dial-out controller is set in this test, so its absence does not switch the
    // option off.
    plan->audio_attrs.conference_dialout_policy = "host";
    struct Case {
        bool host;
        std::string adhocId;
        bool withDialOut;
        bool adhocMeeting;
    };
    // The meeting counts as ad hoc when the ad-hoc plan has the same id as the bound plan, here
    // "plan-1". A different id or no ad-hoc plan at all gives false.
    const Case cases[] = {{true, "plan-1", true, true}, {false, "plan-2", false, false}, {false, "", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adhocId);
        auto adhocPlan = std::make_shared<web::Subscription>();
        adhocPlan->id = c.adhocId;
        adhoc->subscription = c.adhocId.empty() ? nullptr : adhocPlan;
        bind(c.host, "555");
        EXPECT_EQ(state().withDialOut, c.withDialOut);
        EXPECT_EQ(state().adhocMeeting, c.adhocMeeting);
        EXPECT_EQ(state().audioOption, "pstn");
        EXPECT_EQ(state().accessCode, "123-456-789*");
        EXPECT_EQ(state().sessionPin, "555#");
        EXPECT_EQ(state().syncPin, "#555#");
        EXPECT_EQ(state().panelId, Panel::ChooseAudioOption);
        EXPECT_FALSE(state().shown);
        // The lobby is still hidden, so filling in its state must not send the pages anything.
        EXPECT_EQ(lobbyEvents(), 0u);
        // The next row binds a new lobby to the same fixture, so this one has to disconnect first.
        lobby->cleanup();
    }
}

TEST_F(LobbyControllerTest, ShowingLeavesTheCompactViewAndFailedPreviewIsReported) {
    // Follows one lobby through its whole life: shown, preview refused and retried, page left,
    // session joined, settings opened, meeting cancelled. Later steps depend on the state left by
    // earlier ones.
    useTestCameras();
    bind();
    video->setViewMode(Video::VideoController::ViewMode::Compact);
    lobby->show(true, false);
    EXPECT_EQ(video->getState().mode, Video::VideoController::ViewMode::ActiveSpeaker);
    EXPECT_TRUE(log.contains(Log::INF, "[Lobby] shown"));
    lobby->show(true, true);  // unchanged: nothing
    EXPECT_FALSE(state().voipInProgress);

    lobby->toggleCapture();  // only on the camera page
    EXPECT_FALSE(state().videoErrors.captureUnknown);
    lobby->selectAudioOption("voip");
    lobby->chooseAudioOption();
    lobby->toggleCapture();  // the cameras are not listed yet: no start
    EXPECT_FALSE(state().videoErrors.captureUnknown);
    EXPECT_FALSE(devices->getState().captureInProgress);

    // With one camera listed the preview starts, until the camera refuses it.
    devices->start();
    lobby->toggleCapture();
    EXPECT_TRUE(devices->getState().captureInProgress);
    const size_t before = lobbyEvents();
    // The refusal comes from the devices controller, and the lobby turns it into an error flag and
    // one change event for the page.
    devices->videoStartCaptureDeviceFailure(true);
    EXPECT_TRUE(state().videoErrors.captureUnknown);
    EXPECT_EQ(lobbyEvents(), before + 1);
    lobby->toggleCapture();  // a second try holds the camera again
    EXPECT_TRUE(devices->getState().captureInProgress);
    lobby->back();  // leaving the camera page lets go of the preview
    EXPECT_FALSE(devices->getState().captureInProgress);
    const size_t afterBack = lobbyEvents();
    // The same failure as before, but the camera page is closed, so it must not reach the pages.
    devices->videoStartCaptureDeviceFailure(true);
    EXPECT_EQ(lobbyEvents(), afterBack);
    devices->stop();

    // The name under the avatar comes with the session.
    attendees->self = cvn::testing::makeConferenceAttendee(rz::types::SessionId{5}, "Ann Lee");
    meetingActive();
    EXPECT_EQ(state().name, "Ann Lee");

    calls();
    lobby->openPreferences();
    // The settings open first and the analytics entry follows. The comparison covers that order.
    EXPECT_EQ(calls(), (Calls{"screen.showSettings 6", "analytics.in access_meeting_settings 'Lobby' ''"}));

    lobby->cancel();
    // Cancelling ends the meeting with the same call that a rejection makes.
    EXPECT_EQ(calls(), Calls{"meeting.stop kind=8 flags=1"});
}

// --- the pages' record ------------------------------------------------------------------------------------------

TEST_F(LobbyControllerTest, ScriptRecordKeysAndTexts) {
    // The script pages look these fields up by name, so a renamed key would break them without a
    // compile error. The list is compared in order, and phoneCallFrom is missing from it because
    // no caller number is set.
    bind(false, "42");
    const sciter::value v = state().toScript();
    std::vector<std::string> keys;
    for (const auto& item : *v.map_items()) keys.push_back(item.first);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "panelId", "shown", "inMeeting", "audioOption", "withDialOut", "adhocMeeting", "accessCode",
                        "accessCodeShown", "sessionPin", "sessionPinShown", "syncPin", "noAudioInProgress",
                        "voipInProgress", "viewerReady", "dialNumberId", "phoneNumbersInfo", "videoErrors", "name"}));
    EXPECT_EQ(v.get_item("panelId").get_chars(), "choose-audio-option");
    EXPECT_EQ(v.get_item("sessionPin").get_chars(), "42#");
    // A small id is passed as a plain int. The end of this test covers one that does not fit.
    EXPECT_TRUE(v.get_item("dialNumberId").is_int());
    EXPECT_EQ(v.get_item("dialNumberId").get_int64(), 11);
    EXPECT_FALSE(v.get_item("videoErrors").get_item("capture_unknown").get_bool());
    EXPECT_TRUE(v.get_item("videoErrors").get_item("capture_already_used").is_bool());
    EXPECT_EQ(v.get_item("phoneNumbersInfo").get_item("allGroups").length(), 1);

    const std::pair<Panel, const char*> panels[] = {
        {Panel::ChooseAudioOption, "choose-audio-option"},
        {Panel::Waiting, "waiting"},
        {Panel::AudioDevices, "audio-devices"},
        {Panel::DialIn, "dial-in"},
        {Panel::ChooseVideoOptions, "choose-video-options"},
        {Panel::DialOut, "dial-out"},
    };
    // Not tied to a meeting: toScript() works on the record alone, so pages can be tried without
    // driving a lobby to them.
    LobbyController::State s;
    for (const auto& [panel, text] : panels) {
        s.panelId = panel;
        EXPECT_EQ(s.toScript().get_item("panelId").get_chars(), text);
    }
    for (int outside : {0, 7, 9}) {
        // Values that match no page must give undefined, not the text of some other page.
        s.panelId = static_cast<Panel>(outside);
        EXPECT_TRUE(s.toScript().get_item("panelId").is_undefined()) << outside;
    }
    // Above 2147483647, the largest 32-bit int. Squeezed into an int it would come out as
    // -294967296, so the record has to switch to a 64-bit value.
    s.dialNumberId = 4000000000u;
    EXPECT_TRUE(s.toScript().get_item("dialNumberId").is_int64());
    EXPECT_EQ(s.toScript().get_item("dialNumberId").get_int64(), 4000000000);
}

}  // namespace
