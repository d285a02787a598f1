/*
 * Calls OM::Screen the way a page does and checks both directions: script arguments that reach the
 * ScreenController, and controller state that comes back as script maps. The fixture supplies the
 * controller's services as lambdas over its own members, so a test sets inputs such as the view
 * mode or the avatar there and reads the effects from panels and events. Several tests compare
 * whole key lists, which pins the names and the order the pages receive.
 */
#include "OM/Screen/Screen.h"

#include "Composition/Composition.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "cvn_testing/app/ProfileAccount.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using sciter::value;

class ScreenObjectTest : public ::testing::Test {
protected:
    ScreenObjectTest() {
        // createHomeScreen is left unset, which is why the home property reads as undefined
        // further down.
        Screen::ScreenServices s;
        s.showSettingsPanel = [this](int panel) { panels.push_back(panel); };
        s.isInConference = [this] { return inConference; };
        s.videoViewMode = [this] { return viewMode; };
        // Action and label are joined by a space so that one event compares as one text, such as
        // "access_meeting_settings video".
        s.trackInMeeting = [this](const std::string& action, const std::string& label) {
            events.push_back(action + " " + label);
        };
        s.trackMeetingTeamchat = [this](const std::string& action) { events.push_back(action); };
        s.setUnreadCounter = [this](int count) { events.push_back("counter " + std::to_string(count)); };
        s.closeLobbyAndInvite = [this] { events.push_back("lobby and invite closed"); };
        s.updateProgress = [this] { return progress; };
        // Only the id "77" has an avatar, so a path in the profile also shows that the account's
        // subscription id was passed on.
        s.avatarPath = [this](const std::string& id) { return id == "77" ? avatar : std::string(); };
        controller = std::make_shared<Screen::ScreenController>(std::move(s));
        controller->initialize();
        object = new OM::Screen(controller);
    }
    ~ScreenObjectTest() override {
        object = nullptr;
        controller.reset();
        // Drops an account installed by a test; the profile test starts by expecting none.
        Application::resetForTesting();
    }
    value call(const char* method, std::vector<value> args = {}) {
        return cvn::uikit::Kit::callMethod(object.ptr(), method, args);
    }
    // Keeps the map's own order, so comparing the result checks the order as well as the presence
    // of keys.
    static std::vector<std::string> keys(const value& map) {
        std::vector<std::string> out;
        if (const auto* items = map.map_items())
            for (const auto& [key, v] : *items) out.push_back(key);
        return out;
    }

    cvn::mainloop::TestMainLoop loop;
    std::vector<int> panels;
    std::vector<std::string> events;
    bool inConference = false;
    std::optional<int> viewMode;
    Screen::ScreenServices::UpdateProgress progress;
    std::string avatar;
    std::shared_ptr<Screen::ScreenController> controller;
    sciter::om::hasset<OM::Screen> object;
};

TEST_F(ScreenObjectTest, StateMapHasThePublishedKeysInOrderAndRecordsOnlyWhenHeld) {
    const std::vector<std::string> base{
        "currentScreen",      "loggedIn",           "mainWindowShown",  "si2sWindowShown", "reportIssueWindowShown",
        "frontendModalShown", "dialpadWindowShown", "proxyWindowShown", "settingsShown",   "sidebarShown",
        "incomingCallShown",  "phoneIncomingCall",  "chatIncomingCall"};
    // With nothing held, the two records are missing as keys, not present with an undefined value.
    EXPECT_EQ(keys(call("getState")), base);

    // Adds a record to the state and also switches the screen, so currentScreen reads
    // "security_code" below.
    controller->showSecurityCode({true, false});
    call("showModalBox", {value("T"), value("**m**")});
    const value state = call("getState");
    std::vector<std::string> withRecords = base;
    // The box is listed before the code although it was opened after it: the order is fixed and
    // does not follow arrival.
    withRecords.push_back("modalBox");
    withRecords.push_back("securityCode");
    EXPECT_EQ(keys(state), withRecords);
    EXPECT_EQ(state.get_item("currentScreen"), value("security_code"));
    const value box = state.get_item("modalBox");
    EXPECT_EQ(keys(box), (std::vector<std::string>{"type", "commonBoxType", "title", "message", "object_id"}));
    EXPECT_EQ(box.get_item("type"), value("common"));
    EXPECT_EQ(box.get_item("commonBoxType"), value("ok"));
    EXPECT_EQ(box.get_item("title"), value("T"));
}

