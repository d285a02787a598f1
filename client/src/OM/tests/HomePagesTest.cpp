/*
 * Runs the real screen and home controllers behind the app's pages and lets the pages do most of
 * the checking. Each test fills a probe with named actions, makes a root object the scripts'
 * global asset and opens a page. The page calls the actions to change the fakes or to ask what
 * they recorded, and leaves notes on how each step went, which the test then reads. A timer in the
 * fixture moves the account's tasks on and can be held back to keep a passing state in view. Root
 * and actions must be ready before the window opens and must outlive it.
 */
#include "Composition/Composition.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/AudioDevices.h"
#include "OM/Settings/I18n.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "UI/UIHost.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char homeWindowPages[];
extern const size_t homeWindowPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;

// Stands in for the connection check: it does no checking, keeps the order of the calls and hands
// out whatever state the test has put into it.
class FakeCheck final : public CheckConnection::ICheckConnectionController {
public:
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    CheckConnection::State getState() override { return state; }
    CheckConnection::State state;
    // Compared as a whole list, so a second start or a stop too many fails the check as well.
    std::vector<std::string> calls;
};

// What the page's checks call: notes of their results, the test's actions by name, and the screenshot hand-over.
class HomeProbe : public sciter::om::asset<HomeProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // Runs the action of that name and passes its answer on. An unknown name gives false, the same
    // as an action whose condition does not hold yet, so a name misspelt in the page looks like a
    // wait that never ends.
    bool act(std::string name) {
        auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    // The page's half of the hand-over: the test sets the flag once it has its picture, and until
    // then the page has to leave the view as it is.
    bool shotTaken() { return shotDone; }
    int shotsTaken() { return shots; }
    // Matches a whole note, not a part of one. It is for the test only and is not among the
    // methods given to the script.
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }

    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "HomeProbe",
            {method<&HomeProbe::note>("note"), method<&HomeProbe::act>("act"),
             method<&HomeProbe::shotTaken>("shotTaken"), method<&HomeProbe::shotsTaken>("shotsTaken")},
            {});
        return def.get();
    }

    std::vector<std::string> notes;
    // The actions hold references to locals of the test that fills them, so none may be called
    // after that test's body has ended.
    std::map<std::string, std::function<bool()>> actions;
    bool shotDone = false;
    int shots = 0;
};

// The chat contacts' users as the schedule page asks them for suggestions: "User 1" ... "User 12".
class FakeUsers : public sciter::om::asset<FakeUsers> {
public:
    // Matches any part of the name, with case, and ignores the three flags. "User 1" finds four
    // users, 1, 10, 11 and 12; "User 12" finds one; an empty text finds all twelve.
    value find(std::string text, bool, bool, bool) {
        std::vector<value> found;
        for (int i = 1; i <= 12; ++i) {
            const std::string name = "User " + std::to_string(i);
            if (name.find(text) == std::string::npos) continue;
            value user = value::make_map();
            user.set_item("id", value("u" + std::to_string(i)));
            user.set_item("email", value("u" + std::to_string(i) + "@x.example"));
            user.set_item("name", value(name));
            found.push_back(user);
        }
        return value::make_array(found);
    }
    // Must agree with the upper bound of the loop in find().
    int count() { return 12; }
    // Signed out: no own user (the sidebar asks).
    value thisUser() { return value(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Users",
                                {method<&FakeUsers::find>("find"), method<&FakeUsers::count>("count"),
                                 method<&FakeUsers::thisUser>("thisUser")},
                                {});
        return def.get();
    }
};

class FakeContacts : public sciter::om::asset<FakeContacts> {
public:
    FakeContacts() { users = new FakeUsers(); }
    value get_users() { return value::wrap_asset(users.ptr()); }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Contacts", {},
                                            {sciter::om::ro_property<&FakeContacts::get_users>("users")});
        return def.get();
    }
    sciter::om::hasset<FakeUsers> users;
};

