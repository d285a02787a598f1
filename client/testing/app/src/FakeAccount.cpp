#include "cvn_testing/app/FakeAccount.h"

#include "async/TaskList.h"

#include <utility>

namespace cvn::testing {

std::shared_ptr<FakeAccountTask> FakeAccountTask::start(int code, int steps, bool withResult) {
    auto task = std::make_shared<FakeAccountTask>(code, steps, withResult);
    task->self = task;
    async::add_task(task);
    return task;
}

std::shared_ptr<Controllers::ICodeTask> FakeAdhocController::createAdhoc() {
    m_log.record("adhoc.createAdhoc");
    return FakeAccountTask::start(createCode);
}

std::shared_ptr<Controllers::ICodeTask> FakeAdhocController::loadSubscription() {
    m_log.record("adhoc.loadSubscription");
    return FakeAccountTask::start(subscriptionCode);
}

int FakeAccount::withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> fn) {
    if (!loggedIn) return 0;
    if (subscriptionLoading) {
        subscriptionWaiters.push_back(std::move(fn));
        return 2;
    }
    fn(subscription);
    return 1;
}

void FakeAccount::finishSubscriptionLoad() {
    subscriptionLoading = false;
    auto waiters = std::exchange(subscriptionWaiters, {});
    for (auto& fn : waiters) fn(subscription);
}

std::shared_ptr<Controllers::ILoginTask> FakeAccount::login(const HostCredentials& credentials, bool willStart) {
    m_log.record("account.login " + credentials.login + " brand=" + std::to_string(credentials.sso_brand) +
                 " host=" + (willStart ? "true" : "false"));
    lastLogin = credentials;
    auto task = FakeAccountTask::start(loginCode, taskSteps);
    if (loginCode == 0) loggedIn = true;
    return task;
}

std::shared_ptr<Controllers::ISignupTask> FakeAccount::signup(const HostCredentials& credentials) {
    m_log.record("account.signup " + credentials.login);
    return FakeAccountTask::start(signupCode, taskSteps, signupWithResult);
}

void FakeAccount::logout() {
    m_log.record("account.logout");
    loggedIn = false;
    stateChanged();
}

std::shared_ptr<async::job> FakeAccount::loadInvitation() {
    m_log.record("account.loadInvitation");
    return nullptr;
}

}  // namespace cvn::testing
