/*
 * Drives a conference start through its steps in one resumable switch. Each waiting step runs a
 * child task and returns its own step number until that child is done, then falls through to the
 * next, so the code between two waits runs once. The base class owns the order and the shared
 * results; the subclasses plug in through three hooks: create the plan load, react to the plan,
 * complete the session parameters. Results gathered on the way, such as `subscription`, `names`,
 * `dialInNumber` and `wsUrl`, are kept in members because locals do not survive a wait.
 */
#include "Meeting/Start/TaskEnterConference.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Tasks/TaskLoadSubscription.h"
#include "Analytics/AnalyticsController.h"
#include "I18n/II18nController.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Start/JoinQuery.h"
#include "Meeting/Start/SecurityCodeController.h"
#include "Update/Config/WebConfig.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

// The values `run` returns and finds again in `state`. `kFirst` is never returned, so the start
// time is taken once.
enum Step : int32_t {
    kFirst = 0,
    kCheckUpdates = 1,
    kLoadSubscription = 2,
    kSecurityCode = 3,
    kEquipment = 4,
    kStartSession = 5,
    kDone = -1,
};

// The session's media bit for audio.
constexpr uint32_t kAudio = 1;

// The plan loads made here (and the account's own) are subscription-load tasks.
std::pair<int, std::shared_ptr<web::Subscription>> loadOutcome(const async::job& job) {
    // A job of another type counts as Incomplete even if it succeeded, so
    // `createLoadSubscriptionTask` overrides have to return a subscription-load task.
    const auto* load = dynamic_cast<const Controllers::TaskLoadSubscription*>(&job);
    if (load == nullptr) return {WebAPI::Incomplete, nullptr};
    return {load->m_xGetSubscriptionTask.call.result.status, load->m_pxSubscription};
}

std::shared_ptr<Controllers::TaskLoadSubscription> newLoad(const rz::web::SubscriptionParameters& query) {
    auto task = std::make_shared<Controllers::TaskLoadSubscription>(false);
    task->m_xParameters = query;
    return task;
}

void notifySubscriptionLoaded(const std::shared_ptr<web::Subscription>& subscription, bool host) {
    if (const auto meetings = getMeetingController()) meetings->notifySubscriptionLoaded(subscription, host);
}

void showLobby(bool withVoip) {
    if (const auto meetings = getMeetingController()) meetings->showLobby(true, withVoip);
}

// May yield null, which `run` takes as no security-code step.
std::shared_ptr<TaskSecurityCode> createSecurityCodeTask(bool isHost,
                                                         const std::shared_ptr<web::Subscription>& subscription,
                                                         std::string& code) {
    const auto meetings = getMeetingController();
    if (const auto controller = meetings ? meetings->getSecurityCodeController() : nullptr)
        return controller->createTask(isHost, subscription, code);
    // Without a meeting controller nobody keeps the code past the start; the task's completion keeps this one.
    return std::make_shared<SecurityCodeController>()->createTask(isHost, subscription, code);
}

}  // namespace

TaskEnterConference::TaskEnterConference(bool isHost, std::shared_ptr<web::Subscription> subscription, Names names)
    : isHost(isHost), subscription(std::move(subscription)), names(std::move(names)) {}

TaskEnterConference::~TaskEnterConference() = default;