TEST_F(ScreenObjectTest, ScriptCallsReachTheController) {
    call("goToScreen", {value("phone")});
    EXPECT_EQ(controller->getState().currentScreen, Screen::ScreenController::phone);
    // Names are matched with their case. An unknown one leads to the home screen; it does not
    // leave the phone screen in place.
    call("goToScreen", {value("Phone")});
    EXPECT_EQ(controller->getState().currentScreen, Screen::ScreenController::home);

    struct Case {
        value panel;
        int expected;
    };
    // A missing panel and an unknown name both become 0, and the service is still called. The
    // settings are not closed between rows, so it is called for a view that is already open too.
    for (const Case& c :
         {Case{value("updates"), 10}, Case{value("meeting_settings"), 6}, Case{value(), 0}, Case{value("Audio"), 0}}) {
        panels.clear();
        call("showSettings", {c.panel});
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0], c.expected);
    }

    std::string answer;
    // The answer goes to this callback as the text the page sent, and answering takes the box out
    // of the state.
    controller->confirm("?", [&](const std::string& a) { answer = a; });
    call("modalBoxResponse", {value("yes")});
    EXPECT_EQ(answer, "yes");
    EXPECT_FALSE(controller->getState().modalBox.has_value());

    // A number serves as the flag here: 1 reads as true.
    call("setFrontendModalState", {value(1)});
    EXPECT_TRUE(controller->getState().frontendModalShown);
    EXPECT_EQ(call("closeMainWindowRequest"), value(false));  // a page dialog is open
    // The number picks the kind of box; 12 opens the about box.
    call("testShowModal", {value(12)});
    EXPECT_TRUE(controller->hasModalShown(Screen::ModalBox::about));
    // With no banner the page gets an empty text, not undefined.
    EXPECT_EQ(call("getCurrentBanner"), value(""));
}

