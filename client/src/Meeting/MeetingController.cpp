/*
 * Holds at most one pending and one current meeting and moves them through start, join, switch and
 * end, while stateRecord carries the flags that listeners read after each notify(). Entry points
 * make a meeting through an env factory and made(), then hand it to reJoinMeeting(), which first
 * stops a running meeting and waits for its end. The meetings report back through the
 * notifyMeeting... methods, which promote the pending meeting, clear the flags and run the
 * follow-up that stop() left in pendingStop. The hooks in env are tested before use, so a part
 * that is not supplied just drops its feature. State is shared without locks and relies on the
 * main thread. initialize() must run once a shared_ptr owns the controller, and cleanup() tears
 * down the broadcaster.
 */
#include "Meeting/MeetingController.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Calls/IChatCall.h"
#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/Start/SecurityCodeController.h"
#include "Phone/Call/Call.h"
#include "Teamchat/TeamChat.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/Layout/ViewMode.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace Meeting {

namespace {

// The running meeting is first asked after this delay whether it has ended, then at every beat until the time-out.
constexpr uint32_t kSwitchWaitDelayMs = 500;
// A meeting that has not ended after this time makes the switch fail: the running meeting stays
// and the new one is dropped.
constexpr uint32_t kSwitchWaitTimeoutMs = 5000;
// Ten minutes or less left shows the end-of-meeting notification.
constexpr int kEndNotificationSeconds = 600;

// Signed 64-bit, so that subtracting a long duration from a small clock value gives a negative
// start time instead of wrapping.
int64_t nowMs() { return static_cast<int64_t>(cvn::mainloop::nowMs()); }

// The start options of an entry that was given none.
MeetingStartRequest defaultRequest() {
    // With replaceCurrent false, enterConference() refuses while a meeting runs. Callers that may
    // replace the running meeting set it to true on their copy.
    MeetingStartRequest r;
    r.replaceCurrent = false;
    r.skipLobby = false;
    r.startVideo = false;
    r.welcomePrompt = true;
    r.joinedOwnMeeting = false;
    return r;
}

// A chat call counts as a conference here and a softphone call does not; null gives false, so
// callers need no check of their own.
bool isConferenceKind(const std::shared_ptr<IMeeting>& meeting) {
    if (!meeting) return false;
    const int type = meeting->getType();
    return type == IMeeting::TypeConference || type == IMeeting::TypeChatCall;
}

// The attribute's numeric value; an attribute made from a text is read from it.
uint32_t attributeValue(const rz::meeting::Attribute& attribute) {
    // ATTRIBUTE_VALUE_UNREAD marks a number that was not filled in. A text that cannot be parsed
    // counts as 0, which for ShowAttendees hides the count from a guest, since that test asks for
    // 1.
    if (attribute.numericValue() != rz::meeting::ATTRIBUTE_VALUE_UNREAD) return attribute.numericValue();
    return rz::meeting::details::getParsedValue(attribute.type(), attribute.textValue()).value_or(0);
}

}  // namespace

// Waits for the post-meeting popups to go: one look per scheduler beat, without a time-out.
class TaskAwaitPopups final : public async::task<TaskAwaitPopups> {
public:
    // An empty function is allowed and means there is nothing to wait for: run() then ends at its
    // first look.
    explicit TaskAwaitPopups(std::function<bool()> popupShown) : m_popupShown(std::move(popupShown)) {}
    // 1 keeps the task scheduled for another look, -1 finishes it and so releases the completion
    // callback in processStop().
    int run() { return m_popupShown && m_popupShown() ? 1 : -1; }

private:
    std::function<bool()> m_popupShown;
};

// Signals are connected in initialize() and not here, because shared_from_this() cannot be used
// before a shared_ptr owns the object.
MeetingController::MeetingController(Environment environment)
    : Controllers::WithStateChangedSignal("meeting-changed"), env(std::move(environment)) {}

// Meetings may outlive the controller, as others can hold them, so their raw control pointers are
// cleared first. The connections go before the lobby, so that releasing the lobby cannot call back
// through them.
MeetingController::~MeetingController() {
    detachMeetings();
    adhocConnection.disconnect();
    lobbyConnection.disconnect();
    lobby.reset();
}

// Null when no hook is set or nobody supplies an account; callers test the result.
std::shared_ptr<Controllers::IAccount> MeetingController::account() const {
    return env.account ? env.account() : nullptr;
}

// The handlers of these long-lived signals hold the controller weakly: the lobby and the broadcaster are owned by
// the controller, so a strong hold would keep the controller alive for ever.
void MeetingController::initialize() {
    // Must be called on a controller owned by a shared_ptr, since shared_from_this() needs an
    // owner. Each source is optional, and one that is absent leaves its connection empty. The call
    // to getLobby() also creates the lobby if it does not exist yet.
    CVN_DCHECK_MAIN_THREAD();
    const std::weak_ptr<MeetingController> weak = shared_from_this();
    if (auto l = getLobby())
        lobbyConnection = l->connectVisibility([weak](bool shown) {
            if (auto self = weak.lock()) self->onLobbyVisibilityChanged(shown);
        });
    if (env.connectChatMembers)
        chatConnection = env.connectChatMembers([weak] {
            if (auto self = weak.lock()) self->onConferenceChatChange();
        });
    const auto acc = account();
    if (const auto adhoc = acc ? acc->getAdhoc() : nullptr)
        adhocConnection = adhoc->connectSubscriptionStateChanged([weak](bool loading) {
            if (auto self = weak.lock()) self->onAdhocSubscriptionStateChange(loading);
        });
    if (acc)
        loginConnection = acc->logInChanged.connect([weak](bool signedIn) {
            if (auto self = weak.lock()) self->onLoginChange(signedIn);
        });
    auto& b = env.broadcaster;
    if (b.create) broadcasterController = b.create();
    if (broadcasterController) {
        // Startup runs before the player signal is connected, so state changes raised inside it do
        // not reach onBroadcasterPlayerChange().
        if (b.startup) b.startup(*broadcasterController);
        if (b.connectPlayerState)
            broadcasterConnection = b.connectPlayerState(*broadcasterController, [weak](int state) {
                if (auto self = weak.lock())
                    self->onBroadcasterPlayerChange(static_cast<rz::types::BroadcasterState>(state));
            });
    }
}