int TaskEnterConference::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case kFirst:
            startTimeMs = static_cast<int64_t>(cvn::mainloop::nowMs());
            [[fallthrough]];
        case kCheckUpdates: {
            checkUpdates();
            if (!checkUpdates.is_done()) return kCheckUpdates;
            // Tells that a loader exists, not that its load succeeded: `webConfig` stays set after
            // a failed load too.
            const bool loaded = checkUpdates.webConfig != nullptr;
            if (checkUpdates.mustUpdate || checkUpdates.alert) {
                if (checkUpdates.mustUpdate) {
                    LOGS(Log::EVT, "[meeting] Should update");
                    result = UpdateRequired;
                } else {
                    LOGS(Log::EVT, "[meeting] Alert");
                    result = ConfigurationAlert;
                }
                errorCode = 0;
                // Copied into the task, so the caller can read the configuration apart from its
                // loader.
                if (loaded) updateConfig = checkUpdates.webConfig->config;
                return kDone;
            }
            if (loaded) quorvexUrl = checkUpdates.webConfig->config.quorvex_url;
            // A plan handed in by the constructor leaves `loadSubscriptionTask` null, and the next
            // step then goes straight to the suspension check.
            if (!subscription) {
                loadSubscriptionTask = createLoadSubscriptionTask();
                // Reached for example by a host who is neither signed in nor has outside
                // credentials. `result` and `errorCode` keep their initial StartIncomplete and -2.
                if (!loadSubscriptionTask) {
                    LOGS(Log::FLT,
                         "[meeting] Missing subscription: either pSubscription or pLoadSubscriptionTask must be "
                         "defined");
                    return kDone;
                }
            }
            [[fallthrough]];
        }
        case kLoadSubscription:
            if (loadSubscriptionTask) {
                (*loadSubscriptionTask)();
                if (!loadSubscriptionTask->is_done()) return kLoadSubscription;
                auto [status, loaded] = loadOutcome(*loadSubscriptionTask);
                if (status != 0 || !loaded) {
                    result = WebServiceFailed;
                    // A load that reports success without a plan still failed.
                    errorCode = status != 0 ? status : WebAPI::Incomplete;
                    return kDone;
                }
                subscription = std::move(loaded);
            }
            // Applies to a plan given from outside as well as to a loaded one. `errorCode` stays
            // at -2 here.
            if (SubscriptionQuery::isSuspended(subscription)) {
                result = SubscriptionSuspended;
                logOutcome();
                return kDone;
            }
            // Created on the way into the next step rather than inside it: `kSecurityCode` is
            // entered again while waiting, and creating it there would start the code step over
            // each time.
            securityCodeTask = createSecurityCodeTask(isHost, subscription, securityCode);
            [[fallthrough]];
        case kSecurityCode:
            if (securityCodeTask) {
                (*securityCodeTask)();
                if (!securityCodeTask->is_done()) return kSecurityCode;
                if (!securityCodeTask->ok) {
                    result = SecurityCodeRequired;
                    errorCode = securityCodeTask->errorCode;
                    return kDone;
                }
                securityCode = securityCodeTask->code;
            }
            // Has to come before `sessionParameters`: the host's hook replaces `names`, which go
            // into the parameters. It sits after the wait above, so it runs once per start and not
            // at all when the code step fails.
            onLoadSubscriptionComplete(subscription);
            dialInNumber = SubscriptionQuery::getConferenceDialInNumber(subscription, isHost);
            wsUrl = signallingOverride;
            // Skips the equipment call, as the address is already known. The jump stays legal only
            // while no variable is initialised between here and the label in this scope.
            if (!wsUrl.empty()) goto parameters;
            equipmentCall.params = equipmentQuery(dialInNumber);
            [[fallthrough]];
        case kEquipment:
            equipmentCall();
            if (!equipmentCall.is_done()) return kEquipment;
            if (equipmentCall.call.result.status != 0) {
                result = WebServiceFailed;
                errorCode = equipmentCall.call.result.status;
                return kDone;
            }
            if (equipmentCall.call.result.value) wsUrl = equipmentCall.call.result.value->sbc_url;
        // Both routes to an address meet here. The parameters are filled once, before the first
        // step of `startSession`; a resumed wait enters below and does not touch them.
        parameters:
            startSession.parameters = sessionParameters();
            [[fallthrough]];
        case kStartSession:
            startSession();
            if (!startSession.is_done()) return kStartSession;
            // Whatever is not Joined counts as a failed session; the details remain in
            // `startSession`.
            result = startSession.result == TaskMeetingStartSession::Joined ? Started : SessionFailed;
            trackEnterMeeting();
            logOutcome();
            return kDone;
        default:
            return kDone;
    }
}

// Fills in three layers, later ones winning: common values, then the start request, then the
// subclass. With `welcomePrompt` true in the request, a peer meeting still ends up without the
// prompt, because its hook runs last and sets it to false.
rz::MeetingSessionParameters TaskEnterConference::sessionParameters() {
    rz::MeetingSessionParameters p;
    p.phoneNumber = dialInNumber.dial_in_number;
    p.wsURL = wsUrl;
    p.callingName = names.name;
    p.email = names.email;
    const auto account = Controllers::getAccount();
    if (account) p.userToken = account->getIdentity().ws_token;
    // The account's token comes first. A host without one falls back to the plan's token; a joiner
    // without one goes on with an empty token.
    if (p.userToken.empty() && isHost && subscription) p.userToken = subscription->ws_token;
    p.enableWelcomePrompt = false;
    if (const auto i18n = I18n::getI18nController()) p.locale = i18n->getLangSIP();
    if (account) {
        const auto& personal = account->getPersonalNumberInfo();
        if (personal.active) p.userPhoneNumber = personal.number;
    }
    if (startRequest) {
        p.enableWelcomePrompt = startRequest->welcomePrompt;
        // Without this the mask keeps the default of the parameters type, unless the subclass sets
        // it.
        if (startRequest->skipLobby) p.mediaMask = kAudio;
    }
    fillMeetingSessionParameters(p);
    return p;
}

