// The lobby's pages and the invitation box in the main window under a private X server, over the real screen,
// meeting, lobby and invitation script objects: a lobby of the test's that holds the record the pages draw from
// and notes what they ask of it, and the invitation of the fake conference.
#include "Application/App.h"
#include "Composition/Composition.h"
#include "I18n/II18nController.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/I18n.h"
#include "Screen/ScreenController.h"
#include "UI/UIHost.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "WebKitFixture.h"
#include "cvn_app_ui_testing/ProgramUIHost.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace lobby_pages_test {

using namespace cvn::testing;
using sciter::value;

// One text serves as the number to dial and as the name shown, so a check on either reads the same
// string. The id is what the page hands back through setDialNumber().
value numberValue(const char* type, int id, const char* display) {
    value n = value::make_map();
    n.set_item("type", value(type));
    n.set_item("id", value(id));
    n.set_item("dial_in_number", value(display));
    n.set_item("display_name", value(display));
    return n;
}

// A country with its numbers, which keep the order given.
value groupValue(const char* country, const char* flag, std::vector<value> numbers) {
    value g = value::make_map();
    g.set_item("country_name", value(country));
    g.set_item("flag", value(flag));
    value list = value::make_array();
    for (auto& n : numbers) list.append(n);
    g.set_item("numbers", list);
    return g;
}

// The lobby as the pages see it: its record, with the keys the controller writes, and what they ask for noted as
// "lobby.<call>" (a list of its own: the process log folds a line repeated at once). Choosing an audio option is
// kept, as the controller keeps it.
class ScriptedLobby final : public Meeting::ILobbyController {
public:
    ScriptedLobby() { reset(); }

    // The starting point: the audio choice, nothing chosen, no join under way, no phone numbers
    // and no camera error. The test's actions change single keys on top of it and nothing resets
    // them in between, so each action builds on what the earlier ones left.
    void reset() {
        record = value::make_map();
        record.set_item("panelId", value("choose-audio-option"));
        record.set_item("shown", value(true));
        record.set_item("inMeeting", value(false));
        record.set_item("audioOption", value(""));
        record.set_item("withDialOut", value(false));
        record.set_item("adhocMeeting", value(false));
        record.set_item("accessCode", value(""));
        record.set_item("accessCodeShown", value(false));
        record.set_item("sessionPin", value(""));
        record.set_item("sessionPinShown", value(false));
        record.set_item("syncPin", value(""));
        record.set_item("noAudioInProgress", value(false));
        record.set_item("voipInProgress", value(false));
        record.set_item("viewerReady", value(false));
        record.set_item("dialNumberId", value(0));
        value info = value::make_map();
        info.set_item("isOneNumber", value(false));
        info.set_item("allGroups", value::make_array());
        record.set_item("phoneNumbersInfo", info);
        value errors = value::make_map();
        errors.set_item("capture_unknown", value(false));
        errors.set_item("capture_already_used", value(false));
        record.set_item("videoErrors", errors);
        record.set_item("name", value("Ada Lovelace"));
    }

    bool isShown() const override { return true; }
    boost::signals2::connection connectVisibility(std::function<void(bool)> slot) override {
        return visibility.connect(std::move(slot));
    }
    // The pages get whatever the test last wrote into record; nothing is worked out here.
    value scriptState() const override { return record; }
    void setDialNumber(unsigned int id) override { asked.push_back("lobby.setDialNumber " + std::to_string(id)); }
    // Noted and no more. A join under way is played separately by the actions "joining" and
    // "joined", and going back or cancelling does not change the panel: the test's actions do
    // that.
    void continueWithVoIP() override { asked.push_back("lobby.continueWithVoIP"); }
    void requestClose() override { asked.push_back("lobby.requestClose"); }
    void cancel() override { asked.push_back("lobby.cancel"); }
    void back() override { asked.push_back("lobby.back"); }
    void chooseAudioOption() override { asked.push_back("lobby.chooseAudioOption"); }
    // The one request that changes the record. The option is stored before the event goes out, so
    // a page that reads the record on hearing it finds the choice, fills the option and enables
    // Continue.
    void selectAudioOption(const std::string& option) override {
        asked.push_back("lobby.selectAudioOption " + option);
        record.set_item("audioOption", value(option));
        changed();
    }
    void toggleCapture() override { asked.push_back("lobby.toggleCapture"); }
    void copyNumberToClipboard() const override { asked.push_back("lobby.copyNumberToClipboard"); }

    // The pages hear of a change as the controller tells them.
    static void changed() {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"meeting-lobby-change";
        SciterFireEvent(&evt, true, nullptr);
    }

    value record;
    boost::signals2::signal<void(bool)> visibility;

