/*
 * Drives a PhoneController through a fake account, plain preferences and fake servers, and checks
 * its state, its log and the connections the service counts. The usual path is a sign-in, then a
 * published personal number, then a connect with the address held in the preferences or found in
 * the web configuration. Scheduled tasks move on with async::heartbit() and posted work with the
 * main loop, so a test must pump both before it looks at a result. Tests that need another set of
 * services stop the fixture's controller and put a new one in its place.
 */
#include "Phone/PhoneController.h"

#include "Composition/Composition.h"
#include "Phone/Client/PhoneClient.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Tasks/TaskLookupNumber.h"
#include "UI/IUINotifications.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_radivo/SPC/Timing.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace phone_controller_test {

// Keeps the two things the tests ask about, the number of phone state changes and the numbers sent
// to the dialer, and ignores the other notifications.
class CountingUI final : public Phone::IUINotifications {
public:
    void notifyResourcesChange() override {}
    void notifyResourceItemChange(const std::string&) override {}
    void notifyCountersChange() override {}
    void notifyPhoneStateChange() override { ++stateChanges; }
    void notifyIncomingCallChange() override {}
    void notifyCallStarted() override {}
    void notifyCallStartError(const std::string&) override {}
    void notifyDialerChange(const std::string& number) override { dialerNumbers.push_back(number); }
    int stateChanges = 0;
    std::vector<std::string> dialerNumbers;
};

class PhoneControllerTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its members when called, so a test can change
    // meetingState, prefs or the account after the controller has started.
    void SetUp() override {
        Phone::PhoneServices services;
        services.account = [this] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        services.prefs = [this]() -> Application::Preferences& { return prefs; };
        // With no default address a connect depends on prefs.phone.url or on a web configuration,
        // which lets a test take the address away altogether.
        services.defaultServerURL.clear();
        services.meetingState = [this] { return meetingState; };
        services.showScreen = [this](int screen) { screens.push_back(screen); };
        services.openURL = [this](const std::string& url) { opened.push_back(url); };
        phone = std::make_shared<Phone::PhoneController>(std::move(services));
        // Each report adds one character, so the last character is the latest readiness.
        phone->readyChanged.connect([this](bool ready) { readyReports += ready ? "1" : "0"; });
        phone->start(&ui);
        // Setting the address after start() is early enough, because nothing connects before a
        // number is published.
        prefs.phone.url = service.url();
    }
    // The controller stops first, then posted work runs while it still exists, and the tasks left
    // over are dropped before it is freed. Freeing it here also matters for the members declared
    // after it: readyReports, screens and opened are written by its callbacks and would otherwise
    // be destroyed before it.
    void TearDown() override {
        phone->stop();
        loop.runPending();
        async::force_clear();
        phone.reset();
    }
    // Beats of the scheduler with the main loop's posted work between them, until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        return cvn::testing::pumpUntil(loop, [&] {
            // The beat is part of the condition, so each check moves the scheduler one step before
            // it looks.
            async::heartbit();
            return condition();
        });
    }
    // For checks without a condition to wait for, such as a value that must stay as it is.
    void beats(int n) {
        for (int i = 0; i < n; ++i) {
            async::heartbit();
            loop.runPending();
        }
    }
    // The flag is set before the signal, so a handler that asks the account already sees the new
    // value.
    void signIn() {
        account->loggedIn = true;
        account->logInChanged(true);
    }
    // An empty number is published as having no number. The guid is the same for each number, so
    // between two calls the text is what differs.
    void publishNumber(const std::string& number) {
        account->personalNumber.number = number;
        account->personalNumber.guid = "guid-1";
        account->personalNumber.hasNumber = !number.empty();
        account->personalNumberChanged();
    }
    // A plan with the softphone product and an identity that names it, so that connects carry the plan.
    void givePlan(const std::string& softphone) {
        // The subscription's id and the identity's subscription_id must both be "sub-1" for the
        // plan to count. No signal is sent here: the plan takes effect when the caller next
        // publishes a number or connects.
        auto subscription = std::make_shared<web::Subscription>();
        subscription->id = "sub-1";
        subscription->products = {"softphone"};
        subscription->customizations.softphone = softphone;
        subscription->customizations.softphone_ringing = "off";
        account->subscription = subscription;
        prefs.identity.access_token = "at";
        prefs.identity.refresh_token = "rt";
        prefs.identity.subscription_id = "sub-1";
        prefs.identity.ws_token = "wst";
    }
    bool ready() {
        // The client's own state too: the controller's copy lags behind a client it just replaced.
        return settle([this] {
            const auto client = phone->getPhoneClient();
            return client && client->state() == SPC::Ready && phone->isPhoneReady() && phone->getState().ready;
        });
    }

    // Counts over the whole captured log, so callers compare the values before and after a step.
    size_t countDisconnects() const {
        size_t n = 0;
        for (const auto& line : capture.lines())
            if (line.level == Log::EVT && line.text.find("[phone] Disconnect from ") != std::string::npos) ++n;
        return n;
    }

    cvn::testing::LogCapture capture;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeAccount> account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::Preferences prefs;
    CountingUI ui;
    std::shared_ptr<Phone::PhoneController> phone;
    std::string readyReports;
    int meetingState = 0;
    std::vector<int> screens;
    std::vector<std::string> opened;
};

