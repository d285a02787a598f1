/*
 * Drives the settings controller through fakes for the account, the meeting and the preferences,
 * and checks its state, its notifications and what it passes on. The fake account runs one update
 * at a time and leaves it open until a test calls finish(), which lets a test look at the
 * controller before and after a result. Panel changes are expected at the account and, during a
 * meeting, at the conference as well. The fixture counts state signals and saves, so tests usually
 * compare against an earlier count or start from zero.
 */
#include "Settings/SettingsController.h"

#include "Account/IAccount.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Preferences/Record/Preferences.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "async/Task.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Settings {
namespace {

// Only a handle to return: it does no work and is_done stays false, so an update ends through
// finish() and not through its job.
class DoneJob final : public async::job {
public:
    bool is_done() const override { return false; }
    bool operator()() override { return false; }
};

// An account that, like the real one, runs one subscription update at a time and drops any other asked meanwhile.
class OneAtATimeAccount final : public Controllers::IAccount {
public:
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return loggedIn; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return info; }
    std::string webURL(const std::string&) override { return {}; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }

    // The four updates differ only in the text they record and in the result signal that finish()
    // will raise for them.
    std::shared_ptr<async::job> updateAudioAttribute(const std::string& n, const std::string& v) override {
        return start("audio " + n + "=" + v, &audioAttributeChanged);
    }
    std::shared_ptr<async::job> updateCustomizationAttribute(const std::string& n, const std::string& v) override {
        return start("custom " + n + "=" + v, &customizationChanged);
    }
    std::shared_ptr<async::job> updateResourcePassword(const std::string& code) override {
        return start("password " + code, &resourcePasswordChanged);
    }
    std::shared_ptr<async::job> updateResourcePasswordScope(const std::vector<std::string>& scope) override {
        std::string text = "scope";
        for (const auto& s : scope) text += " " + s;
        return start(text, &resourcePasswordScopeChanged);
    }

    // Ends the running update as the account does: the progress signal first, then the result.
    void finish(int code) {
        ASSERT_TRUE(running);
        // The account must be idle before either signal goes out, because a handler may start the
        // next update from inside it. With running still set, start() would refuse that update and
        // count it.
        auto* result = running;
        running = nullptr;
        job.reset();
        subscriptionUpdatingChanged(false);
        (*result)(code);
    }

    bool loggedIn = true;
    std::shared_ptr<web::Subscription> subscription;
    std::vector<std::string> sent;
    // Updates asked for while another was running; the controller is expected to keep this at zero
    // by holding changes back itself.
    int refused = 0;

private:
    // Signed out there is no job at all. While busy the caller gets the job of the running update,
    // so the return value alone does not tell that its own change was dropped; refused does.
    std::shared_ptr<async::job> start(std::string what, Util::Signal<void(int)>* result) {
        if (!loggedIn) return nullptr;
        if (running) {
            ++refused;
            return job;
        }
        sent.push_back(std::move(what));
        running = result;
        job = std::make_shared<DoneJob>();
        // Raised before the update call returns, so the controller hears of the update while it is
        // still inside its own send.
        subscriptionUpdatingChanged(true);
        return job;
    }

    PersonalNumberInfo info;
    // The result signal of the update under way; null means idle, so it doubles as the busy flag.
    Util::Signal<void(int)>* running = nullptr;
    std::shared_ptr<async::job> job;
};

class FakeConference final : public Meeting::IConference {
public:
    int getType() override { return TypeConference; }
    std::shared_ptr<Meeting::IInMeetingInvite> getInvite() override { return nullptr; }
    void setAttribute(const std::string& name, const std::string& value) override {
        attributes.emplace_back(name, value);
    }
    // Answers chatPolicy whatever type is asked for, which suffices while the chat policy is the
    // only attribute the tests read back.
    rz::meeting::Attribute getAttribute(rz::types::ConferenceAttributeType type) override {
        return rz::meeting::Attribute(type, chatPolicy);
    }
    std::vector<std::pair<std::string, std::string>> attributes;
    uint32_t chatPolicy = 0;
};

