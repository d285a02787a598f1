// The chat area's side screens in the main window under a private X server, over the real screen controller: the
// running meeting's banner the body shows over another screen, and the screen of a contact who did not answer.
#include "Application/App.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Audio/IAudioController.h"
#include "OM/Chat/UIChats.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/I18n.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/chat/SignedInChat.h"

#include "WebKitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
// The array is declared without a bound, so sizeof cannot give its length here. The length comes
// as a symbol of its own, and the fixture's constructor needs both.
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace chat_side_pages_test {

using namespace cvn::testing;
using sciter::value;

// The conference's computer-audio line, muted.
class MutedLine final : public Meeting::IAudioController {
public:
    bool isAudioCall() override { return true; }
    bool isBundled() override { return false; }
    void toggleMuteSelf() override {}
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        return changed.connect(std::move(slot));
    }
    // The mode "mute" and the flag muted describe the same state, so a change to one needs the
    // same change to the other. The map is built anew on each call, so a caller that alters its
    // copy does not affect the next one.
    value scriptState() const override {
        value v = value::make_map();
        v.set_item("mode", value("mute"));
        v.set_item("audioCallStarted", value(true));
        v.set_item("muted", value(true));
        v.set_item("qaState", value("none"));
        v.set_item("softMuteState", value("none"));
        return v;
    }
    boost::signals2::signal<void()> changed;
};

// The meeting point of page script and test. The script reports through note, asks the C++ side to
// do or check something through act, and uses shotTaken to learn whether a named picture has been
// dealt with. The test fills actions before the page loads and reads notes afterwards.
class SideProbe : public sciter::om::asset<SideProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // Looks the name up with find, so an unknown name returns false and adds no entry to the map.
    // The script cannot tell that from an action that ran and answered false, so a misspelled name
    // looks like a condition that is not met yet.
    bool act(std::string name) {
        const auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    // Compares whole notes, not beginnings: "ok:Leave stops the meeting" is found when the page
    // noted exactly that text.
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // The passport is static, so one definition serves all probes. It lists what script can
        // reach by name: has is left out and stays a helper for the C++ side.
        static passport_def def("SideProbe",
                                {method<&SideProbe::note>("note"), method<&SideProbe::act>("act"),
                                 method<&SideProbe::shotTaken>("shotTaken")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    // The tests store lambdas here that capture their local variables by reference, so no action
    // may run once the test body has returned.
    std::map<std::string, std::function<bool()>> actions;
};

// The global object the banner page sees as its script root. It owns the probe and the real
// screen, i18n and meeting objects, and the meeting object works on the same fake controller that
// the test changes.
class BannerRoot : public sciter::om::asset<BannerRoot> {
public:
    BannerRoot(std::shared_ptr<Screen::ScreenController> controller,
               std::shared_ptr<Meeting::IMeetingController> meetings)
        : probe(new SideProbe()),
          screen(new OM::Screen(std::move(controller))),
          i18n(new OM::I18n()),
          meeting(new OM::Meeting(std::move(meetings))) {}
    // Wraps the object the member already holds and makes no new one, so the notes that script
    // adds are the ones the test reads later.
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    // A default-constructed value is undefined in script, so the property exists for the page but
    // carries no account object.
    value get_account() { return value(); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "plenaro"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&BannerRoot::get_probe>("probe"), ro_property<&BannerRoot::get_screen>("screen"),
             ro_property<&BannerRoot::get_i18n>("i18n"), ro_property<&BannerRoot::get_meeting>("meeting"),
             ro_property<&BannerRoot::get_account>("account"), ro_property<&BannerRoot::get_appName>("appName"),
             ro_property<&BannerRoot::get_appTag>("appTag")});
        return def.get();
    }

    // Counted references: the test can go on reading the probe through the root after the page's
    // window is gone.
    sciter::om::hasset<SideProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::Meeting> meeting;
};

// ASSERT_TRUE needs a function that returns void. When it fails it leaves only this function, so
// the caller carries on and the test is merely marked as failed.
void fire(const char16_t* name) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = name;
    ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
}