void MeetingController::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    // The code screen is left while the meetings still point to this controller; after
    // detachMeetings() a start that fails has no controller to report to.
    if (securityCodeController) securityCodeController->leave();
    detachMeetings();
    // Disconnected before the shutdown, so that a player state raised while stopping does not
    // toggle the broadcaster control.
    broadcasterConnection.disconnect();
    if (broadcasterController) {
        if (env.broadcaster.shutdown) env.broadcaster.shutdown(*broadcasterController);
        broadcasterController.reset();
    }
}

// Records every meeting a factory returns, so that detachMeetings() can find it later. The list
// holds weak references and does not prolong a meeting's life; expired entries are dropped at each
// call, which keeps the list from growing over a long run. Null passes through unrecorded, and the
// caller reports the failure. A new factory call must go through here too, or its meeting keeps a
// dangling control pointer once the controller is gone.
std::shared_ptr<IMeeting> MeetingController::made(std::shared_ptr<IMeeting> meeting) {
    std::erase_if(madeMeetings, [](const std::weak_ptr<IMeeting>& m) { return m.expired(); });
    if (meeting) madeMeetings.push_back(meeting);
    return meeting;
}

// Only the factories, all called through made(), give a meeting this controller.
void MeetingController::detachMeetings() {
    // A meeting that already points to another controller, or to none, is left as it is.
    for (const auto& weak : madeMeetings)
        if (const auto meeting = weak.lock(); meeting && meeting->control == this) meeting->control = nullptr;
}

// The pending meeting takes precedence, so a meeting being started determines the state. Idle
// means that neither exists. getMeeting() uses the same precedence, and the two must stay in step,
// because callers check the state and then fetch the meeting.
MeetingState MeetingController::getMeetingState() {
    CVN_DCHECK_MAIN_THREAD();
    if (pendingMeeting) return pendingMeeting->state;
    if (currentMeeting) return currentMeeting->state;
    return Idle;
}

std::shared_ptr<IMeeting> MeetingController::getMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    return pendingMeeting ? pendingMeeting : currentMeeting;
}

// Looks at the current meeting alone, unlike getMeeting(): a conference that is still joining
// gives null. The pointer does not own anything and is good only as long as currentMeeting holds
// that meeting, so do not keep it across a callback.
IConference* MeetingController::getConference() {
    CVN_DCHECK_MAIN_THREAD();
    if (!isConferenceKind(currentMeeting)) return nullptr;
    return dynamic_cast<IConference*>(currentMeeting.get());
}

// Created at first use. When the factory is absent or returns null the result is null, and the
// next call tries again.
std::shared_ptr<ILobbyController> MeetingController::getLobby() {
    CVN_DCHECK_MAIN_THREAD();
    if (!lobby && env.createLobby) lobby = env.createLobby();
    return lobby;
}

// Null before notifySubscriptionLoaded() has made one, and again after a meeting has ended or
// failed to start.
std::shared_ptr<IDialoutController> MeetingController::getDialoutController() {
    CVN_DCHECK_MAIN_THREAD();
    return dialoutController;
}

std::shared_ptr<ISecurityCodeController> MeetingController::getSecurityCodeController() {
    CVN_DCHECK_MAIN_THREAD();
    // Made afresh after dropMeetingControllers(), so one meeting's code entry does not carry over
    // to the next.
    if (!securityCodeController) securityCodeController = std::make_shared<SecurityCodeController>();
    return securityCodeController;
}

// The common path of hosting and joining. True says that a conference was made and handed to
// reJoinMeeting(), not that it has started; the later outcome shows in the state flags.
bool MeetingController::enterConference(bool host, ConferenceInput input, std::optional<MeetingStartRequest> request) {
    if (env.closeIncomingCall) env.closeIncomingCall();
    // A missing request counts as replaceCurrent false. With a meeting running, nullopt is refused
    // here, while a request with replaceCurrent true goes on to reJoinMeeting(), which stops the
    // running meeting first.
    if (currentMeeting && (!request || !request->replaceCurrent)) {
        LOGF(Log::WRN, "[meeting] Cannot host conference - another meeting is in progress");
        return false;
    }
    auto conference = made(env.createConference ? env.createConference(this, host, input) : nullptr);
    if (!conference) {
        LOGF(Log::WRN, "[meeting] Cannot create conference");
        return false;
    }
    reJoinMeeting(
        std::move(conference), [](bool) {}, std::move(request));
    return true;
}

// The meeting is stored before start(), so that callbacks made during the start find it as the
// pending one. The three call flags are cleared because an earlier chat call may have left them
// set, and one notify() covers the whole change.
void MeetingController::startPending(std::shared_ptr<IMeeting> meeting, std::optional<MeetingStartRequest> request) {
    pendingMeeting = std::move(meeting);
    pendingMeeting->start(std::move(request));
    stateRecord.joining = true;
    stateRecord.chatCall = false;
    stateRecord.outgoingCall = false;
    stateRecord.incomingCall = false;
    notify();
}