// Signing in is not enough, and neither is an account whose number is empty: both leave the phone
// disabled with no connection. The number that follows is written with spaces and brackets and
// still leads to exactly one connection.
TEST_F(PhoneControllerTest, ConnectsOnlyOnceThePersonalNumberIsReady) {
    signIn();
    publishNumber("");
    loop.runPending();
    EXPECT_FALSE(phone->getState().phoneEnabled);
    EXPECT_EQ(service.connections(), 0);

    publishNumber("+1 (555) 100-0001");
    ASSERT_TRUE(ready());
    const auto& state = phone->getState();
    EXPECT_TRUE(state.phoneEnabled);
    EXPECT_FALSE(state.connecting);
    EXPECT_FALSE(state.number.empty());
    // Without a plan the phone has the least level.
    EXPECT_EQ(state.level, 1u);
    EXPECT_FALSE(state.contactsEnabled);
    EXPECT_EQ(service.connections(), 1);
    EXPECT_EQ(readyReports.back(), '1');
    EXPECT_GT(ui.stateChanges, 0);
}

// The steps run on one controller and each starts from what the previous one left. A null plan
// leaves the account's plan alone, so the first two steps run without a plan.
TEST_F(PhoneControllerTest, ReconnectsWhenTheNumberLevelOrFreePlusFlagChanges) {
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());

    struct Step {
        const char* what;
        const char* number;
        const char* plan;  // null: no plan
        bool reconnects;
        uint32_t level;
    };
    // The level is 1 without a plan, 2 with a softphone plan and 3 with "domestic". The "free+"
    // step keeps level 2 and must still reconnect, which shows that the flag counts on its own.
    // The two repeated steps must leave the connection as it is.
    const Step steps[] = {
        {"unchanged", "15551000001", nullptr, false, 1}, {"other number", "15551000002", nullptr, true, 1},
        {"softphone plan", "15551000002", "", true, 2},  {"same plan again", "15551000002", "", false, 2},
        {"free+ plan", "15551000002", "free+", true, 2}, {"domestic plan", "15551000002", "domestic", true, 3},
    };
    // The lists of the old number or plan are emptied before the new client reports its own.
    int cleared = 0;
    ASSERT_NE(phone->getResources(), nullptr);
    phone->getResources()->resourcesCleared.connect([&cleared] { ++cleared; });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = service.connections();
        const size_t disconnects = countDisconnects();
        const int clearedBefore = cleared;
        if (step.plan) givePlan(step.plan);
        publishNumber(step.number);
        // The service counts connections since its start, so the step is measured against the
        // count before it: with 1 connection before "other number", the test waits for 2.
        const int expected = before + (step.reconnects ? 1 : 0);
        ASSERT_TRUE(settle([&] { return service.connections() == expected && ready(); }));
        // A reconnect is one logged disconnect and one clearing of the resources; a step without a
        // reconnect has neither.
        EXPECT_EQ(countDisconnects(), disconnects + (step.reconnects ? 1 : 0));
        EXPECT_EQ(cleared, clearedBefore + (step.reconnects ? 1 : 0));
        EXPECT_EQ(phone->getLevel(), step.level);
        EXPECT_EQ(phone->getState().contactsEnabled, step.level > 1);
    }
    // The flag was set by the "free+" step and must be gone after the change to "domestic".
    EXPECT_FALSE(phone->getState().freePlusEnabled);
    EXPECT_FALSE(service.sessionOf("15551000002").empty());
}