// Puts one note on each line, for the message of a failed check, so that the log shows how far the
// page script got.
std::string notesOf(const SideProbe& probe) {
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    return all;
}

class ChatSidePagesTest : public WebKitFixture {
protected:
    ChatSidePagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}
};

class CallBannerPagesTest : public ChatSidePagesTest {
protected:
    void SetUp() override {
        ChatSidePagesTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so it has to be asked for
        // here. Without this, the app would be installed on a fixture that is only half set up.
        if (HasFatalFailure()) return;
        Application::App::Environment env;
        // The lambda holds a shared pointer to the fake and looks at it when called. That is why
        // the conference and the meeting state can still be filled in below, after the app is
        // installed.
        env.meeting = [m = meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        conference->audio = std::make_shared<MutedLine>();
        conference->host = true;
        conference->meetingUrl = "https://meet.example/j/4711";
        conference->attendeeList = std::make_shared<Meeting::Attendee::AttendeeListController>(nullptr);
        meetings->conference = conference;
        // The fake keeps the running meeting in two places, state and controllerState.inMeeting.
        // Both are set so that code reading either one finds the same meeting, and the host flag
        // is likewise set on both the conference and the controller state.
        meetings->state = Meeting::InMeeting;
        meetings->controllerState.inMeeting = true;
        meetings->controllerState.host = true;
    }
    void TearDown() override {
        // Resets the app before the base fixture is torn down, the reverse of SetUp. Its
        // environment holds the fake meeting controller, which writes to this fixture's log.
        Application::resetForTesting();
        ChatSidePagesTest::TearDown();
    }
    bool called(const std::string& prefix) const {
        const auto all = log.calls();
        // rfind with position 0 tests just the start of the string. The trailing blank in
        // "meeting.stop " matters: it matches a call logged as that name followed by arguments,
        // but not a longer name such as "meeting.stopped".
        return std::any_of(all.begin(), all.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    // Must stay the first member: members are initialised in the order of declaration, and both
    // fakes below are built from the log.
    CallLog log;
    std::shared_ptr<FakeMeetingController> meetings = std::make_shared<FakeMeetingController>(log);
    std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>(log);
};

// The screen controller decides the banner from the meeting and the account, as it does for the program; the body
// shows it above the messages screen.
TEST_F(CallBannerPagesTest, TheBannerOfARunningMeetingLeadsBackToItOrOutOfIt) {
    Screen::ScreenServices services;
    // Reads the fake's flag at each call and stores no copy, so an action that flips
    // controllerState.inMeeting changes what the screen controller sees the next time it asks.
    services.meetingFlags = [m = meetings] {
        Screen::ScreenServices::MeetingFlags flags;
        flags.inMeeting = m->controllerState.inMeeting;
        return flags;
    };
    services.account = [] {
        Screen::ScreenServices::AccountFlags flags;
        flags.loggedIn = true;
        flags.presenceEnabled = true;
        return flags;
    };
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::messages);
    // Checked before any page exists, so a wrong decision by the controller shows up here and not
    // later as a wrong colour.
    ASSERT_EQ(screen->getCurrentBanner(), Screen::ScreenController::active_call);

    sciter::om::hasset<BannerRoot> root(new BannerRoot(screen, meetings));
    SideProbe& probe = *root->probe;
    // Only the flag changes: no event is fired, and the page is not told. The banner can therefore
    // still be on show when Back to call is clicked, which is the case where the click must do
    // nothing. "meeting-runs" puts the flag back for the steps that need a meeting.
    probe.actions["meeting-stopped-quietly"] = [&] {
        meetings->controllerState.inMeeting = false;
        return true;
    };
    probe.actions["meeting-runs"] = [&] {
        meetings->controllerState.inMeeting = true;
        return true;
    };
    probe.actions["still-messages"] = [&] {
        return screen->getState().currentScreen == Screen::ScreenController::messages;
    };
    probe.actions["stop-asked"] = [&] { return called("meeting.stop "); };
    // The program's host tells the pages of a screen change; here the test does.
    probe.actions["on-meeting-screen"] = [&] {
        // Answers false and fires nothing until the controller has reached the meeting screen, so
        // the page can ask repeatedly without being told of a change that has not happened.
        if (screen->getState().currentScreen != Screen::ScreenController::meeting) return false;
        fire(u"screen-change");
        return true;
    };
    // The root has to be in place before the window is made, because the page's script looks for
    // its objects from there.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-call-banner.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The accent strip with its white Back to call button over the screen's white view.
    const Rgb accent{39, 115, 167};
    const Rgb white{255, 255, 255};
    // Has to come before the meeting picture: the banner is gone once the page has returned to the
    // meeting.
    expectColours(hwnd, probe, "banner", {{"strip", accent}, {"back-to-call", white}, {"below", white}});
    // Back at the meeting: its dark stage, no banner.
    expectColours(hwnd, probe, "meeting", {{"stage", {17, 20, 22}}});

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << notesOf(probe);
    // rfind gives 0 when the note starts with "fail:" and npos or nothing else otherwise, so each
    // failed step is reported with its own text.
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    // These names must equal the page's own step names to the letter. Looking for each "ok:" note
    // also catches a step that was skipped, which the search for "fail:" notes would miss.
    for (const char* name : {"the banner shows the meeting's link and running time above the messages screen",
                             "Back to call does nothing once the meeting no longer runs", "Leave stops the meeting",
                             "Back to call returns to the meeting, and the banner goes"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
    }
    EXPECT_EQ(screen->getState().currentScreen, Screen::ScreenController::meeting);
    // The window goes before the global asset, so the page is let go while its root object still
    // exists.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The script root for the unanswered-call page. In place of a meeting it offers the chat list
// object, so a message typed in the page takes the path through the team-chat controller.
class ChatsRoot : public sciter::om::asset<ChatsRoot> {
public:
    ChatsRoot(std::shared_ptr<Screen::ScreenController> controller,
              std::shared_ptr<Controllers::TeamChatController> chatController)
        : probe(new SideProbe()),
          screen(new OM::Screen(std::move(controller))),
          i18n(new OM::I18n()),
          chats(value::wrap_asset(new OM::Chats(std::move(chatController)))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_chats() { return chats; }
    value get_account() { return value(); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "plenaro"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&ChatsRoot::get_probe>("probe"), ro_property<&ChatsRoot::get_screen>("screen"),
             ro_property<&ChatsRoot::get_i18n>("i18n"), ro_property<&ChatsRoot::get_chats>("chats"),
             ro_property<&ChatsRoot::get_account>("account"), ro_property<&ChatsRoot::get_appName>("appName"),
             ro_property<&ChatsRoot::get_appTag>("appTag")});
        return def.get();
    }

    sciter::om::hasset<SideProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    // Holds the wrapped chat list itself, not a pointer wrapped on each read, so this value is
    // what keeps the object for the root's lifetime.
    value chats;
};

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
// Packets the server received with this command are counted as sent messages, and the text is read
// from the field with the key below.
constexpr uint32_t kMessageCommand = 18;
constexpr uint32_t kTextKey = 15;

// The call to Bob rang out: the screen controller holds the case, as the meeting side records it, and the text goes
// out through the real chat list object and team-chat controller to the fake chat service.
TEST_F(ChatSidePagesTest, AContactWhoDidNotAnswerGetsTheTypedMessageOrNone) {
    // The chat list's display settings: the messages screen the page goes back to reads them.
    const MemoryPreferences preferences;
    FakeChatServer::Options options;
    options.uid = kMe;
    options.relay = true;
    options.privateChatLoads = true;
    options.resolve = true;

    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::messages);

    Controllers::TeamChatController::Environment env;
    // As the program's wiring answers them, over this screen controller.
    env.showMessagesScreen = [screen] { screen->goToScreen(Screen::ScreenController::messages); };
    // Answers nothing when no unanswered call is held. Otherwise it joins the two stored halves
    // into a chat id, here (1001, 2002), the id of the chat listed below.
    env.contactUnavailableChat = [screen]() -> std::optional<UCP::ChatID> {
        const auto& contact = screen->getState().contactUnavailable;
        if (!contact) return std::nullopt;
        return UCP::ChatID(contact->chatId[0], contact->chatId[1]);
    };
    SignedInChat chat(*loop, std::move(env));
    FakeChatServer& server = chat.startServer(options);
    const auto& controller = chat.controller();
    chat.connect();
    // The chat list is filled by hand only after sign-in, so a failed sign-in ends the test here.
    ASSERT_TRUE(runUntil([&] { return chat.signedIn(); }, 20));
    auto* list = controller->chatsList();
    RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kBob), kMe}, 1));
    for (uint64_t uid : {kMe, kBob}) record->info.members[uid] = UCC::MRSInfo{};
    // The cast does two checks in one: it gives null if no chat came back or if the chat is not a
    // TeamChat.
    ASSERT_NE(dynamic_cast<Team::TeamChat*>(list->syncChatInfo(record.get())), nullptr);
    list->buildLists();

    const auto sentTexts = [&] {
        std::vector<std::string> texts;
        for (const auto& p : server.received()) {
            if (p.command != kMessageCommand) continue;
            const auto text = p.find(kTextKey);
            texts.push_back(text ? text->value : "<none>");
        }
        return texts;
    };
    // Puts the case into the controller with the same two ids as the listed chat, so that the
    // message finds its way there. The first call passes announce as false, since no window is
    // open yet to hear the event. It returns true so that an action can hand the result straight
    // on.
    const auto showCase = [&](const std::string& name, bool announce) {
        Screen::ContactUnavailable contact;
        contact.contactName = name;
        contact.chatId[0] = kMe;
        contact.chatId[1] = kBob;
        screen->showContactUnavailable(contact);
        if (announce) fire(u"screen-change");
        return true;
    };
    showCase("Bob Stone", false);

    sciter::om::hasset<ChatsRoot> root(new ChatsRoot(screen, controller));
    SideProbe& probe = *root->probe;
    probe.actions["nothing-sent"] = [&] { return sentTexts().empty(); };
    probe.actions["one-sent"] = [&] { return sentTexts().size() == 1; };
    // Compares the whole list, so a second message or a blank left at either end of the text makes
    // it false.
    probe.actions["sent"] = [&] { return sentTexts() == std::vector<std::string>{"Call me at five"}; };
    probe.actions["still-unavailable"] = [&] {
        return screen->getState().currentScreen == Screen::ScreenController::contact_unavailable;
    };
    // The program's host tells the pages of a screen change; here the test does.
    probe.actions["on-messages"] = [&] {
        if (screen->getState().currentScreen != Screen::ScreenController::messages) return false;
        fire(u"screen-change");
        return true;
    };
    probe.actions["again-long-name"] = [&] {
        // The name comes to 138 characters: 12 with the first blank, 120 times W, and 6 for the
        // ending. The wide letters make it outgrow its line, while the chat ids stay Bob's.
        return showCase("Bartholomew " + std::string(120, 'W') + " Stone", true);
    };
    probe.actions["again"] = [&] { return showCase("Bob Stone", true); };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-contact-unavailable.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // A white screen, the accent Send button, the text area's white inside.
    const Rgb white{255, 255, 255};
    expectColours(hwnd, probe, "screen", {{"page", white}, {"send", {39, 115, 167}}, {"area", white}});

    ASSERT_TRUE(runUntil([&] { return probe.has("done") || probe.has("fail:run: "); }, kColourWaitSeconds))
        << notesOf(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the screen names the contact and offers the prepared message",
          "Send with only blanks sends nothing and stays", "Enter sends the typed text, trimmed, in the contact's chat",
          "a long name is cut with an ellipsis and Cancel sends nothing", "Escape leaves without a message"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notesOf(probe);
    }
    // The page opens the case again for Cancel and Escape after the text went out. One entry at
    // the end shows that neither of them sent anything.
    EXPECT_EQ(sentTexts(), std::vector<std::string>{"Call me at five"});
    EXPECT_EQ(screen->getState().currentScreen, Screen::ScreenController::messages);

    // Close the window first, then let go of the root, and stop the chat last: the root holds a
    // chat list object that works on the chat's controller.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    window = nullptr;
    chat.stop();
}

}  // namespace chat_side_pages_test