// Calls done exactly once, with whether the way for the new meeting is free. A pending meeting
// gives false at once, no meeting at all gives true at once, and a running one is asked to leave,
// with done called when it has ended or the wait has run out. done(true) comes before the new
// meeting's start, so it says nothing about the success of that start.
void MeetingController::reJoinMeeting(std::shared_ptr<IMeeting> meeting, std::function<void(bool)> done,
                                      std::optional<MeetingStartRequest> request) {
    if (pendingMeeting) {
        LOGF(Log::WRN, "[meeting] Pending meeting in progress");
        done(false);
        return;
    }
    if (!currentMeeting) {
        done(true);
        startPending(std::move(meeting), std::move(request));
        return;
    }
    LOGF(Log::EVT, "[meeting] Stop meeting and wait");
    // Stays set on a successful switch until notifyMeetingStarted() or notifyMeetingStartFailed()
    // clears it. notifyMeetingEnded() leaves it alone, so listeners see one continuous switch
    // across the gap between the meetings.
    stateRecord.switching = true;
    notify();
    // Given to the meeting directly and not through stop(), so it is not stored as pendingStop and
    // brings no follow-up of its own when the old meeting ends.
    StopMeeting leave;
    leave.kind = StopMeeting::KindReplacedOrEnded;
    leave.flags = StopMeeting::PlainLeave | StopMeeting::NeverEndForOthers;
    currentMeeting->stop(leave);
    // A strong hold: the controller stays alive until the wait has finished, which the time-out
    // bounds.
    auto self = shared_from_this();
    // The condition becomes true when notifyMeetingEnded() resets currentMeeting.
    async::waitForWithTimeout(
        [self] { return !self->currentMeeting; },
        [self, meeting = std::move(meeting), done = std::move(done), request = std::move(request)](bool stopped) {
            LOGF(Log::EVT, "[meeting] Meeting stopped. Stop result=%d", stopped ? 1 : 0);
            done(stopped);
            if (stopped) {
                // Posted, so that the new meeting starts on a later turn of the loop, after this
                // callback has returned.
                async::post([self, meeting, request] { self->startPending(meeting, request); });
                return;
            }
            LOGF(Log::WRN, "[meeting] Meeting stop failed. Cannot enter new meeting");
            // The old meeting is still running, so just the switching flag is taken back. The new
            // meeting was never made pending and is let go with this callback.
            self->stateRecord.switching = false;
            self->notify();
        },
        kSwitchWaitTimeoutMs, kSwitchWaitDelayMs);
}

bool MeetingController::hostConference(std::shared_ptr<web::Subscription> subscription,
                                       std::optional<MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    return enterConference(true, std::move(subscription), std::move(request));
}

// Without a request, so it is refused while another meeting is running.
bool MeetingController::hostConference(const HostCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    return enterConference(true, credentials, std::nullopt);
}

// Replaces a running meeting without asking, and skips the check for the user's own meeting number
// that the other overload makes.
bool MeetingController::joinConference(const PeerMeetingCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    MeetingStartRequest request = defaultRequest();
    request.replaceCurrent = true;
    return enterConference(false, credentials, request);
}

// The plan is looked up first, since the number may be the user's own, in which case the meeting
// is hosted. True after that lookup was accepted only means that onJoinSubscription() decides
// later; when the lookup is not accepted, the meeting is joined as a guest straight away. The
// handler takes copies because it may run after this call has returned.
bool MeetingController::joinConference(const JoinCredentials& credentials, std::optional<MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    if (withSubscriptionLoaded([self, credentials, request](std::shared_ptr<web::Subscription> subscription) {
            self->onJoinSubscription(subscription, credentials, request);
        }))
        return true;
    return enterConference(false, credentials, std::move(request));
}

// Tries three cases in order: the plan's own number is hosted with the plan, the ad hoc number is
// hosted through hostAdhocMeeting(), and the rest is joined as a guest. A null subscription skips
// the first case.
void MeetingController::onJoinSubscription(const std::shared_ptr<web::Subscription>& subscription,
                                           const JoinCredentials& credentials,
                                           const std::optional<MeetingStartRequest>& request) {
    if (subscription && SubscriptionQuery::isSubscriptionMeetingIdOrOneNumber(subscription, credentials.meetingId)) {
        LOGF(Log::EVT, "[meeting] Host conference with own meeting ID: %s", credentials.meetingId.c_str());
        // A copy, so the caller's other options, replaceCurrent among them, still apply when the
        // join turns into hosting.
        MeetingStartRequest own = request ? *request : defaultRequest();
        own.joinedOwnMeeting = true;
        hostConference(subscription, own);
        return;
    }
    const auto acc = account();
    const auto adhoc = acc ? acc->getAdhoc() : nullptr;
    if (adhoc && adhoc->isAdHocMeetingId(credentials.meetingId)) {
        LOGF(Log::EVT, "[meeting] Host conference with own adhoc meeting ID: %s", credentials.meetingId.c_str());
        hostAdhocMeeting();
        return;
    }
    enterConference(false, credentials, request);
}

// True promises that the handler is in charge; false tells the caller to go on without the plan. A
// call made while subscriptionWait is set gets false, so a second join is not queued behind the
// first.
bool MeetingController::withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> handler) {
    if (stateRecord.subscriptionWait) return false;
    const auto acc = account();
    if (!acc) return false;
    auto self = shared_from_this();
    const int answer = acc->withSubscriptionLoaded(
        [self, handler = std::move(handler)](std::shared_ptr<web::Subscription> subscription) {
            // The flag is cleared after the handler, so a nested call from within a delayed
            // handler still finds the wait set and gets false.
            handler(std::move(subscription));
            self->stateRecord.subscriptionWait = false;
            self->notify();
        });
    // Answer 1 is accepted without showing a wait. Answer 2 also sets subscriptionWait, which the
    // callback above clears. Other answers give false.
    if (answer == 1) return true;
    if (answer != 2) return false;
    stateRecord.subscriptionWait = true;
    notify();
    return true;
}

// Loads the ad hoc plan, then hosts with it. The result arrives later and there is no return
// value, so a failure shows in the log alone.
void MeetingController::hostAdhocMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    const auto acc = account();
    const auto adhoc = acc ? acc->getAdhoc() : nullptr;
    const auto task = adhoc ? adhoc->loadSubscription() : nullptr;
    if (!task || !task->job()) {
        LOGF(Log::WRN, "[adhoc] failed to start conference invalid sub");
        return;
    }
    auto self = shared_from_this();
    // The lambda holds the task so that its result code can still be read at completion, and the
    // ad hoc controller so that the plan can be fetched from it.
    async::completionCallback(task->job(), [self, task, adhoc] {
        if (task->resultCode() != 0) {
            LOGF(Log::WRN, "[adhoc] failed to start conference invalid sub");
            return;
        }
        adhoc->setMeetingOption(Controllers::IAdhocController::ExistingAdhoc);
        // The loading takes time, so whether a meeting is running is judged now and not when the
        // load began. The plan is read after the successful load for the same reason.
        self->confirmAndEnterConference(
            [self, subscription = adhoc->getSubscription()](std::optional<MeetingStartRequest> request) {
                self->hostConference(subscription, std::move(request));
            },
            std::nullopt);
    });
}