// Called for a suspended plan and after the session start; the other early exits do not write this
// line. A first step at 1000 and a call at 3500 log 2500 ms. The cast matches `%lld`, since
// `int64_t` is plain `long` on some platforms.
void TaskEnterConference::logOutcome() const {
    const auto elapsed = static_cast<int64_t>(cvn::mainloop::nowMs()) - startTimeMs;
    LOGF(Log::EVT, "[meeting] Meeting %s in %lld ms", result == Started ? "started" : "failed",
         static_cast<long long>(elapsed));
}

void TaskEnterConference::trackEnterMeeting() const {
    auto* analytics = Controllers::getAnalytics();
    if (analytics == nullptr) return;
    // Being a joiner decides first, so `joinedOwnMeeting` matters for hosts alone. A chat call is
    // created as host and is therefore counted with the host names.
    const char* name = !isHost                                          ? "join_meeting"
                       : startRequest && startRequest->joinedOwnMeeting ? "host_joined_own_meeting"
                                                                        : "host_meeting";
    analytics->trackEnterMeetingEvent(name, "");
}

TaskHostConference::TaskHostConference(std::shared_ptr<web::Subscription> subscription, Names names,
                                       std::optional<HostCredentials> credentials)
    : TaskEnterConference(true, std::move(subscription), std::move(names)), hostCredentials(std::move(credentials)) {}

TaskHostConference::~TaskHostConference() = default;

// Outside credentials take precedence over the signed-in account. Login and password are passed on
// only as a pair; with a login but no password the query carries just the access token. Null means
// there is no way to get a plan, and `run` then ends the start.
std::shared_ptr<async::job> TaskHostConference::createLoadSubscriptionTask() {
    if (hostCredentials) {
        rz::web::SubscriptionParameters query;
        query.use_cache = true;
        query.access_token = hostCredentials->access_token;
        if (!hostCredentials->login.empty() && !hostCredentials->password.empty()) {
            query.email = hostCredentials->login;
            query.password = hostCredentials->password;
        }
        return newLoad(query);
    }
    const auto account = Controllers::getAccount();
    if (!account || !account->isLoggedIn()) return nullptr;
    LOGS(Log::EVT, "[meeting] Load host subscription");
    return account->loadSubscription();
}

// Without an account the names given to the constructor stay in use. The plan is announced before
// the lobby appears, and a request with `skipLobby` suppresses the lobby.
void TaskHostConference::onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> loaded) {
    if (const auto account = Controllers::getAccount()) names = account->getNamesForHostConference(loaded);
    notifySubscriptionLoaded(loaded, true);
    if (!(startRequest && startRequest->skipLobby)) showLobby(false);
}

// The plan can be dereferenced unchecked, here and in the other overrides: `run` gets this far
// only with one given or loaded, as a load without a plan ends the start.
void TaskHostConference::fillMeetingSessionParameters(rz::MeetingSessionParameters& p) {
    p.hostPin = subscription->subscriber_pin;
    p.meetingId = subscription->access_code;
    p.isModerator = true;
    p.enableChatMode3 = false;
}

// The base class is initialised before the members, so name and e-mail are copied out before the
// credentials are moved from. The null plan makes `run` load one.
TaskJoinConference::TaskJoinConference(JoinCredentials joinCredentials)
    : TaskEnterConference(false, nullptr, Names{joinCredentials.name, joinCredentials.email}),
      credentials(std::move(joinCredentials)) {}

TaskJoinConference::~TaskJoinConference() = default;

// Some meeting ids give two queries. The task then receives both through `startQuery`; otherwise
// the primary one is its sole parameter set.
std::shared_ptr<async::job> TaskJoinConference::createLoadSubscriptionTask() {
    const auto query = joinSubscriptionQuery(credentials.meetingId);
    auto task = newLoad(query.primary);
    if (query.alternative) task->startQuery(query.primary, *query.alternative);
    return task;
}

