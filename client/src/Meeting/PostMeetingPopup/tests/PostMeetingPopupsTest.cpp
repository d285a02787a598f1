/*
 * Tests choosing, showing and answering the popups that follow a meeting, using fakes in place of
 * the real services. One fixture runs the selection task and also drives single popups directly;
 * the other runs the recording link task against a fake web service. In both, popups act through
 * services built from a PopupWorld, which records boxes, events and calls, and report to a
 * ControlRecorder, which records queued popups, published states and requests for the next popup.
 * Tests read those records, and answer a recorded box by name to play the user. Time is a test
 * clock moved by hand, so a task advances only while a test beats or pumps the loop.
 */
#include "Meeting/PostMeetingPopup/impl/AdsPopups.h"
#include "Meeting/PostMeetingPopup/impl/MeetingEndedPopup.h"
#include "Meeting/PostMeetingPopup/impl/OfferPopups.h"
#include "Meeting/PostMeetingPopup/impl/RecordingReadyPopup.h"
#include "Meeting/PostMeetingPopup/impl/SurveyPopup.h"
#include "Meeting/PostMeetingPopup/impl/TaskGetPostMeetingPopupToShow.h"
#include "WebAPI/Tasks/WebAPIAsync.h"

#include "PopupTesting.h"
#include "ServiceFixture.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/FakeTeamChat.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace post_meeting_popups_test {

using Meeting::PopupBoxType;
using popup_testing::ControlRecorder;
using popup_testing::PopupWorld;

using Services = std::shared_ptr<const Meeting::PostMeetingPopupServices>;

// Shared ground for tests that need no web service of their own. Popups get the address of
// control, so tests reset it by assignment between cases, and the address stays valid for popups
// built earlier.
class PostMeetingPopupsTest : public ::testing::Test {
protected:
    // The timer stands in for the application's scheduler: each beat of the test clock gives the
    // async tasks one heartbeat, and beats with no active task are skipped.
    PostMeetingPopupsTest() {
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
    }
    // Runs before the members are destroyed, so a task left by a failed test is dropped while the
    // control it points to still exists.
    ~PostMeetingPopupsTest() override { async::force_clear(); }

    // Built anew from world on each call. A test that replaces world or changes its settings does
    // so first and then asks for the services.
    Services services() { return std::make_shared<const Meeting::PostMeetingPopupServices>(world.services()); }
    Meeting::MeetingCompleteInfo facts() { return popup_testing::endedMeeting(conference); }
    // Queues the task and moves the clock one scheduler beat per probe until the task is done.
    // Without the advance the heartbeat timer would not fire and the task would stand still.
    bool finish(const std::shared_ptr<Meeting::TaskGetPostMeetingPopupToShow>& task) {
        async::add_task(task);
        return cvn::testing::pumpUntil(loop, [&] {
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            return task->is_done();
        });
    }

    cvn::mainloop::TestMainLoop loop;
    PopupWorld world;
    ControlRecorder control;
    // Shared with the facts built from it, so a test sets the conference's numbers here before it
    // calls facts().
    std::shared_ptr<popup_testing::EndedConference> conference = std::make_shared<popup_testing::EndedConference>();
};

// Names the popup's concrete type, so a failed comparison prints a readable word. The first
// matching cast wins, so a type derived from another one tested here would have to come before its
// base. MeetingEndedPopup gives two names, depending on its unexpected flag, which lets the table
// tell the two endings apart.
std::string kindOf(const Meeting::IPostMeetingPopup* popup) {
    if (popup == nullptr) return "none";
    if (dynamic_cast<const Meeting::RecordingReadyPopup*>(popup)) return "recording";
    if (dynamic_cast<const Meeting::LimitedUpgradePopup*>(popup)) return "limited upgrade";
    if (auto* ended = dynamic_cast<const Meeting::MeetingEndedPopup*>(popup))
        return ended->unexpected ? "unexpected end" : "meeting ended";
    if (dynamic_cast<const Meeting::AdsPopup*>(popup)) return "ads";
    if (dynamic_cast<const Meeting::SignupPopup*>(popup)) return "signup";
    return "other";
}