// Runs fn at once when no started meeting or softphone call is in the way, and returns true.
// Otherwise it asks and returns false, and fn may still run later on a "yes". False therefore
// means "not entered yet", not "refused".
bool MeetingController::confirmAndEnterConference(std::function<void(std::optional<MeetingStartRequest>)> fn,
                                                  std::optional<MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    std::string title, text;
    // Checked before inMeeting, which notifyMeetingStarted() sets for a softphone call too; the
    // other order would show the meeting text to someone in a started call.
    if (softPhoneMeeting()) {
        title = "Leave Call";
        text = "You are already participating in the call. Do you want to leave it and hop to the new meeting ?";
    } else if (stateRecord.inMeeting) {
        title = "Leave Meeting";
        text = "You are already participating in the meeting. Do you want to leave it and hop to the new meeting ?";
    }
    // An empty title doubles as the sign that there is nothing to leave.
    if (title.empty()) {
        fn(std::move(request));
        return true;
    }
    // Nobody can answer without a screen: staying in the running meeting is the safe outcome.
    if (!env.confirmWithTitle) return false;
    env.confirmWithTitle(I18n::tr(text), I18n::tr(title),
                         [fn = std::move(fn), request = std::move(request)](const std::string& answer) {
                             if (answer != "yes") return;
                             MeetingStartRequest replace = request ? *request : defaultRequest();
                             // Without this, enterConference() would refuse, because the meeting
                             // the user agreed to leave is still running at this point.
                             replace.replaceCurrent = true;
                             fn(replace);
                         });
    return false;
}

// Asks the chat to start its call and stores the meeting as pending without starting it.
// joinChatCall() later takes over this pending meeting and starts it.
bool MeetingController::startChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return false;
    if (currentMeeting) {
        LOGF(Log::WRN, "[meeting] Cannot start a chat call - another meeting is in progress");
        return false;
    }
    if (!env.teamChatConnected || !env.teamChatConnected() || !env.createChatCall) return false;
    if (!chat->startCall(nullptr)) return false;
    auto meeting = made(env.createChatCall(this, chat, skipLobby, startVideo));
    if (!meeting) return false;
    // Started once the chat's call has started (the chat call's events join it).
    pendingMeeting = std::move(meeting);
    stateRecord.joining = true;
    stateRecord.chatCall = true;
    stateRecord.outgoingCall = true;
    stateRecord.incomingCall = false;
    notify();
    return true;
}

// Serves two cases: an incoming call, for which a meeting is made here, and the user's own
// outgoing call, whose pending meeting startChatCall() has already made. Here skipLobby and
// startVideo matter for a newly made meeting; one taken over keeps the values it was made with.
bool MeetingController::joinChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return false;
    if (currentMeeting) {
        LOGF(Log::WRN, "[meeting] Cannot enter a chat call - another meeting is in progress");
        return false;
    }
    if (!chat->callInfo()) {
        LOGF(Log::FLT, "[meeting] Cannot enter a chat call - no meeting is in the chat");
        return false;
    }
    // Only a pending chat call is taken over; another meeting being started is not started twice.
    if (pendingMeeting && pendingMeeting->getType() != IMeeting::TypeChatCall) {
        LOGF(Log::WRN, "[meeting] Pending meeting in progress");
        return false;
    }
    if (env.closeIncomingCall) env.closeIncomingCall();
    if (!pendingMeeting) {
        auto meeting = made(env.createChatCall ? env.createChatCall(this, chat, skipLobby, startVideo) : nullptr);
        if (!meeting) return false;
        pendingMeeting = std::move(meeting);
        // Set for a new meeting only. After startChatCall() the record already says outgoingCall
        // true and incomingCall false, and those values must survive the take-over.
        stateRecord.outgoingCall = false;
        stateRecord.incomingCall = true;
    }
    // Held here: a start that fails at once drops the pending meeting.
    const auto meeting = pendingMeeting;
    meeting->start(std::nullopt);
    stateRecord.joining = true;
    stateRecord.chatCall = true;
    notify();
    return true;
}

// Goes straight to reJoinMeeting(), so a running meeting is replaced without a question. When no
// meeting can be made or the old one does not stop, the call is dropped, as it would otherwise
// live on without a meeting. True means that the hand-over began; the drop can still follow.
bool MeetingController::startSoftPhoneCallMeeting(std::shared_ptr<Phone::Call> call) {
    CVN_DCHECK_MAIN_THREAD();
    auto meeting = made(env.createSoftPhoneCall ? env.createSoftPhoneCall(this, call) : nullptr);
    if (!meeting) {
        LOGF(Log::WRN, "[meeting] Failed to stop meeting. Drop SPC call.");
        if (call) call->drop();
        return false;
    }
    reJoinMeeting(
        std::move(meeting),
        [call](bool stopped) {
            if (stopped) return;
            LOGF(Log::WRN, "[meeting] Failed to stop meeting. Drop SPC call.");
            if (call) call->drop();
        },
        std::nullopt);
    return true;
}

// The type is checked before the cast, so null also stands for a meeting of another kind. The
// pointer does not own the call.
IChatCall* MeetingController::getChatCall() {
    CVN_DCHECK_MAIN_THREAD();
    // The pending call too: its chat's call starting is what starts it.
    const auto meeting = getMeeting();
    return meeting && meeting->getType() == IMeeting::TypeChatCall ? dynamic_cast<IChatCall*>(meeting.get()) : nullptr;
}

ISoftPhoneCall* MeetingController::getSoftPhoneCall() {
    CVN_DCHECK_MAIN_THREAD();
    const auto meeting = softPhoneMeeting();
    return meeting ? dynamic_cast<ISoftPhoneCall*>(meeting.get()) : nullptr;
}

