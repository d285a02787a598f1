// The meeting view in the main window under a private X server, over the real screen and meeting objects and a
// meeting controller of the test: the dark stage and the toolbar on screen, what its buttons and the space bar reach,
// the end notice and the compact window's folded toolbar.
#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/InMeetingBubble/IInMeetingBubbleController.h"
#include "OM/Chat/Chat.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/I18n.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/chat/SignedInChat.h"

#include "WebKitFixture.h"
#include "XWindowFunctions.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace meeting_pages_test {

using namespace cvn::testing;
using sciter::value;

// A muted computer-audio line that allows the temporary unmute, as the conference's audio does.
class MutedLine final : public Meeting::IAudioController {
public:
    explicit MutedLine(CallLog& log) : m_log(log) {}
    bool isAudioCall() override { return true; }
    bool isBundled() override { return false; }
    void toggleMuteSelf() override { m_log.record("audio.toggleMuteSelf"); }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        return changed.connect(std::move(slot));
    }
    value scriptState() const override {
        value v = value::make_map();
        v.set_item("mode", value("mute"));
        v.set_item("audioCallStarted", value(true));
        v.set_item("muted", value(!temporarilyUnmuted));
        v.set_item("temporarilyUnmuted", value(temporarilyUnmuted));
        v.set_item("qaState", value("none"));
        v.set_item("softMuteState", value("none"));
        return v;
    }
    bool isTemporarilyUnmuteAllowed() override { return !temporarilyUnmuted; }
    void toggleTemporarilyUnmute() override {
        temporarilyUnmuted = !temporarilyUnmuted;
        m_log.record(std::string("audio.toggleTemporarilyUnmute ") + (temporarilyUnmuted ? "unmuted" : "muted"));
    }

    bool temporarilyUnmuted = false;
    boost::signals2::signal<void()> changed;

private:
    CallLog& m_log;
};

// The host's waiting-list bubble, naming who waits; presses and closes are recorded.
class WaitingBubble final : public Meeting::IInMeetingBubbleController {
public:
    const State& getState() const override { return state; }
    void action(BubbleType type, BubbleAction what) override { actions.emplace_back(type, what); }
    State state;
    std::vector<std::pair<BubbleType, BubbleAction>> actions;
};

class MeetingProbe : public sciter::om::asset<MeetingProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool act(std::string name) {
        auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("MeetingProbe",
                                {method<&MeetingProbe::note>("note"), method<&MeetingProbe::act>("act"),
                                 method<&MeetingProbe::shotTaken>("shotTaken")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
};

class MeetingRoot : public sciter::om::asset<MeetingRoot> {
public:
    MeetingRoot(std::shared_ptr<Screen::ScreenController> controller,
                std::shared_ptr<Meeting::IMeetingController> meetings) {
        probe = new MeetingProbe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
        meeting = new OM::Meeting(std::move(meetings));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    value get_account() { return value(); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "plenaro"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&MeetingRoot::get_probe>("probe"), ro_property<&MeetingRoot::get_screen>("screen"),
             ro_property<&MeetingRoot::get_i18n>("i18n"), ro_property<&MeetingRoot::get_meeting>("meeting"),
             ro_property<&MeetingRoot::get_account>("account"), ro_property<&MeetingRoot::get_appName>("appName"),
             ro_property<&MeetingRoot::get_appTag>("appTag")});
        return def.get();
    }

    sciter::om::hasset<MeetingProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::Meeting> meeting;
};

void fire(const char16_t* name) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = name;
    ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
}

