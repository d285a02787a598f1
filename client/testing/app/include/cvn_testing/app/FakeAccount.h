#pragma once

#include "cvn_testing/app/CallLog.h"

#include "Account/IAccount.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "async/Task.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// A task of the account that ends on the scheduler after a number of steps with a chosen response code.
class FakeAccountTask final : public async::task<FakeAccountTask>,
                              public Controllers::ILoginTask,
                              public Controllers::ISignupTask {
public:
    FakeAccountTask(int code, int steps, bool withResult) : code(code), steps(steps), withResult(withResult) {}
    // Made shared and added to the scheduler.
    static std::shared_ptr<FakeAccountTask> start(int code, int steps = 1, bool withResult = true);

    int run() { return ++taken >= steps ? -1 : 1; }
    std::shared_ptr<async::job> job() override { return self.lock(); }
    bool succeeded() const override { return code == 0; }
    int resultCode() const override { return code; }
    bool hasResult() const override { return withResult; }

    int code;
    int steps;
    bool withResult;
    int taken = 0;
    std::weak_ptr<FakeAccountTask> self;
};

class FakeAdhocController final : public Controllers::IAdhocController {
public:
    explicit FakeAdhocController(CallLog& log) : m_log(log) {}

    bool expired() override { return isExpired; }
    std::shared_ptr<Controllers::ICodeTask> createAdhoc() override;
    std::shared_ptr<Controllers::ICodeTask> loadReferenceList() override {
        m_log.record("adhoc.loadReferenceList");
        return nullptr;
    }
    void setMeetingOption(MeetingOption o) override { option = o; }
    MeetingOption getMeetingOption() override { return option; }
    std::shared_ptr<const std::vector<web::AdhocReference>> getReferenceList() override { return references; }
    boost::signals2::connection connectReferenceListChanged(std::function<void()> slot) override {
        return referenceListChanged.connect(std::move(slot));
    }
    boost::signals2::connection connectAvailabilityChanged(std::function<void(bool)> slot) override {
        return availabilityChanged.connect(std::move(slot));
    }
    // A task ending with subscriptionCode after a beat.
    std::shared_ptr<Controllers::ICodeTask> loadSubscription() override;
    std::shared_ptr<web::Subscription> getSubscription() const override { return subscription; }
    bool isAdHocMeetingId(const std::string& meetingId) const override {
        return !adhocMeetingId.empty() && meetingId == adhocMeetingId;
    }
    boost::signals2::connection connectSubscriptionStateChanged(std::function<void(bool)> slot) override {
        return subscriptionStateChanged.connect(std::move(slot));
    }

    bool isExpired = true;
    // The response code of the next creation.
    int createCode = 0;
    MeetingOption option = Pmi;
    std::shared_ptr<const std::vector<web::AdhocReference>> references;
    // The ad hoc reference's meeting ID, its subscription and the response code of loading it.
    std::string adhocMeetingId;
    std::shared_ptr<web::Subscription> subscription;
    int subscriptionCode = 0;
    boost::signals2::signal<void(bool)> subscriptionStateChanged;
    boost::signals2::signal<void()> referenceListChanged;
    boost::signals2::signal<void(bool)> availabilityChanged;

private:
    CallLog& m_log;
};

// The account controller: signed out until a sign-in task succeeds; every call is recorded.
class FakeAccount final : public Controllers::IAccount {
public:
    explicit FakeAccount(CallLog& log) : adhoc(std::make_shared<FakeAdhocController>(log)), m_log(log) {}

    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials& credentials, bool willStart) override;
    bool isLoggedIn() override { return loggedIn; }
    bool isPresenceEnabled() override { return presenceEnabled; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override { m_log.record("account.SSOCancel"); }
    void updateTokens(const std::string&, const std::string&) override {}
    std::string webURL(const std::string& path) override { return "https://signed.example/" + path; }

    bool isLoggingIn() override { return false; }
    std::shared_ptr<Controllers::ISignupTask> signup(const HostCredentials& credentials) override;
    void logout() override;
    void SSOOpenInDefaultBrowser() override { m_log.record("account.SSOOpenInDefaultBrowser"); }
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }
    const Application::Preferences::Identity& getIdentity() override { return identity; }
    JoinCredentials getDefaultJoinCredentials() override { return defaultJoin; }
    std::string getLocalCountryCode() override { return localCountryCode; }
    std::shared_ptr<Controllers::IAdhocController> getAdhoc() override { return adhoc; }
    std::shared_ptr<async::job> loadInvitation() override;
    const web::ConferenceInvite* getInvitation() const override { return invitation.get(); }
    Names getNamesForHostConference(std::shared_ptr<web::Subscription>) override { return hostNames; }
    // Signed out: 0. Otherwise 1 (called at once with the subscription) unless subscriptionLoading, which queues
    // fn until finishSubscriptionLoad: 2.
    int withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> fn) override;
    // Calls the queued functions with the subscription.
    void finishSubscriptionLoad();

    // The response codes of the next sign-in and sign-up tasks, and how many beats they take.
    int loginCode = 0;
    int signupCode = 0;
    bool signupWithResult = true;
    int taskSteps = 2;
    bool loggedIn = false;
    bool presenceEnabled = false;
    std::shared_ptr<web::Subscription> subscription;
    Application::Preferences::Identity identity;
    JoinCredentials defaultJoin;
    std::string localCountryCode;
    std::shared_ptr<web::ConferenceInvite> invitation;
    std::shared_ptr<FakeAdhocController> adhoc;
    Names hostNames;
    bool subscriptionLoading = false;
    std::vector<std::function<void(std::shared_ptr<web::Subscription>)>> subscriptionWaiters;
    // The credentials of the last sign-in.
    HostCredentials lastLogin;
    PersonalNumberInfo personalNumber;

    // The account's own signals under the names the screens' tests use.
    Util::Signal<void()>& stateChanged = accountChanged;
    Util::Signal<void(bool)>& signingIn = loggingInChanged;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