// Returns a shared hold, the pending meeting first. Null when neither slot has a softphone call.
std::shared_ptr<IMeeting> MeetingController::softPhoneMeeting() const {
    // Also while its session is still joining: a call that ends then must stop it as well.
    for (const auto* meeting : {&pendingMeeting, &currentMeeting}) {
        if (*meeting && (*meeting)->getType() == IMeeting::TypeSoftPhone) return *meeting;
    }
    return nullptr;
}

// Runs before the meeting has started, so the lobby is set up with the plan but no pin.
// notifyMeetingStarted() sets it up again with the meeting's own pin.
void MeetingController::notifySubscriptionLoaded(std::shared_ptr<web::Subscription> subscription, bool host) {
    CVN_DCHECK_MAIN_THREAD();
    if (env.createDialout) dialoutController = env.createDialout(host, subscription);
    if (auto l = getLobby(); l && env.initializeLobby) env.initializeLobby(*l, subscription, host, {});
}

// Does not touch lobbyShown: the flag follows from the lobby's own signal through
// onLobbyVisibilityChanged().
void MeetingController::showLobby(bool visible, bool withVoip) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto l = getLobby()) l->show(visible, withVoip);
}

void MeetingController::notifyMeetingStarted(std::shared_ptr<IMeeting> meeting) {
    CVN_DCHECK_MAIN_THREAD();
    // Set first, because getConference() and isChatEnabled() below read currentMeeting and would
    // otherwise see the old state.
    currentMeeting = meeting;
    pendingMeeting.reset();
    stateRecord.inMeeting = true;
    stateRecord.joining = false;
    stateRecord.switching = false;
    // Both start out equal. Later role changes update host alone, so hostExtra keeps the role at
    // the start until the meeting ends.
    stateRecord.host = stateRecord.hostExtra = meeting && meeting->isHost();
    if (IConference* conference = getConference()) {
        stateRecord.chatEnabled = isChatEnabled();
        const auto& a = env.attendees;
        // A host sees the count in any case; a guest sees it when the hook allows it or when there
        // is no hook.
        stateRecord.attendeeCountShown = stateRecord.host || !a.showAttendees || a.showAttendees(*conference);
        if (auto l = getLobby(); l && env.initializeLobby)
            env.initializeLobby(*l, conference->getSubscription(), meeting->isHost(), meeting->pin);
        // Weak for the same reason as in initialize(). notifyMeetingEnded() cuts these three
        // connections, so they last for one meeting.
        const std::weak_ptr<MeetingController> weak = shared_from_this();
        if (a.connectAttendeeChanged)
            attendeeConnection =
                a.connectAttendeeChanged(*conference, [weak](rz::types::SessionId id, Attendee::ChangedReason reason) {
                    if (auto self = weak.lock()) self->onAttendeeChanged(id, reason);
                });
        if (a.connectRoomsChanged)
            roomsConnection = a.connectRoomsChanged(*conference, [weak] {
                if (auto self = weak.lock()) self->onRoomsChanged();
            });
        if (a.connectMyRoomChanged)
            myRoomConnection = a.connectMyRoomChanged(*conference, [weak] {
                if (auto self = weak.lock()) self->onMyRoomChanged();
            });
    } else {
        // A softphone call is no conference and has no attendee chat.
        stateRecord.chatEnabled = false;
    }
    if (broadcasterController && env.broadcaster.start) env.broadcaster.start(*broadcasterController);
    // Sent after the record is filled in, so listeners that read the state or the meeting here get
    // the new one.
    meetingStatusSignal(true);
    notify();
}

// Called last by its callers, after notify(), so that listeners can still reach both controllers
// while they react. The dialout is stopped before it is released, as others may still hold it.
void MeetingController::dropMeetingControllers() {
    securityCodeController.reset();
    if (dialoutController && env.stopDialout) env.stopDialout(*dialoutController);
    dialoutController.reset();
}

// Leaves currentMeeting alone and sends no meetingStatusSignal, since the meeting was not
// announced as started.
void MeetingController::notifyMeetingStartFailed(std::shared_ptr<IMeeting>, StartResult) {
    CVN_DCHECK_MAIN_THREAD();
    pendingMeeting.reset();
    stateRecord.joining = false;
    stateRecord.switching = false;
    stateRecord.hasSubscription = false;
    // Tests the member instead of calling getLobby(), which would create a lobby just to clean it
    // up. The flag after it is cleared by hand, so it is right whether or not the clean-up reports
    // a change of visibility.
    if (lobby && env.cleanupLobby) env.cleanupLobby(*lobby);
    stateRecord.lobbyShown = false;
    notify();
    dropMeetingControllers();
}

void MeetingController::notifyMeetingJoined(std::shared_ptr<IMeeting>) {
    CVN_DCHECK_MAIN_THREAD();
    meetingJoinedSignal();
    // Before InMeeting the flag is left alone; notifyMeetingStarted() works it out itself for a
    // conference.
    if (getMeetingState() >= InMeeting) setFlag(&State::chatEnabled, isChatEnabled());
}

// The order matters: the attendee signals are cut first so that nothing arrives for a meeting
// being taken down, then the state is cleared and announced, and the follow-up comes after that,
// when the controller can take a new meeting. Resetting currentMeeting is also what ends the wait
// in reJoinMeeting().
void MeetingController::notifyMeetingEnded(std::shared_ptr<IMeeting>) {
    CVN_DCHECK_MAIN_THREAD();
    attendeeConnection.disconnect();
    roomsConnection.disconnect();
    myRoomConnection.disconnect();
    currentMeeting.reset();
    auto& s = stateRecord;
    s.inMeeting = s.host = s.hostExtra = s.roomTimerShown = s.endMeetingTimerShown = false;
    s.endMeetingNotificationShown = s.hasSubscription = false;
    s.attendeeListShownCompact = s.attendeeChatShownCompact = s.attendeeListShownViewer = false;
    s.attendeeChatShownViewer = s.chatEnabled = s.chatCall = s.broadcasterControlShown = false;
    // Makes getCurrentTime() answer -1 until a new time limit arrives, even though
    // meetingStartTime keeps its old value.
    s.totalTime = -1;
    if (lobby && env.cleanupLobby) env.cleanupLobby(*lobby);
    s.lobbyShown = false;
    if (broadcasterController && env.broadcaster.stop) env.broadcaster.stop(*broadcasterController);
    notify();
    meetingStatusSignal(false);
    dropMeetingControllers();
    // Taken out of the record before it is processed, so a follow-up runs once and is not repeated
    // at the end of the next meeting.
    if (auto request = std::exchange(s.pendingStop, std::nullopt)) processStop(*request);
    if (env.showDialpadWindow) env.showDialpadWindow(false);
}