// Both pages are the account's own web pages (signed in through the account's address); the upgrade opens in the
// browser, the settings page is only named. Without an account nothing opens and no address is given.
TEST_F(PhoneControllerTest, UpgradeOpensAndSettingsNameTheAccountsPhonePages) {
    // The addresses are compared as exact text, and the two differ in the order of tab and anchor.
    phone->upgradePhone();
    EXPECT_EQ(opened,
              std::vector<std::string>{"https://signed.example/profile/settings?tab=upgrades&anchor=softphone"});
    EXPECT_EQ(phone->phoneSettingsURL(), "https://signed.example/profile/settings?anchor=softphone&tab=upgrades");

    opened.clear();
    // This controller has no account callback and is never started. It does get openURL, so that a
    // page opened by mistake would be recorded.
    Phone::PhoneServices alone;
    alone.openURL = [this](const std::string& url) { opened.push_back(url); };
    const auto alonePhone = std::make_shared<Phone::PhoneController>(std::move(alone));
    alonePhone->upgradePhone();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(alonePhone->phoneSettingsURL(), "");
}

// The plan carries ringing "off" while the preference starts as "auto". A first connect with a new
// identity must leave the preference alone; a second one with the same identity takes over "off"
// for the plan "" and keeps "auto" for "international".
TEST_F(PhoneControllerTest, PlanRingingSettingIsTakenAtLevelTwoForTheSameAccountOnly) {
    struct Case {
        const char* plan;
        const char* expected;
    };
    const Case cases[] = {{"", "off"}, {"international", "auto"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        prefs.phone.accept_incoming_calls = "auto";
        givePlan(c.plan);
        phone->onLogInChange(true);
        // The number is assigned without a signal, so the connect calls in this test are the ones
        // made by hand below.
        account->personalNumber = {"15551000001", "guid-1", "", true, true, true, false};
        // The first connect with this identity counts as another account's.
        phone->connectToServerIfNeeded(false);
        ASSERT_TRUE(ready());
        EXPECT_EQ(prefs.phone.accept_incoming_calls, "auto");
        phone->connectToServerIfNeeded(false);
        // A fixed number of beats, because in the "international" case nothing changes that could
        // be waited for.
        beats(3);
        EXPECT_EQ(prefs.phone.accept_incoming_calls, c.expected);
        ASSERT_TRUE(ready());
        // Clearing the identity and the number and connecting again takes the phone down, so the
        // next case begins with an identity that is new to the controller once more.
        prefs.identity = {};
        account->personalNumber = {};
        phone->connectToServerIfNeeded(false);
        ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return !phone->isPhoneReady(); }));
    }
}

// The warning marks the end of the attempt. After it the phone must not be left in the connecting
// state, and the service must have seen no connection.
TEST_F(PhoneControllerTest, WithoutAnyServiceAddressThePhoneStaysDisconnected) {
    prefs.phone.url.clear();
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(settle([&] { return capture.contains(Log::WRN, "[phone] no softphone service address"); }));
    EXPECT_FALSE(phone->getState().connecting);
    EXPECT_FALSE(phone->isPhoneReady());
    EXPECT_EQ(service.connections(), 0);
}

