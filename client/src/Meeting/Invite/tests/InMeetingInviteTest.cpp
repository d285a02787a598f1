/*
 * Drives InMeetingInvite through its public methods and checks what reaches the clipboard,
 * browser, notifications and web service. The fixture fills the services table with lambdas that
 * write to one call log, so a test can compare the order of effects as well as their content.
 * Loads go to a fake service and finish only as the test beats the loop, which lets a test look at
 * the state while a request is still open. Dial-out statuses are fired by hand through a real
 * signal, and the remaining tests walk tables of cases.
 */
#include "Meeting/Invite/InMeetingInvite.h"

#include "ServiceFixture.h"

#include "Meeting/Attendee/IDialOutAttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Video/Layout/ViewMode.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::RestCall;
using Meeting::DialoutCallStatus;
using Meeting::InMeetingInvite;

constexpr char kMeetingUrl[] = "jane.doe";
constexpr char kSecurityCode[] = "c0de-7731";
// The space and the ampersand are needed: they show whether the mail body was percent-encoded.
constexpr char kText[] = "Join Q&A now";

// The meeting controller as far as the invitation uses it: the current conference, its state and the attendee list.
class InviteMeetingController final : public Meeting::IMeetingController {
public:
    explicit InviteMeetingController(cvn::testing::CallLog& log) : m_log(log), conference(log) {
        // loadInvitation reads this field into the request's password, which the signature check
        // in the first test depends on.
        conference.securityCode = kSecurityCode;
    }
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return hasConference ? &conference : nullptr; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    bool stop(Meeting::StopMeeting) override { return false; }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }
    // Just an engaged true is logged as "show"; false and an empty optional both become "other",
    // so a test expecting "show" fails on either.
    void toggleAttendeeList(std::optional<bool> shown) override {
        m_log.record(std::string("attendeeList ") + (shown && *shown ? "show" : "other"));
    }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }

    // Tests change these two fields to take the meeting out of the running state or to remove its
    // conference.
    Meeting::MeetingState state = Meeting::InMeeting;
    bool hasConference = true;

private:
    cvn::testing::CallLog& m_log;

public:
    cvn::testing::FakeConference conference;
};

// Holds a real signal in place of a recorded call, so tests can fire any status and count the
// connected slots.
class InviteDialout final : public Meeting::IDialoutController {
public:
    boost::signals2::connection connectCallStatus(std::function<void(bool, DialoutCallStatus)> slot) override {
        return callStatus.connect(std::move(slot));
    }
    // The page's side of the dial-out is not used here.
    State& getState() override { return state; }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
    bool isValidNumber(const std::string&) const override { return false; }
    bool dialout(bool, const std::string&) override { return false; }
    boost::optional<web::Number> getCallFrom() const override { return boost::none; }
    State state;
    boost::signals2::signal<void(bool, DialoutCallStatus)> callStatus;
};

class InviteDialOutManager final : public Meeting::Attendee::IDialOutAttendeeManager {
public:
    explicit InviteDialOutManager(cvn::testing::CallLog& log) : m_log(log) {}
    void dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload) override {
        std::string ids;
        // A comma follows each id, the last one too, so the ids 7 and 8 are logged as "7,8,". The
        // expected strings must include that final comma.
        for (auto id : userIds) ids += std::to_string(id) + ",";
        m_log.record("dialOut " + ids + " " + payload);
    }

private:
    cvn::testing::CallLog& m_log;
};