// The user stayed in the meeting, so the follow-up is forgotten. If it were kept, a much later end
// could still sign out or close the application.
void MeetingController::notifyMeetingStopCancelled(std::shared_ptr<IMeeting>) {
    CVN_DCHECK_MAIN_THREAD();
    stateRecord.pendingStop.reset();
}

// True only for the current meeting while another one is pending; null gives false.
bool MeetingController::hasNextPendingMeeting(std::shared_ptr<IMeeting> meeting) {
    CVN_DCHECK_MAIN_THREAD();
    return pendingMeeting && meeting && meeting == currentMeeting;
}

// Tries the current meeting, then the pending one, then an open security-code screen. True means
// that the request was taken, not that the meeting is over; the follow-up waits in pendingStop for
// notifyMeetingEnded().
bool MeetingController::stop(StopMeeting request) {
    CVN_DCHECK_MAIN_THREAD();
    const auto acc = account();
    auto hand = [&](IMeeting& meeting) {
        // Signed out with a plan still held: sign out properly once the meeting is over.
        if (acc && !acc->isLoggedIn() && acc->getSubscription()) request.flags |= StopMeeting::SignOutAfter;
        // Stored before stop(), because a meeting that ends at once calls notifyMeetingEnded()
        // from inside it, which reads this field.
        stateRecord.pendingStop = request;
        meeting.stop(request);
        return true;
    };
    if (currentMeeting && currentMeeting->canStop()) {
        // Leaving a chat call must not end it for the other members, whatever the request says.
        if (stateRecord.chatCall) request.flags |= StopMeeting::PlainLeave | StopMeeting::NeverEndForOthers;
        return hand(*currentMeeting);
    }
    if (pendingMeeting && pendingMeeting->canStop()) return hand(*pendingMeeting);
    // A joiner leaving the security-code screen gives the code up: the start then fails as it does on a cancel.
    if (pendingMeeting && securityCodeController && securityCodeController->asking()) {
        securityCodeController->leave();
        return true;
    }
    LOGF(Log::WRN, "[meeting] Cannot stop meeting.");
    return false;
}

// Handles three independent parts: closing the window or application, the follow-up named by kind
// and target, and signing out. The follow-ups and the sign-out are posted, so they run after
// notifyMeetingEnded() has finished its own steps. The lambdas copy what they need, because the
// request is a local of that caller.
void MeetingController::processStop(const StopMeeting& request) {
    auto self = shared_from_this();
    const uint32_t flags = request.flags;
    if ((flags & (StopMeeting::WindowCloses | StopMeeting::ApplicationCloses)) != 0) {
        // Nobody closes a popup of an unattended quit: it is not waited for.
        auto popups = std::make_shared<TaskAwaitPopups>(
            (flags & StopMeeting::Unattended) != 0 ? std::function<bool()>() : env.hasPostMeetingPopup);
        async::add_task(popups);
        async::completionCallback(popups, [self, popups, flags] {
            // Waiting for the popups can take long. If a meeting has begun in the meantime,
            // closing would cut it off, so it is given up.
            if (self->getMeetingState() >= Starting) return;
            // The window wins when both flags are set: it is hidden and the application keeps
            // running.
            if ((flags & StopMeeting::WindowCloses) != 0) {
                if (self->env.showMainWindow) self->env.showMainWindow(false);
                return;
            }
            async::post([self, flags] {
                if (self->env.closeApplication)
                    self->env.closeApplication(true, (flags & StopMeeting::CloseSecondArgument) != 0);
            });
        });
    }
    const std::string& target = request.target;
    const bool skipLobby = (flags & StopMeeting::FollowUpSkipLobby) != 0;
    const bool startVideo = (flags & StopMeeting::FollowUpStartVideo) != 0;
    // The kinds in this switch need a meeting number, phone number or chat to act on, so an empty
    // target skips them. The sign-out below needs none.
    if (!target.empty()) {
        switch (request.kind) {
            case StopMeeting::KindJoinMeeting: {
                const auto acc = account();
                // Without an account the name and e-mail stay empty and the join still goes ahead.
                const Names names = acc ? acc->getNamesForHostConference(nullptr) : Names();
                JoinCredentials credentials;
                credentials.name = names.name;
                credentials.email = names.email;
                credentials.meetingId = target;
                MeetingStartRequest join = defaultRequest();
                join.skipLobby = skipLobby;
                join.startVideo = startVideo;
                async::post([self, credentials, join] {
                    if (self->env.joinWithCredentials) self->env.joinWithCredentials(credentials, join);
                });
                break;
            }
            case StopMeeting::KindPhoneCall:
                async::post([self, target] {
                    if (self->env.startPhoneCall) self->env.startPhoneCall(target);
                });
                break;
            case StopMeeting::KindAcceptChatCall:
                async::post([self, target, skipLobby, startVideo] {
                    if (self->env.acceptChatCall) self->env.acceptChatCall(target, skipLobby, startVideo);
                });
                break;
            case StopMeeting::KindStartChatCall:
                async::post([self, target, skipLobby, startVideo] {
                    if (self->env.startTeamChatCall) self->env.startTeamChatCall(target, skipLobby, startVideo);
                });
                break;
            default:
                break;
        }
    }
    // Reached by the user's own choice of signing out, or by the flag that stop() adds when the
    // account is signed out but still holds a plan.
    if (request.kind == StopMeeting::KindSignOut || (flags & StopMeeting::SignOutAfter) != 0)
        async::post([self] {
            if (self->env.logout) self->env.logout();
        });
}