// The root the pages see: the real screen (with its home object), translation and connection-check objects.
class HomeRoot : public sciter::om::asset<HomeRoot> {
public:
    // Each object is made once and kept, so every read of a property gives the script the same
    // one. The screen and connection-check objects are the real ones and work on the controllers
    // passed in.
    HomeRoot(std::shared_ptr<Screen::ScreenController> controller,
             std::shared_ptr<CheckConnection::ICheckConnectionController> check) {
        probe = new HomeProbe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
        checkConnection = new OM::CheckConnection(std::move(check));
        contacts = new FakeContacts();
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_checkConnection() { return value::wrap_asset(checkConnection.ptr()); }
    // An empty value: the pages get no account object from this root, even after the sign-in
    // action, which works through the home controller's account.
    value get_account() { return value(); }
    value get_contacts() { return value::wrap_asset(contacts.ptr()); }
    std::string get_appName() { return "Corvana"; }
    std::string get_appTag() { return "cvn"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&HomeRoot::get_probe>("probe"), ro_property<&HomeRoot::get_screen>("screen"),
             ro_property<&HomeRoot::get_i18n>("i18n"), ro_property<&HomeRoot::get_checkConnection>("checkConnection"),
             ro_property<&HomeRoot::get_account>("account"), ro_property<&HomeRoot::get_contacts>("contacts"),
             ro_property<&HomeRoot::get_appName>("appName"), ro_property<&HomeRoot::get_appTag>("appTag")});
        return def.get();
    }

    sciter::om::hasset<HomeProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::CheckConnection> checkConnection;
    sciter::om::hasset<FakeContacts> contacts;
};

// Points the page reported as "shot:name=x,y;...".
std::map<std::string, std::pair<int, int>> shotPoints(const std::vector<std::string>& notes) {
    // Turns "shot:join=120,300;host=200,300" into two entries, join and host. If a name comes
    // twice, the later point wins.
    std::map<std::string, std::pair<int, int>> out;
    for (const auto& n : notes) {
        // Tests the prefix at position 0 only. The note "shot-ready" has no colon there and is
        // passed over.
        if (n.rfind("shot:", 0) != 0) continue;
        std::stringstream in(n.substr(5));
        std::string item;
        while (std::getline(in, item, ';')) {
            const auto eq = item.find('=');
            const auto comma = item.find(',');
            // Skips a piece without both separators, such as the word in "shot:recording". What
            // stands around the comma must be numbers, as std::stoi throws otherwise.
            if (eq == std::string::npos || comma == std::string::npos) continue;
            // For "join=120,300" the equals sign is at 4 and the comma at 8, so x is the three
            // characters from 5 and y is all from 9 on.
            out[item.substr(0, eq)] = {std::stoi(item.substr(eq + 1, comma - eq - 1)),
                                       std::stoi(item.substr(comma + 1))};
        }
    }
    return out;
}

class HomePagesTest : public WebKitFixture {
protected:
    HomePagesTest() : WebKitFixture(homeWindowPages, homeWindowPages_size) {}

    // The base set-up runs first because the timer below is added to the fixture's loop.
    void SetUp() override {
        WebKitFixture::SetUp();
        registry.set(&Application::Registry::uiHost, host);
        // The scheduler's beat, which ends the account's tasks.
        beat = loop->addRepeatingTimer(std::chrono::milliseconds(120), [this] {
            // Beats only while there are tasks and no test holds them back. Without these beats a
            // sign-in or an invitation request begun by a page would not come to its end.
            if (!beatsPaused && async::active_tasks() != 0) async::heartbit();
        });
    }
    // Undoes the set-up from the inside out. The timer goes first, so no beat meets tasks that are
    // being cleared; the base comes last, since the loop is still needed to remove the timer.
    void TearDown() override {
        loop->removeTimer(beat);
        async::force_clear();
        Application::resetForTesting();
        WebKitFixture::TearDown();
    }