// The invitation over the real web-service front object against the fake service, with the screen, clipboard,
// browser, notifications and analytics recorded in one call log.
class InMeetingInviteTest : public cvn::testing::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // These values are the starting point of every test: an address, an access code and a
        // policy that allows dial-out. The invitation shares the same subscription object, so a
        // test can change a field later and the next call sees it.
        subscription->meeting_url = kMeetingUrl;
        subscription->access_code = "123456";
        subscription->audio_attrs.conference_dialout_policy = "all";
        subscription->local_country_code = "us";
        invite = std::make_shared<InMeetingInvite>(subscription, services());
    }
    void TearDown() override {
        // Cuts a connection left by a test that showed the box; its slot holds a strong reference
        // to the invitation and would otherwise keep it alive as long as the signal.
        invite->stop();
        ServiceFixture::TearDown();
    }

    // The lambdas capture the fixture and read its members when called, not when the table is
    // built. A test may therefore replace manager or viewMode after SetUp and the invitation uses
    // the new value.
    Meeting::InMeetingInviteServices services() {
        Meeting::InMeetingInviteServices s;
        s.meetingController = [this] { return meeting; };
        s.dialout = [this] { return dialout; };
        s.dialOutManager = [this] { return manager; };
        // The running number makes each opening a different line, so two openings stay visible
        // even if the log folds equal lines.
        s.showBox = [this] { log.record("showBox " + std::to_string(++shownBoxes)); };
        s.closeBox = [this] { log.record("closeBox"); };
        s.copyToClipboard = [this](const std::string& text) {
            copied.push_back(text);
            log.record("clipboard " + text);
        };
        s.openURL = [this](const std::string& url) { log.record("openURL " + url); };
        s.notify = [this](const std::string& text) { log.record("notify " + text); };
        // Analytics go to their own list, which lets a test clear it between cases without
        // touching the call log.
        s.trackInMeetingEvent = [this](const std::string& action, const std::string& label) {
            tracked.push_back(action + " " + label);
        };
        s.viewMode = [this] { return viewMode; };
        s.notifyDialerChange = [this](const std::string& number) { log.record("dialer " + number); };
        // The fixed language comes back as the "locale" parameter that the first test checks.
        s.language = [] { return std::string("fr"); };
        // std::stoull covers the whole unsigned 64-bit range, which the largest id in the
        // team-chat test needs.
        s.userId = [](const std::string& id) { return std::stoull(id); };
        return s;
    }

    // Beats before each look at the condition, so work that needs another beat gets its chance
    // before the next check.
    bool beatUntil(const std::function<bool()>& condition) {
        return pumpUntil([&] {
            beat();
            return condition();
        });
    }
    bool logged(const std::string& call) const {
        const auto calls = log.calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Keeps just the requests for this meeting's invitation template, so the size of the result is
    // the number of loads made, whatever else the fixture asked the service.
    std::vector<RestCall> templateCalls() const {
        std::vector<RestCall> out;
        for (const auto& c : fake.calls()) {
            if (c.path == FakeRestService::invitationTemplatePath(kMeetingUrl)) out.push_back(c);
        }
        return out;
    }

    // Must stay declared before meeting and manager: their initializers bind a reference to it,
    // and members are destroyed in reverse order, so the log outlives both.
    cvn::testing::CallLog log;
    std::shared_ptr<web::Subscription> subscription = std::make_shared<web::Subscription>();
    std::shared_ptr<InviteMeetingController> meeting = std::make_shared<InviteMeetingController>(log);
    std::shared_ptr<InviteDialout> dialout = std::make_shared<InviteDialout>();
    std::shared_ptr<InviteDialOutManager> manager = std::make_shared<InviteDialOutManager>(log);
    int viewMode = static_cast<int>(Video::ViewMode::Gallery);
    int shownBoxes = 0;
    // Every text put on the clipboard (the log may fold repeated lines).
    std::vector<std::string> copied;
    std::vector<std::string> tracked;
    std::shared_ptr<InMeetingInvite> invite;
};