TEST_F(PhoneControllerTest, SigningOutDropsTheClientAndANewSignInMakesAFreshOne) {
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());
    const auto first = phone->getPhoneClient();

    account->loggedIn = false;
    account->logInChanged(false);
    // No pumping comes before this check: the client is gone as soon as the sign-out signal
    // returns.
    EXPECT_EQ(phone->getPhoneClient(), nullptr);

    signIn();
    // The new client exists right after the sign-in, before a number is published; the connect is
    // what waits for the number.
    ASSERT_NE(phone->getPhoneClient(), nullptr);
    EXPECT_NE(phone->getPhoneClient(), first);
    publishNumber("15551000001");
    ASSERT_TRUE(ready());
}

}  // namespace phone_controller_test

namespace phone_controller_test {

TEST_F(PhoneControllerTest, EachLookupTakesOnlyTheAnswerForItsOwnNumberText) {
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());
    service.setLookupAnswer("15552000002", {{"response", "+1 555 200 0002"}, {"status", "allow:sms"}});
    service.setLookupAnswer("15552000003", {{"response", ""}, {"status", "deny:country"}});

    const auto first = phone->lookupNumber("15552000002", "sms");
    const auto second = phone->lookupNumber("15552000003", "sms");
    // The first run of each task returns false, since its answer comes later through the main
    // loop.
    EXPECT_FALSE((*first)());
    EXPECT_FALSE((*second)());
    // The same number written otherwise belongs to another lookup.
    phone->numberLookupCompleted("+1 555 200 0002", "+1 555 200 0002", "allow:sms");
    // The text passed in is the very number the service will give as its response, yet it does not
    // count: a lookup is matched by the text it asked with, here "15552000002".
    EXPECT_FALSE(first->answered());

    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return first->is_done() && second->is_done(); }));
    EXPECT_EQ(first->value(), "+1 555 200 0002");
    EXPECT_EQ(first->status(), "allow:sms");
    // The service's response for this number is empty, so the lookup falls back to the number that
    // was asked for.
    EXPECT_EQ(second->answerNumber(), "15552000003");
    EXPECT_EQ(second->status(), "deny:country");
    EXPECT_EQ(service.received("number-lookup").size(), 2u);
}

}  // namespace phone_controller_test

namespace phone_controller_test {

TEST_F(PhoneControllerTest, AcceptSettingIsReadByItsExactSpelling) {
    struct Case {
        const char* value;
        uint32_t level;
        bool allowed;
        bool warns;
    };
    // "on" and "off" hold at the levels tried here, while "auto" allows calls at level 3 and
    // refuses them at level 2. Another spelling, even in capitals or with a trailing space,
    // refuses the call and logs a warning.
    const Case cases[] = {
        {"on", 1, true, false}, {"off", 3, false, false}, {"auto", 3, true, false}, {"auto", 2, false, false},
        {"ON", 3, false, true}, {"On", 3, false, true},   {"", 3, false, true},     {"auto ", 3, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\" level " + std::to_string(c.level));
        prefs.phone.accept_incoming_calls = c.value;
        // The level is written straight into the state, so no connection or plan is needed to try
        // a level.
        phone->getState().level = c.level;
        // The captured log keeps growing, so the lines from this index on belong to the current
        // case.
        const size_t before = capture.lines().size();
        EXPECT_EQ(phone->allowAcceptIncomingCalls(), c.allowed);
        bool warned = false;
        const auto lines = capture.lines();
        for (size_t i = before; i < lines.size(); ++i)
            warned |= lines[i].level == Log::WRN &&
                      lines[i].text.find("[phone] wrong value for phone.accept_incoming_calls: ") != std::string::npos;
        EXPECT_EQ(warned, c.warns);
    }
    // The switch writes the plain "off" or "on", so a stored "auto" does not survive it.
    phone->acceptIncomingCalls(false);
    EXPECT_EQ(prefs.phone.accept_incoming_calls, "off");
    phone->acceptIncomingCalls(true);
    EXPECT_EQ(prefs.phone.accept_incoming_calls, "on");
}

// A call can be started in meeting state 0 alone of the four states tried. An incoming call is
// refused in state 1, while the user is joining, and served in states 2 and 5.
TEST_F(PhoneControllerTest, CallsStartOnAReadyPhoneOutsideMeetingsAndIncomingOnesWaitOnlyForAJoin) {
    EXPECT_FALSE(phone->canStartCall(false));
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());

