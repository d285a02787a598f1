#include "Account/Tasks/TaskUpdatePersonalNumber.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Tasks/TaskLoadSubscription.h"
#include "Preferences/IPreferencesController.h"
#include "Utils/Signals/SignalSlots.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Controllers {

namespace {

enum Step : int { kFirst = 0, kAwaitWakeUp = 1, kAwaitSubscription = 2, kAwaitBinding = 3, kDone = -1 };

// The steps that continue within one run.
enum class Next { Schedule, Check, Subscription, Clear, Bind, Binding };

Application::Preferences* livePrefs() { return getPreferencesController() ? &Application::prefs() : nullptr; }

}  // namespace

TaskUpdatePersonalNumber::TaskUpdatePersonalNumber() { info.updating = true; }

void TaskUpdatePersonalNumber::restartTask() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[account] UpdatePersonalNumber restart");
    delayMs = 0;
    reset();
    bindTask.reset();
    wakeUpMs = 0;
    fresh = true;
}

void TaskUpdatePersonalNumber::stop() {
    CVN_DCHECK_MAIN_THREAD();
    stopRequested = true;
    wakeUpMs = 0;
    (*this)();
}

void TaskUpdatePersonalNumber::fail() {
    delayMs = fresh ? kFirstRetryMs : std::min(delayMs * 2, kMaxRetryMs);
    fresh = false;
}

void TaskUpdatePersonalNumber::succeed() {
    delayMs = kRefreshMs;
    fresh = true;
}

void TaskUpdatePersonalNumber::setNewPhoneNumber(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    info.number = number;
    info.active = !number.empty();
    if (number.empty()) info.softphoneEnabled = false;
    info.hasNumber = !number.empty();
    info.updating = false;
    if (auto* prefs = livePrefs()) {
        prefs->personal_number.number = info.number;
        prefs->personal_number.guid = info.guid;
        prefs->personal_number.updated_at = info.updatedAt;
    }
    if (const auto account = getAccount()) account->personalNumberChanged();
}

int TaskUpdatePersonalNumber::run() {
    CVN_DCHECK_MAIN_THREAD();
    Next next = Next::Schedule;
    switch (state) {
        case kFirst:
            if (auto* prefs = livePrefs()) {
                info.number = prefs->personal_number.number;
                info.guid = prefs->personal_number.guid;
                info.updatedAt = prefs->personal_number.updated_at;
            }
            info.active = false;
            next = Next::Schedule;
            break;
        case kAwaitWakeUp:
            next = Next::Check;
            break;
        case kAwaitSubscription:
            next = Next::Subscription;
            break;
        case kAwaitBinding:
            next = Next::Binding;
            break;
        default:
            return kDone;
    }
    for (;;) {
        switch (next) {
            case Next::Schedule:
                subscriptionTask.reset();
                LOGF(Log::EVT, "[personal_number] Schedule update in ms: %u", static_cast<unsigned>(delayMs));
                if (stopRequested) return kDone;
                wakeUpMs = cvn::mainloop::nowMs() + delayMs;
                next = Next::Check;
                break;
            case Next::Check: {
                if (cvn::mainloop::nowMs() < wakeUpMs) return kAwaitWakeUp;
                if (stopRequested) return kDone;
                info.updating = true;
                const auto account = getAccount();
                auto load =
                    account ? std::dynamic_pointer_cast<TaskLoadSubscription>(account->loadSubscription()) : nullptr;
                if (!load) {
                    next = info.active ? Next::Bind : Next::Clear;
                    break;
                }
                subscriptionTask = std::move(load);
                next = Next::Subscription;
                break;
            }
            case Next::Subscription: {
                (*subscriptionTask)();
                if (!subscriptionTask->is_done()) return kAwaitSubscription;
                const auto& result = subscriptionTask->m_xGetSubscriptionTask.call.result;
                const auto subscription = subscriptionTask->m_pxSubscription;
                if (result.status != WebAPI::Ok || !subscription) {
                    fail();
                    next = Next::Schedule;
                    break;
                }
                info.active = SubscriptionQuery::hasSoftPhoneProduct(subscription);
                if (info.active) {
                    info.softphoneEnabled = SubscriptionQuery::isSoftPhoneEnabled(subscription);
                    next = Next::Bind;
                } else {
                    info.softphoneEnabled = false;
                    next = Next::Clear;
                }
                break;
            }
            case Next::Clear:
                setNewPhoneNumber("");
                succeed();
                next = Next::Schedule;
                break;
            case Next::Bind: {
                rz::web::PhoneNumberBindingParameters params;
                const auto account = getAccount();
                if (account) {
                    const auto& identity = account->getIdentity();
                    if (!identity.access_token.empty() && !identity.refresh_token.empty() &&
                        !identity.subscription_id.empty()) {
                        params.access_token = identity.access_token;
                        params.subscription_id = identity.subscription_id;
                    }
                }
                params.refresh_token.clear();
                params.maximum_ttl = kMaximumTtl;
                params.guid = info.guid;
                params.npa.clear();
                bindTask.params = params;
                bindTask();
                next = Next::Binding;
                break;
            }
            case Next::Binding: {
                bindTask();
                if (!bindTask.is_done()) return kAwaitBinding;
                const auto& result = bindTask.call.result;
                if (result.status == WebAPI::Ok && result.value) {
                    setNewPhoneNumber(result.value->redirect_did);
                    succeed();
                } else if (result.status == 11) {
                    // A status no answer of the service produces today; it waits the long period all the same.
                    setNewPhoneNumber("");
                    succeed();
                } else {
                    setNewPhoneNumber("");
                    fail();
                }
                bindTask.reset();
                next = Next::Schedule;
                break;
            }
        }
    }
}

}  // namespace Controllers