    // Puts the notes one to a line for failure messages, so a timeout shows how far the page got.
    static std::string notes(const HomeProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    // Builds a real screen controller whose home screen gets its services from the fixture: the
    // fakes for account and meeting, the log for tracking and opened pages, and the screen
    // controller itself for boxes and the sidebar. The home controller is already started on
    // return, so each test ends with home->stop().
    std::shared_ptr<Screen::ScreenController> makeScreen() {
        Screen::ScreenServices ss;
        ss.version = [] { return std::string("1.2.3"); };
        // The home services need the screen controller, which does not exist yet when they are
        // written. They share this holder instead, and it is filled once the controller is made.
        // It holds a weak pointer so that the controller is not kept alive by its own callbacks.
        auto weak = std::make_shared<std::weak_ptr<Screen::ScreenController>>();
        ss.createHomeScreen = [this, weak] {
            Screen::HomeScreenServices s;
            s.account = [this]() -> std::shared_ptr<Controllers::IAccount> { return account; };
            s.meeting = [this] { return &meeting; };
            // Once the screen controller is gone the request is dropped, and so are the ones below
            // for cancelling and for the sidebar.
            s.showModalBox = [weak](Screen::ModalBox box) {
                if (auto sc = weak->lock()) sc->showModalBox(std::move(box));
            };
            s.cancelModal = [weak](bool announce) {
                if (auto sc = weak->lock()) sc->cancelModal(announce);
            };
            // With no screen controller left the answer is false, as when no such box is open.
            s.hasModalShown = [weak](Screen::ModalBox::BoxType type) {
                auto sc = weak->lock();
                return sc && sc->hasModalShown(type);
            };
            s.setSidebarShown = [weak](bool announce) {
                if (auto sc = weak->lock()) sc->setSidebarShown(announce);
            };
            // The tests look for these entries word for word, so a change to the format here has
            // to be made in their expected texts too.
            s.track = [this](const std::string& c, const std::string& a, const std::string& l) {
                log.record("track " + c + " " + a + " [" + l + "]");
            };
            s.openURL = [this](const std::string& url) { log.record("openURL " + url); };
            // Reads the fixture's field at the time of the call. A test therefore sets the field
            // first and then announces a change of subscription.
            s.lowARPUInfo = [this](const std::shared_ptr<web::Subscription>&) { return lowARPU; };
            s.webSite = "https://www.site.example";
            return std::make_shared<Screen::HomeScreenController>(std::move(s));
        };
        auto screen = std::make_shared<Screen::ScreenController>(std::move(ss));
        *weak = screen;
        // Comes after the holder is filled, so that services used from here on find the screen
        // controller.
        screen->initialize();
        // start() belongs to the concrete home controller, hence the cast from the pointer the
        // screen hands out.
        std::dynamic_pointer_cast<Screen::HomeScreenController>(screen->getHomeScreenController())->start();
        return screen;
    }

    // Looks for an entry equal to the whole text. The log keeps what earlier steps recorded, so a
    // true answer says that the call came at some time, not that it came just now.
    bool called(const std::string& text) const {
        const auto all = log.calls();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // The same host is entered in the registry and used directly by the tests, so events raised by
    // the program and by the tests reach the pages by one way.
    std::shared_ptr<PagesUIHost> host = std::make_shared<PagesUIHost>(&fireInPages);
    cvn::testing::ScopedRegistry registry;
    // Declared before the account and the meeting, which are built on it. Members are made in this
    // order and destroyed in reverse, so the log outlives both.
    CallLog log;
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>(log);
    FakeMeetingController meeting{log};
    std::shared_ptr<FakeCheck> check = std::make_shared<FakeCheck>();
    LowARPUInfo lowARPU;
    cvn::mainloop::TimerId beat{};
    // While set, the account's tasks wait: the page looks at the views of a running sign-in at its own pace.
    bool beatsPaused = false;
};

// The page walks through the views at its own pace and this side answers it. Actions that change
// something return true at once; those that ask about something return whether it has happened, so
// the page can repeat them until it has.
TEST_F(HomePagesTest, SignedOutStartViewFormsSignInAndConnectionCheck) {
    auto screen = makeScreen();
    auto home = std::dynamic_pointer_cast<Screen::HomeScreenController>(screen->getHomeScreenController());
    sciter::om::hasset<HomeRoot> root(new HomeRoot(screen, check));
    HomeProbe& probe = *root->probe;

    // Two remembered IDs, so that the page has an entry to pick besides the current one.
    probe.actions["join-history"] = [&] {
        account->defaultJoin.name = "Bea";
        account->defaultJoin.meetingId = "111";
        account->defaultJoin.history = std::vector<std::string>{"111", "222"};
        return true;
    };
    // A hook shared by the whole program that holds references into this test, which is why the
    // last line of the test clears it.
    OM::Home::clearMeetingIdHistory = [&] { log.record("preferences.clearMeetingIdHistory"); };
    probe.actions["history-cleared"] = [&] { return called("preferences.clearMeetingIdHistory"); };
    // Signed out after a meeting joined by address: no name kept, the address as the last meeting ID.
    probe.actions["join-stored-address"] = [&] {
        // Starts from fresh credentials, so that the name set by the join-history action does not
        // linger.
        account->defaultJoin = JoinCredentials{};
        account->defaultJoin.meetingId = "ann.local";
        account->defaultJoin.history = std::vector<std::string>{"ann.local"};
        return true;
    };
    // The re-renders the program raises while the join form is open: its home state and its settings changing.
    const auto rerenderJoin = [&] {
        host->sendDataChangedEvent("home-screen-change", value());
        host->sendDataChangedEvent("settings-change", value());
    };
    // Changes the stored credentials under an open form before raising the events. The form then
    // has a new value to draw from while the user's typing must stay.
    probe.actions["join-stored-email"] = [&] {
        account->defaultJoin.email = "bea@x.example";
        rerenderJoin();
        return true;
    };
    probe.actions["join-rerender"] = [&] {
        rerenderJoin();
        return true;
    };
    // Name, email and ID must all be the typed ones. Had a re-render put the stored values back,
    // the entry would read differently and this would stay false.
    probe.actions["join-submitted"] = [&] {
        return called("meeting.joinConference name=[Ben] email=[ben@x.example] id=[ben.local]");
    };
    // Sets the result first and stops the beats, so the sign-in the page then begins stays under
    // way. The page can look at the disabled form until it calls resume-beats, and only then does
    // the error arrive.
    probe.actions["login-fails"] = [&] {
        account->loginCode = 1;
        beatsPaused = true;
        return true;
    };
    probe.actions["sso-cancels"] = [&] {
        account->loginCode = -3;
        beatsPaused = true;
        return true;
    };
    // Lets the waiting tasks go on with the timer's next beat, at most about 120 ms later.
    probe.actions["resume-beats"] = [&] {
        beatsPaused = false;
        return true;
    };
    probe.actions["sso-cancelled"] = [&] { return called("account.SSOCancel"); };
    // The first cancel is still in the log, so a second one can only be seen by counting.
    probe.actions["sso-cancelled-twice"] = [&] {
        const auto all = log.calls();
        return std::count(all.begin(), all.end(), "account.SSOCancel") >= 2;
    };
    probe.actions["signup-opened"] = [&] {
        return called("openURL https://www.site.example/signup?site_tag=QJQ_NRB_EUY_6");
    };
    probe.actions["signup-popup"] = [&] {
        Screen::ModalBox box(Screen::ModalBox::signup_popup, 0);
        box.title = "Almost there";
        Screen::SignupData data;
        data.email = "ann@site.example";
        box.signupData = data;
        screen->showModalBox(std::move(box));
        return true;
    };
    // Lives outside the action because the box is answered after the action has returned. The
    // box's callback writes it and adhoc-answered reads it.
    std::string adhocAnswer;
    probe.actions["adhoc-box"] = [&] {
        Screen::ModalBox box(
            Screen::ModalBox::adhoc, [&](const std::string& answer) { adhocAnswer = answer; }, 0);
        box.title = "Ongoing meeting";
        box.message = "A meeting runs in your ad hoc ID.";
        screen->showModalBox(std::move(box));
        return true;
    };
    probe.actions["adhoc-answered"] = [&] { return adhocAnswer == "continue"; };
    probe.actions["login-message"] = [&] {
        Screen::ModalBox box(Screen::ModalBox::login_message, 0);
        box.message = "You are in.";
        screen->showModalBox(std::move(box));
        return true;
    };
    // Asks the real controller, so the box must have been closed there and not just have vanished
    // from the page.
    probe.actions["box-gone"] = [&] { return !screen->getState().modalBox.has_value(); };
    probe.actions["check-started"] = [&] { return check->calls == std::vector<std::string>{"start"}; };
    // Sets a passed, a failed and a running step together, with a report on the failed one, so
    // that the popup has to show them side by side. The state is complete before the event goes
    // out.
    probe.actions["check-progress"] = [&] {
        using S = CheckConnection::State;
        check->state.onlineConfiguration = S::success;
        check->state.webServices = S::fail;
        check->state.mediaServer = S::in_progress;
        check->state.availableBandwidth = S::success;
        check->state.report = {S::web_services, "Web services unreachable"};
        check->state.latency = "20 ms";
        check->state.uploadSpeed = "4 Mbit/s";
        host->sendDataChangedEvent("check-connection-state-change", value());
        return true;
    };
    // Exact order and number: the popup has started the check once and stopped it once.
    probe.actions["check-stopped"] = [&] { return check->calls == std::vector<std::string>{"start", "stop"}; };
    // The flag is set before the change is announced, since listeners look at the account when
    // they are told.
    probe.actions["sign-in"] = [&] {
        account->loggedIn = true;
        account->stateChanged();
        return true;
    };
    // The figures go into the fixture's field first, because the lowARPUInfo service hands them
    // out when it is asked after the announcement.
    probe.actions["plan"] = [&] {
        lowARPU = LowARPUInfo{5, 3};
        account->subscriptionChanged();
        return true;
    };
    probe.actions["adhoc-available"] = [&] {
        account->adhoc->availabilityChanged(true);
        return true;
    };
    probe.actions["adhoc-list-asked"] = [&] { return called("adhoc.loadReferenceList"); };
    probe.actions["adhoc-list"] = [&] {
        web::AdhocReference reference;
        reference.created_date = 1900000000;
        reference.expiration_date = 1900086400;
        reference.meeting_url = "https://m.example/abc";
        reference.subscription_id = "s1";
        // A list holding one copy of the reference: the first argument is the count, the second
        // the value.
        account->adhoc->references = std::make_shared<std::vector<web::AdhocReference>>(1, reference);
        account->adhoc->referenceListChanged();
        return true;
    };
    // Reads the fake's field, so the page's choice must have travelled through the home controller
    // to the ad hoc controller.
    probe.actions["adhoc-option-new"] = [&] {
        return account->adhoc->option == Controllers::IAdhocController::NewAdhoc;
    };
    probe.actions["invitation-asked"] = [&] { return called("account.loadInvitation"); };
    probe.actions["invitation-loaded"] = [&] {
        account->invitation = std::make_shared<web::ConferenceInvite>();
        account->invitation->email_template = "Join my meeting";
        account->invitation->email_template_html = "<p>Join my meeting</p>";
        // The beats stop before the news goes out, so tasks the page begins from here on wait
        // until resume-beats.
        beatsPaused = true;
        account->invitationChanged(0);
        return true;
    };
    probe.actions["upgrade-seen"] = [&] {
        return called("track purchase audio_only_upgrade_popup_home_display [upgrade]");
    };

    // All actions are entered by now. The page may call them from its first line, and a missing
    // one would merely answer false.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-home.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // The page reports its button positions before this note, so they can be read as soon as the
    // wait ends.
    ASSERT_TRUE(runUntil([&] { return probe.has("shot-ready"); }, kColourWaitSeconds)) << notes(probe);

    // On screen: the Join, Host and Sign Up buttons in the accent colour; the Schedule button's place is blank.
    const auto points = shotPoints(probe.notes);
    // Exactly join, host, sign-up and schedule. Without this check an empty list would pass the
    // colour test below, as its loop would find nothing wrong.
    ASSERT_EQ(4u, points.size()) << notes(probe);
    const Rgb accentAlt{248, 133, 23};
    const Rgb blank{255, 255, 255};
    std::string seen;
    // Tries again until the colours are right, since painting may come later than the page's note.
    const bool painted = runUntil(
        [&] {
            // One picture for each round, so all four points are judged in the same state of the
            // window.
            const auto shot = kit->captureWindowForTesting(hwnd);
            seen.clear();
            bool all = true;
            for (const auto& [name, xy] : points) {
                const Rgb c = pixelAt(shot, xy.first, xy.second);
                seen += name + "=" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " ";
                // The text is extended before this test, so a failure message lists all the
                // colours of the last round, not just those up to the first wrong one.
                all = all && near(c, name == "schedule" ? blank : accentAlt);
            }
            return all;
        },
        kColourWaitSeconds);
    EXPECT_TRUE(painted) << seen;
    // Set only after the picture has been judged, as the page may leave the start view from now
    // on.
    probe.shotDone = true;

    // The whole walk through the pages; on a loaded machine it takes several times its idle 15 s.
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    // rfind with position 0 returns 0 only for a note that begins with fail:, so the note itself
    // becomes the failure message.
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    // Each step must have left its own ok note. Looking for fail notes alone would not catch a
    // step that never ran.
    for (const char* name :
         {"signed-out start view", "join form shows the state's validation errors",
          "join history: drop-down, picking an entry, Clear History",
          "typed join credentials outlive re-renders and are what is submitted", "Sign Up opens the sign-up page",
          "login error under the form, view and sidebar disabled meanwhile",
          "browser sign-in wait hides the sidebar and Cancel ends it", "sign-up popup answers its close control",
          "ad hoc and login-message boxes answer", "connection-check popup follows the check's states",
          "signed in: greeting, Schedule, meeting info, plan banner",
          "Copy meeting info shows the copy states of copies from home",
          "hosting options: label, menu, the reference arriving, the choice",
          "schedule view: proposed start, refused addresses, the state's errors",
          "participant suggestions: plain and virtual lists, a pick adds a tag"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    // Only the join with every field typed reached the meeting (the one stopped by the state's errors did not); the
    // sign-in got the typed address, kept signed in.
    const auto calls = log.calls();
    EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("meeting.joinConference", 0) == 0; }));
    EXPECT_TRUE(called("account.login user@site.example brand=0 host=false"));
    // The two spaces are meant: this sign-in has no address, and the empty text stands between
    // them.
    EXPECT_TRUE(called("account.login  brand=1 host=false"));
    EXPECT_TRUE(called("account.login  brand=3 host=false"));
    // After the whole walk the controller must be back at the home view.
    EXPECT_EQ(Screen::HomeScreenController::home_screen, home->getState().currentScreen);

    // The window goes first, so no script can call into the root or the actions any more. The hook
    // goes last, after the home controller has stopped.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    home->stop();
    OM::Home::clearMeetingIdHistory = nullptr;
}

// The popups after a meeting as the dialogs reach them: the state they read, and what they ask for.
class PageTestPopups final : public Meeting::IPostMeetingPopupController {
public:
    void copyRecordingURL() override { ++copies; }
    // Hands out the live state by reference, so what an action changes is there at the next read.
    const State& getState() const override { return state; }
    void sendPositiveFeedback() override { ++positives; }
    // Keeps a copy, so the test can look at the form after the dialog that sent it has closed.
    void sendNegativeFeedback(Meeting::Feedback& feedback) override { forms.push_back(feedback); }