class MeetingPagesTest : public WebKitFixture {
protected:
    MeetingPagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}

    void SetUp() override {
        WebKitFixture::SetUp();
        if (HasFatalFailure()) return;
        Application::App::Environment env;
        env.meeting = [m = meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        conference->audio = line;
        conference->host = true;
        conference->attendeeList = std::make_shared<Meeting::Attendee::AttendeeListController>(nullptr);
        meetings->conference = conference;
        meetings->state = Meeting::InMeeting;
        auto& s = meetings->controllerState;
        s.inMeeting = true;
        s.host = true;
        s.hostExtra = true;
        s.attendeeCountShown = true;
    }
    void TearDown() override {
        Application::resetForTesting();
        WebKitFixture::TearDown();
    }

    // The real screen controller, showing the meeting screen.
    static std::shared_ptr<Screen::ScreenController> meetingScreen() {
        Screen::ScreenServices services;
        auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
        screen->initialize();
        screen->updateScreen(Screen::ScreenController::meeting);
        return screen;
    }
    static std::string notes(const MeetingProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
    bool called(const std::string& text) const {
        const auto all = log.calls();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // The picture in each named box "icon:<name>" of the page's "toolbar-icons" shot, as ink on the toolbar's colour.
    void expectToolbarIcons(HWINDOW hwnd, MeetingProbe& probe, Rgb background, const std::vector<std::string>& names) {
        ASSERT_TRUE(runUntil([&] { return probe.has("shot:toolbar-icons"); }, kColourWaitSeconds)) << notes(probe);
        const auto boxes = reportedPageBoxes(probe.notes);
        std::string seen;
        const auto inkOf = [&](const cvn::uikit::WebKitKit::Capture& capture, const std::array<int, 4>& b) {
            std::string ink;
            for (int y = b[1]; y < b[1] + b[3]; ++y)
                for (int x = b[0]; x < b[0] + b[2]; ++x) {
                    const Rgb c = pixelAt(capture, x, y);
                    const bool on = std::abs(c.r - background.r) > 40 || std::abs(c.g - background.g) > 40 ||
                                    std::abs(c.b - background.b) > 40;
                    ink += on ? '#' : '.';
                }
            return ink;
        };
        const bool drawn = runUntil(
            [&] {
                const auto capture = kit->captureWindowForTesting(hwnd);
                std::map<std::string, std::string> pictures;
                seen.clear();
                bool all = true;
                for (const auto& name : names) {
                    const auto it = boxes.find("icon:" + name);
                    if (it == boxes.end() || it->second[2] < 8 || it->second[3] < 8) return false;
                    const auto& b = it->second;
                    const std::string ink = inkOf(capture, b);
                    int top = b[3], bottom = -1;
                    for (int row = 0; row < b[3]; ++row)
                        if (ink.find('#', size_t(row) * b[2]) < size_t(row + 1) * b[2]) {
                            top = std::min(top, row);
                            bottom = row;
                        }
                    const int inkRows = bottom >= top ? bottom - top + 1 : 0;
                    const bool twin =
                        std::any_of(pictures.begin(), pictures.end(), [&](const auto& p) { return p.second == ink; });
                    const bool ok = inkRows * 5 >= b[3] * 2 && !twin;
                    seen += name + " rows=" + std::to_string(inkRows) + "/" + std::to_string(b[3]) +
                            (twin ? " same as another" : "") + "; ";
                    pictures[name] = ink;
                    all = all && ok;
                }
                return all;
            },
            kColourWaitSeconds);
        EXPECT_TRUE(drawn) << seen;
        probe.shots.push_back("toolbar-icons");
    }

    CallLog log;
    std::shared_ptr<FakeMeetingController> meetings = std::make_shared<FakeMeetingController>(log);
    std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>(log);
    std::shared_ptr<MutedLine> line = std::make_shared<MutedLine>(log);
};

TEST_F(MeetingPagesTest, MeetingViewStageToolbarKeysCompactWindowAndSecurityCode) {
    auto screen = meetingScreen();
    sciter::om::hasset<MeetingRoot> root(new MeetingRoot(screen, meetings));
    MeetingProbe& probe = *root->probe;
    probe.actions["end-notice"] = [&] {
        meetings->controllerState.endMeetingNotificationShown = true;
        meetings->controllerState.totalTime = 400;
        fire(u"meeting-changed");
        return true;
    };
    probe.actions["attendee-panel"] = [&] {
        meetings->controllerState.attendeeListShownViewer = true;
        fire(u"meeting-changed");
        return true;
    };
    // A protected meeting: the code was wrong, then the next one is being checked.
    probe.actions["security-code-error"] = [&] {
        screen->showSecurityCode(Screen::SecurityCode{false, true});
        fire(u"screen-change");
        return true;
    };
    probe.actions["security-code-progress"] = [&] {
        screen->showSecurityCode(Screen::SecurityCode{true, false});
        fire(u"screen-change");
        return true;
    };
    probe.actions["audio-changed"] = [&] {
        fire(u"meeting-audio-change");
        return true;
    };
    probe.actions["called-unmute"] = [&] { return line->temporarilyUnmuted; };
    // The host of a managed account may share, with a chevron for who else may.
    probe.actions["sharing"] = [&] {
        auto sharing = std::make_shared<FakeScreenSharingController>(log);
        sharing->state.visible = true;
        sharing->state.withChevron = true;
        sharing->state.managed = true;
        sharing->state.ssPolicy = "host";
        conference->screenSharing = sharing;
        fire(u"meeting-screensharing-change");
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-meeting.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The dark stage over the toolbar, its Leave button red, the muted microphone red.
    const Rgb stage{17, 20, 22};
    const Rgb toolbar{43, 48, 52};
    expectColours(hwnd, probe, "meeting", {{"stage", stage}, {"toolbar-gap", toolbar}, {"leave-edge", {224, 60, 49}}});
    // Every button draws a picture of its own: none is blank, none is the "•••" of a missing picture (ink in one
    // thin row), no two are the same.
    expectToolbarIcons(hwnd, probe, toolbar,
                       {"audio", "video", "invite", "record", "attendees", "reactions", "view", "settings"});
    // The end notice over the stage, white.
    expectColours(hwnd, probe, "end-notice", {{"notice-edge", {255, 255, 255}}, {"stage", stage}});
    // The attendee panel beside the narrower stage.
    expectColours(hwnd, probe, "attendee-panel", {{"panel", {255, 255, 255}}, {"stage", stage}});
    // The compact window: a dark slot over its own toolbar.
    // Its More menu, white, over the compact window.
    expectColours(hwnd, probe, "compact-more", {{"more-menu", {255, 255, 255}}});
    expectColours(hwnd, probe, "compact", {{"compact-slot", stage}, {"compact-toolbar-gap", toolbar}});
    expectColours(hwnd, probe, "compact-share", {{"compact-toolbar-gap", toolbar}});
    // Back in the window's toolbar, Share with the chevron of who may share beside it.
    expectColours(hwnd, probe, "share-chevron", {{"toolbar-gap", toolbar}});

    expectColours(hwnd, probe, "narrow-toolbar", {{"toolbar-gap", toolbar}});
    // The security-code page with its error, and its Submit button.
    expectColours(hwnd, probe, "security-code", {{"page", {255, 255, 255}}, {"submit-edge", {61, 143, 216}}});

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the meeting view shows the stage and the toolbar of a running meeting", "toolbar buttons reach the meeting",
          "space held unmutes and released mutes, and types in a text field",
          "the end notice says 10 minutes for 400 s and closes", "the attendee panel opens beside the stage",
          "the share chevron chooses who may share", "the toolbar keeps to the window at its least width",
          "the compact window folds its toolbar into More", "the More menu closes",
          "the compact toolbar offers Share once sharing is",
          "the security-code page shows its error and is held while the code is checked"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // What the page's clicks and keys reached.
    for (const char* call : {"invite.show true", "audio.toggleMuteSelf", "sharing.setSSPolicy all",
                             "audio.toggleTemporarilyUnmute unmuted", "audio.toggleTemporarilyUnmute muted",
                             "meeting.stop kind=0 flags=0"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(called(call)) << testing::PrintToString(log.calls());
    }
    EXPECT_EQ(meetings->attendeeListToggles, (std::vector<std::optional<bool>>{std::nullopt}));

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The proxy window that stands in for the main window on another desktop during a meeting: its compact meeting is
// drawn as the main window's is, the dark slot over the toolbar.
TEST_F(MeetingPagesTest, ProxyWindowDrawsTheCompactMeetingAsTheMainWindowDoes) {
    auto screen = meetingScreen();
    sciter::om::hasset<MeetingRoot> root(new MeetingRoot(screen, meetings));
    MeetingProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-proxy-meeting.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    expectColours(hwnd, probe, "proxy-compact",
                  {{"compact-slot", {17, 20, 22}}, {"compact-toolbar-gap", {43, 48, 52}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    EXPECT_TRUE(probe.has("ok:the proxy window shows the compact meeting")) << notes(probe);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The meeting's own chat in the side panel, below the attendee list, over the real team chat signed in at the fake
// chat service: drawn whole above the toolbar, and what is typed there reaches the service.
TEST_F(MeetingPagesTest, TheSidePanelsMeetingChatSitsClearOfTheToolbarAndSends) {
    namespace cw = chatwire;
    constexpr uint64_t kMe = 1001, kBob = 2002;
    const MemoryPreferences preferences;
    Controllers::TeamChatController::Environment chatEnv;
    chatEnv.sendEvent = &raiseInPages;
    SignedInChat chat(*loop, std::move(chatEnv));
    FakeChatServer::Options options;
    options.uid = kMe;
    options.relay = true;
    options.privateChatLoads = true;
    options.resolve = true;
    options.directory = {{"ann", kMe, "Ann Example"}, {"bob", kBob, "Bob Stone"}};
    FakeChatServer& server = chat.startServer(options);
    const auto& controller = chat.controller();
    Controllers::setTeamChatController(controller);
    chat.connect();
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    if (controller->myID() == 0) controller->teamClient()->setMyUID(kMe);
    // The meeting's chat: a call started from the private chat with Bob, which the user is in, found as the program
    // finds it.
    RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kBob), kMe}, 1));
    info->info.members[kMe] = UCC::MRSInfo{};
    info->info.members[kBob] = UCC::MRSInfo{};
    auto* room = dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    ASSERT_NE(room, nullptr);
    controller->chatsList()->buildLists();
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
    RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
    call->setUserCallState(2);
    room->assignCallInfo(call.get());
    ASSERT_EQ(controller->findMeetingChat(), room);
    OM::Meeting::attendeeChatObject = &OM::Chat::meetingChatObject;

    auto screen = meetingScreen();
    sciter::om::hasset<MeetingRoot> root(new MeetingRoot(screen, meetings));
    MeetingProbe& probe = *root->probe;
    probe.actions["side-chat"] = [&] {
        meetings->controllerState.chatEnabled = true;
        meetings->controllerState.attendeeListShownViewer = true;
        meetings->controllerState.attendeeChatShownViewer = true;
        fire(u"meeting-changed");
        return true;
    };
    // Someone waits in the lobby: the host's bubble over the attendees button.
    const auto waiting = std::make_shared<WaitingBubble>();
    waiting->state.waitingListBubbleShown = true;
    waiting->state.waitingListBubbleMessage = "Benjamin Longname-Example is waiting in the Meeting lobby.";
    probe.actions["waiting"] = [&] {
        conference->bubbles = waiting;
        fire(u"meeting-bubble-change");
        return true;
    };
    // The chat message the service received, by its text.
    probe.actions["received"] = [&] {
        for (const auto& p : server.received()) {
            if (p.command != 18) continue;
            const auto text = p.find(15);
            if (text && text->value == "Hello from the side panel") return true;
        }
        return false;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-meeting-chat.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The white panel beside the dark stage; the editor's send button drawn in the panel, not under the toolbar.
    expectColours(hwnd, probe, "side-chat",
                  {{"panel", {255, 255, 255}}, {"stage", {17, 20, 22}}, {"toolbar-gap", {43, 48, 52}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 120)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name : {"the side panel holds the attendee list over the meeting's chat, clear of the toolbar",
                             "what is typed in the meeting's chat goes to the chat service",
                             "in a narrow window the waiting-list bubble stays clear of the side panel's chat"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    OM::Meeting::attendeeChatObject = nullptr;
    Controllers::setTeamChatController(nullptr);
    conference->bubbles = nullptr;
}

// The pointer resting on a button of the meeting toolbar along the foot of the main window (the window at the foot of
// the screen): its tooltip comes up above the button, inside the window, the button itself left in sight.
TEST_F(MeetingPagesTest, ToolbarTooltipsComeUpAboveTheirButtons) {
    auto screen = meetingScreen();
    sciter::om::hasset<MeetingRoot> root(new MeetingRoot(screen, meetings));
    MeetingProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-meeting-tooltips.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notes(probe);
    const auto evaluate = [&](const std::string& script) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("'' + (" + script + ")",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return std::string();
        for (const auto& r : *results)
            if (!r.empty()) return r;
        return std::string();
    };
    // The window takes the title the page gives it.
    const std::string title = evaluate("document.title");
    ASSERT_FALSE(title.empty());
    const auto screenSize = xScreenSize(xvfb.display());
    ASSERT_GT(screenSize[1], 0);
    const int originX = 0, originY = screenSize[1] - 600;
    ASSERT_TRUE(runUntil([&] { return xPlaceWindow(xvfb.display(), title, originX, originY, 960, 600); }, 10));
    ASSERT_TRUE(runUntil([&] { return evaluate("innerWidth + 'x' + innerHeight") == "960x600"; }, 10))
        << evaluate("innerWidth + 'x' + innerHeight");
    using Box = std::array<int, 4>;
    const auto boxes = [](const std::string& text) {
        std::vector<Box> out;
        std::stringstream in(text);
        for (std::string item; std::getline(in, item, ';');) {
            Box b{};
            if (std::sscanf(item.c_str(), "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3]) == 4) out.push_back(b);
        }
        return out;
    };
    // Every tooltip on the screen in the window's coordinates: the view's own windows and the page's.
    const auto tooltips = [&] {
        auto out = boxes(evaluate("steps.tooltips()"));
        for (auto b : xPopupBoxes(xvfb.display())) out.push_back({b[0] - originX, b[1] - originY, b[2], b[3]});
        return out;
    };
    const auto text = [](const Box& b) {
        return std::to_string(b[0]) + "," + std::to_string(b[1]) + " " + std::to_string(b[2]) + "x" +
               std::to_string(b[3]);
    };
    struct Button {
        const char* name;
        // Its title, which the tooltip says as it stands.
        const char* says;
    };
    for (const Button& b : {Button{"invite", "Invite"}, Button{"leave", "Exit"}}) {
        const char* name = b.name;
        SCOPED_TRACE(name);
        EXPECT_TRUE(xMoveInWindow(xvfb.display(), title, 480, 200));
        ASSERT_TRUE(runUntil([&] { return tooltips().empty(); }, 10));
        const auto found = boxes(evaluate(std::string("steps.box('toolbar.conference-controls button.") + name + "')"));
        ASSERT_EQ(1u, found.size());
        const Box button = found[0];
        // Of the window's foot: the toolbar's buttons end within a few pixels of it.
        EXPECT_GE(button[1] + button[3], 600 - 16) << text(button);
        const int x = button[0] + button[2] / 2, y = button[1] + button[3] / 2;
        // The pointer rests on the button until the page has seen it there, then until a tooltip comes up; small
        // moves, as a hand makes, let the view ask for its own again.
        bool seen = false;
        for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
            ASSERT_TRUE(xMoveInWindow(xvfb.display(), title, x + attempt % 2, y));
            seen = runUntil([&] { return probe.has(std::string("over:") + name); }, 1);
        }
        ASSERT_TRUE(seen) << notes(probe);
        std::vector<Box> shown;
        for (int attempt = 0; attempt < 10 && shown.empty(); ++attempt) {
            ASSERT_TRUE(xMoveInWindow(xvfb.display(), title, x + 1 + attempt % 2, y));
            runUntil(
                [&] {
                    shown = tooltips();
                    return !shown.empty();
                },
                1);
        }
        ASSERT_EQ(1u, shown.size()) << "tooltips: " << shown.size();
        const Box& tip = shown[0];
        SCOPED_TRACE("tooltip " + text(tip) + ", button " + text(button));
        EXPECT_LE(tip[1] + tip[3], button[1]) << "not above the button";
        EXPECT_GE(tip[0], 0);
        EXPECT_GE(tip[1], 0);
        EXPECT_LE(tip[0] + tip[2], 960);
        EXPECT_EQ(b.says,
                  evaluate("[...document.querySelectorAll('[role=tooltip]')].map((e) => e.textContent).join()"));
    }

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The keypad window: its keys reach the meeting's tones, and the window manager keeps it above the others.
TEST_F(MeetingPagesTest, KeypadWindowSendsItsKeysAndStaysOnTop) {
    XNetWmStateKeeper windowManager(xvfb.display());
    ASSERT_TRUE(windowManager.listening());
    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    sciter::om::hasset<MeetingRoot> root(new MeetingRoot(screen, meetings));
    MeetingProbe& probe = *root->probe;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/meeting/dialpad/checked-dialpad.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            return probe.has("done");
        },
        kColourWaitSeconds))
        << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    EXPECT_TRUE(probe.has("ok:twelve keys in three columns, 0 labelled +, at 210 x 290 centred")) << notes(probe);
    // On screen: the dark keypad and its lighter keys.
    const auto found = reportedPageBoxes(probe.notes);
    ASSERT_EQ(found.size(), 2u) << notes(probe);
    std::string seen;
    EXPECT_TRUE(runUntil(
        [&] {
            // Counted over the whole window: the boxes the page noted may be from before the window took its
            // final place, so a box's centre alone can miss its key.
            const auto capture = kit->captureWindowForTesting(hwnd);
            long keys = 0, pad = 0;
            for (int y = 0; y < capture.height; ++y) {
                for (int x = 0; x < capture.width; ++x) {
                    const Rgb p = pixelAt(capture, x, y);
                    keys += near(p, Rgb{61, 68, 73});
                    pad += near(p, Rgb{43, 48, 52});
                }
            }
            const long area = long(capture.width) * capture.height;
            seen = "key pixels " + std::to_string(keys) + ", pad pixels " + std::to_string(pad) + " of " +
                   std::to_string(area);
            return area > 0 && keys * 10 > area && pad * 10 > area;
        },
        kColourWaitSeconds))
        << seen;
    std::vector<std::string> tones;
    for (const auto& call : log.calls())
        if (call.rfind("meeting.sendInMeetingDTMF ", 0) == 0) tones.push_back(call.substr(26));
    EXPECT_EQ(tones, (std::vector<std::string>{"0", "5", "#"}));
    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    ASSERT_NE(xid, 0u);
    EXPECT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            const auto state = xNetWmState(xvfb.display(), xid);
            return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
        },
        kColourWaitSeconds))
        << testing::PrintToString(xNetWmState(xvfb.display(), xid));
    // Where the X server holds it once it has settled: its size, centred on the 1024 x 768 screen, and kept so.
    const std::vector<int> centred{(1024 - 210) / 2, (768 - 290) / 2, 210, 290};
    EXPECT_TRUE(runUntil([&] { return xWindowPlace(xvfb.display(), xid) == centred; }, kColourWaitSeconds))
        << testing::PrintToString(xWindowPlace(xvfb.display(), xid));
    runUntil([] { return false; }, 2);
    EXPECT_EQ(xWindowPlace(xvfb.display(), xid), centred);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace meeting_pages_test