    struct Case {
        int meeting;
        bool canStart;
        bool serves;
    };
    const Case cases[] = {{0, true, true}, {1, false, false}, {2, false, true}, {5, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meeting);
        meetingState = c.meeting;
        const size_t before = capture.lines().size();
        EXPECT_EQ(phone->canStartCall(false), c.canStart);
        // Without the flag no reason is logged.
        const auto lines = capture.lines();
        for (size_t i = before; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].text.find("[phone] Cannot start call"), std::string::npos);
        // canStartCall() also leaves its result in the state, where the check reads it back.
        EXPECT_EQ(phone->getState().canStartCall, c.canStart);
        EXPECT_EQ(phone->canServeIncomingCall(nullptr), c.serves);
    }
    // Back to state 1, which the refused start further down relies on too. With the flag set the
    // reason is logged; the message about the dropped incoming call dates from the loop above.
    meetingState = 1;
    phone->canStartCall(true);
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone] Cannot start call while meeting is in-progress"));
    EXPECT_TRUE(capture.contains(Log::EVT, "[phone] drop new incoming call while joining to the meeting"));

    // A refused start logs the phone's state, then that it did not start.
    const size_t before = capture.lines().size();
    phone->startCall("15551000002");
    const auto lines = capture.lines();
    std::vector<std::string> said;
    // Other lines may be logged in between, so just the state line and the refusal are picked out.
    // Their order in the log is kept, which the checks on said[0] and said[1] need.
    for (size_t i = before; i < lines.size(); ++i)
        if (lines[i].text.rfind("[phone] State: ", 0) == 0 || lines[i].text == "[phone] cannot start call.")
            said.push_back(lines[i].text);
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
    EXPECT_EQ(said[0].rfind("[phone] State: Ready:1, audioEnabled:1, incoming: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find(", outgoing: "), std::string::npos) << said[0];
    const std::string tail = ", meeting state:1";
    // The length is compared first, because for a shorter line the unsigned subtraction would wrap
    // round and compare() would throw for a position past the end.
    EXPECT_TRUE(said[0].size() > tail.size() && said[0].compare(said[0].size() - tail.size(), tail.size(), tail) == 0)
        << said[0];
    EXPECT_EQ(said[1], "[phone] cannot start call.");
}

}  // namespace phone_controller_test

