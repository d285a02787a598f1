/*
 * Provides what the post-meeting popups talk to, so tests can set the inputs and read back the
 * effects. PopupWorld hands out services whose callbacks read and write its own fields, with
 * StartsRecorder as the meeting controller. ControlRecorder takes the place of the popup
 * controller for a popup or selection tested alone, and DecisionService answers the HTTP request
 * that picks an advertisement. Many effects are kept as short strings in call order, so a test can
 * compare whole lists. The callbacks hold a plain pointer to the world, which must outlive
 * whatever uses its services and stay at its address.
 */
#pragma once

#include "Account/Records/Credentials.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/Start/MeetingCompleteInfo.h"
#include "Teamchat/TeamChat.h"
#include "WebAPI/Data/WebData.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace popup_testing {

// The ended conference as the popups read it.
class EndedConference final : public Meeting::IConference {
public:
    int getType() override { return TypeConference; }
    std::shared_ptr<Meeting::IInMeetingInvite> getInvite() override { return nullptr; }
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }
    bool isMeaningfulMeeting() const override { return meaningful; }

    // Handed out as it stands, so the default null means a conference without a plan.
    std::shared_ptr<web::Subscription> subscription;
    bool meaningful = false;
};

// The meeting controller as the popups use it: its state, and every start recorded with what it was given.
class StartsRecorder final : public Meeting::IMeetingController {
public:
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return nullptr; }
    // The starts report success, so callers go on as if a meeting had begun, but they leave state
    // alone: it stays Idle until the test changes it.
    bool hostConference(const HostCredentials& c) override {
        starts.push_back("host credentials " + c.login);
        return true;
    }
    bool hostConference(std::shared_ptr<web::Subscription> s, std::optional<Meeting::MeetingStartRequest> r) override {
        // A null plan is recorded as none. Plan 77 with a request gives "host plan 77 with
        // options".
        starts.push_back(std::string("host plan ") + (s ? s->id : "none") + (r ? " with options" : ""));
        return true;
    }
    bool joinConference(const JoinCredentials& c, std::optional<Meeting::MeetingStartRequest> r) override {
        starts.push_back("join " + c.meetingId + (r ? " with options" : ""));
        return true;
    }
    bool joinConference(const PeerMeetingCredentials& c) override {
        starts.push_back("join peer " + c.phoneNumber);
        return true;
    }
    bool startChatCall(Team::TeamChat* chat, bool a, bool b) override {
        // The chat is dereferenced here and must not be null, unlike the plan above.
        starts.push_back("start chat call " + chat->name().main + flags(a, b));
        return true;
    }
    bool joinChatCall(Team::TeamChat* chat, bool a, bool b) override {
        starts.push_back("join chat call " + chat->name().main + flags(a, b));
        return true;
    }
    bool stop(Meeting::StopMeeting) override { return false; }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }
    // Returns an empty connection and drops the callback, as the connect methods below do, so code
    // under test gets no meeting signals from this class.
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }

    Meeting::MeetingState state = Meeting::Idle;
    std::vector<std::string> starts;

private:
    // Gives a space and two digits: true and false become " 10", so a call in a chat named team is
    // recorded as "start chat call team 10".
    static std::string flags(bool a, bool b) { return std::string(a ? " 1" : " 0") + (b ? "1" : "0"); }
};