// Notifies on a real change only, so handlers may call it as often as they like without waking
// listeners for nothing. For several flags at once, set them directly and call notify() once.
void MeetingController::setFlag(bool State::*flag, bool value) {
    if (stateRecord.*flag == value) return;
    stateRecord.*flag = value;
    notify();
}

// Without a hook the answer is false, so the main viewer's flags are used.
bool MeetingController::isCompactView() const {
    return env.videoViewMode && static_cast<Video::ViewMode>(env.videoViewMode()) == Video::ViewMode::Compact;
}

// An absent value flips the flag of the view in use; a given value is taken as it is. In compact
// view with the list closed, no value opens the compact list and leaves the viewer's flag alone.
void MeetingController::toggleAttendeeList(std::optional<bool> shown) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isInConference()) {
        LOGF(Log::WRN, "[meeting] Not in meeting");
        return;
    }
    if (isCompactView())
        showAttendeeListCompact(shown.value_or(!stateRecord.attendeeListShownCompact));
    else
        showAttendeeListViewer(shown.value_or(!stateRecord.attendeeListShownViewer));
}

void MeetingController::toggleAttendeeChat(std::optional<bool> shown) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isInConference()) {
        LOGF(Log::WRN, "[meeting] Not in meeting");
        return;
    }
    if (isCompactView())
        showAttendeeChatCompact(shown.value_or(!stateRecord.attendeeChatShownCompact));
    else
        showAttendeeChatViewer(shown.value_or(!stateRecord.attendeeChatShownViewer));
}

// The flags of the two views are separate but share one list in the conference. Closing it here
// while the compact view has it open passes false || true, so the list stays. An unchanged value
// returns early, which also keeps the opening from being tracked twice.
void MeetingController::showAttendeeListViewer(bool shown) {
    IConference* conference = getConference();
    const auto& a = env.attendees;
    if (!conference || !a.hasAttendeeList || !a.hasAttendeeList(*conference)) return;
    if (shown == stateRecord.attendeeListShownViewer) return;
    stateRecord.attendeeListShownViewer = shown;
    // The list stays open while either view has it open.
    if (a.showAttendeeList) a.showAttendeeList(*conference, shown || stateRecord.attendeeListShownCompact);
    notify();
    if (shown && env.trackInMeetingEvent) env.trackInMeetingEvent("attendee_list", "main", "");
}

// The mirror of showAttendeeListViewer(); a change to how the shared list is kept open must be
// made in both.
void MeetingController::showAttendeeListCompact(bool shown) {
    IConference* conference = getConference();
    const auto& a = env.attendees;
    if (!conference || !a.hasAttendeeList || !a.hasAttendeeList(*conference)) return;
    if (shown == stateRecord.attendeeListShownCompact) return;
    stateRecord.attendeeListShownCompact = shown;
    if (a.showAttendeeList) a.showAttendeeList(*conference, shown || stateRecord.attendeeListShownViewer);
    notify();
    if (shown && env.trackInMeetingEvent) env.trackInMeetingEvent("attendee_list", "compact", "");
}

// Unlike the list, the chat has nothing to open in the conference, so the flag and the
// notification are all there is.
void MeetingController::showAttendeeChatViewer(bool shown) {
    if (shown == stateRecord.attendeeChatShownViewer) return;
    stateRecord.attendeeChatShownViewer = shown;
    notify();
    if (shown && env.trackInMeetingEvent) env.trackInMeetingEvent("chat_open", "main window", "");
}

void MeetingController::showAttendeeChatCompact(bool shown) {
    if (shown == stateRecord.attendeeChatShownCompact) return;
    stateRecord.attendeeChatShownCompact = shown;
    notify();
    if (shown && env.trackInMeetingEvent) env.trackInMeetingEvent("chat_open", "compact mode", "");
}

void MeetingController::toggleAttendeeChatsOff() {
    CVN_DCHECK_MAIN_THREAD();
    if (!isInConference()) {
        LOGF(Log::WRN, "[meeting] Not in meeting");
        return;
    }
    // Remembered before clearing, so both views close with a single notification, or none if
    // neither was open.
    const bool wasOpen = stateRecord.attendeeChatShownViewer || stateRecord.attendeeChatShownCompact;
    stateRecord.attendeeChatShownViewer = stateRecord.attendeeChatShownCompact = false;
    if (wasOpen) notify();
}

void MeetingController::toggleBroadcasterControl(std::optional<bool> shown) {
    CVN_DCHECK_MAIN_THREAD();
    // An absent value hides the control; it is not flipped as the attendee list is.
    setFlag(&State::broadcasterControlShown, shown.value_or(false));
}

// Changes no flag: it sends an event, and whoever listens does the toggling. Ignored while the
// proxy window is shown.
void MeetingController::toggleAttendeeListRequest() {
    CVN_DCHECK_MAIN_THREAD();
    if (env.proxyWindowShown && env.proxyWindowShown()) return;
    notifyEvent("toggle-attendee-list-request");
}

void MeetingController::toggleAttendeeChatRequest() {
    CVN_DCHECK_MAIN_THREAD();
    if (env.proxyWindowShown && env.proxyWindowShown()) return;
    notifyEvent("toggle-attendee-chat-request");
}

void MeetingController::sendInMeetingDTMF(const std::string& digits) {
    CVN_DCHECK_MAIN_THREAD();
    if (env.sendDTMF) env.sendDTMF(digits);
}

void MeetingController::onLobbyVisibilityChanged(bool shown) { setFlag(&State::lobbyShown, shown); }

void MeetingController::onConferenceChatChange() {
    if (getMeetingState() < InMeeting) return;
    setFlag(&State::chatEnabled, isChatEnabled());
}

// Shares subscriptionWait with withSubscriptionLoaded(), so while the ad hoc plan loads, a join by
// number skips the plan lookup.
void MeetingController::onAdhocSubscriptionStateChange(bool loading) { setFlag(&State::subscriptionWait, loading); }

