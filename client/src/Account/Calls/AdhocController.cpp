/*
 * Sends the account's ad hoc web calls and keeps their answers. A loader makes a task with the
 * account's tokens, launches it and attaches a completion callback that stores a good answer and
 * then fires the matching signal. The callback carries the sign-out count of its start, and
 * signedOutSince() drops the answer once that count has moved on. loadSubscription() needs a
 * loaded or created reference, because its request takes the id from the first one. After start(),
 * the account's signals clear the state and reload the list.
 */
#include "Account/Calls/AdhocController.h"

#include "Account/IAccount.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <chrono>
#include <utility>

namespace Controllers {

namespace {

// One ad hoc web call as the account's callers see it: a scheduler job whose outcome is the call's status. The
// embedded call task sends its request on the first step.
template <class Call>
class AdhocTask final : public async::task<AdhocTask<Call>>,
                        public ICodeTask,
                        public std::enable_shared_from_this<AdhocTask<Call>> {
public:
    // Drives the embedded call one step; -1 ends the job, 1 asks for another step. With noRequest
    // set it ends before the call is touched, so nothing is sent.
    int run() {
        if (noRequest) return -1;
        call();
        return call.is_done() ? -1 : 1;
    }
    std::shared_ptr<async::job> job() override { return this->shared_from_this(); }
    int resultCode() const override { return noRequest ? WebAPI::NotFound : call.call.result.status; }
    const auto& result() const { return call.call.result; }

    Call call;
    // Nothing to ask for: the task ends on its first step with NotFound.
    bool noRequest = false;
};

// The steps every loader shares: signed in, a task with the account's token pair. Null when signed out.
template <class Call>
std::shared_ptr<AdhocTask<Call>> makeTask(const char* notSignedIn) {
    const auto account = getAccount();
    if (!account || !account->isLoggedIn()) {
        LOGF(Log::WRN, "%s", notSignedIn);
        return nullptr;
    }
    auto task = std::make_shared<AdhocTask<Call>>();
    const auto& identity = account->getIdentity();
    task->call.params.use_cache = true;
    task->call.params.access_token = identity.access_token;
    task->call.params.refresh_token = identity.refresh_token;
    return task;
}

// Scheduled, then the request goes out at once.
template <class Task>
void launch(const std::shared_ptr<Task>& task) {
    // The first step runs inside this function, so a noRequest task is already done when its
    // loader returns and only its completion callback is still to come.
    async::add_task(task);
    (*task)();
}

}  // namespace

AdhocController::AdhocController() = default;

AdhocController::~AdhocController() = default;

std::shared_ptr<ICodeTask> AdhocController::loadReferenceList() {
    CVN_DCHECK_MAIN_THREAD();
    auto task =
        makeTask<WebAPI::TaskWSCall_getAdhocReferencesList>("[adhoc] Tried to get adhoc list while not logged in");
    if (!task) return nullptr;
    launch(task);
    // The callback holds the controller and the task, so a caller may drop the returned pointer.
    // startedIn is copied now, for the comparison when the answer arrives.
    async::completionCallback(task, [self = shared_from_this(), task, startedIn = m_signOuts] {
        const auto& result = task->result();
        if (self->signedOutSince(startedIn)) return;
        if (result.status != WebAPI::Ok || !result.value) {
            LOGS(Log::INF, "[adhoc] Failed to get adhoc list");
            return;
        }
        self->m_pxRefList = result.value;
        self->signals.referenceListChanged();
        LOGS(Log::INF, "[adhoc] Got adhoc list");
    });
    return task;
}

std::shared_ptr<ICodeTask> AdhocController::loadSubscription() {
    CVN_DCHECK_MAIN_THREAD();
    auto task =
        makeTask<WebAPI::TaskWSCall_getAdhocSubscription>("[Adhoc] Tried to get adhoc list while not logged in");
    if (!task) return nullptr;
    // The first reference is the current one: with sa-1 and sb loaded in that order, the
    // subscription sa-1 is requested.
    if (m_pxRefList && !m_pxRefList->ad_hoc_references.empty())
        task->call.params.subscription_id = m_pxRefList->ad_hoc_references.front().subscription_id;
    else
        task->noRequest = true;
    // Fired before the launch, so followers see true first even when the task ends on its first
    // step.
    signals.subscriptionStateChanged(true);
    launch(task);
    async::completionCallback(task, [self = shared_from_this(), task, startedIn = m_signOuts] {
        const auto& result = task->result();
        // A dropped answer still ends the loading state for whoever follows it.
        if (self->signedOutSince(startedIn)) {
            self->signals.subscriptionStateChanged(false);
            return;
        }
        // noRequest is tested first because the embedded call never ran and its result says
        // nothing. A failure leaves the earlier subscription in place.
        if (!task->noRequest && result.status == WebAPI::Ok && result.value) {
            self->setSubscription(result.value);
            LOGS(Log::INF, "[adhoc] Got adhoc subscription");
        } else {
            LOGS(Log::INF, "[adhoc] Failed to get adhoc subscription");
        }
        self->signals.subscriptionStateChanged(false);
    });
    return task;
}

std::shared_ptr<ICodeTask> AdhocController::createAdhoc() {
    CVN_DCHECK_MAIN_THREAD();
    auto task =
        makeTask<WebAPI::TaskWSCall_createAdhocReference>("[adhoc] Tried to generate new adhoc while not logged in");
    if (!task) return nullptr;
    launch(task);
    async::completionCallback(task, [self = shared_from_this(), task, startedIn = m_signOuts] {
        const auto& result = task->result();
        if (self->signedOutSince(startedIn)) return;
        if (result.status != WebAPI::Ok || !result.value) {
            LOGS(Log::INF, "[adhoc] Failed to create adhoc");
            return;
        }
        LOGF(Log::INF, "[adhoc] Created new adhoc: %s", result.value->meeting_url.c_str());
        if (!self->m_pxRefList) self->m_pxRefList = std::make_shared<web::AdhocReferenceList>();
        auto& list = self->m_pxRefList->ad_hoc_references;
        // Goes to the front to become the current reference: m/a, m/b turns into m/new, m/a, m/b.
        // The vector changes in place, so holders of getReferenceList() see the new entry, whereas
        // a load swaps the whole list and leaves them the old one.
        list.insert(list.begin(), *result.value);
        self->signals.referenceListChanged();
    });
    return task;
}

void AdhocController::setSubscription(const std::shared_ptr<web::Subscription>& subscription) {
    CVN_DCHECK_MAIN_THREAD();
    m_pxSubscription = subscription;
    if (!subscription) return;
    LOGF(Log::EVT, "[account][adhoc] setSubscription id=%s", subscription->id.c_str());
    const auto account = getAccount();
    subscription->copyExternalFieldsFromAlreadyLoaded(account ? account->getSubscription() : nullptr);
}

void AdhocController::start() {
    CVN_DCHECK_MAIN_THREAD();
    const auto account = getAccount();
    if (!account) return;
    // The slots own the controller, so it lives until stop() disconnects them or the account's
    // signals go away. Each call adds another pair of connections, so pair every start() with a
    // stop().
    auto self = shared_from_this();
    m_connections.emplace_back(account->accountChanged.connect([self] { self->onAccountChange(); }));
    m_connections.emplace_back(account->subscriptionChanged.connect([self] { self->onSubscriptionChange(); }));
}

void AdhocController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // Nothing started before the stop may fill the state again.
    ++m_signOuts;
    m_pxRefList.reset();
    m_pxSubscription.reset();
    m_connections.clear();
}