// Unlike for a host, `skipLobby` does not suppress the lobby here: it is passed on as the voip
// argument instead.
void TaskJoinConference::onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> loaded) {
    notifySubscriptionLoaded(loaded, false);
    showLobby(startRequest && startRequest->skipLobby);
}

void TaskJoinConference::fillMeetingSessionParameters(rz::MeetingSessionParameters& p) {
    p.meetingId = subscription->access_code;
    p.enableChatMode3 = false;
}

TaskJoinPeerMeeting::TaskJoinPeerMeeting(const PeerMeetingCredentials& credentials, Names names)
    : TaskEnterConference(false, nullptr, std::move(names)),
      peerDialInNumber(credentials.phoneNumber),
      peerAccessCode(credentials.accessCode) {}

TaskJoinPeerMeeting::~TaskJoinPeerMeeting() = default;

// Dial-in number and access code together identify the plan.
std::shared_ptr<async::job> TaskJoinPeerMeeting::createLoadSubscriptionTask() {
    rz::web::SubscriptionParameters query;
    query.use_cache = true;
    query.dialin_number = peerDialInNumber;
    query.access_code = peerAccessCode;
    return newLoad(query);
}

// Announces the plan as a non-host and shows no lobby.
void TaskJoinPeerMeeting::onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> loaded) {
    notifySubscriptionLoaded(loaded, false);
}

// Audio only and without a prompt, whatever the start request says, because these values are set
// after the request's.
void TaskJoinPeerMeeting::fillMeetingSessionParameters(rz::MeetingSessionParameters& p) {
    p.meetingId = subscription->access_code;
    p.isModerator = false;
    p.enableWelcomePrompt = false;
    p.enableChatMode3 = false;
    p.mediaMask = kAudio;
}

// Passes true for host, which affects the shared steps: the security-code task, the choice of
// dial-in number and the token fallback all treat the user as the host.
TaskJoinChatCall::TaskJoinChatCall(std::string onlineId, std::string accessCode, std::string pin, Names names)
    : TaskEnterConference(true, nullptr, std::move(names)),
      onlineId(std::move(onlineId)),
      accessCode(std::move(accessCode)),
      pin(std::move(pin)) {}

TaskJoinChatCall::~TaskJoinChatCall() = default;

// Built already finished: with `state` at `kDone`, `run` falls to its default branch and starts no
// child task. `errorCode` keeps -2.
std::shared_ptr<TaskJoinChatCall> TaskJoinChatCall::refused(Names names) {
    auto task = std::make_shared<TaskJoinChatCall>("", "", "", std::move(names));
    task->result = WebServiceFailed;
    task->state = kDone;
    return task;
}

namespace {
constexpr uint32_t kChatCallRingingSeconds = 30;
// Shared by all chat calls and read when the session parameters are filled, so a change reaches
// later starts and not one already past that point.
uint32_t g_chatCallRingingSeconds = kChatCallRingingSeconds;  // Main thread only.
}  // namespace

void TaskJoinChatCall::setRingingTimeoutForTesting(uint32_t seconds) {
    CVN_DCHECK_MAIN_THREAD();
    g_chatCallRingingSeconds = seconds != 0 ? seconds : kChatCallRingingSeconds;
}

// The plan is looked up by the online id; the call's own access code and PIN are used later, for
// the session.
std::shared_ptr<async::job> TaskJoinChatCall::createLoadSubscriptionTask() {
    rz::web::SubscriptionParameters query;
    query.use_cache = true;
    query.meeting_url = onlineId;
    return newLoad(query);
}

void TaskJoinChatCall::onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> loaded) {
    notifySubscriptionLoaded(loaded, true);
}

// Takes the meeting id and PIN from the call rather than from the loaded plan, as the other kinds
// do.
void TaskJoinChatCall::fillMeetingSessionParameters(rz::MeetingSessionParameters& p) {
    p.hostPin = pin;
    p.meetingId = accessCode;
    p.isModerator = true;
    p.enableWelcomePrompt = false;
    p.enableChatMode3 = false;
    p.enableRingingTone = true;
    p.ringingTimeoutSec = g_chatCallRingingSeconds;
    p.enableBusyTone = true;
    p.busyTimeoutSec = 3;
}

}  // namespace Meeting