// Reacts to signing out while in a meeting or stopping one. A meeting that is still starting is
// left alone.
void MeetingController::onLoginChange(bool signedIn) {
    const MeetingState state = getMeetingState();
    if (signedIn || (state != InMeeting && state != Stopping)) return;
    LOGF(Log::EVT, "[meeting] Leave meeting on logout.");
    if (env.cancelModal) env.cancelModal(true);
    // Straight to the meeting: no follow-up is kept, so nothing runs at the end.
    async::post([self = shared_from_this()] {
        // Fetched again, because the meeting may have ended between the sign-out and this turn of
        // the loop.
        auto meeting = self->getMeeting();
        if (!meeting) return;
        StopMeeting leave;
        leave.kind = StopMeeting::KindReplacedOrEnded;
        leave.flags = StopMeeting::PlainLeave | StopMeeting::NeverEndForOthers;
        meeting->stop(leave);
    });
}

void MeetingController::onBroadcasterPlayerChange(rz::types::BroadcasterState playerState) {
    using rz::types::BroadcasterState;
    // Paused and seeking count as playing, so the control does not disappear while the user
    // operates the player.
    const bool playing = playerState == BroadcasterState::Playing || playerState == BroadcasterState::Paused ||
                         playerState == BroadcasterState::Seeking;
    const bool content = broadcasterController && env.broadcaster.currentHasContent &&
                         env.broadcaster.currentHasContent(*broadcasterController);
    toggleBroadcasterControl(playing && content);
}

void MeetingController::onAttendeeChanged(rz::types::SessionId id, Attendee::ChangedReason reason) {
    IConference* conference = getConference();
    // Other attendees' changes, and changes of the own attendee other than the role, do not affect
    // the host flag.
    if (!conference || id != conference->clientId || reason != Attendee::Role) return;
    const auto& a = env.attendees;
    setFlag(&State::host, a.isSelfHost ? a.isSelfHost(*conference) : conference->isHost());
}

void MeetingController::onRoomsChanged() {
    setFlag(&State::roomTimerShown, env.attendees.roomTimeUIShown && env.attendees.roomTimeUIShown());
}

void MeetingController::onMyRoomChanged() { notifyEvent("my-room-change"); }

// Works from the chat type and the conference's ChatEnabled status, and is false when the type or
// the conference is missing. The const_cast is there because getConference() is not const; it only
// reads.
bool MeetingController::isChatEnabled() const {
    const auto chatType = env.meetingChatType ? env.meetingChatType() : std::nullopt;
    IConference* conference = const_cast<MeetingController*>(this)->getConference();
    if (!chatType || !conference) return false;
    // An unknown status reads as "on".
    uint32_t status = 1;
    if (env.attribute)
        status = env.attribute(*conference, rz::types::ConferenceAttributeType::ChatEnabled).value_or(status);
    // Type 4 depends on the status, the other types do not: type 4 with status 0 is off, type 4
    // with no status known reads 1 and is on, type 3 with status 0 is on.
    return *chatType != 4 || status == 1 || status == 2;
}

void MeetingController::notifyMeetingChange(std::shared_ptr<IMeeting> meeting) {
    CVN_DCHECK_MAIN_THREAD();
    setFlag(&State::host, meeting && meeting->isHost());
}

void MeetingController::notifyMeetingChange(std::shared_ptr<IMeeting>, const rz::meeting::Attribute& attribute) {
    CVN_DCHECK_MAIN_THREAD();
    switch (attribute.type()) {
        case rz::types::ConferenceAttributeType::ShowAttendees:
            // A host keeps the count whatever the value; a guest sees it for the value 1 only.
            setFlag(&State::attendeeCountShown, stateRecord.host || attributeValue(attribute) == 1);
            break;
        case rz::types::ConferenceAttributeType::ChatEnabled:
            if (getMeetingState() >= InMeeting) setFlag(&State::chatEnabled, isChatEnabled());
            break;
        default:
            break;
    }
    // Passed on for every attribute, including those not handled above, and after the flags are up
    // to date.
    attributeSignal(attribute);
}

// Both numbers are in seconds. With duration 3000 and left 600, the start lies 3,000,000 ms back,
// the total is 3600, and the timer and the notification both show. With left 601 the timer shows
// alone, with left 0 the notification alone, and a negative left shows neither.
void MeetingController::notifyMeetingTimeLimitChanged(std::shared_ptr<IMeeting>, int duration, int left) {
    CVN_DCHECK_MAIN_THREAD();
    // Widened before multiplying, since a large int times 1000 would overflow.
    meetingStartTime = nowMs() - static_cast<int64_t>(duration) * 1000;
    stateRecord.endMeetingTimerShown = left > 0;
    stateRecord.endMeetingNotificationShown = left >= 0 && left <= kEndNotificationSeconds;
    // The session's numbers come from the bridge: their sum may not fit the record's int.
    const int64_t total = static_cast<int64_t>(duration) + left;
    stateRecord.totalTime =
        static_cast<int>(std::clamp<int64_t>(total, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    notify();
}

// Whole seconds since the start, rounded down: 90,500 ms gives 90. Without a known positive total
// or a start time the answer is -1.
int MeetingController::getCurrentTime() const {
    CVN_DCHECK_MAIN_THREAD();
    if (stateRecord.totalTime <= 0 || !meetingStartTime) return -1;
    return static_cast<int>((nowMs() - *meetingStartTime) / 1000);
}

void MeetingController::closeEndMeetingNotification() {
    CVN_DCHECK_MAIN_THREAD();
    // Lasts until the next time-limit update, which works the flag out again from the time left.
    stateRecord.endMeetingNotificationShown = false;
    notify();
}

std::string MeetingController::signallingOverride() {
    CVN_DCHECK_MAIN_THREAD();
    return env.signallingOverride ? env.signallingOverride() : std::string();
}

void MeetingController::notifyMeetingNotificationClose() {
    CVN_DCHECK_MAIN_THREAD();
    closeEndMeetingNotification();
}

}  // namespace Meeting