class FakeMeetings final : public Meeting::IMeetingController {
public:
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    // Follows the state on each call, so a test enters or leaves a meeting by assigning state
    // alone.
    Meeting::IConference* getConference() override { return state == Meeting::InMeeting ? &conference : nullptr; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    bool stop(Meeting::StopMeeting) override { return false; }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }

    Meeting::MeetingState state = Meeting::Idle;
    FakeConference conference;
};

class SettingsControllerTest : public ::testing::Test {
protected:
    SettingsControllerTest() {
        account->subscription = std::make_shared<web::Subscription>();
        // Services not set here stay empty, among them webSiteBase, login and
        // setScreenCaptureMethod, so calls that reach them do nothing or answer empty.
        Services services;
        // The lambdas read the fixture's members at the time of the call, so a test can change
        // action, prefs or the account's subscription after construction and the controller sees
        // it.
        services.account = [this] { return account; };
        services.meeting = [this] { return meetings; };
        services.preferences = [this]() -> Application::Preferences& { return prefs; };
        services.savePreferences = [this] { ++saves; };
        services.showNotification = [this](const std::string& text) { notifications.push_back(text); };
        services.webConfigAction = [this] { return action; };
        services.proxyURL = [this] { return "http://" + prefs.connection.host; };
        services.setProxy = [this](const std::string& url) { proxies.push_back(url); };
        controller = std::make_shared<SettingsController>(std::move(services));
        // Needs the shared owner made on the line above; without one initialize() throws
        // bad_weak_ptr.
        controller->initialize();
        // Connected last, so state changes during set-up are not counted and changes starts at
        // zero in every test.
        controller->stateChanged.connect([this] { ++changes; });
    }

    std::shared_ptr<OneAtATimeAccount> account = std::make_shared<OneAtATimeAccount>();
    std::shared_ptr<FakeMeetings> meetings = std::make_shared<FakeMeetings>();
    Application::Preferences prefs;
    int saves = 0;
    int changes = 0;
    std::string action;
    std::vector<std::string> notifications;
    std::vector<std::string> proxies;
    // Declared last and so destroyed first, while the members its services refer to still exist.
    std::shared_ptr<SettingsController> controller;
};

// Asking for none picks a panel from the web configuration's action: updates for "update" and
// "update_available", general otherwise. An explicit panel wins over the action, and an id outside
// the known range is stored as given although panelName has no name for it.
TEST_F(SettingsControllerTest, ShowPicksTheDefaultPanelAndStoresOthers) {
    struct Case {
        std::string action;
        SettingsController::PanelId asked, shown;
    };
    const std::vector<Case> cases{
        {"update", SettingsController::none, SettingsController::updates},
        {"update_available", SettingsController::none, SettingsController::updates},
        {"check", SettingsController::none, SettingsController::general},
        {"", SettingsController::none, SettingsController::general},
        {"update", SettingsController::security, SettingsController::security},
        {"", static_cast<SettingsController::PanelId>(11), static_cast<SettingsController::PanelId>(11)},
    };
    for (const auto& c : cases) {
        action = c.action;
        const int before = changes;
        controller->show(c.asked);
        EXPECT_EQ(controller->getState().panel, c.shown) << c.action << " " << c.asked;
        // One signal per call, even when the panel stays the same: the first two cases both end on
        // updates.
        EXPECT_EQ(changes, before + 1);
    }
    EXPECT_EQ(SettingsController::panelName(static_cast<SettingsController::PanelId>(11)), nullptr);
    EXPECT_EQ(SettingsController::panelFromName("Security"), SettingsController::none);
    EXPECT_EQ(SettingsController::panelFromName("meeting_settings"), SettingsController::meeting_settings);
}

