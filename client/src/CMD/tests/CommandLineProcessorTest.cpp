/*
 * Drives CommandLineProcessor with fake controllers and compares the calls it makes, in order. The
 * fixture hands the processor an environment whose functions return the doubles, and these write
 * what they are asked into one shared Recorder. A test sets the doubles' state, calls execute,
 * pumps the scheduler so that posted work and completion callbacks run, and takes the recorded
 * actions, which also empties the list. Calling execute with a vector stands for the program's own
 * arguments, and with a string for a link or another process, where some options are refused and
 * sign-ins need an answer.
 */
#include "CMD/CommandLineProcessor.h"

#include "Account/IAccount.h"
#include "I18n/II18nController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Phone/IPhoneController.h"
#include "Preferences/IPreferences.h"
#include "Screen/Cobrand/ICobrandController.h"
#include "Screen/Home/IHomeScreenController.h"
#include "Screen/IScreenController.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/ISharedConfigCall.h"
#include "async/Task.h"
#include "async/TaskList.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Phone {
// An empty definition is enough: the processor only tests the pointer for null, but make_shared in
// the tests needs a complete type.
class IncomingCall {};
}  // namespace Phone

namespace {

using Actions = std::vector<std::string>;

// Every double writes what it was asked into one list, in order.
struct Recorder {
    Actions actions;
    void add(std::string action) { actions.push_back(std::move(action)); }
};

// Empty fields keep their label and booleans print as 0 or 1, so "pwd= persist=0" shows that no
// password was passed on.
std::string describe(const JoinCredentials& c) {
    return "join name=" + c.name + " email=" + c.email + " id=" + c.meetingId + " pwd=" + c.password +
           " persist=" + std::to_string(c.persist);
}

// Shows which kind of credentials the processor filled in: a password login leaves access and
// refresh empty, a token login leaves login and password empty.
std::string describe(const HostCredentials& c) {
    return "login=" + c.login + " password=" + c.password + " access=" + c.access_token +
           " refresh=" + c.refresh_token + " persist=" + std::to_string(c.persist);
}

// Holds one listener and a map of window handles. An empty map stands for the time before the main
// window exists, when a telephone number has to wait.
class FakeWindows final : public Controllers::IUIWindowsController {
public:
    void add(Controllers::UIWindowsControllerListener* l) override { listener = l; }
    // The argument is not compared, as there is a single listener; a second removal changes
    // nothing.
    void remove(Controllers::UIWindowsControllerListener*) override { listener = nullptr; }
    void* getWindowHandle(const std::string& id) const override {
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : it->second;
    }
    // Does nothing, because the tests call the listener directly when a window is to open.
    void notifyWindowOpened(const std::string&, void*) override {}
    void notifyWindowClosed(const std::string&, void*) override {}
    std::map<std::string, void*> windows;
    Controllers::UIWindowsControllerListener* listener = nullptr;
};

class FakeHome final : public Screen::IHomeScreenController {
public:
    explicit FakeHome(Recorder& r) : rec(r) {}
    void joinWithCredentials(const JoinCredentials& c, std::optional<Meeting::MeetingStartRequest> request) override {
        // The processor passes no start request, so " with-request" in an action would reveal a
        // change.
        rec.add(describe(c) + (request ? " with-request" : ""));
    }
    Recorder& rec;
};

// Questions are not answered by themselves: the callback is stored and the test calls it with the
// answer of its choice, so it can check what happened before and after.
class FakeScreen final : public Screen::IScreenController {
public:
    explicit FakeScreen(Recorder& r) : rec(r), home(std::make_shared<FakeHome>(r)) {}
    void showMainWindow(bool forward) override { rec.add("showMainWindow " + std::to_string(forward)); }
    void showModalBox(Screen::ModalBox box) override { rec.add("modal " + box.title + ": " + box.message); }
    void confirm(const std::string& message, std::function<void(const std::string&)> callback) override {
        // Goes through confirmWithTitle, so that both kinds of question are recorded and stored in
        // the same way, here with an empty title.
        confirmWithTitle(message, "", std::move(callback));
    }
    void confirmWithTitle(const std::string& message, const std::string& title,
                          std::function<void(const std::string&)> callback) override {
        rec.add("confirm " + title + ": " + message);
        confirmCallback = std::move(callback);
    }
    std::shared_ptr<Screen::IHomeScreenController> getHomeScreenController() override { return home; }
    Recorder& rec;
    std::shared_ptr<FakeHome> home;
    std::function<void(const std::string&)> confirmCallback;
};

// A scheduler job that stays pending until the test finishes it.
template <class T>
class PendingTask : public async::task<T> {
public:
    // Returns 1 to stay with the scheduler for another beat and -1 once finished.
    int run() { return finished ? -1 : 1; }
    bool finished = false;
};

class FakeLoginTask final : public PendingTask<FakeLoginTask>,
                            public Controllers::ILoginTask,
                            public std::enable_shared_from_this<FakeLoginTask> {
public:
    // Uses shared_from_this(), so the task has to be created by make_shared, as login() below
    // does.
    std::shared_ptr<async::job> job() override { return shared_from_this(); }
    bool succeeded() const override { return success; }
    int resultCode() const override { return code; }
    // The processor reads success and code only in its completion callback, so a test may change
    // them between execute and pump.
    bool success = true;
    int code = -2;
};

class FakeAccount final : public Controllers::IAccount {
public:
    explicit FakeAccount(Recorder& r) : rec(r) {}
    // Puts the task into the scheduler itself, because the processor only attaches a callback to a
    // login. The task stays reachable in loginTask for a test that wants another outcome.
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials& c, bool willStart) override {
        rec.add("account.login " + describe(c) + " willStart=" + std::to_string(willStart));
        loginTask = std::make_shared<FakeLoginTask>();
        loginTask->finished = true;  // done at its first step unless the test changes it first
        async::add_task(loginTask);
        return loginTask;
    }
    bool isLoggedIn() override { return loggedIn; }
    const Application::Preferences::HostProfile& getProfile() override { return profile; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return ssoStatus; }
    // Records the cancel but leaves ssoStatus alone, so that a test can watch the processor wait
    // and end the wait itself by setting 0.
    void SSOCancel() override { rec.add("account.SSOCancel"); }
    void updateTokens(const std::string&, const std::string&) override { rec.add("account.updateTokens"); }
    std::string webURL(const std::string& path) override { return "https://web.example/" + path; }
    Recorder& rec;
    bool loggedIn = false;
    Application::Preferences::HostProfile profile;
    // 0 lets a shared configuration be applied at once; any other value makes the processor cancel
    // and wait.
    int ssoStatus = 0;
    PersonalNumberInfo personalNumber;
    std::shared_ptr<FakeLoginTask> loginTask;
};