// Follows one text through its lifetime: loaded, reused at 29,999 ms, replaced at 30,000 ms. The
// two different replies show which load a copy came from.
TEST_F(InMeetingInviteTest, CopiesWithinThirtySecondsMakeOneRequestAndALaterCopyLoadsAgain) {
    fake.on("GET", FakeRestService::invitationTemplatePath(kMeetingUrl),
            inTurn({FakeRestService::invitationTemplate(kText), FakeRestService::invitationTemplate("second")}));

    invite->copyToClipboard();
    ASSERT_TRUE(beatUntil([&] { return logged(std::string("clipboard ") + kText); }));
    auto calls = templateCalls();
    // An assertion rather than an expectation, because the following lines index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "GET");
    EXPECT_EQ(calls[0].param("locale"), "fr");
    // The security code travels only as its signature.
    EXPECT_TRUE(FakeRestService::resourceSignatureValid(calls[0], kSecurityCode));
    // Looks for the first four characters alone, so a shortened code, or one whose dash was
    // escaped, would be found as well.
    EXPECT_EQ(calls[0].rawQuery.find("c0de"), std::string::npos);

    // The clock reads the load time plus 29,999 ms: the text is still fresh.
    loop.advance(std::chrono::milliseconds(InMeetingInvite::kTextLifetimeMs - 1));
    invite->copyToClipboard();
    // No beat is needed in between: with a fresh text the copy is done inside the call.
    EXPECT_EQ(copied, (std::vector<std::string>{kText, kText}));
    EXPECT_EQ(templateCalls().size(), 1u);

    // At 30 s it is stale: a new request, and the copy waits for it.
    loop.advance(std::chrono::milliseconds(1));
    invite->copyToClipboard();
    // Still two directly after the call, which shows that the stale text was not handed out while
    // the new one loads.
    EXPECT_EQ(copied.size(), 2u);
    ASSERT_TRUE(beatUntil([&] { return copied.size() == 3; }));
    EXPECT_EQ(copied.back(), "second");
    EXPECT_EQ(templateCalls().size(), 2u);

    // Neither the invitation text nor the security code reaches a log line.
    for (const auto& line : log.lines({""})) {
        // The recorded clipboard calls hold the invitation text on purpose, so lines with this
        // prefix are left out of the search.
        if (line.rfind("[call]", 0) == 0) continue;
        EXPECT_EQ(line.find("Join Q"), std::string::npos) << line;
        EXPECT_EQ(line.find("second"), std::string::npos) << line;
        EXPECT_EQ(line.find("c0de"), std::string::npos) << line;
    }
}

// Both requests are made before any beat, so the second finds the first load still running. One
// template call with two effects shows that they shared it.
TEST_F(InMeetingInviteTest, CopyAndMailDuringOneLoadShareItAndTheMailLinkEncodesOnlyTheBody) {
    fake.on("GET", FakeRestService::invitationTemplatePath(kMeetingUrl), FakeRestService::invitationTemplate(kText));

    invite->copyToClipboard();
    invite->inviteByEmail();
    ASSERT_TRUE(beatUntil([&] { return log.calls().size() >= 2; }));
    // The order is fixed by onInvitationLoaded, which does the copy before the mail. In the link
    // the subject keeps its spaces, while the body turns the space into %20 and the ampersand into
    // %26.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"clipboard Join Q&A now",
                                                     "openURL mailto:?subject=Corvana - New Meeting"
                                                     "&body=Join%20Q%26A%20now"}));
    EXPECT_EQ(templateCalls().size(), 1u);
}