TEST_F(SettingsControllerTest, SecurityCodeLengths) {
    struct Case {
        size_t length;
        bool accepted;
    };
    // Both sides of each limit: an empty code passes, otherwise 6 to 32 characters are needed, so
    // 5 and 33 are refused.
    for (const auto& c : std::vector<Case>{{0, true}, {5, false}, {6, true}, {32, true}, {33, false}}) {
        const std::string code(c.length, 'x');
        const size_t sent = account->sent.size();
        const int before = changes;
        EXPECT_EQ(controller->updateResourcePassword(code), c.accepted) << c.length;
        // A refused code raises a state change too, though nothing is sent and passwordUpdating
        // stays false.
        EXPECT_GT(changes, before) << c.length;
        EXPECT_EQ(account->sent.size(), sent + (c.accepted ? 1 : 0)) << c.length;
        EXPECT_EQ(controller->getState().security.passwordUpdating, c.accepted) << c.length;
        if (c.accepted) {
            EXPECT_EQ(account->sent.back(), "password " + code);
            // Without this the next accepted code would be kept behind the running update and
            // would not appear in sent.
            account->finish(0);
            EXPECT_FALSE(controller->getState().security.passwordUpdating);
            EXPECT_FALSE(controller->getState().subscriptionUpdating);
        }
    }
}

TEST_F(SettingsControllerTest, FirstCodeMarksAllFiveScopesWithoutSending) {
    // An empty string is a code field that exists but has no code yet, which is what makes the
    // next code the first one.
    account->subscription->resource_password = "";
    account->subscription->resource_password_scope = {"meeting_wall"};
    account->subscriptionChanged();
    ASSERT_TRUE(controller->getState().security.resource_password);

    ASSERT_TRUE(controller->updateResourcePassword("123456"));
    // The subscription takes the new code before the result is raised, so the handlers find the
    // two in agreement.
    account->subscription->resource_password = "123456";
    account->finish(0);

    const auto& security = controller->getState().security;
    EXPECT_EQ(*security.resource_password, "123456");
    // The scope already listed keeps its place and the missing four are appended after it. This is
    // a change of local state only: sent holds the password update and no scope update.
    EXPECT_EQ(*security.resource_password_scope,
              (std::vector<std::string>{"meeting_wall", "meeting", "meeting_resources", "meeting_schedule", "radio"}));
    EXPECT_EQ(account->sent, std::vector<std::string>{"password 123456"});
    EXPECT_EQ(notifications, std::vector<std::string>{"Security code updated"});
}

TEST_F(SettingsControllerTest, FailedCodeUpdateIsReported) {
    ASSERT_TRUE(controller->updateResourcePassword("abcdef"));
    // Zero is success; a nonzero result such as 500 gives the failure text instead.
    account->finish(500);
    EXPECT_EQ(notifications, std::vector<std::string>{"Couldn't update security code"});
}

TEST_F(SettingsControllerTest, ProtectAndUnprotect) {
    EXPECT_FALSE(controller->protectResource("meeting"));  // no list yet
    EXPECT_FALSE(controller->unprotectResource("meeting"));
    // The repeated "radio" shows that removal takes the first match only. After adding
    // meeting_wall the list is radio, meeting, radio, meeting_wall; unprotecting radio leaves
    // meeting, radio, meeting_wall, and radio still counts as protected.
    account->subscription->resource_password_scope = {"radio", "meeting", "radio"};
    account->subscriptionChanged();
    // False means the list did not change: the name is already there when protecting, or absent
    // when unprotecting.
    EXPECT_FALSE(controller->protectResource("radio"));
    EXPECT_TRUE(controller->protectResource("meeting_wall"));
    EXPECT_TRUE(controller->unprotectResource("radio"));
    EXPECT_EQ(*controller->getState().security.resource_password_scope,
              (std::vector<std::string>{"meeting", "radio", "meeting_wall"}));
    EXPECT_TRUE(controller->hasProtectedResource("radio"));
    EXPECT_FALSE(controller->unprotectResource("meeting_schedule"));
    // The edits above stay local; this one call sends the whole list as it now stands.
    controller->updateResourcePasswordScope();
    EXPECT_EQ(account->sent, std::vector<std::string>{"scope meeting radio meeting_wall"});
}