// Which popup the selection queues, and whether the decision service (answering an ad) was asked.
TEST_F(PostMeetingPopupsTest, SelectionOrder) {
    // The service gives the same image ad to every case. What varies is whether a case has its
    // address at all, and whether the task then chooses to ask.
    popup_testing::DecisionService decision;
    decision.set(R"({"ads":[{"content":{"type":"image"}}]})");
    // The facts function edits a fresh set of ended-meeting facts, so each row states only what
    // differs from an ordinary end. The asked flag stands for exactly one request when true and
    // none when false.
    struct Case {
        const char* name;
        std::function<void(Meeting::MeetingCompleteInfo&)> facts;
        bool serviceUrl;
        const char* kind;
        bool asked;
    };
    using Info = Meeting::MeetingCompleteInfo;
    // The rows pin down precedence. A recording wins over the service: with id 5 and the
    // moderator's drop it is shown even with 9 attendees, and the service is not asked. On an
    // ordinary end the attendee count decides: 1 gives the recording popup, 2 gives nothing.
    const Case cases[] = {
        {"recording, dropped by the host",
         [](Info& i) {
             i.recordingConferenceId = 5;
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "conference dropped by moderator";
             i.attendeesCount = 9;
         },
         true, "recording", false},
        {"recording, ended alone", [](Info& i) { i.recordingConferenceId = 5, i.attendeesCount = 1; }, true,
         "recording", false},
        {"recording, ended with others", [](Info& i) { i.recordingConferenceId = 5, i.attendeesCount = 2; }, false,
         "none", false},
        {"recording of nothing at the time limit",
         [](Info& i) {
             // The recording id stays as facts() left it, so the time limit leads to the upgrade
             // offer here. The service has an address but is not asked, because the offer comes
             // before it.
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "conference dropped by time limit";
         },
         true, "limited upgrade", false},
        {"time limit in other letters",
         [](Info& i) {
             // Only the capital C differs from the reason in the row before. The match is
             // case-sensitive, so the text counts as unknown and gives the unexpected end.
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "Conference dropped by time limit";
         },
         false, "unexpected end", false},
        {"terminated without a reason", [](Info& i) { i.endNotification = Meeting::TerminatedWithoutReason; }, true,
         "unexpected end", false},
        {"terminated with an unknown reason",
         [](Info& i) {
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "gremlins";
         },
         true, "unexpected end", false},
        {"dropped by the host: the service's image",
         [](Info& i) {
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "conference dropped by moderator";
         },
         true, "ads", true},
        {"dropped by the host without the service: the ended box last",
         [](Info& i) {
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "conference dropped by moderator";
         },
         false, "meeting ended", false},
        {"a reason the service is not asked after",
         [](Info& i) {
             // A known reason with its own message. The service's address is set, yet the ended
             // box is chosen without a request, unlike the moderator's drop with the same address.
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "lobby reject";
         },
         true, "meeting ended", false},
        {"an ordinary end asks the service", [](Info&) {}, true, "ads", true},
        {"an ordinary end without the service", [](Info&) {}, false, "none", false},
        {"the user left",
         [](Info& i) {
             // Same end and reason as the row that gives the ended box without the service. The
             // stop request alone turns that result into no popup.
             i.endNotification = Meeting::TerminatedWithReason;
             i.endReason = "conference dropped by moderator";
             i.stopRequested = true;
         },
         false, "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control = ControlRecorder();
        auto info = facts();
        c.facts(info);
        if (c.serviceUrl) info.quorvexUrl = decision.server.url("/popups");
        // The server keeps its requests across all rows, so each row compares the count before and
        // after instead of the total.
        const size_t before = decision.server.requests().size();
        ASSERT_TRUE(finish(std::make_shared<Meeting::TaskGetPostMeetingPopupToShow>(info, &control, services())));
        // Must stop the test when it fails, since the next check looks at the first queued popup
        // only and would overlook a second.
        ASSERT_LE(control.queued.size(), 1u);
        EXPECT_EQ(kindOf(control.queued.empty() ? nullptr : control.queued[0].get()), c.kind);
        EXPECT_EQ(decision.server.requests().size() - before, c.asked ? 1u : 0u);
        // The controller is handed the recording popup separately as well as through the queue,
        // and in no other case.
        EXPECT_EQ(control.recording != nullptr, std::string(c.kind) == "recording");
        EXPECT_EQ(control.survey, nullptr) << "the survey never applies";
    }
}

// Skips the selection task and drives the popup itself, to check which box each ending produces.
TEST_F(PostMeetingPopupsTest, MeetingEndedBoxes) {
    struct Case {
        const char* name;
        Meeting::EndNotification end;
        const char* reason;
        PopupBoxType type;
        const char* message;
    };
    const char* terminatedText =
        "Your session was terminated unexpectedly. Most likely this is due to intermittent network connection.";
    // An unknown reason such as "gremlins" falls back to the same type and text as no reason at
    // all. "lobby reject" has a message of its own and a plain box, and the moderator's drop gets
    // the type that closes by itself.
    const Case cases[] = {
        {"no reason", Meeting::TerminatedWithoutReason, "", PopupBoxType::meeting_unexpected_termination,
         terminatedText},
        {"unknown reason", Meeting::TerminatedWithReason, "gremlins", PopupBoxType::meeting_unexpected_termination,
         terminatedText},
        {"ended by the host", Meeting::TerminatedWithReason, "conference dropped by moderator",
         PopupBoxType::meeting_ended_auto_close, "The meeting has ended"},
        {"own message", Meeting::TerminatedWithReason, "lobby reject", PopupBoxType::common,
         "The host denied your request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.boxes.clear();
        auto info = facts();
        info.endNotification = c.end;
        info.endReason = c.reason;
        auto popup = std::make_shared<Meeting::MeetingEndedPopup>(&control, info.credentials, services());
        // Has to come before display(): the constructor receives only the credentials, so this
        // call is what brings the popup the end and its reason.
        ASSERT_TRUE(popup->calcShouldDisplay(info));
        popup->display();
        ASSERT_EQ(world.boxes.size(), 1u);
        EXPECT_EQ(world.boxes[0].type, c.type);
        EXPECT_EQ(world.boxes[0].title, "Corvana");
        EXPECT_EQ(world.boxes[0].message, c.message);
    }
    // Events are not cleared between rows, so one check after the loop shows that none of these
    // boxes reports an event.
    EXPECT_TRUE(world.events.empty());
}

// Each kind of start input must lead back to the matching way in, with its identifying value kept:
// the plan's id, the meeting id, the login or the phone number.
TEST_F(PostMeetingPopupsTest, TryAgainRejoinsTheWayTheMeetingWasEntered) {
    cvn::testing::FakeTeamChat quiet;
    quiet.setDisplayName("team");
    cvn::testing::FakeTeamChat calling;
    calling.setDisplayName("busy team");
    calling.setCall(cvn::testing::teamChatCall("busy.room", "", ""));
    auto plan = std::make_shared<web::Subscription>();
    plan->id = "p7";
    JoinCredentials join;
    join.meetingId = "321-654";
    HostCredentials host;
    host.login = "jane";
    PeerMeetingCredentials peer;
    peer.phoneNumber = "+15550100";
    struct Case {
        Meeting::ConferenceStartInput credentials;
        const char* start;
    };
    // The two chats have the same type and differ in state: the one without a call starts one, and
    // the one with a call set joins it. They are passed by address, so they are declared outside
    // the loop and outlive every popup built from them.
    const Case cases[] = {
        {plan, "host plan p7"},
        {join, "join 321-654"},
        {host, "host credentials jane"},
        {peer, "join peer +15550100"},
        {&quiet, "start chat call team 00"},
        {&calling, "join chat call busy team 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        world.meetings->starts.clear();
        control.nexts = 0;
        auto info = facts();
        info.endNotification = Meeting::TerminatedWithoutReason;
        auto popup = std::make_shared<Meeting::MeetingEndedPopup>(&control, c.credentials, services());
        ASSERT_TRUE(popup->calcShouldDisplay(info));
        popup->display();
        world.lastBox().answer("try-again");
        EXPECT_EQ(control.nexts, 1) << "the next popup is asked for first";
        EXPECT_EQ(world.meetings->starts, (std::vector<std::string>{c.start}));
    }
    // Answers the last row's box a second time, which takes the count from 1 to 2. The calls were
    // never cleared, so finding only the report there also shows that trying again added none.
    world.lastBox().answer("report");
    EXPECT_EQ(world.calls, (std::vector<std::string>{"report issue"}));
    EXPECT_EQ(control.nexts, 2);
}

TEST_F(PostMeetingPopupsTest, LimitedUpgradeTextsAndEvents) {
    struct Case {
        const char* name;
        int32_t role;
        bool loggedIn;
        const char* message;
        const char* click;
        const char* page;
    };
    // Role 129 has its lowest bit set, just as role 1 does, yet it must be treated as a
    // participant: it reports the participant click and opens the page with host=0. A test of that
    // bit alone would fail this row.
    const Case cases[] = {
        {"host", 1, true,
         "We hope you enjoyed our service. Upgrade your account for unlimited meetings with video, recording, and "
         "more.",
         "pop_up_click|40_min_limit|host", "upgrade page host=1"},
        {"co-host signed in", 129, true,
         "We hope you are enjoying the Corvana Service. Click below to learn more on hosting conferences with all of "
         "our great features and no time limit",
         "pop_up_click|40_min_limit|participant", "upgrade page host=0"},
        {"participant without an account", 0, false,
         "We hope you enjoyed our service. Sign up for an account and learn how you can host unlimited meetings with "
         "video, recording, and more.",
         "pop_up_click|40_min_limit|participant", "upgrade page host=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with no boxes, events or calls, and has to precede services(), which
        // reads from world.
        world = PopupWorld();
        world.loggedIn = c.loggedIn;
        control.nexts = 0;
        auto info = facts();
        info.role = c.role;
        auto popup = std::make_shared<Meeting::LimitedUpgradePopup>(&control, info, services());
        popup->display();
        ASSERT_EQ(world.boxes.size(), 1u);
        EXPECT_EQ(world.boxes[0].type, PopupBoxType::limited_upgrade);
        EXPECT_EQ(world.boxes[0].title, "Thank you");
        EXPECT_EQ(world.boxes[0].message, c.message);
        // The shown event leaves its last field empty; the role appears only in the click event.
        EXPECT_EQ(world.events, (std::vector<std::string>{"pop_up_shown|40_min_limit|"}));
        // One box is answered twice to compare the buttons. Closing only moves on to the next
        // popup, while learning more moves on, opens the page and reports the click.
        world.lastBox().answer("close");
        EXPECT_EQ(control.nexts, 1);
        EXPECT_TRUE(world.calls.empty());
        world.lastBox().answer("learn_more");
        EXPECT_EQ(control.nexts, 2);
        EXPECT_EQ(world.calls, (std::vector<std::string>{c.page}));
        EXPECT_EQ(world.events.back(), c.click);
    }
}

TEST_F(PostMeetingPopupsTest, UnloggedOffersAlternateUnlessThePlanHasPayWhatYouCan) {
    conference->conferenceId = 88;
    // Larger than a 32-bit number can hold, so cutting the value short anywhere on its way to the
    // contribution text would show.
    conference->conferenceNumber = 123456789012ull;
    // Builds a new popup each time, so the alternation can come only from what world remembers.
    // The popup does not offer itself for selection, and display() is called regardless.
    const auto show = [this] {
        auto popup = std::make_shared<Meeting::UnloggedPopup>(&control, facts(), services());
        EXPECT_FALSE(popup->calcShouldDisplay(facts()));
        popup->display();
        return world.lastBox().type;
    };
    EXPECT_EQ(show(), PopupBoxType::contribution_popup);
    // The remembered value flips with each popup shown: 1 after the contribution, 0 after the
    // signup, and the contribution again on the third showing.
    EXPECT_EQ(world.lastUnlogged, 1u);
    world.lastBox().answer("contribute");
    EXPECT_EQ(control.contributions, (std::vector<std::string>{"88/123456789012"}));
    EXPECT_EQ(show(), PopupBoxType::signup_popup);
    EXPECT_EQ(world.lastUnlogged, 0u);
    world.lastBox().answer("signup");
    EXPECT_EQ(show(), PopupBoxType::contribution_popup);
    EXPECT_EQ(world.events,
              (std::vector<std::string>{"pop_up_shown|one_time|participant", "pop_up_click|one_time|participant",
                                        "pop_up_shown|sign_up|participant", "pop_up_click|sign_up|participant",
                                        "pop_up_shown|one_time|participant"}));
    // Three popups were shown but only two were answered.
    EXPECT_EQ(control.nexts, 2);

    world.pwyc = true;
    // With 0 remembered, the earlier showing gave the contribution. The plan's setting overrides
    // that, gives the signup twice running and leaves the remembered value alone.
    world.lastUnlogged = 0;
    EXPECT_EQ(show(), PopupBoxType::signup_popup);
    EXPECT_EQ(show(), PopupBoxType::signup_popup);
    EXPECT_EQ(world.lastUnlogged, 0u);
}

TEST_F(PostMeetingPopupsTest, LowRevenueOfferCarriesThePlansStateAndCountsOnlyTrue) {
    auto info = facts();
    info.role = 1;
    auto popup = std::make_shared<Meeting::LowARPUPopup>(&control, info, services());
    EXPECT_FALSE(popup->calcShouldDisplay(info));
    popup->display();
    // Guards the reads that follow, which dereference the optional plan data.
    ASSERT_TRUE(world.lastBox().lowARPUInfo);
    EXPECT_EQ(world.lastBox().lowARPUInfo->days, 4);
    EXPECT_EQ(world.lastBox().lowARPUInfo->lowARPUState, 3);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"low arpu runs 0"}));
    // Both answers move on, but only "true" adds a click event, so two answers leave one click in
    // the list.
    world.lastBox().answer("cancel");
    world.lastBox().answer("true");
    EXPECT_EQ(world.events, (std::vector<std::string>{"pop_up_shown|low_arpu|host", "pop_up_click|low_arpu|host"}));
    EXPECT_EQ(control.nexts, 2);
}

// A positive survey answer offers the contribution at most every three days, and never to a paying plan.
TEST_F(PostMeetingPopupsTest, ContributionOfferAfterAPositiveAnswer) {
    struct Case {
        const char* name;
        std::string shown;
        bool paid;
        bool today;
        bool offered;
        std::string stored;
    };
    // With today at 2026-Dec-05, Dec-03 is two days back and is refused, while Dec-02 is three
    // days back and is allowed; Nov-02 is 33 days back and is allowed too. A future date is
    // refused and kept. An unreadable date counts as never shown. Without a local time the offer
    // is still made, but the stored date stays, as there is nothing to replace it with.
    const Case cases[] = {
        {"never shown", "", false, true, true, "2026-Dec-05"},
        {"two days ago", "2026-Dec-03", false, true, false, "2026-Dec-03"},
        {"three days ago, across a month", "2026-Nov-02", false, true, true, "2026-Dec-05"},
        {"three days ago", "2026-Dec-02", false, true, true, "2026-Dec-05"},
        {"in the future", "2027-Jan-01", false, true, false, "2027-Jan-01"},
        {"unreadable date", "yesterday", false, true, true, "2026-Dec-05"},
        {"no local time", "2026-Dec-04", false, false, true, "2026-Dec-04"},
        {"a paying plan", "", true, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = PopupWorld();
        world.shownDate = c.shown;
        world.paid = c.paid;
        if (!c.today) world.today.reset();
        control.nexts = 0;
        auto survey = std::make_shared<Meeting::SurveyPopup>(&control, facts(), services());
        survey->display();
        ASSERT_EQ(world.lastBox().type, PopupBoxType::survey_popup);
        world.lastBox().answer("positive");
        // When no offer is made, the last box is still the survey itself, so the comparison gives
        // false.
        EXPECT_EQ(world.lastBox().type == PopupBoxType::contribution_popup, c.offered);
        EXPECT_EQ(world.shownDate, c.stored);
        EXPECT_EQ(control.nexts, 0) << "the feedback post moves on, not the answer";
        std::vector<std::string> events = {"pop_up_shown|survey|participant", "pop_up_click|survey|thumb_up"};
        // The offer's event comes after the survey's click, because the offer is opened by
        // handling that answer.
        if (c.offered) events.push_back("pop_up_shown|pwyc|participant");
        EXPECT_EQ(world.events, events);
        if (c.offered) {
            world.lastBox().answer("contribute");
            EXPECT_EQ(world.calls.back(), "open https://site.example/pwyc#pwyc");
        }
    }
}

TEST_F(PostMeetingPopupsTest, SurveyFormAndThanks) {
    auto survey = std::make_shared<Meeting::SurveyPopup>(&control, facts(), services());
    survey->display();
    world.lastBox().answer("feedback");
    EXPECT_EQ(world.lastBox().type, PopupBoxType::feedback_popup);
    world.lastBox().answer("true");
    EXPECT_EQ(control.nexts, 1) << "leaving the form moves on";
    // The boxes stay answerable by position: 0 is the survey, 1 the feedback form and 2 the
    // thanks. Submitting opens the thanks without asking for the next popup, and so does
    // confirming them, so the count stays at 1.
    world.boxes[1].answer("submit");
    EXPECT_EQ(world.lastBox().type, PopupBoxType::thank_you_popup);
    world.lastBox().answer("true");
    EXPECT_EQ(control.nexts, 1);
    world.boxes[0].answer("cancel");
    EXPECT_EQ(control.nexts, 2);
    EXPECT_EQ(world.events.back(), "pop_up_click|survey|thumb_down");
}

TEST_F(PostMeetingPopupsTest, SignupAndAdvertisementBoxes) {
    web::PopupWebData answer;
    answer.ads.resize(2);
    answer.ads[0].content.type = "signup";
    answer.ads[0].content.image.desktop_horizontal.media_file.url = "javascript:alert(1)";
    // The scheme is matched without regard to case and the address is kept as written, whereas the
    // javascript and file addresses around it must reach the page as empty strings.
    answer.ads[0].content.image.desktop_horizontal.media_file_x2.url = "HTTPS://m.example/2.png";
    answer.ads[0].content.image.desktop_vertical.impression_pixel = "file:///etc/passwd";
    answer.ads[1].content.title = "second";
    struct Case {
        const char* name;
        std::string title;
        std::string text;
        std::string email;
        std::string shownTitle;
        std::string shownMessage;
    };
    const std::string defaultTitle = "Sign Up & Do Some Good When You Conference";
    const std::string defaultMessage =
        "Create your FREE account and help schools and nonprofits around the world keep their conferencing free.";
    // Title and message fall back separately: a title without a text keeps "Join us" and takes the
    // default message.
    const Case cases[] = {
        {"defaults", "", "", "jane@example.org", defaultTitle, defaultMessage},
        {"title only", "Join us", "", "jane@example.org", "Join us", defaultMessage},
        {"no e-mail", "T", "X", "", "T", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer.ads[0].content.title = c.title;
        answer.ads[0].content.text = c.text;
        auto info = facts();
        info.selfEmail = c.email;
        control = ControlRecorder();
        auto popup = std::make_shared<Meeting::SignupPopup>(&control, info, services());
        popup->setData(answer);
        EXPECT_TRUE(popup->calcShouldDisplay(info));
        popup->display();
        const auto& box = world.lastBox();
        EXPECT_EQ(box.type, PopupBoxType::signup_popup);
        EXPECT_EQ(box.title, c.shownTitle);
        EXPECT_EQ(box.message, c.shownMessage);
        ASSERT_TRUE(box.signupData);
        EXPECT_EQ(box.signupData->email, c.email);
        EXPECT_EQ(box.signupData->mode, 0);
        ASSERT_EQ(control.states.size(), 1u);
        const auto& shown = control.states[0].content;
        // The defaults go to the box only. The page's state carries the service's own title, which
        // is empty in the first row.
        EXPECT_EQ(shown.title, c.title) << "only the first ad reaches the page";
        EXPECT_EQ(shown.image.desktop_horizontal.media_file.url, "") << "not a web address";
        EXPECT_EQ(shown.image.desktop_horizontal.media_file_x2.url, "HTTPS://m.example/2.png");
        EXPECT_EQ(shown.image.desktop_vertical.impression_pixel, "");
        world.lastBox().answer("anything");
        EXPECT_EQ(control.nexts, 1);
    }

    control = ControlRecorder();
    answer.ads[0].content.type = "image";
    auto ads = std::make_shared<Meeting::AdsPopup>(&control, services());
    ads->setData(answer);
    ads->display();
    EXPECT_EQ(world.lastBox().type, PopupBoxType::ads_popup);
    ASSERT_EQ(control.states.size(), 1u);
    EXPECT_EQ(control.states[0].content.type, "image");
    EXPECT_FALSE(control.states[0].busy);
    world.lastBox().answer("open-url");
    EXPECT_EQ(control.nexts, 1);
    // World is not reset in this test, so this covers the signup rows as well as the
    // advertisement.
    EXPECT_TRUE(world.events.empty());
}

// Returns copies in the order the calls were made; method and path must match exactly.
std::vector<cvn::testing::RestCall> callsTo(const cvn::testing::FakeRestService& fake, const std::string& method,
                                            const std::string& path) {
    std::vector<cvn::testing::RestCall> found;
    for (const auto& call : fake.calls()) {
        if (call.method == method && call.path == path) found.push_back(call);
    }
    return found;
}

// The recording link against the fake service: the recording asked for until it comes, then shortened.
class RecordingLinkTest : public cvn::testing::ServiceFixture {
protected:
    // Tasks go first, while the service they call is still up.
    void TearDown() override {
        async::force_clear();
        ServiceFixture::TearDown();
    }
    // Displays the popup for recording 5 and beats until its state arrives; the test clock's time it took.
    uint64_t displayUntilPublished(const std::shared_ptr<Meeting::RecordingReadyPopup>& popup) {
        auto info = popup_testing::endedMeeting(nullptr);
        info.recordingConferenceId = 5;
        // An attendee count of 1 makes an ordinary end qualify for the recording popup.
        info.attendeesCount = 1;
        EXPECT_TRUE(popup->calcShouldDisplay(info));
        const uint64_t start = loop.nowMs();
        popup->display();
        EXPECT_TRUE(pumpUntil([&] {
            // Each probe moves the clock one beat, so the difference returned at the end is a
            // whole number of beats.
            settle(*popup);
            return !control.states.empty();
        }));
        return loop.nowMs() - start;
    }
    // One beat, then the web call it started (if any) is let finish in real time before the clock moves on, so the
    // test clock counts only the task's own waits.
    void settle(const Meeting::RecordingReadyPopup& popup) {
        beat();
        EXPECT_TRUE(pumpUntil([&] {
            const auto task = popup.task.lock();
            // The popup holds its task weakly. Once the task is gone there is no call left to wait
            // for.
            if (!task) return true;
            const bool recording = task->recordingCall && !task->recordingCall->call.done;
            const bool shortening = task->shortUrlCall && !task->shortUrlCall->call.done;
            return !recording && !shortening;
        }));
    }
    std::shared_ptr<Meeting::RecordingReadyPopup> popup() {
        return std::make_shared<Meeting::RecordingReadyPopup>(
            &control, std::make_shared<const Meeting::PostMeetingPopupServices>(world.services()));
    }
    // The address is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    static cvn::testing::HttpResponse recording(const std::string& url) {
        return cvn::testing::FakeRestService::json(R"({"recording":{"id":"5","recording_url":")" + url + R"("}})");
    }

    PopupWorld world;
    ControlRecorder control;
};

TEST_F(RecordingLinkTest, FourFailuresThenTheLinkShortened) {
    const auto failure = cvn::testing::FakeRestService::json(R"({"error":"not yet"})", 500);
    fake.on("GET", "/api/v4/recordings/5",
            inTurn({failure, failure, failure, failure, recording("https://r.example/a b")}));
    fake.on("POST", "/api/v4/short_urls",
            cvn::testing::FakeRestService::json(R"({"short_url":"https://s.example/x"})"));
    auto shown = popup();
    // Called before display() on purpose; the check that nothing was copied comes after the link
    // has arrived, just before the second call.
    shown->copyRecordingURL();
    const uint64_t took = displayUntilPublished(shown);
    ASSERT_EQ(world.boxes.size(), 1u);
    EXPECT_EQ(world.boxes[0].type, PopupBoxType::recording_ready);
    // Four pauses of 1.9 s, each counted from the failed answer and rounded up to the beat, and one beat to see
    // each answer.
    EXPECT_GE(took, 7600u);
    // Eight beats of 120 ms allow 960 ms on top of the pauses, so the upper bound is 8560 ms.
    EXPECT_LE(took, 7600u + 8 * 120u);
    ASSERT_EQ(control.states.size(), 1u);
    EXPECT_EQ(control.states[0].recording.recordingUrl, "https://s.example/x");
    EXPECT_FALSE(control.states[0].recording.recordingUrlError);
    // Four failures and the answer that brings the link.
    EXPECT_EQ(callsTo(fake, "GET", "/api/v4/recordings/5").size(), 5u);
    const auto shortening = callsTo(fake, "POST", "/api/v4/short_urls");
    ASSERT_EQ(shortening.size(), 1u);
    // The recording's address is encoded as a single query value: "://" becomes %3A%2F%2F and the
    // space %20. The subscription id follows as a separate parameter.
    EXPECT_EQ(shortening[0].param("url"),
              "https://site.example/wall/recorded_audio?audioRecordingUrl=https%3A%2F%2Fr.example%2Fa%20b"
              "&subscriptionId=sub0");

    EXPECT_TRUE(world.calls.empty()) << "copy before the link is known does nothing";
    shown->copyRecordingURL();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"copy https://s.example/x"}));
    world.lastBox().answer("ok");
    EXPECT_EQ(control.nexts, 1);
}

TEST_F(RecordingLinkTest, LongLinkWhenShorteningFailsAndAnErrorAfterFiveFailures) {
    // An answer with an empty address still counts as an answer: it ends the tries and gives a
    // long link whose audio parameter is empty.
    fake.on("GET", "/api/v4/recordings/5", recording(""));
    fake.on("POST", "/api/v4/short_urls", cvn::testing::FakeRestService::json(R"({"error":"no"})", 500));
    displayUntilPublished(popup());
    ASSERT_EQ(control.states.size(), 1u);
    EXPECT_EQ(control.states[0].recording.recordingUrl,
              "https://site.example/wall/recorded_audio?audioRecordingUrl=&subscriptionId=sub0");

    // Needed before the second display, which waits for a non-empty list of states and would
    // otherwise return on the first popup's state.
    control = ControlRecorder();
    cvn::testing::LogCapture log;
    fake.on("GET", "/api/v4/recordings/5", cvn::testing::FakeRestService::json(R"({"error":"gone"})", 404));
    displayUntilPublished(popup());
    ASSERT_EQ(control.states.size(), 1u);
    EXPECT_EQ(control.states[0].recording.recordingUrl, "");
    EXPECT_TRUE(control.states[0].recording.recordingUrlError);
    EXPECT_TRUE(log.contains(Log::WRN, "[rec] GetRecordingURL failed"));
    // Running out of tries is a normal end of the task, so it is logged as not cancelled even
    // though the state carries an error.
    EXPECT_TRUE(log.contains(Log::EVT, "[pmp] Task complete. Cancelld=0"));
}

TEST_F(RecordingLinkTest, ClosingTheBoxEndsTheTriesAndLeavesThePageAlone) {
    fake.on("GET", "/api/v4/recordings/5", cvn::testing::FakeRestService::json(R"({"error":"not yet"})", 500));
    cvn::testing::LogCapture log;
    auto shown = popup();
    auto info = popup_testing::endedMeeting(nullptr);
    info.recordingConferenceId = 5;
    // The time limit is the other way to qualify here; the attendee count is left as it came.
    info.endNotification = Meeting::TerminatedWithReason;
    info.endReason = "conference dropped by time limit";
    ASSERT_TRUE(shown->calcShouldDisplay(info));
    shown->display();
    ASSERT_TRUE(pumpUntil([&] {
        beat();
        return !callsTo(fake, "GET", "/api/v4/recordings/5").empty();
    }));
    // Three beats are 360 ms, well short of the 1.9 s pause, so the box is closed while the second
    // try is still to come.
    beats(3);
    world.lastBox().answer("ok");
    EXPECT_EQ(control.nexts, 1);
    ASSERT_TRUE(pumpUntil([&] {
        beat();
        return log.contains(Log::EVT, "[pmp] Task complete. Cancelld=1");
    }));
    // Forty beats are 4800 ms, more than two pauses, so a task still trying would have sent
    // another request by now. The count of one request and the empty states then show that closing
    // the box stopped it.
    beats(40);
    EXPECT_TRUE(control.states.empty());
    EXPECT_EQ(callsTo(fake, "GET", "/api/v4/recordings/5").size(), 1u);
}

}  // namespace post_meeting_popups_test