class FakeInvite final : public Meeting::IInMeetingInvite {
public:
    explicit FakeInvite(Recorder& r) : rec(r) {}
    bool showDialout(const std::string& number) override {
        rec.add("invite.showDialout " + number);
        return true;
    }
    Recorder& rec;
};

// Serves as the current meeting and as the conference in one object. In the tests type 2 plays a
// softphone call and type 0 a conference with an invite.
class FakeConference final : public Meeting::IConference {
public:
    FakeConference(Recorder& r, int t) : type(t), invite(std::make_shared<FakeInvite>(r)) {}
    int getType() override { return type; }
    std::shared_ptr<Meeting::IInMeetingInvite> getInvite() override { return invite; }
    int type;
    std::shared_ptr<FakeInvite> invite;
};

class FakeLobby final : public Meeting::ILobbyController {
public:
    bool isShown() const override { return shown; }
    // Gives back an empty connection, since no test follows the lobby's visibility; the processor
    // asks isShown() when it needs to know.
    boost::signals2::connection connectVisibility(std::function<void(bool)>) override { return {}; }
    bool shown = false;
};

class FakeMeeting final : public Meeting::IMeetingController {
public:
    explicit FakeMeeting(Recorder& r) : rec(r), lobby(std::make_shared<FakeLobby>()) {}
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return current; }
    Meeting::IConference* getConference() override {
        // A softphone call (type 2) is a meeting without a conference, so null is returned
        // although a meeting is current.
        return current && current->getType() != 2 ? current.get() : nullptr;
    }
    // The two overloads leave different texts: this one shows the credentials for a single
    // meeting, the next one a start without credentials. That tells a test which way hostMeeting
    // went.
    bool hostConference(const HostCredentials& c) override {
        rec.add("meeting.hostConference " + describe(c));
        return true;
    }
    bool hostConference(std::shared_ptr<web::Subscription> s,
                        std::optional<Meeting::MeetingStartRequest> request) override {
        rec.add(std::string("meeting.hostConference subscription=") + (s ? "set" : "none") +
                (request ? " with-request" : ""));
        return true;
    }
    bool stop(Meeting::StopMeeting request) override {
        // Kind and flags are printed as plain numbers; leaving a call for the number 555 reads
        // "kind=4 flags=1 target=555".
        rec.add("meeting.stop kind=" + std::to_string(request.kind) + " flags=" + std::to_string(request.flags) +
                " target=" + request.target);
        return true;
    }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return lobby; }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
    Recorder& rec;
    Meeting::MeetingState state = Meeting::Idle;
    std::shared_ptr<FakeConference> current;
    std::shared_ptr<FakeLobby> lobby;
};

// Inherits the readyChanged and phoneEnabledChanged signals, which the tests fire by hand. Setting
// ready or state alone tells the processor nothing until it next looks.
class FakePhone final : public Phone::IPhoneController {
public:
    explicit FakePhone(Recorder& r) : rec(r) {}
    State& getState() override { return state; }
    bool isPhoneReady() override { return ready; }
    void showDialer(const std::string& number) override { rec.add("phone.showDialer " + number); }
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return incoming; }
    Recorder& rec;
    State state;
    bool ready = false;
    std::shared_ptr<Phone::IncomingCall> incoming;
};

class FakeCobrand final : public Screen::ICobrandController {
public:
    explicit FakeCobrand(Recorder& r) : rec(r) {}
    void setOriginalSite(const std::string& site) override { rec.add("cobrand " + site); }
    Recorder& rec;
};

// The fixed saved name and e-mail show up in a join whenever the line or the configuration gives
// none. The language can be written, because the fixture's real translation controller is built on
// this object.
class FakePreferences final : public Application::IPreferences {
public:
    std::string getGeneralName() const override { return "Saved Name"; }
    std::string getGeneralEmail() const override { return "saved@example.com"; }
    std::string getGeneralLang() const override { return lang; }
    void setGeneralLang(const std::string& code) override { lang = code; }
    std::string lang;
};