TEST_F(SettingsControllerTest, SubscriptionFillsSecurityOnceAndSignOutDropsIt) {
    account->subscription->resource_password = "secret1";
    account->subscriptionChanged();
    const int afterFirst = changes;
    account->subscription->resource_password = "other22";
    account->subscriptionChanged();
    // Once filled, the security state is not overwritten by later subscription changes and no
    // signal is raised, so what the window is showing stays in place.
    EXPECT_EQ(changes, afterFirst);
    EXPECT_EQ(*controller->getState().security.resource_password, "secret1");

    account->loggedIn = false;
    // Signing out clears both fields, which is what allows the next subscription change to fill
    // them again with the newer code.
    account->accountChanged();
    EXPECT_FALSE(controller->getState().security.resource_password);
    EXPECT_FALSE(controller->getState().security.resource_password_scope);

    account->loggedIn = true;
    account->subscriptionChanged();
    EXPECT_EQ(*controller->getState().security.resource_password, "other22");
}

TEST_F(SettingsControllerTest, ChatPolicyValues) {
    struct Case {
        uint32_t current;
        bool publicChat, hosts, participants;
        uint32_t expected;
    };
    // All results contain 0x24. The hosts choice alone moves 0x800, as the first two cases show,
    // and the other two choices together account for 0x600: 0x100 + 0x24 + 0x600 = 0x724. Choices
    // that are off clear their bits, so 0xFFFF loses 0xE00 and becomes 0xF1FF, while bits outside
    // these are carried over from the current value.
    const std::vector<Case> cases{
        {0x100, true, false, true, 0x724},
        {0x100, true, true, true, 0xF24},
        {0xFFFF, false, false, false, 0xF1FF},
        {0, false, false, false, 0x24},
    };
    meetings->state = Meeting::InMeeting;
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsController::chatPolicyValue(c.current, c.publicChat, c.hosts, c.participants), c.expected);
        meetings->conference.attributes.clear();
        meetings->conference.chatPolicy = c.current;
        controller->updateChatPolicyAttribute(c.publicChat, c.hosts, c.participants);
        ASSERT_EQ(meetings->conference.attributes.size(), 1u);
        EXPECT_EQ(meetings->conference.attributes[0].first, "conference_chat_policy");
        // The expected text comes from the attribute class itself, so the test does not depend on
        // how it formats the number.
        EXPECT_EQ(meetings->conference.attributes[0].second,
                  rz::meeting::Attribute(rz::types::ConferenceAttributeType::ChatPolicy, c.expected).getValue());
    }
    // The chat policy goes to the running conference only; the account is not told, and outside a
    // meeting the call has no effect.
    EXPECT_TRUE(account->sent.empty());
    meetings->state = Meeting::Idle;
    meetings->conference.attributes.clear();
    controller->updateChatPolicyAttribute(true, true, true);
    EXPECT_TRUE(meetings->conference.attributes.empty());
}

TEST_F(SettingsControllerTest, AttributeReachesTheAccountAndTheRunningConference) {
    // With no meeting running the change goes to the account alone.
    controller->updateAudioAttribute("wait_for_host", "5m");
    EXPECT_TRUE(meetings->conference.attributes.empty());
    // Ends the first update, so that the next change is sent at once instead of being kept.
    account->finish(0);

    meetings->state = Meeting::InMeeting;
    controller->updateAudioAttribute("wait_for_host", "5m");
    EXPECT_EQ(meetings->conference.attributes,
              (std::vector<std::pair<std::string, std::string>>{{"conference_start_how", "moderator"},
                                                                {"conference_start_wait", "300"}}));
    account->finish(0);

    cvn::testing::LogCapture log;
    meetings->conference.attributes.clear();
    // The option has no value for this attribute, so the conference gets nothing and the failure
    // is logged. The account still receives the panel's own key and option, since its update does
    // not depend on the mapping.
    controller->updateAudioAttribute("chat", "auto");
    EXPECT_TRUE(meetings->conference.attributes.empty());
    EXPECT_TRUE(log.contains(Log::FLT, "[settings] Error mapping attribute chat = auto"));
    EXPECT_TRUE(controller->getState().subscriptionUpdating);
    EXPECT_EQ(account->sent.back(), "audio chat=auto");
    account->finish(0);
    EXPECT_FALSE(controller->getState().subscriptionUpdating);
}