// The first reply is a server error and the second a valid template, so the copy requested before
// the failure is carried out only by the load that the mail starts.
TEST_F(InMeetingInviteTest, FailedLoadNotifiesAndTheNextLoadDoesEveryPendingAction) {
    fake.on("GET", FakeRestService::invitationTemplatePath(kMeetingUrl),
            inTurn({FakeRestService::json("{}", 500), FakeRestService::invitationTemplate(kText)}));

    invite->copyToClipboard();
    ASSERT_TRUE(beatUntil([&] { return !log.calls().empty(); }));
    // Gives a wrong extra effect, such as a repeated notification or a copy of an empty text, time
    // to appear before the log is compared.
    beats(3);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"notify Error obtaining invitation. Try again later."}));
    EXPECT_FALSE(invite->hasText());

    // The mail starts a new load; the copy still waits and both happen on its success.
    invite->inviteByEmail();
    // Three lines are the notification from before plus the copy and the mail; waiting for fewer
    // could compare the log too early.
    ASSERT_TRUE(beatUntil([&] { return log.calls().size() >= 3; }));
    EXPECT_EQ(log.calls(),
              (std::vector<std::string>{"notify Error obtaining invitation. Try again later.", "clipboard Join Q&A now",
                                        "openURL mailto:?subject=Corvana - New Meeting"
                                        "&body=Join%20Q%26A%20now"}));
    // One failed and one successful request: the waiting copy did not cause a third.
    EXPECT_EQ(templateCalls().size(), 2u);
}

// Needs no service reply: the statuses are fired directly at the slot that show connected.
TEST_F(InMeetingInviteTest, OnlyTheInvitedCallStartingClosesTheBoxAndOpensTheAttendeeList) {
    invite->show(true);
    invite->show(true);  // Shown again: still one connection.
    EXPECT_EQ(dialout->callStatus.num_slots(), 1u);

    struct Case {
        bool invite;
        DialoutCallStatus status;
    };
    // The first case has the right status but is not an invite; the other three are invites with
    // another status. Together they show that both halves of the condition are needed.
    const Case ignored[] = {{false, DialoutCallStatus::Started},
                            {true, DialoutCallStatus::Dialing},
                            {true, DialoutCallStatus::StartFailed},
                            {true, DialoutCallStatus::Completed}};
    for (const auto& c : ignored) dialout->callStatus(c.invite, c.status);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"showBox 1", "showBox 2"}));

    dialout->callStatus(true, DialoutCallStatus::Started);
    // The order matters here: the box is closed before the attendee list opens.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"showBox 1", "showBox 2", "closeBox", "attendeeList show"}));
    // Hidden: the box no longer follows the calls.
    EXPECT_EQ(dialout->callStatus.num_slots(), 0u);
}

TEST_F(InMeetingInviteTest, ShowDialoutOpensTheDialerWithTheDomesticNumberOnlyWhenDialoutIsAllowed) {
    struct Case {
        const char* policy;
        bool shown;
    };
    // Just the "all" policy lets this subscription dial out; "host" and an empty policy are
    // refused, so showDialout must return false without opening the box.
    const Case cases[] = {{"all", true}, {"host", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        subscription->audio_attrs.conference_dialout_policy = c.policy;
        // The log grows over all cases, so each case compares just the lines added after this
        // point.
        const size_t before = log.calls().size();
        EXPECT_EQ(invite->showDialout("+12125550123"), c.shown);
        EXPECT_TRUE(log.contains(
            Log::INF,
            std::string("[InMeetingInvite] showDialout: +12125550123 dialout available: ") + (c.shown ? "1" : "0")));
        // The dialer's event comes on a later beat.
        beats(2);
        const auto calls = log.calls();
        const std::vector<std::string> made(calls.begin() + before, calls.end());
        // An allowed call gives the box first and then the dialer with +12125550123 reduced to
        // 2125550123. A refused one adds no line even after the extra beats.
        const std::vector<std::string> expected =
            c.shown ? std::vector<std::string>{"showBox 1", "dialer 2125550123"} : std::vector<std::string>{};
        EXPECT_EQ(made, expected);
        invite->stop();
        // Separates the cases: without it the closeBox lines of two refused cases would be
        // neighbours, and equal neighbours may be folded into one.
        log.record("--");
    }
}

// The first case pairs a source with Compact mode, so a label taken from the mode by mistake would
// read "compact" and fail.
TEST_F(InMeetingInviteTest, TrackShowLabelsBySourceThenByViewMode) {
    struct Case {
        const char* source;
        Video::ViewMode mode;
        const char* label;
    };
    using Mode = Video::ViewMode;
    const Case cases[] = {{"attendee_list", Mode::Compact, "attendee_list"},
                          {"", Mode::Compact, "compact"},
                          {"", Mode::Gallery, "main"},
                          {"", Mode::ActiveSpeaker, "main"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        viewMode = static_cast<int>(c.mode);
        // Leaves one event per case, so the comparison also fails if an event is tracked twice.
        tracked.clear();
        invite->trackShow(c.source);
        EXPECT_EQ(tracked, std::vector<std::string>{std::string("attendee_list_invite ") + c.label});
    }
}

// The number keeps its spaces and brackets, unlike the one showDialout passes to the dialer. Three
// calls leave two lines: after the code is cleared, the last copy does nothing.
TEST_F(InMeetingInviteTest, AccessCodeCopyNeedsACodeAndNumbersAreCopiedAsGiven) {
    invite->copyNumberToClipboard("+1 (212) 555-0123");
    invite->copyAccessCodeToClipboard();
    subscription->access_code.clear();
    invite->copyAccessCodeToClipboard();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"clipboard +1 (212) 555-0123", "clipboard 123456"}));
}