// Does not schedule itself, unlike the login task, because the processor adds this call to the
// scheduler. It starts unfinished, so nothing is handled until the test sets status, result and
// finished.
class FakeSharedConfigCall final : public PendingTask<FakeSharedConfigCall>,
                                   public WebAPI::ISharedConfigCall,
                                   public std::enable_shared_from_this<FakeSharedConfigCall> {
public:
    std::shared_ptr<async::job> job() override { return shared_from_this(); }
    int getStatus() const override { return status; }
    std::shared_ptr<web::SharedConfig> getResult() const override { return result; }
    int status = -2;
    std::shared_ptr<web::SharedConfig> result;
};

class CommandLineProcessorTest : public ::testing::Test {
protected:
    CommandLineProcessorTest() {
        int window = 0;
        mainWindow = &window + 1;  // any non-null handle; never dereferenced
        CMD::CommandLineProcessor::Environment env;
        // The functions read the fixture's members at each call, so a test that resets screen,
        // meeting or account later changes what the running processor sees.
        env.windows = [this] { return &windows; };
        env.phone = [this] { return &phone; };
        env.screen = [this] { return screen; };
        env.account = [this] { return account; };
        env.meeting = [this] { return meeting; };
        env.cobrand = [this] { return cobrand; };
        env.i18n = [this] { return i18n; };
        env.prefs = [this] { return &prefs; };
        env.setGfxEngine = [this](const std::string& name) { rec.add("gfx " + name); };
        env.setWindowTopmost = [this](void*, bool top) { rec.add("topmost " + std::to_string(top)); };
        // Puts the code into the text, so a message box shows whether the task's result code got
        // through.
        env.loginErrorMessage = [](int code) { return "login error " + std::to_string(code); };
        env.getSharedConfig = [this](const std::string& token) {
            rec.add("getSharedConfig " + token);
            // Kept in the fixture so that the test can finish the call. A second token replaces
            // the first call here.
            sharedConfigCall = std::make_shared<FakeSharedConfigCall>();
            return sharedConfigCall;
        };
        env.setSbcOverride = [this](const std::string& sbc) { rec.add("sbc " + sbc); };
        // A shared pointer is required, because start() calls shared_from_this().
        processor = std::make_shared<CMD::CommandLineProcessor>(std::move(env));
        processor->start();
    }
    ~CommandLineProcessorTest() override {
        // Disconnects first, while the phone and window doubles still exist, since the slots hold
        // the processor. The scheduler is cleared next, so that a wait or web call left open by
        // one test does not carry over to another.
        processor->stop();
        async::force_clear();
        // The global locale belongs to the whole process, so it is put back for the tests that
        // follow.
        std::locale::global(std::locale::classic());
    }

    // Runs scheduler beats until nothing is pending, at most a bounded number.
    void pump() {
        // One beat may not be enough, as a finished job can post further work. The cap of 50 is
        // needed because some tests leave a job pending on purpose, and the loop would then never
        // end.
        for (int beat = 0; beat < 50 && async::active_tasks() != 0; ++beat) async::heartbit();
    }
    // The swap leaves the recorder empty, so each check sees only the actions since the one
    // before.
    Actions take() {
        Actions out;
        out.swap(rec.actions);
        return out;
    }

    // Declared first, so it is built before and destroyed after the members whose code checks for
    // the main thread.
    cvn::mainloop::TestMainLoop loop;
    // Has to be declared before the doubles, which are built with a reference to it.
    Recorder rec;
    void* mainWindow = nullptr;
    FakeWindows windows;
    FakePhone phone{rec};
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>(rec);
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>(rec);
    std::shared_ptr<FakeMeeting> meeting = std::make_shared<FakeMeeting>(rec);
    std::shared_ptr<FakeCobrand> cobrand = std::make_shared<FakeCobrand>(rec);
    FakePreferences prefs;
    // A real controller and not a double, so a test can read back the language that a shared
    // configuration sets.
    std::shared_ptr<I18n::II18nController> i18n = I18n::makeI18nController(I18n::I18nEnvironment{
        [this] { return &prefs; }, [] { return std::string(); }, [] { return std::filesystem::path("/nonexistent"); }});
    std::shared_ptr<FakeSharedConfigCall> sharedConfigCall;
    std::shared_ptr<CMD::CommandLineProcessor> processor;
};

TEST_F(CommandLineProcessorTest, CarriesOutCommands) {
    struct Case {
        const char* line;
        bool loggedIn;
        // The complete list in order; an empty one means that no double was asked to do anything.
        Actions expected;
    };
    // With "--host -s" the main window is asked for twice, by handleHostCommand and by
    // hostMeeting. Adding -p sets persist, so the login comes first and the meeting starts without
    // credentials. In "--identity R A" the first word is the refresh token and the second the
    // access token.
    const Case cases[] = {
        {"--join 2-811-111",
         false,
         {"showMainWindow 1", "join name=Saved Name email=saved@example.com id=2-811-111 pwd= persist=0"}},
        {"--join 5 -n Ann -e ann@example.com -p --pwd secret",
         false,
         {"showMainWindow 1", "join name=Ann email=ann@example.com id=5 pwd=secret persist=1"}},
        {"--host -s ann@example.com secret",
         false,
         {"showMainWindow 1", "showMainWindow 1",
          "meeting.hostConference login=ann@example.com password=secret access= refresh= persist=0"}},
        {"--host -s ann@example.com secret -p",
         false,
         {"showMainWindow 1", "showMainWindow 1",
          "account.login login=ann@example.com password=secret access= refresh= persist=1 willStart=1",
          "meeting.hostConference subscription=none"}},
        {"--host --identity R A",
         false,
         {"showMainWindow 1", "meeting.hostConference login= password= access=A refresh=R persist=0"}},
        {"--host -i R A -p",
         true,
         {"showMainWindow 1", "meeting.hostConference login= password= access=A refresh=R persist=0"}},
        {"--host -t S A", false, {}},                     // version 3 tokens host nothing
        {"--identity R A", false, {"showMainWindow 1"}},  // no command
        {"--join 1 --host", false, {}},                   // rejected: nothing at all
        {"--join 1 --gfx_engine Skia",
         false,
         {"gfx Skia", "showMainWindow 1", "join name=Saved Name email=saved@example.com id=1 pwd= persist=0"}},
        {"--sbc sbc.example", false, {"sbc sbc.example", "showMainWindow 1"}},
    };
    // The cases share one processor, so they also show that a name, a password or -p from one line
    // does not reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        account->loggedIn = c.loggedIn;
        // The first element takes the place of the program path, which precedes the options.
        std::vector<std::string> arguments{"app"};
        // Splits at white space, so a case cannot hold an argument that contains a space.
        std::istringstream words(c.line);
        for (std::string w; words >> w;) arguments.push_back(w);
        processor->execute(arguments);
        pump();
        EXPECT_EQ(take(), c.expected);
    }
}