TEST_F(SettingsControllerTest, ChangesDuringAnUpdateAreKeptAndSentInOrder) {
    controller->updateAudioAttribute("display_al", "all");
    controller->updateAudioAttribute("conference_lobby", "wait");
    controller->updateCustomizationAttribute("brand", "x");
    // A kept change with the same key takes the new value but holds its place in the queue, so
    // conference_lobby still goes out before brand.
    controller->updateAudioAttribute("conference_lobby", "team");  // replaces the kept "wait"
    EXPECT_EQ(account->refused, 0);
    EXPECT_EQ(account->sent.size(), 1u);

    account->finish(0);
    // The result of the first update has already started the next one, so the state reads as
    // updating until the queue is empty; it takes three results to get there.
    EXPECT_TRUE(controller->getState().subscriptionUpdating);
    account->finish(0);
    account->finish(0);
    EXPECT_EQ(account->sent,
              (std::vector<std::string>{"audio display_al=all", "audio conference_lobby=team", "custom brand=x"}));
    EXPECT_FALSE(controller->getState().subscriptionUpdating);
    EXPECT_EQ(account->refused, 0);
}

TEST_F(SettingsControllerTest, KeptChangesAreDroppedOnSignOut) {
    controller->updateAudioAttribute("display_al", "all");
    controller->updateAudioAttribute("conference_lobby", "wait");
    account->loggedIn = false;
    account->accountChanged();
    // The first change was already with the account and cannot be recalled. Its result arrives
    // after the sign-out and must not bring the kept conference_lobby change back.
    account->finish(0);
    EXPECT_EQ(account->sent, std::vector<std::string>{"audio display_al=all"});
}

TEST_F(SettingsControllerTest, ValidationAndPreferences) {
    // An empty address is accepted, so the field may be left blank.
    EXPECT_TRUE(controller->isValidEmail(""));
    EXPECT_FALSE(controller->isValidEmail("not an address"));
    EXPECT_TRUE(controller->isValidEmail("ann@example.com"));
    controller->saveName("Ann");
    controller->saveEmail("ann@example.com");
    EXPECT_EQ(prefs.general.name, "Ann");
    EXPECT_EQ(prefs.general.email, "ann@example.com");
    // The setters write into the live record only; storing it is left to saveSettings, so several
    // edits cost one save.
    EXPECT_EQ(saves, 0);
    controller->saveSettings();
    EXPECT_EQ(saves, 1);

    controller->updateProxySettings(Application::Preferences::Connection::EProxyTypeManual, "proxy.example", 3128);
    EXPECT_EQ(prefs.connection.port, 3128);
    // The fake builds the URL from prefs.connection.host, so this value also shows that the record
    // is updated before the URL is asked for.
    EXPECT_EQ(proxies, std::vector<std::string>{"http://proxy.example"});
    controller->updateMessagesAttributes("None", false, false, false);
    EXPECT_EQ(prefs.presence.settings.chat_notifications, "None");
    EXPECT_FALSE(prefs.presence.settings.show_link_previews);
    // The capture service is empty in this fixture; the record takes the method regardless.
    controller->updateScreenCaptureSettings("x11");
    EXPECT_EQ(prefs.screen_sharing.capture_method, "x11");
    // No web site configured: no links.
    EXPECT_EQ(controller->pwycURL(), "");
    EXPECT_EQ(controller->internationalNumbersURL("ann"), "");
}

TEST_F(SettingsControllerTest, PinToggles) {
    controller->showPin();
    EXPECT_TRUE(controller->getState().pinVisible);
    controller->showPin();
    // Visibility is a flag and not a count: one hide undoes two shows.
    controller->hidePin();
    EXPECT_FALSE(controller->getState().pinVisible);
    EXPECT_EQ(changes, 0);  // panel events only
}

}  // namespace
}  // namespace Settings