void AdhocController::onAccountChange() {
    CVN_DCHECK_MAIN_THREAD();
    const auto account = getAccount();
    // Only a signed-out account raises the count. A change while signed in clears the state but
    // still lets running requests store their answers.
    if (!account || !account->isLoggedIn()) ++m_signOuts;
    m_pxRefList.reset();
    m_pxSubscription.reset();
    signals.availabilityChanged(isAdhocAvailable());
}

// Comparing counts also covers a sign-in that followed: a request starts at 0, the sign-out makes
// it 1, the new sign-in leaves it at 1, and the answer is dropped although the account is signed
// in again.
bool AdhocController::signedOutSince(uint64_t startedIn) const {
    if (startedIn == m_signOuts) return false;
    LOGS(Log::INF, "[adhoc] answer to a request of a signed-out account, dropped");
    return true;
}

void AdhocController::onSubscriptionChange() {
    CVN_DCHECK_MAIN_THREAD();
    if (!isAdhocAvailable()) return;
    if (auto adhoc = getAdhoc()) adhoc->loadReferenceList();
}

bool AdhocController::isAdhocAvailable() {
    const auto account = getAccount();
    if (!account) return false;
    return Adhoc::isAvailableForBrand(Adhoc::kBrandTag, account->isLoggedIn(), account->getSubscription());
}

bool AdhocController::expired() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pxRefList || m_pxRefList->ad_hoc_references.empty()) return true;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    if (!Adhoc::isExpired(m_pxRefList.get(), now.count())) return false;
    LOGS(Log::DBG, "[adhoc] Adhoc expired.");
    return true;
}

bool AdhocController::isAdHocMeetingId(const std::string& meetingId) const {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pxRefList) {
        LOGS(Log::WRN, "[adhoc] m_pxRefList is null");
        return false;
    }
    // A copy: a slot reached from here cannot change the list under the search.
    const web::AdhocReferenceList copy = *m_pxRefList;
    return Adhoc::containsMeetingId(copy, meetingId);
}

std::shared_ptr<const std::vector<web::AdhocReference>> AdhocController::getReferenceList() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pxRefList) return nullptr;
    // Shares ownership of the whole list object but points at its vector, so the vector outlives a
    // reset of m_pxRefList for as long as the caller holds the pointer.
    return {m_pxRefList, &m_pxRefList->ad_hoc_references};
}

boost::signals2::connection AdhocController::connectReferenceListChanged(std::function<void()> slot) {
    CVN_DCHECK_MAIN_THREAD();
    // The caller gets a plain connection: dropping it leaves the slot connected, so a slot that
    // may outlive its target needs a scoped_connection or an explicit disconnect.
    return signals.referenceListChanged.connect(std::move(slot));
}

boost::signals2::connection AdhocController::connectAvailabilityChanged(std::function<void(bool)> slot) {
    CVN_DCHECK_MAIN_THREAD();
    return signals.availabilityChanged.connect(std::move(slot));
}

boost::signals2::connection AdhocController::connectSubscriptionStateChanged(std::function<void(bool)> slot) {
    CVN_DCHECK_MAIN_THREAD();
    return signals.subscriptionStateChanged.connect(std::move(slot));
}

}  // namespace Controllers