TEST_F(CommandLineProcessorTest, MissingControllersRefuseTheCommand) {
    struct Case {
        const char* line;
        const char* missing;
    };
    // The message names the controller each path needs first. showMainWindow passes over the
    // missing screen, so the join fails at its own check, hosting without -p fails at the meeting
    // controller, and hosting with -p at the account controller.
    const Case cases[] = {
        {"--join 5", "screen controller is not available"},
        {"--host -s ann@example.com secret", "meeting controller is not available"},
        {"--host -s ann@example.com secret -p", "account controller is not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The environment's functions return null from here on, though the processor was started
        // with the controllers in place.
        screen.reset();
        meeting.reset();
        account.reset();
        // Created anew for each case, so a message from an earlier case cannot satisfy the check.
        cvn::testing::LogCapture log;
        std::vector<std::string> arguments{"app"};
        std::istringstream words(c.line);
        for (std::string w; words >> w;) arguments.push_back(w);
        processor->execute(arguments);
        pump();
        // execute returned normally: process() has turned the exception into this warning.
        EXPECT_TRUE(log.contains(Log::WRN, std::string("[command line] command not run: ") + c.missing));
    }
}

TEST_F(CommandLineProcessorTest, FailedLoginShowsTheErrorBox) {
    processor->execute(std::vector<std::string>{"app", "--host", "-s", "ann@example.com", "secret", "-p"});
    // The login has been requested, but its completion callback waits for the scheduler, so the
    // result can still be changed before pump().
    ASSERT_TRUE(account->loginTask);
    account->loginTask->success = false;
    account->loginTask->code = 401;
    pump();
    // The code 401 goes through loginErrorMessage and ends in the box. Only the last action is
    // compared, as the window and the login request come before it.
    EXPECT_EQ(take().back(), "modal QA PlenaroTeam: login error 401");
}

TEST_F(CommandLineProcessorTest, LinksAreOutsideInput) {
    cvn::testing::LogCapture log;
    processor->execute(std::string("qa-plenaro://--join 123 -n Ann --gfx_engine Skia --sbc evil.example"));
    // The refused options do not stop the rest of the line: the join runs, and neither a "gfx" nor
    // an "sbc" action is recorded.
    EXPECT_EQ(take(), (Actions{"showMainWindow 1", "join name=Ann email=saved@example.com id=123 pwd= persist=0"}));
    EXPECT_TRUE(log.contains(Log::WRN, "[command line] option refused from a link or another process: gfx_engine"));
    EXPECT_TRUE(log.contains(Log::WRN, "[command line] option refused from a link or another process: sbc"));

    // The crash simulation works from the program's own arguments only.
    processor->execute(std::string("qa-plenaro://--simulate_crash"));
    // The exception reaches the caller because process() throws it before entering its try block.
    EXPECT_THROW(processor->execute(std::vector<std::string>{"app", "--simulate_crash"}), std::runtime_error);
}

// A link, or another process's line, never signs in as an account without the user's answer.
TEST_F(CommandLineProcessorTest, LinkSignInAsksFirst) {
    struct Case {
        const char* line;
        bool loggedIn;
        // Recorded right after the main window and before any answer is given.
        const char* question;
        // The second action after a "yes"; the first is the main window again, shown by
        // hostMeeting.
        const char* afterYes;
    };
    // The cases vary the sign-in state and -p. A signed-in user sees both accounts in the
    // question, a signed-out one only the new account. After a "yes", -p leads to account.login,
    // and without it the credentials go straight to hostConference.
    const Case cases[] = {
        {"qa-plenaro://--host -s mallory@evil.example Pw0wned1 -p", true,
         "confirm Sign In: You are signed in as Ann Lee (ann@example.com). A link asks to sign you in as "
         "mallory@evil.example instead. Do you want to sign in as mallory@evil.example?",
         "account.login login=mallory@evil.example password=Pw0wned1 access= refresh= persist=1 willStart=1"},
        // "--s1" carries the same pair, Base64 of "mallory@evil.example Pw0wned1".
        {"qa-plenaro://--host --s1 bWFsbG9yeUBldmlsLmV4YW1wbGUgUHcwd25lZDE= -p", true,
         "confirm Sign In: You are signed in as Ann Lee (ann@example.com). A link asks to sign you in as "
         "mallory@evil.example instead. Do you want to sign in as mallory@evil.example?",
         "account.login login=mallory@evil.example password=Pw0wned1 access= refresh= persist=1 willStart=1"},
        {"qa-plenaro://--host -s mallory@evil.example Pw0wned1 -p", false,
         "confirm Sign In: A link asks to sign you in as mallory@evil.example. Do you want to sign in as "
         "mallory@evil.example?",
         "account.login login=mallory@evil.example password=Pw0wned1 access= refresh= persist=1 willStart=1"},
        {"--host -s mallory@evil.example Pw0wned1", true,
         "confirm Sign In: You are signed in as Ann Lee (ann@example.com). A link asks to sign you in as "
         "mallory@evil.example instead. Do you want to sign in as mallory@evil.example?",
         "meeting.hostConference login=mallory@evil.example password=Pw0wned1 access= refresh= persist=0"},
    };
    // Set for the signed-out case too, where the question must not mention it, because the
    // processor asks isLoggedIn() before it reads the profile.
    account->profile = {"Ann", "Lee", "ann@example.com"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        account->loggedIn = c.loggedIn;
        // The refusals come first, so the "yes" also shows that a declined request does not get in
        // the way of a new one.
        for (const char* answer : {"no", "", "yes"}) {
            SCOPED_TRACE(answer);
            // Cleared, so that the assertion below proves a new question was asked in this round.
            screen->confirmCallback = nullptr;
            processor->execute(std::string(c.line));
            pump();
            // Nothing but the window and the question may be recorded while the answer is open.
            EXPECT_EQ(take(), (Actions{"showMainWindow 1", c.question}));
            ASSERT_TRUE(screen->confirmCallback);
            screen->confirmCallback(answer);
            pump();
            if (std::string(answer) != "yes") {
                EXPECT_EQ(take(), Actions{}) << "changed something without a yes";
                continue;
            }
            const Actions done = take();
            // With -p a third action, the start of the meeting, follows the login, so the size is
            // only a lower bound.
            ASSERT_GE(done.size(), 2u);
            EXPECT_EQ(done[0], "showMainWindow 1");
            EXPECT_EQ(done[1], c.afterYes);
        }
    }
}

TEST_F(CommandLineProcessorTest, SharedConfiguration) {
    struct Case {
        const char* name;
        web::SharedConfig config;
        // The status of the web call: 0 is success, and the 7 in the last case stands for a
        // failure, after which nothing is applied.
        int status;
        bool loggedIn;
        Actions expected;
        // Filled only where a question is expected; when it is empty the answer part of the loop
        // is skipped.
        Actions afterYes = {};
    };
    // The wording for a configuration that gives neither an e-mail nor a name. With an e-mail the
    // address takes its place, as tokensWithEmail shows.
    const std::string ask =
        "confirm Sign In: A link asks to sign you in as the account of a shared configuration. Do "
        "you want to sign in as the account of a shared configuration?";
    web::SharedConfig joinOnly;
    joinOnly.meeting_url = "555";
    joinOnly.original_site = "brand";
    // A copy that differs in one flag: the site is still set, but the join falls away.
    web::SharedConfig noConference = joinOnly;
    noConference.no_conference = "true";
    web::SharedConfig withTokens;
    // These three values together make the processor sign in; without one of them it would look
    // for a meeting address instead.
    withTokens.subscription_id = "sub";
    withTokens.v4.access_token = "A";
    withTokens.v4.refresh_token = "R";
    web::SharedConfig tokensNoConference = withTokens;
    tokensNoConference.no_conference = "true";
    web::SharedConfig tokensWithEmail = withTokens;
    tokensWithEmail.email = "mallory@evil.example";

    // In "tokens" the cancel comes from applySharedConfig, the window and the question from
    // handleLogin. After a "yes" hostMeeting shows the window, logs in and, with willStart=1,
    // starts the meeting. With no_conference willStart is 0 and the last step is missing. For a
    // signed-in user persist is 0, so one meeting is hosted without a question.
    const Case cases[] = {
        {"join",
         joinOnly,
         0,
         false,
         {"account.SSOCancel", "cobrand brand", "showMainWindow 1",
          "join name=Saved Name email=saved@example.com id=555 pwd= persist=0"}},
        {"no conference", noConference, 0, false, {"account.SSOCancel", "cobrand brand"}},
        // Signed out, a link's tokens sign in only once the user agrees.
        {"tokens",
         withTokens,
         0,
         false,
         {"account.SSOCancel", "showMainWindow 1", ask},
         {"showMainWindow 1", "account.login login= password= access=A refresh=R persist=1 willStart=1",
          "meeting.hostConference subscription=none"}},
        {"tokens, no conference",
         tokensNoConference,
         0,
         false,
         {"account.SSOCancel", "showMainWindow 1", ask},
         {"showMainWindow 1", "account.login login= password= access=A refresh=R persist=1 willStart=0"}},
        {"tokens with an address",
         tokensWithEmail,
         0,
         false,
         {"account.SSOCancel", "showMainWindow 1",
          "confirm Sign In: A link asks to sign you in as mallory@evil.example. Do you want to sign in as "
          "mallory@evil.example?"},
         {"showMainWindow 1", "account.login login= password= access=A refresh=R persist=1 willStart=1",
          "meeting.hostConference subscription=none"}},
        {"tokens, signed in",
         withTokens,
         0,
         true,
         {"account.SSOCancel", "showMainWindow 1",
          "meeting.hostConference login= password= access=A refresh=R persist=0"}},
        {"error", joinOnly, 7, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        account->loggedIn = c.loggedIn;
        processor->execute(std::string("qa-plenaro://-t TOKEN"));
        // The request goes out during execute, while its handling waits for the scheduler.
        EXPECT_EQ(take(), Actions{"getSharedConfig TOKEN"});
        ASSERT_TRUE(sharedConfigCall);
        // Runs beats while the call is still unfinished; anything done too early would appear in
        // the comparison below.
        pump();
        sharedConfigCall->status = c.status;
        sharedConfigCall->result = std::make_shared<web::SharedConfig>(c.config);
        sharedConfigCall->finished = true;
        screen->confirmCallback = nullptr;
        pump();
        EXPECT_EQ(take(), c.expected);
        if (!c.afterYes.empty()) {
            ASSERT_TRUE(screen->confirmCallback);
            screen->confirmCallback("no");
            pump();
            // A refusal leaves no trace: no login, no meeting and no further window.
            EXPECT_EQ(take(), Actions{}) << "signed in without a yes";
            // The same token again, and this time the user agrees.
            processor->execute(std::string("qa-plenaro://-t TOKEN"));
            // The second execute created another call object, so its result has to be set again.
            sharedConfigCall->status = 0;
            sharedConfigCall->result = std::make_shared<web::SharedConfig>(c.config);
            sharedConfigCall->finished = true;
            pump();
            // This list also holds the token request and the steps before the question, so only
            // the last action is compared.
            EXPECT_EQ(take().back(), c.expected.back());
            ASSERT_TRUE(screen->confirmCallback);
            screen->confirmCallback("yes");
            pump();
            EXPECT_EQ(take(), c.afterYes);
        }
        if (c.status != 0) {
            EXPECT_TRUE(log.contains(Log::FLT, "[command line] Error getting shared config by token ***"));
            EXPECT_FALSE(log.contains(Log::FLT, "TOKEN"));
        }
    }
}

TEST_F(CommandLineProcessorTest, SharedConfigurationWaitsForABrowserSignIn) {
    web::SharedConfig config;
    config.locale = "de";
    config.subscription_id = "sub";
    config.v4.access_token = "A";
    config.v4.refresh_token = "R";
    // A status other than 0 makes the processor cancel the browser sign-in and wait.
    account->ssoStatus = 1;
    // The program's own arguments: their tokens sign in without a question.
    processor->execute(std::vector<std::string>{"app", "--st", "TOKEN"});
    sharedConfigCall->result = std::make_shared<web::SharedConfig>(config);
    sharedConfigCall->status = 0;
    sharedConfigCall->finished = true;
    // The fake's cancel does not change the status, so the wait is still pending when pump()
    // reaches its cap of beats.
    pump();
    // One cancel and nothing more: the configuration has not been applied yet. The second cancel
    // below comes from applySharedConfig.
    EXPECT_EQ(take(), (Actions{"getSharedConfig TOKEN", "account.SSOCancel"}));
    // Ends the wait, so the next beats apply the configuration.
    account->ssoStatus = 0;
    pump();
    // The browser sign-in that was under way (status 1) means no meeting is started after the sign-in.
    EXPECT_EQ(take(), (Actions{"account.SSOCancel", "showMainWindow 1",
                               "account.login login= password= access=A refresh=R persist=1 willStart=0"}));
    EXPECT_EQ(i18n->getLang(), "de");
}

TEST_F(CommandLineProcessorTest, TelephoneNumbers) {
    struct Case {
        const char* name;
        bool mainWindow;
        bool ready;
        Meeting::MeetingState state;
        int meetingType;  // -1: no meeting
        bool incoming;
        bool lobbyShown;
        Actions expected;
        // Whether the number is still kept afterwards, waiting for a window or phone event.
        bool stillPending;
    };
    // The first showMainWindow comes from process(), which finds no command, and the topmost pair
    // from handleTelNumber. Without a main window a second showMainWindow is posted and the number
    // stays pending. A ringing call or a shown lobby leads to no further action, yet the number is
    // gone.
    const Case cases[] = {
        {"idle",
         true,
         true,
         Meeting::Idle,
         -1,
         false,
         false,
         {"showMainWindow 1", "topmost 1", "topmost 0", "phone.showDialer 123"},
         false},
        {"incoming call rings",
         true,
         true,
         Meeting::Idle,
         -1,
         true,
         false,
         {"showMainWindow 1", "topmost 1", "topmost 0"},
         false},
        {"in a softphone call",
         true,
         true,
         Meeting::InMeeting,
         2,
         false,
         false,
         {"showMainWindow 1", "topmost 1", "topmost 0",
          "confirm Leave Call: You are already participating in the call. Do you want to leave it and hop to the "
          "new call?"},
         false},
        {"in a conference",
         true,
         true,
         Meeting::InMeeting,
         0,
         false,
         false,
         {"showMainWindow 1", "topmost 1", "topmost 0", "invite.showDialout 123"},
         false},
        {"conference in the lobby",
         true,
         true,
         Meeting::Starting,
         0,
         false,
         true,
         {"showMainWindow 1", "topmost 1", "topmost 0"},
         false},
        {"no main window",
         false,
         true,
         Meeting::Idle,
         -1,
         false,
         false,
         {"showMainWindow 1", "showMainWindow 1"},
         true},
        {"phone disabled",
         true,
         false,
         Meeting::Idle,
         -1,
         false,
         false,
         {"showMainWindow 1", "topmost 1", "topmost 0",
          "modal QA PlenaroTeam: The virtual phone is disabled in the application. Please enable the feature or "
          "contact customer support for more information"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The processor is shared by the cases, so the window map, phone and meeting are all set
        // anew. The number left over by "no main window" is replaced when the next case runs.
        windows.windows.clear();
        if (c.mainWindow) windows.windows[Controllers::IUIWindowsController::MainWindowId] = mainWindow;
        phone.ready = c.ready;
        phone.incoming = c.incoming ? std::make_shared<Phone::IncomingCall>() : nullptr;
        meeting->state = c.state;
        // Has to fit the state above, because the processor looks at both: a running meeting
        // counts as a softphone call only if its type says so.
        meeting->current = c.meetingType < 0 ? nullptr : std::make_shared<FakeConference>(rec, c.meetingType);
        meeting->lobby->shown = c.lobbyShown;
        // The parser drops the space, so the number is 123 in the expectations.
        processor->execute(std::string("tel:1 23"));
        pump();
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(processor->pendingTelNumber(), c.stillPending ? "123" : "");
    }
}

// A call link, its words separated by tabs (as the platform decodes "%09"), only calls: at a first start (the
// program's own arguments) and in a running program (another instance's line) alike.
TEST_F(CommandLineProcessorTest, CallLinksOnlyCall) {
    // Each link carries options behind the number, among them ones that would join, host, sign in
    // or crash if they were read as options. The scheme appears in several spellings of upper and
    // lower case.
    const char* const links[] = {
        "callto:1\t--join\tann.local\t-n\tCal\t-e\tcal@x.local\t--sbc\tws://127.0.0.1:47398/",
        "tel:1\t--host\t-s\tLOGIN\tPASSWORD\t-p",
        "callto:1\t--simulate_crash",
        "Tel:1\t--config\tc.xml\t--gfx_engine\tSkia",
        "CALLTO:1\t-t\tTOKEN\t-i\tR\tA\t--st\tTOKEN",
    };
    // With a window and a ready phone the number is dealt with at once, so no round leaves one
    // pending for the next.
    windows.windows[Controllers::IUIWindowsController::MainWindowId] = mainWindow;
    phone.ready = true;
    for (const char* link : links) {
        std::string number;
        // The expected number is what follows the colon, without the tabs:
        // "callto:1\t--simulate_crash" gives "1--simulate_crash". The options thus end up as text
        // in the dialer and are not carried out.
        for (const char* c = std::strchr(link, ':') + 1; *c; ++c)
            if (*c != '\t') number += *c;
        // A first start passes the link as an argument of its own, a running program receives one
        // line with both words quoted. Both must give the same actions.
        for (bool running : {false, true}) {
            SCOPED_TRACE(std::string(link) + (running ? " in a running program" : " at a first start"));
            if (running)
                EXPECT_NO_THROW(processor->execute("\"/usr/bin/corvana\" \"" + std::string(link) + "\""));
            else
                EXPECT_NO_THROW(processor->execute(std::vector<std::string>{"/usr/bin/corvana", link}));
            pump();
            EXPECT_EQ(take(), (Actions{"showMainWindow 1", "topmost 1", "topmost 0", "phone.showDialer " + number}));
        }
    }
}

TEST_F(CommandLineProcessorTest, HopQuestionStopsTheCallOnlyOnYes) {
    windows.windows[Controllers::IUIWindowsController::MainWindowId] = mainWindow;
    phone.ready = true;
    meeting->state = Meeting::InMeeting;
    // Type 2 makes this a softphone call, the kind of meeting for which the processor asks before
    // leaving.
    meeting->current = std::make_shared<FakeConference>(rec, 2);
    for (const char* answer : {"no", "cancel", "yes"}) {
        SCOPED_TRACE(answer);
        // Needed in each round, because the number is cleared as soon as the question has been
        // posted.
        processor->execute(std::string("callto:555"));
        pump();
        // Drops the window actions and the question, which TelephoneNumbers compares.
        take();
        ASSERT_TRUE(screen->confirmCallback);
        screen->confirmCallback(answer);
        // The stop is requested inside the answer callback itself, so the result can be compared
        // without another pump. The new number travels along as the target.
        const Actions expected =
            std::string(answer) == "yes" ? Actions{"meeting.stop kind=4 flags=1 target=555"} : Actions{};
        EXPECT_EQ(take(), expected);
    }
}

TEST_F(CommandLineProcessorTest, PendingNumberWaitsForWindowAndPhone) {
    account->personalNumber.updating = false;
    // Enabled but not ready: the processor then waits for readiness and does not report a disabled
    // phone.
    phone.state.phoneEnabled = true;
    processor->execute(std::string("tel:42"));
    pump();
    EXPECT_EQ(processor->pendingTelNumber(), "42");

    // The main window opens, but the phone is enabled and not ready yet.
    windows.windows[Controllers::IUIWindowsController::MainWindowId] = mainWindow;
    // start() registered the processor, so the events below reach it the way the window controller
    // would send them.
    ASSERT_EQ(windows.listener, processor.get());
    // Has to be ignored although the main window's handle is already in the map, since only the
    // main window's identifier counts.
    windows.listener->onWindowOpened("other", nullptr);
    windows.listener->onWindowOpened(Controllers::IUIWindowsController::MainWindowId, mainWindow);
    EXPECT_EQ(processor->pendingTelNumber(), "42");
    // Clears the window actions, so that the next comparison covers only what readiness causes.
    take();

    phone.ready = true;
    phone.readyChanged(false);  // ignored
    EXPECT_EQ(processor->pendingTelNumber(), "42");
    // This signal makes the processor look at the number again; now both the window and the phone
    // are there, so it dials and clears the number.
    phone.readyChanged(true);
    pump();
    EXPECT_EQ(take(), (Actions{"topmost 1", "topmost 0", "phone.showDialer 42"}));
    EXPECT_EQ(processor->pendingTelNumber(), "");

    // A number update in progress keeps the number even when the phone is off.
    phone.ready = false;
    phone.state.phoneEnabled = false;
    account->personalNumber.updating = true;
    processor->execute(std::string("tel:43"));
    // The phone is off, but the update under way may still change that, so neither the message nor
    // the clearing happens yet.
    EXPECT_EQ(processor->pendingTelNumber(), "43");
    account->personalNumber.updating = false;
    // The signal, not the changed fields, brings the processor back to the number. With the update
    // over and the phone off it clears the number and shows the message.
    phone.phoneEnabledChanged(false);
    pump();
    EXPECT_EQ(processor->pendingTelNumber(), "");
    // A position of 0 means that the text starts with these words; the rest of the message is not
    // compared.
    EXPECT_EQ(take().back().rfind("modal QA PlenaroTeam: The virtual phone is disabled", 0), 0u);

    // After stop no signal reaches the processor.
    processor->stop();
    phone.state.phoneEnabled = true;
    // execute still works after stop(); the number stays pending because the phone is enabled but
    // not yet ready.
    processor->execute(std::string("tel:44"));
    phone.ready = true;
    phone.readyChanged(true);
    // The phone is ready by now, but the signal has no slot left to call, so the number is still
    // there.
    EXPECT_EQ(processor->pendingTelNumber(), "44");
    EXPECT_EQ(windows.listener, nullptr);
}

TEST_F(CommandLineProcessorTest, ExecuteLineMasksSecrets) {
    struct Case {
        const char* line;
        const char* logged;
    };
    // Values are masked while option names stay readable. How many words are masked depends on the
    // option: two for -s, -t, -i and -r, one for --pwd, --s1 and --st. A value attached to its
    // option is covered as well: "-lsann secret" becomes "-ls*** ***".
    const Case cases[] = {
        {"--host -s ann@example.com secret -p", "--host -s *** *** -p"},
        {"--join 1 --pwd=secret -n Ann", "--join 1 --pwd=*** -n Ann"},
        {"-pwd secret", "-pwd ***"},
        {"--host --s1 TOKEN", "--host --s1 ***"},
        {"-s1 TOKEN", "-s1 ***"},
        {"-t S A --join 1", "-t *** *** --join 1"},
        {"--identity R A", "--identity *** ***"},
        {"-i R A", "-i *** ***"},
        {"-st T", "-st ***"},
        {"--shared_token=T", "--shared_token=***"},
        {"-r 12 34", "-r *** ***"},
        {"-lsann secret", "-ls*** ***"},
        {"qa-plenaro://-t TOKEN", "qa-plenaro://-t ***"},
        {"qa-plenaro://--join 123 -n Ann", "qa-plenaro://--join 123 -n Ann"},
        {"tel:1 23", "tel:1 23"},
        // A second instance's line, each argument quoted: the quotes hide no option.
        {"\"corvana\" \"--join\" \"4711\" \"--pwd\" \"B_Pwd_Bravo\"", "corvana --join 4711 --pwd ***"},
        {"\"corvana\" \"--host\" \"-s\" \"ann\" \"S_Pwd_Sierra\"", "corvana --host -s *** ***"},
        {"\"corvana\" \"--host\" \"-i\" \"R_Tok_Romeo\" \"A_Tok_Alpha\"", "corvana --host -i *** ***"},
        {"\"corvana\" \"--host\" \"--identity=R_Tok_Romeo\" \"A_Tok_Alpha\"", "corvana --host --identity=*** ***"},
        {"\"corvana\" \"--st\" \"T_Tok_Tango\"", "corvana --st ***"},
        {"\"corvana\" \"--host\" \"--s1\" \"S1_Tok_Sierra\"", "corvana --host --s1 ***"},
        {"'corvana' '-t' 'S_Sub' 'A_Tok'", "corvana -t *** ***"},
        // A secret that looks like an option is still the option's value.
        {"--join 4711 --pwd -Pw_2", "--join 4711 --pwd ***"},
        {"--join 4711 --pwd --Pw_3 -n Ann", "--join 4711 --pwd *** -n Ann"},
        // A line the parser refuses shows only its option names.
        {"--join 1 --pwd", "--join *** --pwd"},
        {"--pwd 'unclosed\\", "--pwd ***"},
        // Inside a link, the options a link may not carry are masked as well.
        {"qa-plenaro://--host -i R_Tok A_Tok", "qa-plenaro://--host -i *** ***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CMD::CommandLineProcessor::maskSecrets(c.line), c.logged);
    }

    // Checks the log itself and not only maskSecrets, by way of the overload that first joins the
    // separate arguments into one line.
    cvn::testing::LogCapture log;
    processor->execute(std::vector<std::string>{"app", "--host", "-s", "ann@example.com", "hunter2"});
    EXPECT_TRUE(log.contains(Log::INF, "[command line] execute: app --host -s *** ***"));
    // Goes through all captured messages, so no other line logged for this command may show the
    // password either.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("hunter2"), std::string::npos) << line.text;
}

TEST_F(CommandLineProcessorTest, StartNeedsASharedOwner) {
    // The environment is empty too, and calling one of its functions would throw a different
    // exception, so start() has to fail before it reaches them.
    CMD::CommandLineProcessor unowned{{}};
    EXPECT_THROW(unowned.start(), std::bad_weak_ptr);
}

}  // namespace