namespace phone_controller_test {

TEST_F(PhoneControllerTest, TakesTheServiceAddressFromTheWebConfiguration) {
    // Answers each request with the fake service's address as JSON, which makes this server the
    // source of the phone's address.
    cvn::testing::HttpTestServer config([this](const cvn::testing::HttpRequest&) {
        return cvn::testing::HttpResponse::ok("{\"url\":\"" + service.url() + "\"}", "application/json");
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    Update::UpdateManager updater({base, "Linux-6.1.0", "3.12.7001", "linux"});

    // Replaced at once: what its client posted last runs after it is gone.
    phone->stop();
    Phone::PhoneServices services;
    services.account = [this] { return std::static_pointer_cast<Controllers::IAccount>(account); };
    services.prefs = [this]() -> Application::Preferences& { return prefs; };
    services.defaultServerURL.clear();
    services.makeWebConfig = [&updater] { return updater.makeWebConfig(); };
    phone = std::make_shared<Phone::PhoneController>(std::move(services));
    phone->start(&ui);
    // With the stored and the default address both empty, the web configuration is the one place
    // left to find the service.
    prefs.phone.url.clear();

    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());
    // The address that was found is also stored in the preferences, and one request was enough to
    // get it.
    EXPECT_EQ(prefs.phone.url, service.url());
    EXPECT_TRUE(capture.contains(Log::EVT, "[phone] Obtained new SPC url: " + service.url()));
    ASSERT_EQ(config.requests().size(), 1u);
    EXPECT_NE(config.requests()[0].target.find("query_action=virtualphone"), std::string::npos);
}

// Without an address from the web configuration the stored one stays and the phone still connects with it; a
// second connect of a connected client only warns and keeps the one connection.
TEST_F(PhoneControllerTest, AnEmptyFoundAddressKeepsTheStoredOneAndAConnectedClientIsNotConnectedAgain) {
    // The fixture's services have no makeWebConfig, so no address can be found and the stored one
    // must do.
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());
    EXPECT_EQ(prefs.phone.url, service.url());
    EXPECT_FALSE(capture.contains(Log::EVT, "[phone] Obtained new SPC url: "));
    EXPECT_EQ(service.connections(), 1);

    phone->connect(Application::Preferences::PersonalNumber{"15551000001", "guid-1", ""}, true);
    // The warning may come at a later beat, so the test waits for it before it counts connections
    // again.
    EXPECT_TRUE(settle(
        [&] { return capture.contains(Log::WRN, "[phone] request to connect, but already connected. Ignoring."); }));
    EXPECT_EQ(service.connections(), 1);
    EXPECT_TRUE(phone->getState().ready);
}

// The service goes away and comes back on another port, its old one taken meanwhile: the client's reconnections keep
// failing at the old address, and every third loss in a row asks the web configuration again, which names the new
// one; the phone is ready there and keeps the new address.
TEST_F(PhoneControllerTest, AServiceBackOnAnotherPortIsFoundThroughTheWebConfiguration) {
    // The library's reconnection delays, a hundredth as long.
    SPC::Timing timing;
    // Integer division could give 0 for short delays, so the result is at least 1: 250 ms becomes
    // 2 and 50 ms becomes 1.
    timing.period = [](uint32_t ms) { return std::max<uint32_t>(1, ms / 100); };
    SPC::Timing::setForTesting(timing);
    // The timing is shared by the whole process, and a failed ASSERT leaves the test early. The
    // destructor puts the default back on either way out.
    struct Restore {
        ~Restore() { SPC::Timing::setForTesting({}); }
    } restore;
    auto first = std::make_unique<cvn::testing::FakeSoftphoneService>();
    // Started while the first service is still running, so the two cannot share a port.
    cvn::testing::FakeSoftphoneService moved;
    // Guards the published address, which the test changes while the configuration server may be
    // reading it for an answer.
    std::mutex lock;
    std::string published = first->url();
    // The address is read anew for each request, so an answer given after the move names the new
    // service.
    cvn::testing::HttpTestServer config([&](const cvn::testing::HttpRequest&) {
        std::lock_guard<std::mutex> guard(lock);
        return cvn::testing::HttpResponse::ok("{\"url\":\"" + published + "\"}", "application/json");
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    Update::UpdateManager updater({base, "Linux-6.1.0", "3.12.7001", "linux"});
    phone->stop();
    Phone::PhoneServices services;
    services.account = [this] { return std::static_pointer_cast<Controllers::IAccount>(account); };
    services.prefs = [this]() -> Application::Preferences& { return prefs; };
    services.defaultServerURL.clear();
    services.makeWebConfig = [&updater] { return updater.makeWebConfig(); };
    phone = std::make_shared<Phone::PhoneController>(std::move(services));
    phone->start(&ui);
    prefs.phone.url.clear();
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());
    ASSERT_EQ(prefs.phone.url, first->url());
    ASSERT_EQ(config.requests().size(), 1u);

    {
        // The new address is published before the old service goes, so that the next question
        // already gets it. The block ends the lock before the waiting starts; held any longer, it
        // would block the handler that has to answer.
        std::lock_guard<std::mutex> guard(lock);
        published = moved.url();
    }
    first.reset();
    // The loss has to be seen first, otherwise the ready() below could still be answered by the
    // old connection.
    EXPECT_TRUE(settle([&] { return !phone->getState().ready; }));
    ASSERT_TRUE(ready()) << "ready again at the new address";
    EXPECT_EQ(moved.connections(), 1);
    EXPECT_FALSE(moved.sessionOf("15551000001").empty()) << "the number is registered there";
    EXPECT_EQ(prefs.phone.url, moved.url());
    // One request came from the first connect and one from the lost connection. More would mean
    // that the phone kept asking after it had the new address.
    EXPECT_EQ(config.requests().size(), 2u) << "asked again once";
}

}  // namespace phone_controller_test

namespace phone_controller_test {

// The screen callback is called inside showDialer(), but the number goes to the UI from the
// scheduler, so the list is still empty until the beats have run.
TEST_F(PhoneControllerTest, DialerGoesToThePhoneScreenAtOnceAndShowsTheNumberAtALaterBeat) {
    phone->showDialer("15552000002");
    EXPECT_EQ(screens, std::vector<int>{3});
    EXPECT_TRUE(ui.dialerNumbers.empty());
    beats(2);
    EXPECT_EQ(ui.dialerNumbers, std::vector<std::string>{"15552000002"});
}

// The initializer runs before main(), which registers the environment in time for the test run.
// The variable exists just to make that call happen, and GoogleTest owns and deletes the
// environment.
[[maybe_unused]] ::testing::Environment* const kPhoneSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// The country list asks with the identity the phone connected with; a failed answer keeps the list it had.
TEST_F(PhoneControllerTest, TheCountryListIsReplacedOnlyByASuccessfulAnswer) {
    cvn::testing::FakeRestService rest;
    const auto services = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(services);
    services->release();
    // The SDK's entry points are replaced so that its requests go to the fake REST server. This
    // has to be set before init(), which is called right after it.
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.getServices = [services] { return services; };
    sdk.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());