TEST_F(ScreenObjectTest, UpdateProgressIsAPhaseAndATruncatedPercentage) {
    using P = Screen::ScreenServices::UpdateProgress;
    struct Case {
        const char* name;
        P progress;
        // The first flag gives "loading" and the last "launching"; with neither set the phase is
        // "updating".
        const char* phase;
        // The fraction times 100, cut and not rounded: 0.379 gives 37. A fraction above 1, such as
        // 7.5, is held at 100, and while launching the figure is 0 even though the fraction is
        // 1.0.
        int percent;
    };
    for (const Case& c : {Case{"idle", P{}, "updating", 0}, Case{"loading", P{true, 0.257, false}, "loading", 25},
                          Case{"loading truncates", P{true, 0.379, false}, "loading", 37},
                          Case{"loaded", P{true, 1.0, false}, "loading", 100},
                          Case{"bad fraction", P{true, 7.5, false}, "loading", 100},
                          Case{"launching", P{false, 1.0, true}, "launching", 0}}) {
        SCOPED_TRACE(c.name);
        // The updateProgress service reads this member, so the next property read sees the new
        // value without any event.
        progress = c.progress;
        const value v = cvn::uikit::Kit::getProperty(object.ptr(), "updateProgress");
        EXPECT_EQ(keys(v), (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(v.get_item("first"), value(c.phase));
        EXPECT_EQ(v.get_item("second"), value(c.percent));
    }
    // Modules outside this build: the child objects read as undefined.
    EXPECT_TRUE(cvn::uikit::Kit::getProperty(object.ptr(), "home").is_undefined());
}

// Popups whose state the test sets.
class HeldPopups final : public Meeting::IPostMeetingPopupController {
public:
    // The actions do nothing, since the test only reads the state.
    void copyRecordingURL() override {}
    const State& getState() const override { return state; }
    void sendPositiveFeedback() override {}
    void sendNegativeFeedback(Meeting::Feedback&) override {}
    State state;
};

TEST_F(ScreenObjectTest, ThePostMeetingPopupObjectReadsThePopupsTheScreenHoldsNow) {
    const value popup = cvn::uikit::Kit::getProperty(object.ptr(), "postMeetingPopup");
    ASSERT_TRUE(popup.is_asset());
    // Both reads must give one object. The rest of the test goes through that same object, so it
    // has to ask the controller for the popups at each call and not hold on to the ones it found
    // first.
    EXPECT_EQ(popup.get_asset(), cvn::uikit::Kit::getProperty(object.ptr(), "postMeetingPopup").get_asset());
    // Before any meeting has ended there are no popups.
    EXPECT_TRUE(cvn::uikit::Kit::callMethod(popup.get_asset(), "getState", {}).is_undefined());

    auto first = std::make_shared<HeldPopups>();
    first->state.recording.recordingUrl = "https://rec.example/1";
    controller->setPostMeetingPopup(first);
    EXPECT_EQ(
        cvn::uikit::Kit::callMethod(popup.get_asset(), "getState", {}).get_item("recording").get_item("recordingUrl"),
        value("https://rec.example/1"));
    // Only busy is filled in, so the empty recordingUrl below shows that nothing is carried over
    // from the first popups.
    auto second = std::make_shared<HeldPopups>();
    second->state.busy = true;
    controller->setPostMeetingPopup(second);
    const value state = cvn::uikit::Kit::callMethod(popup.get_asset(), "getState", {});
    EXPECT_EQ(state.get_item("busy"), value(true));
    EXPECT_EQ(state.get_item("recording").get_item("recordingUrl"), value(""));
}

TEST_F(ScreenObjectTest, ProfileComesFromTheAccountWithTheAvatarOnlyWhenPresent) {
    const std::vector<std::string> order{"first_name", "last_name", "email", "id", "avatarPath"};
    // No account: empty texts and the default avatar.
    value profile = call("getProfile");
    EXPECT_EQ(keys(profile), order);
    EXPECT_EQ(profile.get_item("id"), value(""));
    EXPECT_EQ(profile.get_item("avatarPath"), value("avatar:default"));

    auto account = std::make_shared<cvn::testing::ProfileAccount>();
    account->profile.first_name = "Ada";
    account->profile.last_name = "Lovelace";
    account->profile.email = "ada@example.org";
    account->identity.subscription_id = "77";
    // The key list compared below has no place for a token, so publishing it to the pages would
    // fail the test.
    account->identity.access_token = "secret";
    Application::setAccount(account);
    struct Case {
        const char* avatar;
        const char* expected;
    };
    // In the first row the service knows no picture: its empty path becomes "avatar:default", just
    // as without an account.
    for (const Case& c : {Case{"", "avatar:default"}, Case{"/home/u/avatars/77.png", "/home/u/avatars/77.png"}}) {
        SCOPED_TRACE(c.expected);
        avatar = c.avatar;
        profile = call("getProfile");
        EXPECT_EQ(keys(profile), order);
        EXPECT_EQ(profile.get_item("first_name"), value("Ada"));
        EXPECT_EQ(profile.get_item("last_name"), value("Lovelace"));
        EXPECT_EQ(profile.get_item("email"), value("ada@example.org"));
        EXPECT_EQ(profile.get_item("id"), value("77"));
        EXPECT_EQ(profile.get_item("avatarPath"), value(c.expected));
    }
}

TEST_F(ScreenObjectTest, SettingsSourcesBackToCallBadgeAndProxySwitch) {
    struct Case {
        const char* name;
        bool conference;
        std::optional<int> viewMode;
        // The panel, then optionally the source that asked for it.
        std::vector<value> args;
        // What tracking must record. A source is used as the label, as in "video"; with none, or
        // an empty one, view mode 3 gives "compact" and the other rows "main". Outside a
        // conference nothing is recorded.
        std::vector<std::string> events;
    };
    // Only the first opening is counted: a second showSettings leaves the view open.
    for (const Case& c :
         {Case{"no conference", false, 3, {value("audio"), value("audio")}, {}},
          Case{"with source", true, 3, {value("video"), value("video")}, {"access_meeting_settings video"}},
          Case{"no source", true, std::nullopt, {}, {"access_meeting_settings main"}},
          Case{"compact view", true, 3, {value("audio")}, {"access_meeting_settings compact"}},
          Case{"gallery view", true, 1, {value("audio"), value("")}, {"access_meeting_settings main"}}}) {
        SCOPED_TRACE(c.name);
        inConference = c.conference;
        viewMode = c.viewMode;
        events.clear();
        call("showSettings", c.args);
        EXPECT_TRUE(controller->getState().settingsShown);
        EXPECT_EQ(events, c.events);
        // Closing ends the row, so that the next showSettings is a first opening again and is
        // counted.
        call("closeSettings");
    }

    events.clear();
    call("backToCall");
    EXPECT_EQ(controller->getState().currentScreen, Screen::ScreenController::meeting);
    for (int count : {0, 7, 1000}) EXPECT_EQ(call("setCounterIcon", {value(count)}), value(true));
    call("showSettings", {value("general")});
    // The last row left inConference true, so opening the settings was tracked as well; clearing
    // leaves only what the switch itself records.
    events.clear();
    call("switchToProxyWindow");
    // The switch closes the settings opened above, along with the lobby and invite windows named
    // in the event.
    EXPECT_FALSE(controller->getState().settingsShown);
    EXPECT_EQ(events, (std::vector<std::string>{"lobby and invite closed"}));
}

TEST_F(ScreenObjectTest, AnAlertWithoutButtonsCarriesThemAsUndefined) {
    Update::Config::Alert alert;
    alert.caption = "C";
    alert.text = "T";
    controller->showAlert(alert);
    value box = call("getState").get_item("modalBox");
    EXPECT_EQ(box.get_item("type"), value("alert"));
    // An empty button list is published as undefined and not as an empty array, so a page has to
    // check before going through it.
    EXPECT_TRUE(box.get_item("alert").get_item("buttons").is_undefined());

    alert.buttons.push_back({"cmd.exit", "Quit", true});
    alert.buttons.push_back({"https://example.org/", "More", false});
    // Shown while the first alert is still open; the state then carries the new one.
    controller->showAlert(alert);
    const value buttons = call("getState").get_item("modalBox").get_item("alert").get_item("buttons");
    ASSERT_TRUE(buttons.is_array());
    // A plain 0 could be taken for a null key pointer as well as for an index, so the type is
    // spelled out.
    EXPECT_EQ(buttons.get_item(size_t(0)).get_item("action"), value("cmd.exit"));
    EXPECT_EQ(buttons.get_item(size_t(1)).get_item("is_default"), value(false));
}

TEST_F(ScreenObjectTest, ALowRevenueBoxNamesItsStateAndLeavesUnknownOnesUndefined) {
    struct Case {
        int32_t state;
        // Left undefined where the number has no name, as with 4 and -1; the box still carries its
        // days then.
        value name;
    };
    for (const Case& c : {Case{0, value("none")}, Case{1, value("audio_only")}, Case{3, value("expire_x_days")},
                          Case{4, value()}, Case{-1, value()}}) {
        SCOPED_TRACE(c.state);
        Screen::ModalBox box(Screen::ModalBox::low_arpu_popup, 0);
        box.lowARPUInfo = LowARPUInfo{5, c.state};
        // Calls the converter directly, so any state number can be tried without a controller
        // having to produce it.
        const value info = OM::modalBoxValue(box).get_item("lowARPUInfo");
        EXPECT_EQ(info.get_item("days"), value(5));
        EXPECT_EQ(info.get_item("lowARPUState"), c.name);
    }
}

}  // namespace