    // Mutable because copyNumberToClipboard() is const in the interface and still has to leave its
    // note.
    mutable std::vector<std::string> asked;
};

// How the page's script and the test talk: the script reports with note(), asks for a change of
// state with act(), and asks shotTaken() whether it may go on after a screenshot. The test reads
// notes and fills shots and actions.
class LobbyProbe : public sciter::om::asset<LobbyProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool act(std::string name) {
        // A name without an action gives false instead of failing, so the page cannot tell it from
        // an action whose condition does not hold yet.
        auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // A function-local static: made once, at the first call, and then used for each probe.
        // Methods not listed here, such as has(), are out of the script's reach.
        static passport_def def("LobbyProbe",
                                {method<&LobbyProbe::note>("note"), method<&LobbyProbe::act>("act"),
                                 method<&LobbyProbe::shotTaken>("shotTaken")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
};

// Two team members the invitation can ring, found by a part of their names.
class TeamUsers : public sciter::om::asset<TeamUsers> {
public:
    static value user(const char* id, const char* name, const char* first) {
        value u = value::make_map();
        u.set_item("id", value(id));
        u.set_item("name", value(name));
        u.set_item("first_name", value(first));
        return u;
    }
    // The empty filter is found at position 0 of any name, so both members come back. The flags
    // make no difference here.
    value all(bool, bool) { return find("", true, true, false, true); }
    // The names are lowered but the filter is not, so it has to arrive in lower case: "gra" finds
    // Grace Hopper, "Gra" finds nobody. No match gives an empty array, not an undefined value.
    value find(std::string filter, bool, bool, bool, bool) {
        value out = value::make_array();
        // The first entry spells out std::tuple and so fixes the element type as three C strings;
        // the second entry's braces convert to it.
        for (const auto& [id, name, first] : {std::tuple{"7", "Grace Hopper", "Grace"}, {"9", "Alan Turing", "Alan"}}) {
            std::string lower = name;
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values, which a plain char can hold.
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower.find(filter) != std::string::npos) out.append(user(id, name, first));
        }
        return out;
    }
    // No user is signed in and none is found by id: both calls give an undefined value, and the
    // page has to cope with that.
    value thisUser() { return value(); }
    value byID(std::string) { return value(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("TeamUsers",
                                {method<&TeamUsers::all>("all"), method<&TeamUsers::find>("find"),
                                 method<&TeamUsers::thisUser>("thisUser"), method<&TeamUsers::byID>("byID")},
                                {});
        return def.get();
    }
};

// The contacts hold nothing but the users, the one branch offered to the page.
class TeamContacts : public sciter::om::asset<TeamContacts> {
public:
    TeamContacts() : m_users(new TeamUsers()) {}
    value get_users() { return value::wrap_asset(m_users.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def("TeamContacts", {}, {ro_property<&TeamContacts::get_users>("users")});
        return def.get();
    }

private:
    sciter::om::hasset<TeamUsers> m_users;
};

// The account as far as the invitation reads it: whether presence is on.
class PresenceAccount : public sciter::om::asset<PresenceAccount> {
public:
    // Read at each access, so when the action "presence-on" flips the flag in the middle of the
    // test, the page sees it the next time it looks.
    bool get_presenceEnabled() { return presence; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def("PresenceAccount", {},
                                            {ro_property<&PresenceAccount::get_presenceEnabled>("presenceEnabled")});
        return def.get();
    }
    bool presence = false;
};

// The page's global "ScriptOM": real screen, language and meeting objects, beside the test's own
// contacts, account and probe. The members are public since the test reaches through them, to the
// probe for its notes and to the account to switch presence on.
class LobbyRoot : public sciter::om::asset<LobbyRoot> {
public:
    // Both controllers are moved into the script objects made from them; the caller keeps its own
    // shared pointers to go on changing the state behind the page.
    LobbyRoot(std::shared_ptr<Screen::ScreenController> controller,
              std::shared_ptr<Meeting::IMeetingController> meetings) {
        probe = new LobbyProbe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
        meeting = new OM::Meeting(std::move(meetings));
        contacts = new TeamContacts();
        account = new PresenceAccount();
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    value get_account() { return value::wrap_asset(account.ptr()); }
    value get_contacts() { return value::wrap_asset(contacts.ptr()); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "plenaro"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&LobbyRoot::get_probe>("probe"), ro_property<&LobbyRoot::get_screen>("screen"),
             ro_property<&LobbyRoot::get_i18n>("i18n"), ro_property<&LobbyRoot::get_meeting>("meeting"),
             ro_property<&LobbyRoot::get_account>("account"), ro_property<&LobbyRoot::get_contacts>("contacts"),
             ro_property<&LobbyRoot::get_appName>("appName"), ro_property<&LobbyRoot::get_appTag>("appTag")});
        return def.get();
    }

    sciter::om::hasset<TeamContacts> contacts;
    sciter::om::hasset<PresenceAccount> account;
    sciter::om::hasset<LobbyProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::Meeting> meeting;
};

class LobbyPagesTest : public WebKitFixture {
protected:
    LobbyPagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}

    void SetUp() override {
        WebKitFixture::SetUp();
        // A failed ASSERT in the fixture's SetUp() leaves only that function, so without this
        // check the set-up would go on with a fixture that is not ready.
        if (HasFatalFailure()) return;
        Application::App::Environment env;
        env.meeting = [m = meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        conference->meetingUrl = "https://meet.example/ada";
        // The fakes are joined up here so that each test starts in the lobby: a meeting is there,
        // its state is InMeeting, and the controller says the lobby is shown. A test that wants
        // the user inside the meeting changes the last two flags itself.
        meetings->conference = conference;
        meetings->lobby = lobby;
        meetings->state = Meeting::InMeeting;
        meetings->controllerState.lobbyShown = true;
    }
    void TearDown() override {
        // The application goes first, undoing installApp() before the fixture takes down what lies
        // beneath it.
        Application::resetForTesting();
        WebKitFixture::TearDown();
    }

    static std::string notes(const LobbyProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
    // Requests are kept in three places and the prefix picks one: "lobby." reads the lobby's list,
    // "invite." the invitation's, anything else the process log. The list is then filtered by the
    // same prefix, so "lobby." gives all of the lobby's requests and "lobby.requestClose" only
    // those, in the order they came.
    std::vector<std::string> calls(const std::string& prefix) const {
        std::vector<std::string> out;
        const auto all = prefix.rfind("lobby.", 0) == 0    ? lobby->asked
                         : prefix.rfind("invite.", 0) == 0 ? conference->invite->asked
                                                           : log.calls();
        for (const auto& c : all)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // Declared first on purpose: members are initialised in the order of their declaration, and
    // the meetings and conference below are built with this log.
    CallLog log;
    std::shared_ptr<FakeMeetingController> meetings = std::make_shared<FakeMeetingController>(log);
    std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>(log);
    std::shared_ptr<ScriptedLobby> lobby = std::make_shared<ScriptedLobby>();
};

// The page's script leads: it asks for a state through an action, checks what it draws and notes
// the outcome. The test supplies the states, looks at the colours in screenshots, and at the end
// compares the notes and the requests that reached the lobby and the invitation.
TEST_F(LobbyPagesTest, LobbyPopupPagesWaitingViewAndInvitationBox) {
    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::meeting);
    sciter::om::hasset<LobbyRoot> root(new LobbyRoot(screen, meetings));
    // A reference into the object the root holds, good until root is cleared on the last line.
    LobbyProbe& probe = *root->probe;

    // A reference to the lobby's own record, so what the actions write is what scriptState()
    // returns.
    auto& r = lobby->record;
    // The record changes first and the event follows, so a page that redraws on the event never
    // reads the old values. The result true tells act() that it was done.
    const auto show = [&](const std::function<void()>& change) {
        change();
        ScriptedLobby::changed();
        return true;
    };
    probe.actions["dial-in"] = [&] {
        return show([&] {
            r.set_item("panelId", value("dial-in"));
            r.set_item("accessCodeShown", value(true));
            r.set_item("accessCode", value("123456"));
            r.set_item("sessionPin", value("42#"));
            r.set_item("withDialOut", value(true));
            // The United States number is current at first. The page then picks the toll-free one,
            // which is why "lobby.setDialNumber 3" is expected at the end: ids 1 to 3 must stay
            // distinct across the groups.
            r.set_item("dialNumberId", value(1));
            value info = value::make_map();
            info.set_item("isOneNumber", value(false));
            value groups = value::make_array();
            groups.append(groupValue("United States", "us", {numberValue("toll", 1, "+1 202 555 0100")}));
            groups.append(groupValue(
                "United Kingdom", "gb",
                {numberValue("toll", 2, "+44 20 7946 0000"), numberValue("toll_free", 3, "+44 800 000 0000")}));
            info.set_item("allGroups", groups);
            r.set_item("phoneNumbersInfo", info);
        });
    };
    // The access code and the call-me offer go, while the panel, the groups and the session PIN
    // stay as "dial-in" left them. With the code's step gone the PIN has to move up to step 2.
    probe.actions["one-number"] = [&] {
        return show([&] {
            r.set_item("accessCodeShown", value(false));
            r.set_item("withDialOut", value(false));
        });
    };
    probe.actions["call-from"] = [&] {
        return show([&] {
            r.set_item("panelId", value("dial-out"));
            // This key is missing from the lobby's initial record and first appears here, together
            // with the panel that shows it.
            r.set_item("phoneCallFrom", value("+1 202 555 0199"));
        });
    };
    probe.actions["camera"] = [&] { return show([&] { r.set_item("panelId", value("choose-video-options")); }); };
    // While this is true the page should hold its clicks. A request that slips through lands in
    // the lobby's list and breaks the exact comparison at the end.
    probe.actions["joining"] = [&] { return show([&] { r.set_item("voipInProgress", value(true)); }); };
    probe.actions["joined"] = [&] { return show([&] { r.set_item("voipInProgress", value(false)); }); };
    // True once for each "lobby.requestClose" more than the page has seen.
    size_t closesSeen = 0;
    probe.actions["requested-close"] = [&] {
        // With two requests noted since the last look, the first two calls give true and the third
        // false, so the page can wait for each close on its own, even when the notes came in
        // together.
        const size_t now = calls("lobby.requestClose").size();
        if (now <= closesSeen) return false;
        ++closesSeen;
        return true;
    };
    probe.actions["audio-devices"] = [&] { return show([&] { r.set_item("panelId", value("audio-devices")); }); };
    // A panel id that no page belongs to, to see that the lobby names it rather than showing
    // nothing.
    probe.actions["bogus"] = [&] { return show([&] { r.set_item("panelId", value("bogus")); }); };
    // Two events go out, "meeting-changed" from within the change and the lobby's own after it,
    // because the waiting view belongs to the meeting's page while the panel id stands in the
    // lobby's record.
    probe.actions["waiting"] = [&] {
        return show([&] {
            r.set_item("panelId", value("waiting"));
            BEHAVIOR_EVENT_PARAMS evt;
            evt.name = u"meeting-changed";
            SciterFireEvent(&evt, true, nullptr);
        });
    };
    probe.actions["admitted"] = [&] {
        // Both flags are set before the event, so the page never sees the user both in the lobby
        // and in the meeting.
        meetings->controllerState.lobbyShown = false;
        meetings->controllerState.inMeeting = true;
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"meeting-changed";
        SciterFireEvent(&evt, true, nullptr);
        return true;
    };
    // The meeting's dial-out, without a plan that allows it: a valid number is refused with its error.
    meetings->dialout = std::make_shared<Meeting::DialoutController>(true, nullptr);
    probe.actions["dialout-changed"] = [&] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"dialout-change";
        SciterFireEvent(&evt, true, nullptr);
        return true;
    };
    // The only event here with data: the number travels in the event itself, not in a record the
    // page reads afterwards.
    probe.actions["dialer"] = [&] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"phone-dialer-change";
        evt.data = value("2025550123");
        SciterFireEvent(&evt, true, nullptr);
        return true;
    };
    // Only the flag changes and no event is fired, so the page notices at its next reading of the
    // account.
    probe.actions["presence-on"] = [&] {
        root->account->presence = true;
        return true;
    };
    // Filled before the window exists, so the invitation has its access rows from the first
    // drawing. The number and the code are the same as in the lobby's "dial-in" state.
    auto& access = conference->invite->state.meeting_access_info;
    access.dial_in_number = "+1 202 555 0100";
    access.access_code = "123456";
    access.online_meeting_id = "ada";
    access.dial_in_number_obj.country_code = "US";
    conference->invite->state.dialout_available = true;

    // The root has to be in place before the window loads its page, whose script uses ScriptOM
    // from the start.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-lobby.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The colours are written out rather than taken from the pages, so a change of the style shows
    // up here as a failure.
    const Rgb white{255, 255, 255};
    const Rgb accent{39, 115, 167};
    const Rgb stub{17, 20, 22};
    const Rgb primary{248, 133, 23};
    // The popup over the dark stub: no option chosen, then computer audio chosen and filled with the accent.
    expectColours(hwnd, probe, "audio-choice", {{"stub", stub}, {"voip", white}, {"pstn", white}});
    // That the phone option stays white matters as much as the accent on the other: a choice must
    // fill only the option chosen.
    expectColours(hwnd, probe, "voip-chosen", {{"voip", accent}, {"pstn", white}, {"continue", primary}});
    expectColours(hwnd, probe, "dial-in", {{"page", white}, {"call-me", primary}});
    // The camera page without a camera: the dark preview over the toolbar.
    expectColours(hwnd, probe, "camera", {{"preview", stub}, {"camera-toolbar", {43, 48, 52}}});
    // The joiner's meeting window while the host has not let them in: the waiting view over the toolbar.
    expectColours(hwnd, probe, "waiting", {{"waiting", {31, 35, 38}}, {"toolbar", {43, 48, 52}}});
    expectColours(hwnd, probe, "invitation", {{"access", {241, 243, 244}}, {"copy", white}, {"stage", stub}});

    // One bound for the whole run of the page. When it passes, the notes so far are printed and
    // show how far the script came.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    // rfind with position 0 matches at the start only, so a note that mentions "fail:" further on
    // does not count.
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    // A check that ran and failed is caught by the loop above; one that never ran leaves no note
    // at all and is caught here, by its missing "ok:" line.
    for (const char* name : {
             "the audio choice: two options, Continue held until one is chosen",
             "a chosen option enables Continue, which reaches the lobby",
             "the dial-in page numbers its steps, picks and copies the number once and offers the call-me form",
             "without an access code the PIN is step 2",
             "the call-from page names the number and its button joins without audio",
             "the camera page without a camera: the preview, the menu saying so and Join",
             "a pending join holds the lobby's clicks",
             "Escape and the close control join without audio",
             "the audio devices page and its Cancel",
             "an unknown panel is named",
             "the waiting view names the meeting and the popup is gone",
             "the invitation box: access rows, actions and numbers",
             "the invitation box: copying, mail and the searches",
             "with presence the invitation opens on the team members; Invite waits for a choice",
             "the dial-out form checks the number and shows the dial-out's refusal",
             "the lobby closes once the user is in",
         }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // The whole list in its order, so a request made twice or one that got past a held button
    // fails as surely as a missing one.
    EXPECT_EQ(calls("lobby."), (std::vector<std::string>{"lobby.selectAudioOption voip", "lobby.chooseAudioOption",
                                                         "lobby.setDialNumber 3", "lobby.copyNumberToClipboard",
                                                         "lobby.back", "lobby.requestClose", "lobby.continueWithVoIP",
                                                         "lobby.requestClose", "lobby.requestClose", "lobby.cancel"}))
        << notes(probe);
    // The 9 is Alan Turing's id in TeamUsers, so the last entry ties the choice made in the list
    // to the person who is rung.
    EXPECT_EQ(calls("invite."),
              (std::vector<std::string>{"invite.copyToClipboard", "invite.inviteByEmail",
                                        "invite.copyNumberToClipboard +44 800 000 0000",
                                        "invite.copyAccessCodeToClipboard", "invite.inviteToMeeting 9"}))
        << notes(probe);

    // The window is dropped before the global object is released, so no page is left that could
    // still call into it.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The invitation as the meeting opens it: its box, shown by the screen controller, is a dialog window of its own
// over the main window, with the access block and the box's white buttons; closing the box closes the window.
TEST_F(LobbyPagesTest, InvitationBoxOpensInAWindowOfItsOwn) {
    // SetUp() has put the user in the lobby; the invitation box is opened from inside the meeting,
    // so both flags are turned round before the page loads.
    meetings->controllerState.lobbyShown = false;
    meetings->controllerState.inMeeting = true;
    auto& access = conference->invite->state.meeting_access_info;
    access.dial_in_number = "+1 202 555 0100";
    access.access_code = "123456";
    access.online_meeting_id = "ada";
    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::meeting);
    sciter::om::hasset<LobbyRoot> root(new LobbyRoot(screen, meetings));
    LobbyProbe& probe = *root->probe;
    // Fired by hand after each change to the screen controller, so that the page looks at its
    // modal box again.
    const auto screenChanged = [] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"screen-change";
        SciterFireEvent(&evt, true, nullptr);
    };
    // The request to show the box is looked up in the process log. calls("invite.") would not find
    // it there, since that prefix reads the invitation's own list.
    probe.actions["box-asked"] = [&] {
        const auto all = log.calls();
        return std::find(all.begin(), all.end(), "invite.show true") != all.end();
    };
    // As the meeting's wiring shows and closes the invitation's box.
    probe.actions["open-box"] = [&] {
        screen->showModalBox(Screen::ModalBox(Screen::ModalBox::in_meeting_invite, 0));
        screenChanged();
        return true;
    };
    probe.actions["close-box"] = [&] {
        // The box is cancelled only if it is still up. The event goes out in both cases, so the
        // page settles on the current state whoever closed it.
        if (screen->hasModalShown(Screen::ModalBox::in_meeting_invite)) screen->cancelModal(true);
        screenChanged();
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-invite-box.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The access block's grey, which nothing else on screen has: about its 550 x 90 pixels while the box is up.
    const auto blockPixels = [] { return xScreenPixelsNear(std::getenv("DISPLAY"), 241, 243, 244); };
    // The page notes the shot once it has asked for the box; only then does counting pixels make
    // sense.
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:invitation-window"); }, kColourWaitSeconds)) << notes(probe);
    int shown = 0;
    EXPECT_TRUE(runUntil(
        [&] {
            // The whole X screen is counted, not the main window's picture, because the box is a
            // window of its own. The block's 550 x 90 pixels are 49500: the lower bound rules out
            // a few stray pixels of that grey, the upper one a screen of 1024 x 768 = 786432
            // painted all over.
            shown = blockPixels();
            return shown > 20000 && shown < 200000;
        },
        kColourWaitSeconds))
        << "block pixels " << shown;
    // Given even when the colours were wrong, so the page goes on to close the box and its later
    // checks still report.
    probe.shots.push_back("invitation-window");
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:closed"); }, kColourWaitSeconds)) << notes(probe);
    // Starts from the earlier count so that the failure message has a sensible number from the
    // beginning.
    int after = shown;
    EXPECT_TRUE(runUntil(
        [&] {
            after = blockPixels();
            // Not compared with zero: a few pixels elsewhere may come near the grey, and 2000 is
            // far below the 20000 the open box must reach.
            return after < 2000;
        },
        kColourWaitSeconds))
        << "block pixels " << after << " after closing, " << shown << " while shown";
    probe.shots.push_back("closed");
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 60)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    EXPECT_TRUE(probe.has("ok:Invite asks the meeting for its box")) << notes(probe);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The lobby in the program's own window, as the UI host opens it: the page the program ships, 614 x 464 centred on
// the screen and kept above the other windows, drawing the audio choice, and a click where the user sees an option
// choosing it.
TEST_F(LobbyPagesTest, LobbyWindowShowsTheShippedPageCentredOnTopAndTakesAClick) {
    // Under X11 a program asks for "above" by a message and a window manager carries it out. The
    // private server runs none, so this object has to play that part, and must do so before the
    // window opens.
    XNetWmStateKeeper windowManager(xvfb.display());
    ASSERT_TRUE(windowManager.listening());
    auto screen = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    screen->initialize();
    // The UI host and the pages reach the screen controller through the application, so it is
    // placed there before the host is made.
    Application::registry().app->controllers().screen = screen;
    // The hook is static and outlives the test, so it holds the controller weakly: it does not
    // keep it alive, and lock() gives null once it has gone.
    OM::ConferenceAttendee::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
        return Application::screenCommands(held.lock());
    };
    auto host = std::make_unique<cvn::testing::ProgramUIHost>();
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, host->host());
    // Runs on every way out, a failed ASSERT included. The host closes its window and cleans up
    // while it is still registered, the registry then lets go of it, and only after that is it
    // destroyed.
    const std::shared_ptr<void> undo(nullptr, [&](void*) {
        host->host()->closeLobbyWindow();
        // The condition is never true, so this simply turns the event loop for one second and lets
        // the closing finish before cleanup().
        runUntil([] { return false; }, 1);
        host->cleanup();
        registry.restore();
        host.reset();
    });
    host->host()->showLobbyWindow();
    const HWINDOW hwnd = host->lobbyWindow();
    ASSERT_NE(hwnd, nullptr);
    // The X server knows the window by this id, and the place, the state and the click below are
    // all checked from the server's side rather than the toolkit's.
    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    ASSERT_NE(xid, 0u);