    State state;
    int copies = 0;
    int positives = 0;
    std::vector<Meeting::Feedback> forms;
};

// Pixels of the whole screen near the colour: the dialogs are windows of their own over the main window.
int screenPixelsNear(Rgb colour) { return xScreenPixelsNear(std::getenv("DISPLAY"), colour.r, colour.g, colour.b); }

// Goes through the boxes one by one: the page asks for a box by name, works its controls, and then
// asks which answer came back through the box's callback.
TEST_F(HomePagesTest, PostMeetingPopupDialogsAnswerTheirBoxes) {
    auto screen = makeScreen();
    auto home = std::dynamic_pointer_cast<Screen::HomeScreenController>(screen->getHomeScreenController());
    auto popups = std::make_shared<PageTestPopups>();
    // Attached before the root and the page exist, so the popup's state is there from the page's
    // first read. It is detached at the end of the test.
    screen->setPostMeetingPopup(popups);
    sciter::om::hasset<HomeRoot> root(new HomeRoot(screen, check));
    HomeProbe& probe = *root->probe;

    // Shared by all the boxes. Their callbacks keep a reference to it, so it has to outlive the
    // last box.
    std::vector<std::string> answers;
    // Makes a box of the given type, lets the caller add its texts and passes it to the
    // controller. The texts have to go in before the box is moved away; a null fill leaves it
    // without any.
    const auto show = [&](Screen::ModalBox::BoxType type, const std::function<void(Screen::ModalBox&)>& fill) {
        Screen::ModalBox box(
            type, [&answers](const std::string& answer) { answers.push_back(answer); }, 0);
        if (fill) fill(box);
        screen->showModalBox(std::move(box));
        return true;
    };
    using B = Screen::ModalBox;
    // The names are the page's side of the bargain: each entry is called as box: and the name, for
    // example box:ads_popup.
    const std::vector<std::pair<std::string, std::function<bool()>>> boxes = {
        {"recording_ready", [&] { return show(B::recording_ready, nullptr); }},
        {"meeting_unexpected_termination",
         [&] {
             return show(B::meeting_unexpected_termination, [](B& b) {
                 b.title = "Corvana";
                 b.message = "Your session was terminated unexpectedly.";
             });
         }},
        {"meeting_ended_auto_close",
         [&] {
             return show(B::meeting_ended_auto_close, [](B& b) {
                 b.title = "Corvana";
                 b.message = "The meeting has ended";
             });
         }},
        {"limited-upgrade",
         [&] {
             return show(B::limited_upgrade, [](B& b) {
                 b.title = "Thank you";
                 b.message = "We hope you enjoyed our service.";
             });
         }},
        {"ads_popup", [&] { return show(B::ads_popup, nullptr); }},
        {"contribution_popup", [&] { return show(B::contribution_popup, nullptr); }},
        {"low_arpu_popup", [&] { return show(B::low_arpu_popup, [](B& b) {
                                     b.lowARPUInfo = LowARPUInfo{0, 2};
                                 }); }},
        {"survey_popup", [&] { return show(B::survey_popup, nullptr); }},
        {"feedback_popup", [&] { return show(B::feedback_popup, nullptr); }},
        {"thank_you_popup", [&] { return show(B::thank_you_popup, nullptr); }},
    };
    // Copies the functions, but the copies still refer to show and answers in this test.
    for (const auto& [type, action] : boxes) probe.actions["box:" + type] = action;
    for (const char* answer : {"ok", "cancel", "report", "try-again", "true", "learn_more", "open-url", "contribute",
                               "feedback", "positive", "submit"}) {
        // True once for each answer: it must be the latest one, and the list is then emptied.
        // After a single "ok" the first question gives true and a second gives false, so an answer
        // to one box cannot pass for the answer to the next.
        probe.actions[std::string("answered:") + answer] = [&answers, answer] {
            if (answers.empty() || answers.back() != answer) return false;
            answers.clear();
            return true;
        };
    }
    // Tells the pages to read the popup state again. It returns true so that an action can end
    // with it.
    const auto publish = [&] {
        host->sendDataChangedEvent("pmp-state-change", value());
        return true;
    };
    // Fills in the link after the recording box has opened, so the page sees the box both without
    // and with it.
    probe.actions["recording-url"] = [&] {
        popups->state.recording.recordingUrl = "https://s.example/x";
        return publish();
    };
    probe.actions["recording-error"] = [&] {
        // Emptied first, so the link from the earlier step is gone when the error is set.
        popups->state.recording = {};
        popups->state.recording.recordingUrlError = true;
        auto& ad = popups->state.content.image.desktop_vertical;
        // The picture addresses point at this machine, so the ad box depends on no outside server,
        // and its size is known without the picture.
        ad.media_file.url = "http://127.0.0.1:9/ad.png";
        ad.media_file.width = 300;
        ad.media_file.height = 250;
        ad.media_file_x2.url = "http://127.0.0.1:9/ad@2x.png";
        ad.impression_pixel = "http://127.0.0.1:9/pixel.gif";
        ad.link = "https://ad.example/";
        popups->state.content.type = "image";
        return publish();
    };
    // Exactly one: a click that copied twice would fail here.
    probe.actions["copied"] = [&] { return popups->copies == 1; };
    probe.actions["no-ad"] = [&] {
        popups->state.content = {};
        return publish();
    };
    // Nothing at all sent so far, neither praise nor a form.
    probe.actions["sent:0"] = [&] { return popups->positives == 0 && popups->forms.empty(); };
    // One positive answer and still no form: choosing Negative must not send anything by itself.
    probe.actions["sent:1"] = [&] { return popups->positives == 1 && popups->forms.empty(); };
    probe.actions["form-sent"] = [&] {
        if (popups->forms.size() != 1) return false;
        const auto& d = popups->forms[0].data;
        // Checks ticked boxes, one left unticked, a filled text and an empty one. The quotation
        // marks in the text must come through unchanged.
        return d.issue_audio_poor_quality && d.issue_video_not_see_me && !d.issue_audio_not_hear_me &&
               d.missing_features == "breakout \"rooms\"" && d.additional_comment.empty();
    };
    // Raises no event: the change is seen when the page next reads the state.
    probe.actions["busy"] = [&] {
        popups->state.busy = true;
        return true;
    };
    probe.actions["not-busy"] = [&] {
        popups->state.busy = false;
        return true;
    };

    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-popups.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // On screen: the recording box's accent OK button is painted over the main window.
    const Rgb accent{248, 133, 23};
    // The main window may show the accent colour too, so the check below asks for a rise over this
    // count and not for a fixed number.
    const int without = screenPixelsNear(accent);
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:recording"); }, kColourWaitSeconds)) << notes(probe);
    int with = 0;
    EXPECT_TRUE(runUntil(
        [&] {
            with = screenPixelsNear(accent);
            // The margin keeps a few stray pixels from passing for the button: from 500 the count
            // has to reach at least 2501.
            return with > without + 2000;
        },
        kColourWaitSeconds))
        << "accent pixels without the box " << without << ", with it " << with;
    // Lets the page go on to answer the recording box, which had to stay open while the screen was
    // counted.
    probe.shotDone = true;

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"recording: link when it arrives, copy, OK", "recording: error line",
          "unexpected termination: report link and Try Again",
          "meeting ended: countdown in the last 10 s, closes itself at 0", "limited upgrade: Learn more",
          "ad: the picture opens its link and closes", "contribution: Contribute",
          "low revenue: reactivation texts, the button answers true", "survey: Positive sends, Negative does not",
          "feedback: the form's value is sent with Submit", "thank you: Ok"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    // Same order as in the first test: window, root, then what stands behind them. The popups are
    // detached before the home controller stops.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    screen->setPostMeetingPopup(nullptr);
    home->stop();
}

}  // namespace