// Everything the popups reach, recorded: the boxes shown (the last one answerable), the page's state events, the
// browser, the clipboard, analytics, the stored counters and dates.
struct PopupWorld {
    // The callbacks read the world's fields when they are called, so later changes are seen.
    // decisionTimeoutMs and appServerUrl are copied at this point, and a test has to set them
    // before the call. Assigning a fresh PopupWorld to the same object leaves callbacks handed out
    // earlier working on the new contents, as the address does not change.
    Meeting::PostMeetingPopupServices services() {
        Meeting::PostMeetingPopupServices s;
        s.heldPopups = [this] { return held; };
        s.holdPopups = [this](std::shared_ptr<Meeting::IPostMeetingPopupController> popups) {
            // A null pointer lets go of the controller, which destroys it if this was the last
            // reference. The entry in holds tells taking the screen from giving it up.
            held = std::move(popups);
            holds.push_back(held ? "hold" : "clear");
        };
        s.screenState = [this] { return screen; };
        s.showBox = [this](Meeting::PopupBox box) { boxes.push_back(std::move(box)); };
        s.notifyStateChanged = [this] { ++stateEvents; };
        s.meetingController = [this] { return meetings; };
        s.showReportIssue = [this] { calls.push_back("report issue"); };
        s.openWebLimitedUpgrade = [this](bool host) {
            calls.push_back(std::string("upgrade page host=") + (host ? "1" : "0"));
        };
        s.openURL = [this](const std::string& url) { calls.push_back("open " + url); };
        s.copyToClipboard = [this](const std::string& text) { calls.push_back("copy " + text); };
        // The three parts are joined by bars in the order received, so x, y and z are recorded as
        // x|y|z.
        s.track = [this](const std::string& a, const std::string& l, const std::string& v) {
            events.push_back(a + "|" + l + "|" + v);
        };
        // Text passes through unchanged, so tests can compare with the source strings whatever the
        // language setting.
        s.translate = [](const std::string& text) { return text; };
        s.language = [] { return std::string("en"); };
        s.analyticsSessionId = [] { return std::string("5e55-10n"); };
        s.isLoggedIn = [this] { return loggedIn; };
        s.subscription = [this] { return subscription; };
        s.localCountryCode = [] { return std::string("de"); };
        s.webURL = [](const std::string& path) { return "https://site.example" + path; };
        s.hasPWYC = [this](const std::shared_ptr<web::Subscription>&) { return pwyc; };
        s.isPaymentFound = [this](const std::shared_ptr<web::Subscription>&) { return paid; };
        s.lowARPUInfo = [](const std::shared_ptr<web::Subscription>&) { return LowARPUInfo{4, 3}; };
        s.accessToken = [] { return std::string("A0"); };
        s.refreshToken = [] { return std::string("R0"); };
        s.identitySubscriptionId = [] { return std::string("sub0"); };
        s.installationId = [] { return std::string("app-1"); };
        s.lastUnloggedPopup = [this] { return lastUnlogged; };
        s.setLastUnloggedPopup = [this](unsigned v) { lastUnlogged = v; };
        s.setLastSurveyRuns = [this](unsigned v) { calls.push_back("survey runs " + std::to_string(v)); };
        s.setLastLowARPURuns = [this](unsigned v) { calls.push_back("low arpu runs " + std::to_string(v)); };
        s.feedbackShownDate = [this] { return shownDate; };
        s.setFeedbackShownDate = [this](const std::string& d) { shownDate = d; };
        s.today = [this] { return today; };
        s.webSiteUrl = "https://site.example";
        s.decisionTimeoutMs = decisionTimeoutMs;
        s.appServerUrl = appServerUrl;
        return s;
    }
    // Needs at least one shown box. The reference stays good until the next box is shown, as the
    // vector may then move its elements.
    Meeting::PopupBox& lastBox() { return boxes.back(); }

    std::shared_ptr<Meeting::IPostMeetingPopupController> held;
    std::vector<std::string> holds;
    // With these values the controller shows its popups; a test changes one field to block them.
    Meeting::PopupScreenState screen{true, false, false};
    std::vector<Meeting::PopupBox> boxes;
    int stateEvents = 0;
    std::shared_ptr<StartsRecorder> meetings = std::make_shared<StartsRecorder>();
    std::vector<std::string> calls;
    std::vector<std::string> events;
    bool loggedIn = false;
    std::shared_ptr<web::Subscription> subscription;
    bool pwyc = false;
    bool paid = false;
    unsigned lastUnlogged = 0;
    std::string shownDate;
    // Fixed, so results don't depend on the day of the run. Being optional, it can also be emptied
    // by a test.
    std::optional<Meeting::PostMeetingPopupServices::Date> today = Meeting::PostMeetingPopupServices::Date{2026, 12, 5};
    // A test that posts feedback puts its own server's address here before it calls services().
    std::string appServerUrl = "http://127.0.0.1:9";
    // Ten minutes of the test clock: tests beat that clock while the local answer travels in real time, which under
    // load can outlast the program's three seconds; only the tests of the time-out keep those.
    uint32_t decisionTimeoutMs = 600000;
};

