/*
 * Drives the home screen controller through navigation, sign-in, hosting, joining, sign-up, web
 * pages and invitations, and checks the state it publishes and the calls it makes. Many tests run
 * a table of cases on one controller, so state carries over from row to row and the loops reset
 * what the next row depends on. calls() and events() empty what they read, so a bare call to them
 * marks the point from which the next check counts. Sign-in, sign-up and invitations finish on the
 * scheduler, which is why beats stand between an action and the checks of its outcome.
 */
#include "Screen/Home/HomeScreenController.h"

#include "HomeFixture.h"

#include "WebAPI/Data/ValueStatus.h"
#include "WebAPI/Data/WebData.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_webservices/rz/web/Parameters.h"

namespace Screen {
namespace {

using Id = HomeScreenController::HomeScreenId;
using Calls = std::vector<std::string>;

// Leaves sso_brand at its default, which the account's log line shows as brand=0.
HostCredentials password(const std::string& login = "ann@b.cd") {
    HostCredentials h;
    h.login = login;
    h.password = "secret";
    return h;
}

// Carries no login or password; a browser sign-in is accepted without them.
HostCredentials browser(int brand) {
    HostCredentials h;
    h.sso_brand = SSOBrand(brand);
    return h;
}

class HomeScreenControllerTest : public testing::HomeFixture {
protected:
    // Runs after the base constructor, so the main loop, the fakes and the registered UI host
    // already exist when the controller starts.
    HomeScreenControllerTest() { makeHome(); }