    // The preferences hold no identity that a connect has used, so the call must return without
    // sending a request.
    phone->loadCountryList();
    EXPECT_TRUE(rest.calls().empty()) << "no identity connected yet";
    givePlan("2");
    signIn();
    publishNumber("15551000001");
    ASSERT_TRUE(ready());

    int changes = 0;
    phone->countryListChanged.connect([&changes] { ++changes; });
    struct Case {
        cvn::testing::HttpResponse answer;
        int changes;
        size_t domestic;
    };
    // The changes are a running total over the cases, not a count for each. The first answer gives
    // 1 change and 2 countries, the status 500 leaves both as they are, and the third gives 2
    // changes and 1 country.
    const Case cases[] = {
        {cvn::testing::FakeRestService::json(
             R"({"domestic":[{"country":{"id":1,"code":"us"}},{"country":{"id":2,"code":"ca"}}]})"),
         1, 2},
        {cvn::testing::FakeRestService::json("", 500), 1, 2},
        {cvn::testing::FakeRestService::json(R"({"domestic":[{"country":{"id":44,"code":"gb"}}]})"), 2, 1},
    };
    for (const auto& c : cases) {
        rest.on("GET", "/api/v4/softphone_countries", c.answer);
        const size_t before = rest.calls().size();
        phone->loadCountryList();
        // The server counts calls since its start, hence the wait for one more than before.
        ASSERT_TRUE(rest.waitForCalls(before + 1));
        // "at" is the access token that givePlan() put into the preferences, the identity the
        // phone connected with.
        EXPECT_EQ(rest.calls().back().http.header("authorization"), "Bearer at");
        // The request having arrived does not mean that its answer has been handled, so the
        // counters are read after the last task has ended.
        EXPECT_TRUE(settle([&] { return async::active_tasks() == 0; }));
        EXPECT_EQ(changes, c.changes);
        ASSERT_TRUE(phone->getCountryList());
        EXPECT_EQ(phone->getCountryList()->domestic.size(), c.domestic);
    }
    services->release();
    // Work still on the SDK's thread is finished first, then what it left on the main loop runs,
    // and the web service leaves the registry last.
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    loop.runPending();
    registry.restore();
}

// The validation e-mail goes out with the account's tokens; the resend countdown shows 30 down to 0 seconds, one a
// second on the scheduler's clock, and a sign-out ends it.
TEST_F(PhoneControllerTest, TheValidationEmailGoesOutAndItsResendCountdownRunsOnTheSchedulersClock) {
    cvn::testing::FakeRestService rest;
    rest.on("POST", "/api/v4/subscription/validation_emails", cvn::testing::FakeRestService::json("{}"));
    const auto services = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(services);
    services->release();
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.getServices = [services] { return services; };
    sdk.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
    // These tokens are set on the account and not in the preferences; the "Bearer va" below shows
    // which of the two the e-mail request uses.
    account->identity.access_token = "va";
    account->identity.refresh_token = "vr";
    signIn();

    const int changesBefore = ui.stateChanges;
    // A first request marks the verification as initiated and tells the UI once, but starts no
    // countdown, so resending is not disabled yet.
    phone->sendValidationEmail(false);
    EXPECT_TRUE(phone->getState().verification.initiated);
    EXPECT_FALSE(phone->getState().verification.disabled);
    EXPECT_EQ(ui.stateChanges, changesBefore + 1);
    ASSERT_TRUE(rest.waitForCalls(1));
    EXPECT_EQ(rest.calls()[0].http.header("authorization"), "Bearer va");

    phone->sendValidationEmail(true);
    ASSERT_TRUE(rest.waitForCalls(2));
    const uint64_t start = loop.nowMs();
    // The resend has set the countdown by now, so the list starts with 30; the loop adds a value
    // whenever the shown one changes.
    std::vector<uint32_t> shown{phone->getState().verification.timeout};
    // The limit ends a countdown that would never finish: 500 steps of 100 ms are 50 seconds on
    // the test's clock, more than the 37.2 seconds allowed below.
    for (int step = 0; step < 500 && phone->getState().verification.disabled; ++step) {
        // The clock moves before the beat, so that a tick which has become due is seen in the same
        // step.
        loop.advance(std::chrono::milliseconds(100));
        async::heartbit();
        loop.runPending();
        if (phone->getState().verification.timeout != shown.back())
            shown.push_back(phone->getState().verification.timeout);
    }
    EXPECT_FALSE(phone->getState().verification.disabled);
    std::vector<uint32_t> expected;
    // The test compares t before lowering it, so t runs from 30 down to 0 and the list gets 31
    // values.
    for (uint32_t t = 31; t-- > 0;) expected.push_back(t);
    EXPECT_EQ(shown, expected);
    // The 31st tick clears the countdown: at least 31 seconds, and at most a beat late at each.
    EXPECT_GE(loop.nowMs() - start, 31000u);
    // 31 ticks of at most 1200 ms come to 37200 ms, which leaves each tick 200 ms beyond its
    // second.
    EXPECT_LE(loop.nowMs() - start, 31u * 1200u);

    // A sign-out ends a running countdown and forgets the first request.
    phone->sendValidationEmail(true);
    ASSERT_TRUE(rest.waitForCalls(3));
    account->loggedIn = false;
    account->logInChanged(false);
    // Both flags are cleared by the signal itself, before a further beat has run.
    EXPECT_FALSE(phone->getState().verification.initiated);
    EXPECT_FALSE(phone->getState().verification.disabled);
    // 30 steps of 100 ms are 3 seconds, in which a countdown still running would have dropped
    // below 30.
    for (int step = 0; step < 30; ++step) {
        loop.advance(std::chrono::milliseconds(100));
        async::heartbit();
    }
    EXPECT_EQ(phone->getState().verification.timeout, 30u) << "the countdown stopped";
    // The sign-out must also leave no task behind, neither the countdown nor the request, before
    // the services are released.
    EXPECT_TRUE(settle([&] { return async::active_tasks() == 0; }));

    services->release();
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    loop.runPending();
    registry.restore();
}

}  // namespace phone_controller_test