// Each refused case breaks one condition and keeps the others valid, so a missing check in
// inviteToMeeting shows up under that case's name.
TEST_F(InMeetingInviteTest, TeamChatInvitationsGoOnlyFromARunningMeetingWithADialOutManager) {
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        Meeting::MeetingState state;
        bool conference;
        bool manager;
        bool sent;
    };
    const Case cases[] = {{"empty list", {}, Meeting::InMeeting, true, true, false},
                          {"starting", {"7"}, Meeting::Starting, true, true, false},
                          {"no conference", {"7"}, Meeting::InMeeting, false, true, false},
                          {"no manager", {"7"}, Meeting::InMeeting, true, false, false},
                          {"running", {"7", "18446744073709551615"}, Meeting::InMeeting, true, true, true}};
    // The loop overwrites the fixture's manager with null in one case, so the original is kept
    // here to be put back for the next.
    const auto keptManager = manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        meeting->state = c.state;
        meeting->hasConference = c.conference;
        manager = c.manager ? keptManager : nullptr;
        const size_t before = log.calls().size();
        invite->inviteToMeeting(c.ids);
        EXPECT_EQ(log.calls().size() - before, c.sent ? 1u : 0u);
    }
    // The running case comes last in the table, so the last line is its call, with both ids in the
    // order given and the payload after them.
    EXPECT_EQ(log.calls().back(), R"(dialOut 7,18446744073709551615, {"meeting_url": "jane.doe"})");
}

// Builds the payload from awkward addresses and parses it again: the address must come back
// unchanged as the value of a single member.
TEST(InMeetingInvitePayloadTest, TheMeetingAddressCannotBreakThePayload) {
    // Pasted in without escaping, the fourth address would close the string and the object early,
    // and the tab would be a raw control character, which JSON forbids inside a string.
    const char* urls[] = {"jane.doe", R"(a"b)", R"(a\b)", "a\"},\"x\":\"y", "", "tab\there"};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        const std::string payload = InMeetingInvite::invitationPayload(url);
        rapidjson::Document document;
        document.Parse(payload.c_str(), payload.size());
        ASSERT_FALSE(document.HasParseError());
        ASSERT_TRUE(document.IsObject());
        // One member means that no part of the address turned into a key of its own.
        EXPECT_EQ(document.MemberCount(), 1u);
        ASSERT_TRUE(document.HasMember("meeting_url") && document["meeting_url"].IsString());
        EXPECT_EQ(document["meeting_url"].GetString(), std::string(url));
    }
    // Fixes the exact text too, including the space after the colon, which parsing alone would not
    // notice.
    EXPECT_EQ(InMeetingInvite::invitationPayload("jane.doe"), R"({"meeting_url": "jane.doe"})");
}

}  // namespace