    std::string fieldError(const std::optional<Validation::Result>& r, const std::string& field) const {
        if (!r) return "<none>";
        std::string out;
        for (const auto& e : r->errors)
            if (e.field == field) out = e.message;
        return out;
    }
};

TEST_F(HomeScreenControllerTest, Navigation) {
    EXPECT_EQ(state().currentScreen, HomeScreenController::home_screen);
    // Showing the start view again publishes nothing, unlike the login and browser wait views
    // below, which publish even when they are already current.
    home->updateScreen(HomeScreenController::home_screen, true);
    EXPECT_EQ(events("home-screen-change"), 0);

    home->joinWithCredentials(JoinCredentials{}, std::nullopt);
    ASSERT_FALSE(state().name.size());
    home->login();
    EXPECT_EQ(state().currentScreen, HomeScreenController::login_screen);
    events("home-screen-change");

    // The login view again: the join texts and the login error go, and it publishes.
    home->loginWithCredentials(HostCredentials{});
    ASSERT_TRUE(state().loginError.has_value());
    // Drops the events of the failed sign-in, so the single event counted below belongs to the
    // repeated view.
    events("home-screen-change");
    home->updateScreen(HomeScreenController::login_screen, true);
    EXPECT_FALSE(state().loginError.has_value());
    EXPECT_EQ(events("home-screen-change"), 1);

    // The browser sign-in wait hides the sidebar; the same view again still asks the screen controller.
    calls();
    home->updateScreen(HomeScreenController::sso_wait, true);
    EXPECT_FALSE(home->isSidebarShown());
    EXPECT_EQ(calls(), Calls{"screen.setSidebarShown"});
    // Entering the wait publishes twice and repeating it publishes once, though both ask for the
    // sidebar.
    EXPECT_EQ(events("home-screen-change"), 2);
    home->updateScreen(HomeScreenController::sso_wait, true);
    EXPECT_EQ(calls(), Calls{"screen.setSidebarShown"});
    EXPECT_EQ(events("home-screen-change"), 1);
    home->joinMeeting();
    EXPECT_TRUE(home->isSidebarShown());
    EXPECT_EQ(calls(), Calls{"screen.setSidebarShown"});

    // login() while signed in does nothing.
    signIn();
    events("home-screen-change");
    home->login();
    // Still the view that joinMeeting() left; neither the sign-in nor the ignored login() moves
    // it.
    EXPECT_EQ(state().currentScreen, HomeScreenController::join_meeting);
    EXPECT_EQ(events("home-screen-change"), 0);
}

// showScreen(false) takes the schedule view back to the start view and clears the invitation
// error, but it leaves the join view alone. showScreen(true) does not change the current view.
TEST_F(HomeScreenControllerTest, LeavingTheHomeScreen) {
    signIn();
    // An empty invitation leaves an error behind, which gives showScreen(false) something to
    // clear.
    home->sendInvitation(SendInvitation{});
    ASSERT_TRUE(state().sendInvitationError);
    home->schedule({});
    home->showScreen(true);
    EXPECT_EQ(state().currentScreen, HomeScreenController::schedule_screen);
    home->showScreen(false);
    EXPECT_EQ(state().currentScreen, HomeScreenController::home_screen);
    EXPECT_FALSE(state().sendInvitationError);

    home->joinMeeting();
    home->showScreen(false);
    EXPECT_EQ(state().currentScreen, HomeScreenController::join_meeting);
}

// The fakes' fields are set first and the change is announced afterwards by a call such as
// stateChanged(), because the controller reacts to the announcement and reads the fields then.
TEST_F(HomeScreenControllerTest, Reactions) {
    // The account changes while the login view shows: back to the start view, option reset.
    home->login();
    account->adhoc->option = Controllers::IAdhocController::NewAdhoc;
    adhocAvailable = true;
    account->loggedIn = true;
    account->stateChanged();
    EXPECT_EQ(state().currentScreen, HomeScreenController::home_screen);
    EXPECT_TRUE(state().loggedIn);
    EXPECT_TRUE(state().adhocAvailable);
    EXPECT_EQ(account->adhoc->option, Controllers::IAdhocController::Pmi);

    // Joining follows the meeting controller; a sign-in in the browser wait leaves progress down.
    meeting.controllerState.joining = true;
    meeting.stateChanged();
    EXPECT_TRUE(state().progress);
    events("home-screen-change");
    // The same joining state announced again changes nothing, so nothing is published.
    meeting.stateChanged();
    EXPECT_EQ(events("home-screen-change"), 0);
    meeting.controllerState.joining = false;
    meeting.stateChanged();
    EXPECT_FALSE(state().progress);

    home->updateScreen(HomeScreenController::sso_wait, false);
    account->signingIn(true);
    EXPECT_FALSE(state().progress);
    // Away from the browser wait the same signal does raise progress.
    home->home();
    account->signingIn(true);
    EXPECT_TRUE(state().progress);
    account->signingIn(false);

    // A started meeting empties the join texts; one the user does not host resets the option.
    home->joinWithCredentials(JoinCredentials{"Ann", "", "1", "", false, {}}, std::nullopt);
    // Has to exist before the loop, which sets the host flag on it.
    meeting.conference = std::make_shared<cvn::testing::FakeConference>(log);
    struct Case {
        const char* what;
        bool started;
        bool host;
        Controllers::IAdhocController::MeetingOption after;
    };
    const Case cases[] = {
        {"hosted start keeps", true, true, Controllers::IAdhocController::ExistingAdhoc},
        {"joined start resets", true, false, Controllers::IAdhocController::Pmi},
        {"end resets", false, true, Controllers::IAdhocController::Pmi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row, since a row that resets would otherwise hide whether the next one
        // does. The last row has host=true and still resets, so the host flag protects the option
        // at a start but not at an end.
        account->adhoc->option = Controllers::IAdhocController::ExistingAdhoc;
        meeting.conference->host = c.host;
        meeting.meetingStatus(c.started);
        EXPECT_EQ(account->adhoc->option, c.after);
        // The loop writes the fake's option without telling the controller, so the published state
        // can be compared only where the controller itself did the reset.
        if (c.after == Controllers::IAdhocController::Pmi) {
            EXPECT_EQ(state().meetingOption, c.after);
        }
    }
    EXPECT_EQ(state().name, "");
    EXPECT_EQ(state().meetingId, "");

    lowARPU = {3, 3};
    // Needed besides lowARPU, because the fixture's service answers with a default value while
    // there is no subscription.
    account->subscription = std::make_shared<web::Subscription>();
    account->subscriptionChanged();
    ASSERT_TRUE(state().lowARPUInfo);
    EXPECT_EQ(state().lowARPUInfo->days, 3);
    account->adhoc->availabilityChanged(false);
    EXPECT_FALSE(state().adhocAvailable);

    // After stop nothing reaches the controller.
    home->stop();
    // Emptied after stop(), so the zero below speaks for the two signals alone.
    events("home-screen-change");
    account->adhoc->availabilityChanged(true);
    account->stateChanged();
    EXPECT_EQ(events("home-screen-change"), 0);
}

// Failures surface in three ways: codes 1 and 2 put a text under the form, codes 3, -1 and 42 open
// a box, and -3 shows nothing. A code without a text of its own, such as 42, still opens the box,
// with an empty message. Each failure is tracked with the same line and leaves the login view in
// place.
TEST_F(HomeScreenControllerTest, SignInOutcomes) {
    struct Case {
        const char* what;
        int code;
        Calls calls;
        std::string underForm;
    };
    const Case cases[] = {
        {"success", 0, {"track login user_login [email]", "screen.cancelModal"}, "<none>"},
        {"bad password", 1, {"track login user_login_unsuccessful []"}, "Invalid email or password."},
        {"password changed",
         2,
         {"track login user_login_unsuccessful []"},
         "The password on your account has changed.Please log in to continue."},
        {"server error",
         3,
         {"track login user_login_unsuccessful []",
          "screen.showModalBox type=0 title=[QA PlenaroTeam] message=[Server error. Please try again later]"},
         "<none>"},
        {"no connection",
         -1,
         {"track login user_login_unsuccessful []",
          "screen.showModalBox type=0 title=[QA PlenaroTeam] message=[Unable to reach the server, please check your "
          "Internet connection and Proxy setting in Preferences dialog and try again]"},
         "<none>"},
        {"unknown code",
         42,
         {"track login user_login_unsuccessful []", "screen.showModalBox type=0 title=[QA PlenaroTeam] message=[]"},
         "<none>"},
        {"cancelled", -3, {"track login user_login_unsuccessful []"}, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful row leaves the account signed in, and login() does nothing then, so the
        // rows have to begin signed out.
        account->loggedIn = false;
        home->showScreen(true);
        home->login();
        account->loginCode = c.code;
        // Drops the calls made while preparing the row, so the next check sees the sign-in request
        // by itself.
        calls();
        home->loginWithCredentials(password());
        EXPECT_EQ(calls(), Calls{"account.login ann@b.cd brand=0 host=false"});
        EXPECT_TRUE(state().progress);
        EXPECT_TRUE(state().loggingIn);
        // The outcome arrives on the scheduler; four beats give it 0.48 s of clock. Tracking and
        // boxes appear only then, not when the request is made.
        beats(4);
        EXPECT_FALSE(state().progress);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(fieldError(state().loginError, "_summary"), c.underForm);
        EXPECT_EQ(state().currentScreen,
                  c.code == 0 ? HomeScreenController::home_screen : HomeScreenController::login_screen);
    }
}

// Both missing fields are reported at once, and the failed attempt is tracked just like one the
// server refused. Once the account is signed in, the same empty credentials cause no tracking, no
// new error event and no request.
TEST_F(HomeScreenControllerTest, InvalidOrSignedInSignInReachesNoAccount) {
    home->loginWithCredentials(HostCredentials{});
    EXPECT_EQ(calls(), Calls{"track login user_login_unsuccessful []"});
    EXPECT_EQ(fieldError(state().loginError, "login"), "Please enter an email.");
    EXPECT_EQ(fieldError(state().loginError, "password"), "Please enter a password.");

    // The flag changes without start() or a signal, so this also shows that the controller asks
    // the account at the moment of the call.
    account->loggedIn = true;
    events("home-screen-change");
    home->loginWithCredentials(HostCredentials{});
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(events("home-screen-change"), 0);
}

// A browser sign-in shows its own wait view with the sidebar hidden instead of raising progress.
// The tracking label comes from the brand number: 1 gives "google" and 4 gives "cvn_ad". A failure
// returns to the login view.
TEST_F(HomeScreenControllerTest, BrowserSignIn) {
    struct Case {
        const char* what;
        int brand;
        int code;
        std::string label;
        Id after;
    };
    const Case cases[] = {
        {"google", 1, 0, "google", HomeScreenController::home_screen},
        {"directory", 4, 0, "cvn_ad", HomeScreenController::home_screen},
        {"failed", 2, 3, "", HomeScreenController::login_screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        account->loggedIn = false;
        home->showScreen(true);
        home->login();
        account->loginCode = c.code;
        home->loginWithCredentials(browser(c.brand));
        EXPECT_EQ(state().currentScreen, HomeScreenController::sso_wait);
        EXPECT_FALSE(state().progress);
        EXPECT_FALSE(home->isSidebarShown());
        // Drops the request and the sidebar call of the start, so got holds what the end of the
        // sign-in causes.
        calls();
        beats(4);
        const auto got = calls();
        EXPECT_EQ(state().currentScreen, c.after);
        // On success only the leading tracking line is compared. The failed row pins the whole
        // order: tracking, the sidebar, the cancelled modal, then the error box.
        if (c.code == 0) {
            EXPECT_EQ(got.front(), "track login user_login [" + c.label + "]");
        } else {
            EXPECT_EQ(got,
                      (Calls{"track login user_login_unsuccessful []", "screen.setSidebarShown", "screen.cancelModal",
                             "screen.showModalBox type=0 title=[QA PlenaroTeam] message=[Server error. Please "
                             "try again later]"}));
        }
    }
}

// Hosting while signed out makes no call yet: the controller remembers the wish in hostAfterLogin
// and shows the login view. The sign-in then carries host=true, and the meeting is hosted once it
// succeeds, which also clears the wish.
TEST_F(HomeScreenControllerTest, HostWhileSignedOutHostsAfterSignIn) {
    account->subscription = std::make_shared<web::Subscription>();
    home->hostMeeting();
    EXPECT_EQ(state().currentScreen, HomeScreenController::login_screen);
    EXPECT_TRUE(state().hostAfterLogin);
    EXPECT_TRUE(calls().empty());

    Meeting::MeetingStartRequest options;
    // The request that the confirmation hands back. It turns up later as request=yes in the
    // hosting call, so it has to survive the whole sign-in.
    meeting.confirmedRequest = options;
    home->loginWithCredentials(password());
    // The confirmation comes before the account is contacted, so a user who declines to leave a
    // running meeting is not signed in either.
    EXPECT_EQ(calls(), (Calls{"meeting.confirmAndEnterConference", "account.login ann@b.cd brand=0 host=true"}));
    beats(4);
    EXPECT_EQ(calls(), (Calls{"track login user_login [email]", "screen.cancelModal",
                              "meeting.hostConference subscription=yes request=yes"}));
    EXPECT_FALSE(state().hostAfterLogin);
    // A password sign-in that hosts leaves the view where it was.
    EXPECT_EQ(state().currentScreen, HomeScreenController::login_screen);

    // The user stays in the running meeting: no sign-in.
    account->loggedIn = false;
    home->showScreen(true);
    home->hostMeeting();
    // The confirmation is still asked, but its refusal ends the flow before account.login.
    meeting.userStays = true;
    home->loginWithCredentials(password());
    EXPECT_EQ(calls(), Calls{"meeting.confirmAndEnterConference"});
}

// Pmi goes through the confirmation and hostConference, the other two options through
// hostAdhocMeeting. The expired flag works in opposite directions: NewAdhoc asks the user when the
// old ID is still running, ExistingAdhoc asks when it has expired. Of the answers, "continue"
// keeps the running ID, "host" and "yes" create a new one, and "cancel" and "no" end without a
// meeting.
TEST_F(HomeScreenControllerTest, HostingOptions) {
    signIn();
    auto& adhoc = *account->adhoc;
    struct Case {
        const char* what;
        Controllers::IAdhocController::MeetingOption option;
        bool expired;
        std::string answer;
        Calls calls;
    };
    // Expected after adhoc.createAdhoc where a new ID is made, so a start is tracked only once
    // there is an ID to host with.
    const std::string track = "track enter_meeting host_auto_gen_meet_id []";
    const Case cases[] = {
        {"pmi",
         adhoc.Pmi,
         false,
         "",
         {"meeting.confirmAndEnterConference", "meeting.hostConference subscription=none request=none"}},
        {"new without id", adhoc.NewAdhoc, true, "", {"adhoc.createAdhoc", track, "meeting.hostAdhocMeeting"}},
        {"new, running id, continue",
         adhoc.NewAdhoc,
         false,
         "continue",
         {"screen.showModalBox type=10 title=[New Meeting] message=[You have an ongoing meeting. Do you want to "
          "proceed with ongoing meeting or Host a new one? Your auto generated meeting ID will replaced for a new "
          "one.]",
          track, "meeting.hostAdhocMeeting"}},
        {"new, running id, host",
         adhoc.NewAdhoc,
         false,
         "host",
         {"screen.showModalBox type=10 title=[New Meeting] message=[You have an ongoing meeting. Do you want to "
          "proceed with ongoing meeting or Host a new one? Your auto generated meeting ID will replaced for a new "
          "one.]",
          "adhoc.createAdhoc", track, "meeting.hostAdhocMeeting"}},
        {"new, running id, cancel",
         adhoc.NewAdhoc,
         false,
         "cancel",
         {"screen.showModalBox type=10 title=[New Meeting] message=[You have an ongoing meeting. Do you want to "
          "proceed with ongoing meeting or Host a new one? Your auto generated meeting ID will replaced for a new "
          "one.]"}},
        {"existing", adhoc.ExistingAdhoc, false, "", {track, "meeting.hostAdhocMeeting"}},
        {"existing expired, yes",
         adhoc.ExistingAdhoc,
         true,
         "yes",
         {"screen.showModalBox type=0 title=[This meeting ID expired] message=[Current meeting ID is invalid. Would "
          "you like to have a new auto-generated meeting ID?]",
          "adhoc.createAdhoc", track, "meeting.hostAdhocMeeting"}},
        {"existing expired, no",
         adhoc.ExistingAdhoc,
         true,
         "no",
         {"screen.showModalBox type=0 title=[This meeting ID expired] message=[Current meeting ID is invalid. Would "
          "you like to have a new auto-generated meeting ID?]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        adhoc.option = c.option;
        adhoc.isExpired = c.expired;
        boxes.clear();
        // Clears the log just before hosting, so each row compares the complete sequence from its
        // first call.
        calls();
        home->hostMeeting();
        // An empty answer marks a row that expects no question. Otherwise the recorded callback
        // plays the user's choice, and nothing further happens until it is called.
        if (!c.answer.empty()) {
            ASSERT_EQ(boxes.size(), 1u);
            boxes[0].callback(c.answer);
        }
        // Creating an ID ends on the scheduler, so the tracking and hosting lines need these
        // beats.
        beats(3);
        EXPECT_EQ(calls(), c.calls);
    }

    // A failed creation is only logged.
    adhoc.option = adhoc.NewAdhoc;
    // Expired, so that creation starts at once without the question about a running meeting.
    adhoc.isExpired = true;
    adhoc.createCode = 3;
    home->hostMeeting();
    beats(3);
    // Neither the tracking line nor a box follows, and the view stays where it was.
    EXPECT_EQ(calls(), Calls{"adhoc.createAdhoc"});
    EXPECT_TRUE(log.contains(Log::WRN, "[adhoc] failed to start conference generate new adhoc failed"));
    EXPECT_EQ(state().currentScreen, HomeScreenController::home_screen);
}

// Runs without a sign-in: the option is taken up and published once even while signed out.
TEST_F(HomeScreenControllerTest, SetMeetingOptionPublishesWhatTheAdhocControllerHolds) {
    events("home-screen-change");
    home->setMeetingOption(Controllers::IAdhocController::ExistingAdhoc);
    EXPECT_EQ(state().meetingOption, Controllers::IAdhocController::ExistingAdhoc);
    EXPECT_EQ(events("home-screen-change"), 1);
}

// Texts travel exactly as typed: " 123 " reaches both the meeting call and the state with its
// blanks. Blanks matter for validation alone, where an ID made of nothing else, such as "  ",
// counts as missing.
TEST_F(HomeScreenControllerTest, Join) {
    JoinCredentials typed{"  Ann  ", " a@b.cd ", " 123 ", "", true, {}};
    home->joinWithCredentials(typed, std::nullopt);
    EXPECT_EQ(calls(), (Calls{"meeting.confirmAndEnterConference",
                              "meeting.joinConference name=[  Ann  ] email=[ a@b.cd ] id=[ 123 ]"}));
    EXPECT_EQ(state().currentScreen, HomeScreenController::join_meeting);
    EXPECT_EQ(state().name, "  Ann  ");
    EXPECT_EQ(state().meetingId, " 123 ");

    events("home-screen-change");
    home->joinWithCredentials(JoinCredentials{"Ann", "", "  ", "", false, {}}, std::nullopt);
    // Validation comes before the confirmation, so a bad ID does not disturb a running meeting
    // with a question.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(fieldError(state().enterConferenceError, "meeting_id"), "Missing online meeting ID or One Number");
    EXPECT_EQ(events("home-screen-change"), 1);
    EXPECT_EQ(state().currentScreen, HomeScreenController::join_meeting);
}

// The same NotFound is shown in two ways: a join gets a text under the form, where the ID can be
// corrected, while hosting gets a box. Other server failures use the box for a join as well.
TEST_F(HomeScreenControllerTest, StartFailures) {
    struct Case {
        const char* what;
        bool host;
        Meeting::StartResult result;
        WebAPI::QueryResponseCode code;
        std::string underForm;
        size_t boxes;
    };
    const Case cases[] = {
        {"join not found", false, Meeting::WebServiceFailed, WebAPI::NotFound,
         "Invalid online meeting ID or One Number", 0},
        {"host not found", true, Meeting::WebServiceFailed, WebAPI::NotFound, "<none>", 1},
        {"join server error", false, Meeting::WebServiceFailed, WebAPI::ServerError, "<none>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the start view makes the final check meaningful: a failed join has to move
        // to the join view, and a failed hosting has to stay.
        home->home();
        boxes.clear();
        Meeting::StartResultInfo info;
        info.host = c.host;
        info.result = c.result;
        info.code = c.code;
        home->showEnterConferenceError(info);
        EXPECT_EQ(fieldError(state().enterConferenceError, "_summary"), c.underForm);
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(boxes[0].title, "QA PlenaroTeam");
        }
        EXPECT_EQ(state().currentScreen,
                  c.host ? HomeScreenController::home_screen : HomeScreenController::join_meeting);
    }
}

// Code 5 means the account exists, and the controller then signs in with the same credentials;
// loginCode decides whether that ends in a success box or in an error under the form. Code 6 opens
// a box that offers the login instead. Code 3 lands under the form here, whereas a sign-in shows
// it in a box.
TEST_F(HomeScreenControllerTest, SignUp) {
    struct Case {
        const char* what;
        int code;
        bool result;
        int loginCode;
        Calls calls;
        std::string underForm;
    };
    const Case cases[] = {
        {"created",
         0,
         true,
         0,
         {"screen.showModalBox type=21 title=[] message=[Success! You\u2019ve created your Corvana account!]"},
         "<none>"},
        {"created without record", 0, false, 0, {}, "Everything is OK !"},
        {"exists, signs in",
         5,
         true,
         0,
         {"account.login ann@b.cd brand=0 host=false",
          "screen.showModalBox type=21 title=[] message=[Success! You have logged in to your existing account.]"},
         "<none>"},
        {"exists, sign-in fails",
         5,
         true,
         1,
         {"account.login ann@b.cd brand=0 host=false"},
         "Invalid email or password."},
        {"address in use",
         6,
         true,
         0,
         {"screen.showModalBox type=16 title=[Oops! You\u2019ve already created an account with this email.] "
          "message=[Log in to your account]"},
         "<none>"},
        {"server error", 3, true, 0, {}, "Server error. Please try again later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        home->login();
        account->signupCode = c.code;
        account->signupWithResult = c.result;
        account->loginCode = c.loginCode;
        // Emptied so that the box read at index 0 further down belongs to this row.
        boxes.clear();
        home->signup(password());
        // The follow-up login is absent at this point, because it waits for the answer to the
        // sign-up.
        EXPECT_EQ(calls(), Calls{"account.signup ann@b.cd"});
        // Twice the beats a sign-in gets elsewhere, since code 5 runs a sign-in after the sign-up.
        beats(8);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(fieldError(state().loginError, "_summary"), c.underForm);
        if (c.code == 6) {
            // The box carries the typed address along, so the login it offers can start with it
            // filled in.
            ASSERT_TRUE(boxes.at(0).signupData);
            EXPECT_EQ(boxes[0].signupData->email, "ann@b.cd");
            EXPECT_EQ(boxes[0].signupData->mode, SignupData::login);
        }
    }
    // The message matches that of an empty sign-in, but this path sends no tracking line.
    home->signup(HostCredentials{});
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(fieldError(state().loginError, "login"), "Please enter an email.");
}

// With a meeting running, logout() closes the settings and asks the meeting to stop, and
// account.logout is not called in that step. When idle it goes straight to the account. The stop
// flags are the reverse of the host role: a host gives 0, a participant gives 1.
TEST_F(HomeScreenControllerTest, LogoutDuringAMeetingStopsItFirst) {
    meeting.conference = std::make_shared<cvn::testing::FakeConference>(log);
    meeting.state = Meeting::InMeeting;
    for (const bool host : {false, true}) {
        SCOPED_TRACE(host);
        meeting.conference->host = host;
        home->logout();
        EXPECT_EQ(calls(),
                  (Calls{"screen.closeSettings", "meeting.stop kind=5 flags=" + std::string(host ? "0" : "1")}));
    }
    meeting.state = Meeting::Idle;
    home->logout();
    EXPECT_EQ(calls(), Calls{"account.logout"});
}

// The order of the rows matters, because they build on the account state left by earlier ones. The
// limited rows go from signed out, through signed in without a subscription, to one with a
// country, and the upgrade rows rely on the last subscription still being there.
TEST_F(HomeScreenControllerTest, WebPages) {
    struct Case {
        const char* what;
        std::function<void()> act;
        Calls calls;
    };
    // Replaces the whole subscription, so nothing but the country code differs between the rows
    // that use it.
    const auto withSubscription = [this](const char* country) {
        account->subscription = std::make_shared<web::Subscription>();
        account->subscription->country_code = country;
    };
    const Case cases[] = {
        {"signup",
         [&] { home->showSignupPopup("home_tab"); },
         {"openURL https://www.site.example/signup?site_tag=QJQ_NRB_EUY_6"}},
        {"signup popup on screen",
         [&] {
             // Set just for this call: while the popup is on screen the request is ignored and no
             // page opens. It is reset at once so that later rows do not see it.
             shownBox = ModalBox::signup_popup;
             home->showSignupPopup("home_tab");
             shownBox.reset();
         },
         {}},
        {"forgot",
         [&] { home->forgotPassword(); },
         {"track login forgot_password_click []", "openURL https://www.site.example/login#emailmeetingcredentials"}},
        {"terms us",
         [&] {
             account->localCountryCode = "us";
             home->openTermsAndConditions();
         },
         {"openURL https://www.site.example/terms-of-service"}},
        {"terms US",
         [&] {
             // Country codes are compared with their case: "us" gets the local page and "US" the
             // global one. The limited rows treat "in" and "IN" the same way.
             account->localCountryCode = "US";
             home->openTermsAndConditions();
         },
         {"openURL https://www.site.example/global/terms-of-service"}},
        {"limited host",
         [&] { home->openWebLimitedUpgrade(true); },
         {"openURL https://signed.example/profile/limited-upgrade"}},
        {"limited signed out",
         [&] { home->openWebLimitedUpgrade(false); },
         {"openURL https://www.site.example/global/in"}},
        {"limited no subscription",
         [&] {
             // Sets the flag without a signal, and the page changes all the same, so the sign-in
             // is checked when the page is opened.
             account->loggedIn = true;
             home->openWebLimitedUpgrade(false);
         },
         {"openURL https://www.site.example/global/in/support"}},
        {"limited in",
         [&] {
             withSubscription("in");
             home->openWebLimitedUpgrade(false);
         },
         {"openURL https://signed.example/profile/limited-upgrade"}},
        {"limited other",
         [&] {
             withSubscription("IN");
             home->openWebLimitedUpgrade(false);
         },
         {"openURL https://www.site.example/global/in/support"}},
        {"upgrade trial",
         [&] {
             // The tracking label follows these values: {1, 2} gives "trial", {1, 1} gives
             // "upgrade" and {0, 0} an empty label. upgradeAccount() sends the tracking line and
             // then opens the cart, while the next two rows only track.
             lowARPU = {1, 2};
             home->upgradeAccount();
         },
         {"track purchase audio_only_upgrade_popup_home_display [trial]",
          "openURL https://signed.example//profile/cart?discount_group=complete_larpu&upgrade_product=bundle"}},
        {"upgrade audio only",
         [&] {
             lowARPU = {1, 1};
             home->trackAudioOnlyUpgradePopupHomeDisplay();
         },
         {"track purchase audio_only_upgrade_popup_home_display [upgrade]"}},
        {"upgrade none",
         [&] {
             lowARPU = {0, 0};
             home->trackAudioOnlyUpgradePopupHomeDisplay();
         },
         {"track purchase audio_only_upgrade_popup_home_display []"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        calls();
        c.act();
        EXPECT_EQ(calls(), c.calls);
    }

    // Without a web site address nothing opens, and the warning says so.
    home->stop();
    auto s = services();
    s.webSite.clear();
    makeHome(std::move(s));
    home->forgotPassword();
    // The click is tracked even though no page can be opened.
    EXPECT_EQ(calls(), Calls{"track login forgot_password_click []"});
    EXPECT_TRUE(log.contains(Log::WRN, "[home] No web site address"));
}

TEST_F(HomeScreenControllerTest, MeetingAccessWithoutSubscriptionIsEmpty) {
    auto s = services();
    // Answers "42" for whatever it is given, null included, so the empty code below proves that
    // the controller itself checks for a subscription.
    s.meetingAccessInfo = [](const std::shared_ptr<web::Subscription>&) {
        MeetingAccessInfo info;
        info.access_code = "42";
        return info;
    };
    home->stop();
    makeHome(std::move(s));
    EXPECT_EQ(home->getMeetingAccess().access_code, "");
    account->subscription = std::make_shared<web::Subscription>();
    EXPECT_EQ(home->getMeetingAccess().access_code, "42");
}

TEST_F(HomeScreenControllerTest, ScheduleSendsTheUsers) {
    home->schedule({{"1", "Ann", "a@b.cd"}, {"2", "Bo", "b@c.de"}});
    EXPECT_EQ(state().currentScreen, HomeScreenController::schedule_screen);
    // The first event comes from the change of view and the users follow it, so the pages learn of
    // the view before its contacts.
    ASSERT_EQ(uiHost->events.size(), 2u);
    const auto& [name, users] = uiHost->events[1];
    EXPECT_EQ(name, "schedule-contacts-change");
    EXPECT_EQ(users.to_json_literal(),
              R"([{"id":"1","email":"a@b.cd","name":"Ann"},{"id":"2","email":"b@c.de","name":"Bo"}])");
    uiHost->events.clear();

    // The schedule view is already current, so the users' event is the only one. An empty list is
    // sent as undefined, not as an empty array.
    home->schedule({});
    ASSERT_EQ(uiHost->events.size(), 1u);
    EXPECT_TRUE(uiHost->events[0].second.is_undefined());
}

// The invitation call of a test: ends on the scheduler with a chosen code and refused list.
class SendInvitationTest : public HomeScreenControllerTest {
protected:
    // The base constructor has already started a controller without an invitation service, so that
    // one is stopped and replaced. signIn() has to come after makeHome(), because it restarts
    // whichever controller home points to.
    SendInvitationTest() {
        home->stop();
        auto s = services();
        s.sendInvitation = [this](const rz::web::SendInvitationParameters& p) {
            // Kept so that tests can count the requests and inspect their contents.
            sent.push_back(p);
            // Ends later on the scheduler, which leaves time to see progress raised and to try a
            // second send.
            auto task = std::make_shared<async::deferTask>(240, [] {});
            // The code and the refused list are passed as functions, so they give the fixture's
            // values at the time the controller asks.
            return InvitationCall{task, [this] { return code; }, [this] { return rejected; }};
        };
        makeHome(std::move(s));
        signIn();
        account->identity.access_token = "AT";
        account->identity.refresh_token = "RT";
    }
    // An invitation that passes validation; tests spoil a single field to make it fail. The start
    // lies 3600 s ahead of the current time, so it is in the future whenever the test runs.
    SendInvitation valid() const {
        SendInvitation s;
        s.date_time_utc = int32_t(time(nullptr) + 3600);
        s.duration = 1800;
        s.subject = "Sync";
        s.emails = "a@b.cd";
        s.notes = "n";
        return s;
    }

    std::vector<rz::web::SendInvitationParameters> sent;
    int code = 0;
    std::string rejected;
};

// A call that ends with code 0 is not yet a success: if an address was refused, the error goes
// under the emails field and the schedule view stays open. Only the row without refusals notifies
// the user and returns to the start view.
TEST_F(SendInvitationTest, Outcomes) {
    struct Case {
        const char* what;
        int code;
        std::string rejected;
        Calls calls;
        std::string emailsError;
        Id after;
    };
    const Case cases[] = {
        {"sent", 0, "", {"notify 0 [] Schedule successfully sent"}, "<none>", HomeScreenController::home_screen},
        {"refused", 0, "x@y.zz", {}, "Incorrect email: x@y.zz", HomeScreenController::schedule_screen},
        {"failed",
         3,
         "",
         {"screen.showModalBox type=0 title=[Confirm] message=[Error sending invitation.Try again later.]"},
         "<none>",
         HomeScreenController::schedule_screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns to the schedule view, which the successful row has left.
        home->schedule({});
        code = c.code;
        rejected = c.rejected;
        calls();
        home->sendInvitation(valid());
        EXPECT_TRUE(state().progress);
        // A second send while one runs is ignored.
        home->sendInvitation(valid());
        EXPECT_EQ(sent.size(), 1u);
        beats(5);
        EXPECT_FALSE(state().progress);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(fieldError(state().sendInvitationError, "emails"), c.emailsError);
        EXPECT_EQ(state().currentScreen, c.after);
        // Emptied so that the count of one holds for the next row too.
        sent.clear();
    }
}

// The time zone text is read as a signed 32-bit number and sent as unsigned: "-5" becomes
// 4294967291 and "-2147483648" becomes 0x80000000. Text that is empty, not a number, a lone sign
// or out of range, such as "2147483648", is sent as 0.
TEST_F(SendInvitationTest, Request) {
    struct Case {
        const char* zone;
        uint32_t sent;
    };
    const Case cases[] = {{"-5", uint32_t(-5)},         {"+3", 3}, {"abc", 0}, {"", 0}, {"2147483648", 0},
                          {"-2147483648", 0x80000000u}, {"-", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        account->subscription = std::make_shared<web::Subscription>();
        account->subscription->time_zone_id = c.zone;
        home->sendInvitation(valid());
        // Lets the call end before the next row, because a send is ignored while another one runs.
        beats(5);
        ASSERT_EQ(sent.size(), 1u);
        const auto& p = sent[0];
        EXPECT_EQ(p.time_zone_id, c.sent);
        // Both tokens are taken from the account's identity, as set in the fixture's constructor.
        EXPECT_EQ(p.bearer_token, "AT");
        EXPECT_EQ(p.refresh_token, "RT");
        EXPECT_EQ(p.subject, "Sync");
        EXPECT_EQ(p.emails, "a@b.cd");
        EXPECT_EQ(p.duration, 1800u);
        EXPECT_EQ(p.ics, 1);
        sent.clear();
    }
}

TEST_F(SendInvitationTest, NothingWhileSignedOutOrInvalid) {
    account->loggedIn = false;
    // Makes the controller take up the signed-out state; the events this causes are dropped before
    // the send.
    home->start();
    events("home-screen-change");
    home->sendInvitation(valid());
    EXPECT_TRUE(sent.empty());
    // While signed out the send is dropped silently, without even an error for the form.
    EXPECT_EQ(events("home-screen-change"), 0);

    signIn();
    auto bad = valid();
    // The trailing comma counts as a second, empty address, so one valid address is not enough.
    // The invitation stops at validation, and the message has no address to name.
    bad.emails = "a@b.cd,";
    home->sendInvitation(bad);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fieldError(state().sendInvitationError, "emails"), "Incorrect email:  ");
}

}  // namespace
}  // namespace Screen
