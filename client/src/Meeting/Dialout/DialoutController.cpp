/*
 * Carries a dial-out request from its checks to its end, with one start at a time. dialout() turns
 * an accepted number into a task held in m_starting. startResult() then drops that task or, for a
 * call to the user's own phone, moves it to m_call, where it stays until completeResult() or
 * stop(). Along the way the progress flags and the error text are updated for state listeners,
 * while callStatus reports each step.
 */
#include "Meeting/Dialout/DialoutController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Dialout/TaskStartDialout.h"
#include "Utils/Text/Util.h"
#include "Utils/Text/Validation.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"

#include "I18n/Text/Translate.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

DialoutController::DialoutController(bool isHost, std::shared_ptr<web::Subscription> subscription)
    : WithStateChangedSignal("dialout-change"), m_subscription(std::move(subscription)), m_isHost(isHost) {}

DialoutController::~DialoutController() = default;

// Normalizes just as dialout() does, so both judge a number alike; plan and running start are not
// considered here.
bool DialoutController::isValidNumber(const std::string& number) const {
    CVN_DCHECK_MAIN_THREAD();
    return Validation::dialNumberValid(Util::normalizePhoneNumber(number, false));
}

// Sets only the error and leaves the progress flags alone, so refusing a second request does not
// disturb the start in progress. The fixed false lets callers return it directly.
bool DialoutController::refuse(const char* message) {
    m_state.error = I18n::tr(message);
    notifyStateChanged(true);
    return false;
}

bool DialoutController::dialout(bool invite, const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    // m_starting doubles as the busy mark for both kinds of call, until startResult() or stop()
    // empties it.
    if (m_starting) return refuse("Dialout is in progress");
    // Without a plan there is nothing to decide the rule from: refused like a plan that forbids it.
    if (!m_subscription || !SubscriptionQuery::isDialoutAllowed(m_isHost, m_subscription))
        return refuse("Dialout is not allowed");
    const std::string normalized = Util::normalizePhoneNumber(number, false);
    if (!Validation::dialNumberValid(normalized)) return refuse("Phone number is not valid");

    m_state.error.clear();
    m_state.progress = true;
    m_state.dialout_progress = !invite;
    // The task gets a weak pointer, so it does not keep the controller alive through this
    // reference. shared_from_this() throws unless a shared pointer already owns the controller.
    m_starting = std::make_shared<TaskStartDialout>(invite, normalized, m_subscription,
                                                    std::weak_ptr<IDialoutCallStatus>(shared_from_this()));
    async::add_task(m_starting);
    notifyStateChanged(true);
    callStatus(invite, DialoutCallStatus::Dialing);
    return true;
}

// Either task may be absent; with neither, nothing happens.
void DialoutController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // Both are taken first: cancelling one reports into this controller, which must not drop the other uncancelled.
    const auto starting = std::move(m_starting);
    const auto call = std::move(m_call);
    m_starting.reset();
    m_call.reset();
    if (starting) starting->cancel();
    if (call) call->cancel();
}

boost::optional<web::Number> DialoutController::getCallFrom() const {
    CVN_DCHECK_MAIN_THREAD();
    if (m_call) return m_call->callingNumber();
    if (m_starting) return m_starting->callingNumber();
    return boost::none;
}

void DialoutController::sessionRoleChanged(rz::types::CallRole role) {
    CVN_DCHECK_MAIN_THREAD();
    // Affects the next dialout(), which reads the role when it checks the plan.
    m_isHost = role == rz::types::CallRole{1};
}

void DialoutController::startResult(DialoutResult result) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[dialout] Call start result: %d", result.success ? 1 : 0);
    m_state.progress = false;
    // Read before the failure branch clears the flag: a failed call to the user's own phone must
    // still be reported as (false, StartFailed).
    const bool callMe = m_state.dialout_progress;
    DialoutCallStatus status;
    if (result.success) {
        // After stop() m_starting is empty, so a late success leaves m_call as it is. A started
        // invite is not kept, so stop() no longer reaches it.
        if (callMe && m_starting) m_call = m_starting;
        m_starting.reset();
        status = DialoutCallStatus::Started;
    } else {
        m_starting.reset();
        m_state.error = I18n::tr("Connection failed. Try again.");
        m_state.dialout_progress = false;
        status = DialoutCallStatus::StartFailed;
    }
    callStatus(!callMe, status);
    notifyStateChanged(true);
}

void DialoutController::completeResult(DialoutResult result) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[dialout] Call complete result: %d", result.success ? 1 : 0);
    m_call.reset();
    m_state.dialout_progress = false;
    notifyStateChanged(true);
    callStatus(false, DialoutCallStatus::Completed);
}

}  // namespace Meeting