// The controller as a popup or the selection sees it: what was queued and remembered, the states published, the
// moves on and the contribution pages asked for.
class ControlRecorder final : public Meeting::IPostMeetingPopupControl {
public:
    // Counts the move without showing anything. Queued popups stay in the list, so hasPopup()
    // remains true once one has been added.
    void displayNext() override { ++nexts; }
    void setState(const Meeting::IPostMeetingPopupController::State& state) override { states.push_back(state); }
    void toContributionPage(uint32_t subscription, uint64_t number) override {
        // Subscription 5 and number 42 are recorded as 5/42.
        contributions.push_back(std::to_string(subscription) + "/" + std::to_string(number));
    }
    // Sharing ownership keeps the popup alive for checks made after the task that created it has
    // gone.
    void addPopup(std::shared_ptr<Meeting::IPostMeetingPopup> popup) override { queued.push_back(std::move(popup)); }
    bool hasPopup() const override { return !queued.empty(); }
    void setRecordingPopup(std::shared_ptr<Meeting::IPostMeetingPopup> popup) override { recording = std::move(popup); }
    void setSurveyPopup(std::shared_ptr<Meeting::IPostMeetingPopup> popup) override { survey = std::move(popup); }

    int nexts = 0;
    std::vector<Meeting::IPostMeetingPopupController::State> states;
    std::vector<std::string> contributions;
    std::vector<std::shared_ptr<Meeting::IPostMeetingPopup>> queued;
    std::shared_ptr<Meeting::IPostMeetingPopup> recording;
    std::shared_ptr<Meeting::IPostMeetingPopup> survey;
};

// A decision service that answers what the test sets, or keeps silent until released.
class DecisionService {
public:
    DecisionService()
        : server([this](const cvn::testing::HttpRequest&) {
              // The handler can run while the test calls set(), hence the lock. The answer and the
              // silence are copied under one lock, so a request gets a pair that belongs together.
              std::string body;
              bool silentNow = false;
              {
                  std::lock_guard<std::mutex> guard(m_lock);
                  body = m_answer;
                  silentNow = m_silent;
              }
              // Waits after the lock has been released; held across the wait, it would block set()
              // in the test until the gate opened.
              if (silentNow) gate.wait();
              return cvn::testing::HttpResponse::ok(body, "application/json");
          }) {}
    // Releases a handler still waiting at the gate before the members are destroyed, the server
    // being the first of them.
    ~DecisionService() { gate.open(); }

    // Applies to requests handled afterwards; one already waiting at the gate keeps the answer it
    // copied. Leaving out the second argument switches an earlier silence off.
    void set(std::string answer, bool silent = false) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_answer = std::move(answer);
        m_silent = silent;
    }

    cvn::testing::Gate gate;

private:
    std::mutex m_lock;
    std::string m_answer = "{}";  // Guarded by m_lock.
    bool m_silent = false;        // Guarded by m_lock.

public:
    // Has to stay the last member: its handler uses the gate, the lock and the two fields, so they
    // must be built before the server and destroyed after it.
    cvn::testing::HttpTestServer server;
};

// The facts of a meeting that ended the ordinary way, with nothing else to say.
inline Meeting::MeetingCompleteInfo endedMeeting(std::shared_ptr<Meeting::IConference> conference) {
    Meeting::MeetingCompleteInfo info;
    info.endNotification = Meeting::SessionEnded;
    info.attendeesCount = 3;
    // Shared with the caller, so a test can still change the conference's plan or meaningful flag
    // after building these facts.
    info.conference = std::move(conference);
    return info;
}

}  // namespace popup_testing