    // Where the X server holds the window: its size, centred on the 1024 x 768 screen (no panel takes any of it).
    const std::vector<int> centred{(1024 - 614) / 2, (768 - 464) / 2, 614, 464};
    // That is {205, 152, 614, 464}. Asked again until it fits, because the server moves and sizes
    // the window some time after it was shown.
    EXPECT_TRUE(runUntil([&] { return xWindowPlace(xvfb.display(), xid) == centred; }, kColourWaitSeconds))
        << testing::PrintToString(xWindowPlace(xvfb.display(), xid));
    EXPECT_TRUE(runUntil(
        [&] {
            // Requests have to be served before the state is read, in each round: without this
            // call nobody would grant the request and the state would never appear.
            windowManager.serve();
            const auto state = xNetWmState(xvfb.display(), xid);
            return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
        },
        kColourWaitSeconds))
        << testing::PrintToString(xNetWmState(xvfb.display(), xid));

    // The page's words and where it draws them: "<title>|<options>|<Continue held>|<boxes of title, option, Continue>".
    const auto page = [&]() -> std::string {
        std::optional<std::vector<std::string>> results;
        // The script runs in the kit's windows and each gives one answer. Where the lobby's
        // elements are missing it returns an empty string, so the first answer with text is the
        // lobby's; if none has any, the page is not ready.
        kit->evaluateInWindowsForTesting(
            "(() => { const q = (s) => document.querySelector(s); const t = (el) => el ? "
            "el.textContent.replace(/\\s+/g, "
            "' ').trim() : ''; const b = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, "
            "r.width, r.height].map(Math.round).join(','); }; if (!q('.lobby .audio-option#voip') || "
            "!q('.lobby button.continue')) return ''; return [t(q('.lobby-head h2')), "
            "[...document.querySelectorAll('.lobby .audio-option')].map(t).join(';'), "
            "q('.lobby button.continue').hasAttribute('disabled'), b(q('.lobby-head h2')), "
            "b(q('.lobby .audio-option#voip')), b(q('.lobby button.continue'))].join('|'); })()",
            [&](std::vector<std::string> r) { results = std::move(r); });
        // No answer in time reads the same as a page that is not ready, an empty string, and the
        // caller tries again.
        if (!runUntil([&] { return results.has_value(); }, 30)) return {};
        for (const auto& r : *results)
            if (!r.empty()) return r;
        return {};
    };
    std::string shown;
    ASSERT_TRUE(runUntil(
        [&] {
            shown = page();
            return !shown.empty();
        },
        kColourWaitSeconds))
        << "the lobby's audio choice never showed";
    std::vector<std::string> fields;
    // Splits at each bar and keeps empty fields, so "a||b" gives three. After the last field bar
    // is npos and from wraps round to 0, which does no harm as the condition then ends the loop.
    for (size_t from = 0, bar = 0; bar != std::string::npos; from = bar + 1) {
        bar = shown.find('|', from);
        fields.push_back(shown.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    }
    // Title, options, held or not, and three boxes. The indexes below count on exactly six.
    ASSERT_EQ(fields.size(), 6u) << shown;
    EXPECT_EQ(fields[0], "Choose an audio option");
    EXPECT_EQ(fields[1], "Join with computer audio;Dial in or get called into the meeting");
    EXPECT_EQ(fields[2], "true") << "Continue is held until an option is chosen";
    std::array<std::array<int, 4>, 3> boxes{};
    // The boxes are fields 3 to 5, in the order title, option, Continue. An element without area
    // is refused here, as it would make the later comparisons of pixels with area meaningless.
    for (size_t i = 0; i < boxes.size(); ++i) {
        auto& b = boxes[i];
        ASSERT_EQ(std::sscanf(fields[3 + i].c_str(), "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3]), 4) << shown;
        ASSERT_GT(b[2] * b[3], 0) << shown;
    }
    const std::array<int, 4>& title = boxes[0];
    const std::array<int, 4>& voip = boxes[1];
    const std::array<int, 4>& next = boxes[2];
    // How many pixels of the box on the window's screenshot are near the colour (dark: any dark grey).
    const auto count = [&](const cvn::uikit::WebKitKit::Capture& capture, const std::array<int, 4>& b,
                           std::optional<Rgb> colour) {
        int n = 0;
        for (int y = b[1]; y < b[1] + b[3]; ++y)
            for (int x = b[0]; x < b[0] + b[2]; ++x) {
                const Rgb p = pixelAt(capture, x, y);
                // Without a colour given, a pixel counts when all three parts are under 120. The
                // test for a red of at least 0 leaves out a negative value, which the other
                // comparisons would let through as dark.
                n += colour ? near(p, *colour) : (p.r >= 0 && p.r < 120 && p.g < 120 && p.b < 120);
            }
        return n;
    };
    const Rgb accent{39, 115, 167};
    const Rgb primary{248, 133, 23};
    std::string seen;
    // Looks at one fresh screenshot and tells whether it shows the state wanted. The counts go
    // into seen at each try, so a failure prints the last picture's numbers; the button's edge
    // colour is there for that message only.
    const auto onScreen = [&](bool chosen) {
        const auto capture = kit->captureWindowForTesting(hwnd);
        const int words = count(capture, title, std::nullopt);
        const int filled = count(capture, voip, accent);
        const int button = count(capture, next, primary);
        const Rgb edge = pixelAt(capture, next[0] + 3, next[1] + next[3] / 2);
        seen = "title " + std::to_string(words) + ", option " + std::to_string(filled) + ", Continue " +
               std::to_string(button) + " (its left edge " + std::to_string(edge.r) + "," + std::to_string(edge.g) +
               "," + std::to_string(edge.b) + ")";
        // Text and rounded corners take part of each box, so a share of its area is enough: an
        // option of 500 x 60 = 30000 pixels needs more than 15000 in the accent colour, a button
        // of 120 x 36 = 4320 more than 1440 in its own.
        const int optionArea = voip[2] * voip[3], buttonArea = next[2] * next[3];
        // The boxes come from the page and are used directly as pixels of the screenshot, which
        // holds only at one pixel per page unit; the width of 614 confirms it. Fewer than 40 dark
        // pixels in the title mean that the text is not drawn yet.
        if (capture.width != 614 || words < 40) return false;
        // Unchosen: a white option and Continue faded; chosen: the option filled and Continue in full colour.
        return chosen ? filled * 2 > optionArea && button * 3 > buttonArea : filled == 0 && button == 0;
    };
    EXPECT_TRUE(runUntil([&] { return onScreen(false); }, kColourWaitSeconds)) << "before the click: " << seen;

    // The user clicks the computer-audio option where the screen shows it.
    const auto place = xWindowPlace(xvfb.display(), xid);
    ASSERT_EQ(place.size(), 4u);
    // The page's box is relative to the window, so the window's place is added. With the window at
    // 205,152 and an option at 20,80 of 570 x 60, the click goes to 205 + 20 + 285 = 510 and 152 +
    // 80 + 30 = 262.
    ASSERT_TRUE(xClickAt(xvfb.display(), place[0] + voip[0] + voip[2] / 2, place[1] + voip[1] + voip[3] / 2));
    EXPECT_TRUE(runUntil([&] { return !calls("lobby.selectAudioOption").empty(); }, 30))
        << testing::PrintToString(lobby->asked);
    // The wait above ends at the first request; this comparison makes sure that the click chose
    // the option once and chose the right one.
    EXPECT_EQ(calls("lobby.selectAudioOption"), std::vector<std::string>{"lobby.selectAudioOption voip"});
    // The click reached the test's lobby, which stored the choice and fired its event; the filled
    // option on the screen closes the circle back through the page.
    EXPECT_TRUE(runUntil([&] { return onScreen(true); }, kColourWaitSeconds)) << "after the click: " << seen;
}

// The shipped lobby window in the user's second language: its marked title reaches the screen translated.
TEST_F(LobbyPagesTest, LobbyWindowShowsTheShippedPageInTheUsersLanguage) {
    I18n::I18nEnvironment i18nEnv;
    i18nEnv.userLanguage = [] { return std::string("de"); };
    // The translations are read from the resources directory the build passes in, not from an
    // installed program.
    i18nEnv.resourcesDir = [] { return std::filesystem::path(CVN_OM_WINDOW_PAGES_RESOURCES); };
    const auto translations = I18n::makeI18nController(i18nEnv);
    translations->setLanguage("de", false);
    // An ASSERT, since without German in place the wait for the German title below could only run
    // out and would hide the real cause.
    ASSERT_EQ(translations->getLang(), "de");
    auto screen = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    screen->initialize();
    Application::registry().app->controllers().screen = screen;
    // Set again for this test: the hook left by an earlier one points weakly at a controller that
    // has gone.
    OM::ConferenceAttendee::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
        return Application::screenCommands(held.lock());
    };
    auto host = std::make_unique<cvn::testing::ProgramUIHost>();
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, host->host());
    // The same order as for the lobby window above, with the global locale put back last: it
    // belongs to the whole process and would otherwise carry over into later tests.
    const std::shared_ptr<void> undo(nullptr, [&](void*) {
        host->host()->closeLobbyWindow();
        runUntil([] { return false; }, 1);
        host->cleanup();
        registry.restore();
        host.reset();
        std::locale::global(std::locale::classic());
    });
    host->host()->showLobbyWindow();
    ASSERT_NE(host->lobbyWindow(), nullptr);

    // The page's title as it reads on screen, asked for again until it is the translated one.
    std::string title;
    bool asked = false;
    std::optional<std::vector<std::string>> results;
    // Called over and over by the wait below, it never blocks: it takes an answer if one has come,
    // and asks anew if none is pending. At most one question is out at a time, and asked and
    // results live outside the lambda to carry this from one call to the next.
    const auto titleShown = [&] {
        if (results) {
            // Cleared before reading, so the failure message gives what the latest answer said and
            // not an older title.
            title.clear();
            for (const auto& r : *results)
                if (!r.empty()) title = r;
            // Both are reset before the comparison, so a title still in English leads to a new
            // question in this same call.
            results.reset();
            asked = false;
            if (title == "Wählen Sie eine Audiooption") return true;
        }
        if (!asked) {
            asked = true;
            kit->evaluateInWindowsForTesting(
                "(() => { const h = document.querySelector('.lobby-head h2'); "
                "return h ? h.textContent.replace(/\\s+/g, ' ').trim() : ''; })()",
                [&](std::vector<std::string> r) { results = std::move(r); });
        }
        // Also reached right after asking: the answer can only be judged in a later round, once
        // the loop has brought it.
        return false;
    };
    EXPECT_TRUE(runUntil(titleShown, kColourWaitSeconds)) << "the title read: " << title;
}

}  // namespace lobby_pages_test
