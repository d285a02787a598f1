/*
 * Runs the softphone on the main thread: it owns the phone client, the io thread behind it, the
 * lists, the tones and the outgoing, incoming and current call. An account event leads to
 * connectToServerIfNeeded, which asks for the service address; connect then works out the plan's
 * level and connectClient hands the result to the client. The client's events come back through
 * the listener methods, and the calls report through the host methods, which move them between the
 * three members. start() comes first, and stop() must run at the end, since the account's slots
 * hold the controller until then.
 */
#include "Phone/PhoneController.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Phone/Client/PhoneClient.h"
#include "Phone/Client/PhoneClientResources.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Tasks/TaskGetPhoneURL.h"
#include "Phone/Tasks/TaskLookupNumber.h"
#include "UI/IUINotifications.h"
#include "Utils/Signals/SignalSlots.h"
#include "Utils/Text/Util.h"
#include "Utils/Text/Validation.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace Phone {

namespace {

// What showDialer and onIncomingCallEstablished pass to showScreen to bring up the phone.
constexpr int kPhoneScreen = 3;
constexpr uint32_t kValidationResendSeconds = 30;

// Both tokens and the subscription: the service then knows the plan behind the number.
bool hasPlanIdentity(const Application::Preferences::Identity& identity) {
    return !identity.access_token.empty() && !identity.refresh_token.empty() && !identity.subscription_id.empty();
}

}  // namespace

std::string PhoneServices::builtInServerURL() {
    // Without a host the result is empty rather than an address with a gap in it; connectClient
    // takes an empty address as nothing to connect to.
    const std::string host = CVN_PHONE_SERVICE_HOST;
    return host.empty() ? std::string() : "wss://" + host + "/spm/";
}

PhoneController::PhoneController(PhoneServices services)
    : m_services(std::move(services)),
      m_processor(std::make_shared<ASIO::Processor>("PHONE")),
      m_alive(std::make_shared<PhoneController*>(this)) {
    // The calls reach the controller only through these. A call may outlive the controller in the meeting that
    // carries it: past the controller's end these do nothing.
    auto calls = std::make_shared<CallServices>(m_services.calls);
    // A token of its own is used because weak references from shared_from_this are not to be had
    // in a constructor. Locking it keeps only the token alive, not the controller, so these
    // functions belong on the main thread, where the controller lives.
    const std::weak_ptr<PhoneController*> alive = m_alive;
    // Replaced in the copy only. m_services.calls keeps the function it was given, which
    // playRingingSound calls in turn, so the two do not call each other without end.
    calls->play = [alive](Sound sound, bool loop) {
        if (const auto self = alive.lock()) (*self)->playRingingSound(sound, loop);
    };
    calls->stopPlay = [alive] {
        if (const auto self = alive.lock()) (*self)->stopPlayRingingSound();
    };
    // A meeting state given along with the call services wins over the controller's general one.
    if (!calls->meetingState) calls->meetingState = m_services.meetingState;
    calls->ioContext = m_processor;
    calls->allowAcceptIncomingCalls = [alive] {
        const auto self = alive.lock();
        return self && (*self)->allowAcceptIncomingCalls();
    };
    calls->loggedIn = [alive] {
        const auto self = alive.lock();
        const auto acc = self ? (*self)->account() : nullptr;
        return acc && acc->isLoggedIn();
    };
    // Reads the member at each call, so a PhoneCall sees whichever call is current at that moment,
    // or null.
    calls->currentCall = [alive]() -> std::shared_ptr<PhoneCall> {
        const auto self = alive.lock();
        return self ? (*self)->m_currentCall : nullptr;
    };
    m_callServices = std::move(calls);
    m_identity.version = "4";
    LOGF(Log::EVT, "[phone] PhoneController ctor: %p", static_cast<void*>(this));
}

// Calls are only cut loose here, not hung up. Hanging up is done by stop(), through
// resetPhoneClient, while the network side still runs.
PhoneController::~PhoneController() {
    LOGF(Log::EVT, "[phone] PhoneController dtor: %p", static_cast<void*>(this));
    // A meeting may still hold a call: it must not reach back into the controller.
    for (const std::shared_ptr<PhoneCall>& call :
         {m_currentCall, std::shared_ptr<PhoneCall>(m_outgoingCall), std::shared_ptr<PhoneCall>(m_incomingCall)})
        if (call) call->forgetHost();
    // What the library posted to the main queue before may still hold its network side, whose timers belong to
    // this thread's io context: the context goes only once the queue has run those posts.
    post_to_main_thread([processor = std::move(m_processor)] { (void)processor; });
}

// Asked for anew each time and never stored; the result may be null, so every caller checks it.
std::shared_ptr<Controllers::IAccount> PhoneController::account() const {
    return m_services.account ? m_services.account() : nullptr;
}

// The processor starts first because the lists and the client are built on its io service. The
// account's signals are connected last, so that an event finds a client in place.
void PhoneController::start(IUINotifications* notifications) {
    CVN_DCHECK_MAIN_THREAD();
    m_notifications = notifications;
    m_processor->start();
    m_processor->wait4Run();
    makeResources();
    resetPhoneClient(true);
    const auto acc = account();
    // Without an account the client and the lists exist, but no number or login event will reach
    // this controller.
    if (!acc) return;
    // Held strongly by both slots: the controller cannot go away while they are connected, and
    // stop() must disconnect them to release it.
    auto self = shared_from_this();
    m_personalNumberConnection = acc->personalNumberChanged.connect([self] { self->onPersonalNumberChanged(); });
    m_loginConnection = acc->logInChanged.connect([self](bool loggedIn) { self->onLogInChange(loggedIn); });
}

// The account's signals go before the client does, or a login event in between could create
// another one. The client goes before the processor, because its shutdown still needs the io
// thread.
void PhoneController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_ringingPlayer.reset();
    m_dialpadPlayer.reset();
    stopValidationCountdown();
    m_loginConnection.disconnect();
    m_personalNumberConnection.disconnect();
    resetPhoneClient(false);
    m_processor->stop(false);
    m_processor->wait();
}

void PhoneController::makeResources() {
    ResourceEnvironment env;
    const std::weak_ptr<PhoneController*> alive = m_alive;
    // Looks the adapter up at each request, so the lists reach the client of the moment even after
    // resetPhoneClient replaced it.
    env.phoneClient = [alive]() -> std::shared_ptr<IResourceClient> {
        const auto self = alive.lock();
        return self ? (*self)->m_clientResources : nullptr;
    };
    if (const auto& name = m_services.calls.contactName) {
        // Captures a copy of the function although name is a reference, so it does not depend on
        // m_services staying in place. The lists expect no value for an unknown number, where the
        // contact service gives an empty string.
        env.contactName = [name](const std::string& number) -> std::optional<std::string> {
            std::string found = name(number);
            if (found.empty()) return std::nullopt;
            return found;
        };
    }
    env.openURL = m_services.openURL;
    if (m_services.voiceMailFolder) env.voiceMailFolder = m_services.voiceMailFolder();
    Playback::PlayerFactory players;
    if (const auto& make = m_services.makeAudioPlayer) {
        players = [make](Audio::AudioPlayerEvents& events, const std::string& path) {
            // Gives up ownership: whoever receives the raw pointer from this factory has to delete
            // the player.
            return make(events, path).release();
        };
    }
    m_resources = std::make_shared<Resources>(m_processor->ioService(), std::move(env), std::move(players),
                                              m_services.remoteFiles);
}

std::shared_ptr<Resources> PhoneController::getResources() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_resources;
}

// Takes the present client down, if there is one, and with create set puts a fresh one in its
// place. The new client is not connected here; that is left to connectClient.
void PhoneController::resetPhoneClient(bool create) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] resetPhoneClient create=%d", create ? 1 : 0);
    // Comes first, since hanging up needs a client that still runs.
    if (m_client) releaseCalls();
    if (m_client) {
        // The lists keep their entries until the next client reports afresh.
        if (m_resources) m_resources->reset(nullptr);
        m_clientResources.reset();
        // Done before the disconnect, so that what the old client reports while going down is not
        // taken for news of the next one.
        m_client->remove(this);
        m_client->disconnect();
        // Letting go of the pointer would not be enough: a holder of the adapter may still share
        // the client, and the io thread may post until this call.
        m_client->destroy();
    }
    // The count belongs to one client's connection, so a fresh client starts from zero.
    m_lossesInARow = 0;
    if (!create) {
        m_client.reset();
        return;
    }
    m_client = std::make_shared<PhoneClient>(m_processor->ioService());
    // Registered before init(), so that nothing reported from there on is missed.
    m_client->add(this);
    m_client->init();
    m_clientResources = std::make_shared<PhoneClientResources>(m_client);
    if (m_resources) m_resources->reset(m_clientResources);
}

void PhoneController::releaseCalls() {
    // Their library calls belong to the client that goes: each is dropped while its network side still runs, and
    // a meeting that still holds one finds it dropped and without a host.
    for (const std::shared_ptr<PhoneCall>& call :
         {m_currentCall, std::shared_ptr<PhoneCall>(m_outgoingCall), std::shared_ptr<PhoneCall>(m_incomingCall)}) {
        // The list being walked holds its own references, so a call stays alive here even if its
        // hang-up makes the controller release the member.
        if (!call) continue;
        call->drop();
        call->forgetHost();
    }
    // Taken before the members are cleared, so that a reset without any call raises no state
    // change.
    const bool held = m_currentCall || m_outgoingCall || m_incomingCall;
    m_currentCall.reset();
    m_outgoingCall.reset();
    m_state.currentCall = false;
    m_state.outgoingCall = false;
    m_state.progress = false;
    // Not a plain reset: this also tells the incomingCallChanged listeners and hides the incoming
    // call's panel and window.
    if (m_incomingCall) assignIncomingCall(nullptr);
    m_ringingPlayer.reset();
    if (held) notifyStateChange();
}

void PhoneController::onLogInChange(bool loggedIn) {
    CVN_DCHECK_MAIN_THREAD();
    if (!loggedIn) {
        // Signing out empties everything tied to the account. Listeners of countryListChanged then
        // read a null list.
        m_countryList.reset();
        countryListChanged();
        m_state.verification.initiated = false;
        if (m_state.verification.disabled) {
            m_state.verification.disabled = false;
            stopValidationCountdown();
        }
        stateChanged();
        if (m_notifications) m_notifications->notifyPhoneStateChange();
        // Needed here because resetPhoneClient by itself leaves the entries showing until a next
        // client reports.
        if (m_resources) m_resources->clear();
    }
    // Signing in makes a fresh client; it connects once the personal number is ready.
    resetPhoneClient(loggedIn);
}

void PhoneController::onPersonalNumberChanged() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[phone] Personal number changed. Try connect.");
    connectToServerIfNeeded(false);
}

// Returns true when the account has a number and an attempt is under way, not when the phone is
// connected. The attempt goes on in onPhoneURL once the address is known.
bool PhoneController::connectToServerIfNeeded(bool) {
    CVN_DCHECK_MAIN_THREAD();
    const auto acc = account();
    PersonalNumberInfo info;
    if (acc) info = acc->getPersonalNumberInfo();
    Application::Preferences::PersonalNumber number{info.number, info.guid, info.updatedAt};

    m_state.phoneEnabled = info.hasNumber;
    // Raised on every pass, even with the same value, unlike smsEnabledChanged below, which is
    // raised only on a change.
    phoneEnabledChanged(info.hasNumber);
    const bool sms = isSMSEnabled();
    if (sms != m_state.smsEnabled) {
        m_state.smsEnabled = sms;
        smsEnabledChanged(sms);
    }
    if (info.hasNumber) {
        m_state.number = Util::formatPhoneNumber(info.number, false);
        auto task = std::make_shared<TaskGetPhoneURL>(m_services.makeWebConfig);
        async::add_task(task);
        notifyStateChange();
        auto self = shared_from_this();
        // The callback holds the task itself, since the address is read from it after it has
        // finished. The number is a copy from the time of asking.
        async::completionCallback(task, [self, task, number] { self->onPhoneURL(task->url, number); });
        return true;
    }
    m_state.number.clear();
    LOGS(Log::EVT, "[phone] Personal number is not ready. Won't connect.");
    // A number that went away ends a connection made for it, and the level falls back to 0 as
    // before the first connect.
    if (m_clientState != SPC::Disconnected) {
        if (m_client) m_client->disconnect();
        m_state.level = 0;
        m_state.freePlusEnabled = false;
    }
    m_state.ready = false;
    notifyStateChange();
    return false;
}

void PhoneController::onPhoneURL(const std::string& url, const Application::Preferences::PersonalNumber& number) {
    // A failed lookup leaves the stored address alone, and connect goes on with that one.
    if (!url.empty()) {
        LOGF(Log::EVT, "[phone] Obtained new SPC url: %s", url.c_str());
        if (m_services.prefs) m_services.prefs().phone.url = url;
    }
    // Copied before it is overwritten, because connect must know whether this is still the same
    // account.
    const Application::Preferences::Identity old = m_identity;
    if (m_services.prefs) m_identity = m_services.prefs().identity;
    connect(number, m_identity.sameAccount(old));
}

// Works out what the plan allows, replaces the client if the number or plan differs from the
// connected one, and then connects, after the contacts if there is a task for them.
void PhoneController::connect(const Application::Preferences::PersonalNumber& number, bool sameAccount) {
    CVN_DCHECK_MAIN_THREAD();
    if (number.number.empty()) {
        LOGS(Log::WRN, "[phone] Empty number");
        return;
    }
    m_state.connecting = true;
    const auto acc = account();
    const auto subscription = acc ? acc->getSubscription() : nullptr;

    std::string url = m_services.prefs ? m_services.prefs().phone.url : std::string();
    // The address is taken from the preferences first and from the services' default second; if
    // both are empty, connectClient gives up.
    if (url.empty()) url = m_services.defaultServerURL;

    SPC::ConnectInfo info;
    info.url = url;
    info.app = number.guid;
    info.phone = number.number;
    if (acc) info.myName = acc->getJoinName(subscription);
    // Without a subscription or one of the identity's keys the phone still connects, but with no
    // credentials of a plan, at level 1 and with an empty rate.
    const bool withPlan = subscription && hasPlanIdentity(m_identity);
    if (withPlan) {
        info.subscriptionId = m_identity.subscription_id;
        info.subscriptionToken = m_identity.ws_token;
    }

    const bool sms = isSMSEnabled();
    uint32_t level = 1;
    bool freePlus = false;
    std::string rate;
    if (withPlan) {
        level = static_cast<uint32_t>(SubscriptionQuery::getSoftPhoneLevel(subscription));
        freePlus = SubscriptionQuery::isSoftPhoneFreePlusEnabled(subscription);
        rate = SubscriptionQuery::getSoftPhoneRate(subscription);
        // At level 2 the plan's own ringing setting replaces the stored preference, but only on a
        // repeated connect of one account. At other levels the stored preference stays.
        if (level == 2 && sameAccount && m_services.prefs)
            m_services.prefs().phone.accept_incoming_calls = subscription->customizations.softphone_ringing;
    }

    // Compares with the values of the last connect, so m_personalNumber and the state may be
    // updated only further down. A plan that rises from level 2 to 3 while connected comes in
    // here.
    if (isPhoneReady() &&
        (number.number != m_personalNumber.number || level != m_state.level || freePlus != m_state.freePlusEnabled)) {
        LOGF(Log::EVT, "[phone] Disconnect from %s to %s , level from %u to %u , free+ from %d to %d",
             m_personalNumber.number.c_str(), number.number.c_str(), m_state.level, level,
             m_state.freePlusEnabled ? 1 : 0, freePlus ? 1 : 0);
        // Another number or plan: nothing of the old lists may show.
        if (m_resources) m_resources->clear();
        // connectClient ignores a request while the client is ready, so the changed number or plan
        // needs a fresh client to take effect.
        resetPhoneClient(true);
    }

    m_personalNumber = number;
    m_state.level = level;
    m_state.freePlusEnabled = freePlus;
    m_state.rate = rate;
    m_state.contactsEnabled = level > 1;
    if (sms != m_state.smsEnabled) {
        m_state.smsEnabled = sms;
        smsEnabledChanged(sms);
    }
    if (!m_services.makeContactsTask) {
        connectClient(info);
        return;
    }
    // The phone book first: the calls and history name their numbers from it.
    auto task = m_services.makeContactsTask();
    async::add_task(task);
    auto self = shared_from_this();
    // connectClient looks at m_client only when it runs, so if the client was replaced while the
    // contacts loaded, the new one is connected.
    async::completionCallback(task, [self, info] { self->connectClient(info); });
}

void PhoneController::connectClient(const SPC::ConnectInfo& info) {
    LOGF(Log::EVT, "[phone] Connecting with %s", info.phone.c_str());
    // Signing out while the address or the contacts were being fetched leaves no client, and the
    // late request ends here.
    if (!m_client) {
        LOGS(Log::WRN, "[phone] request to connect, but no phone client created");
        return;
    }
    if (m_client->state() == SPC::Ready) {
        LOGS(Log::WRN, "[phone] request to connect, but already connected. Ignoring.");
        return;
    }
    if (info.url.empty()) {
        // No address from the web configuration, the preferences or the build: nothing to connect to.
        LOGS(Log::WRN, "[phone] no softphone service address; staying disconnected");
        m_state.connecting = false;
        notifyStateChange();
        return;
    }
    LOGF(Log::EVT, "[phone] Connecting with url: %s , phone: %s", info.url.c_str(), info.phone.c_str());
    m_client->connect(info, true);
    // This is the state last reported to onStateChanged, not one asked of the client, so a
    // connection still being set up counts as not ready.
    const bool ready = isPhoneReady();
    if (ready) m_state.connecting = false;
    readyChanged(ready);
    notifyStateChange();
}

// The loss count and the wait come before the test for an unchanged state, so that repeated
// reports of one state still count.
void PhoneController::onStateChanged(SPC::AClient::State newState, SPC::AClient::State oldState) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] onStateChanged from %d to %d", static_cast<int>(oldState), static_cast<int>(newState));
    if (newState == SPC::Ready) m_lossesInARow = 0;
    // The client reconnects to the address it has; a service that came back elsewhere is looked for this often.
    constexpr unsigned kLossesBeforeAddressCheck = 3;
    // Only a report of Reconnecting raises the count, because the left side is tested first. The
    // address is asked for at the 3rd, 6th and 9th loss in a row, and so on; becoming ready starts
    // the count over.
    if (newState == SPC::Reconnecting && ++m_lossesInARow % kLossesBeforeAddressCheck == 0) checkServiceAddress();
    if (newState == SPC::Ready) {
        // The service is back in time: the wait ends and the calls go on.
        m_serviceLossWait.reset();
    } else if (!m_serviceLossWait && m_services.afterServiceLoss &&
               (m_currentCall || m_outgoingCall || m_incomingCall)) {
        // Only one wait runs at a time, and only while there is a call to end. The weak reference
        // keeps a pending wait from holding the controller.
        const std::weak_ptr<PhoneController> weak = shared_from_this();
        m_serviceLossWait = m_services.afterServiceLoss([weak] {
            if (const auto self = weak.lock()) self->endCallsWithoutService();
        });
    }
    if (newState == m_clientState) return;
    m_clientState = newState;
    m_state.ready = newState == SPC::Ready;
    m_state.connecting = newState != SPC::Ready;
    // Raised for each change of state, so a move between two states that are both not ready raises
    // false once more.
    readyChanged(isPhoneReady());
    notifyStateChange();
}

void PhoneController::checkServiceAddress() {
    // The flag allows one lookup at a time, so further losses during a slow lookup do not pile up
    // requests.
    if (m_checkingAddress || !m_client || !m_services.makeWebConfig || m_personalNumber.number.empty()) return;
    m_checkingAddress = true;
    LOGS(Log::INF, "[phone] the softphone service stays away: asking for its address again");
    auto task = std::make_shared<TaskGetPhoneURL>(m_services.makeWebConfig);
    async::add_task(task);
    // Weak, unlike in connectToServerIfNeeded: this background check does not keep the controller
    // alive.
    std::weak_ptr<PhoneController> weak = shared_from_this();
    async::completionCallback(task, [weak, task] {
        if (auto self = weak.lock()) self->onServiceAddressChecked(task->url);
    });
}

void PhoneController::onServiceAddressChecked(const std::string& url) {
    // Cleared before the early returns below, or one failed lookup would block all later checks.
    m_checkingAddress = false;
    if (!m_client || m_clientState == SPC::Ready || url.empty() || !m_services.prefs) return;
    std::string& stored = m_services.prefs().phone.url;
    // Compares with the address really in use, which is the default while none is stored. It is a
    // copy, because stored is overwritten below.
    const std::string old = stored.empty() ? m_services.defaultServerURL : stored;
    if (url == old) return;
    LOGF(Log::INF, "[phone] the softphone service moved from %s to %s", old.c_str(), url.c_str());
    stored = url;
    // connect reads the address from the preferences, so it must be stored by now. Number and
    // account are the same; only the address has moved.
    connect(m_personalNumber, true);
}

void PhoneController::onError(int type, int code, const std::string& message) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::WRN, "[phone] error: type=%d , code=%d , message=%s", type, code, message.c_str());
    m_state.connecting = false;
}

void PhoneController::onSubscriptionChanged() {
    CVN_DCHECK_MAIN_THREAD();
    // Only passes the news on. The level and the rate in the state stay as they are until the next
    // connect works them out again.
    subscriptionChanged();
}

void PhoneController::onNumberLookupCompleted(const std::string& request, const std::string& response,
                                              const std::string& status) {
    CVN_DCHECK_MAIN_THREAD();
    numberLookupCompleted(request, response, status);
}

// Returns the live state, not a copy. The peer's number and name and canStartCall are brought up
// to date only by this call, so a caller that keeps the reference has to ask again for them.
IPhoneController::State& PhoneController::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // The call panel names the peer from these: the calls' own names change without a state event.
    m_state.peerNumber = getPeerNumber();
    m_state.peerName = getPeerName();
    // Without logging, since a reader of the state is not trying to place a call.
    m_state.canStartCall = canStartCall(false);
    return m_state;
}

bool PhoneController::isPhoneReady() {
    CVN_DCHECK_MAIN_THREAD();
    return m_clientState == SPC::Ready;
}

uint32_t PhoneController::getLevel() {
    CVN_DCHECK_MAIN_THREAD();
    return m_state.level;
}

bool PhoneController::isSMSEnabled() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto acc = account();
    const auto subscription = acc ? acc->getSubscription() : nullptr;
    // The plan must both allow messages and be above level 2, so a level 2 plan has none even if
    // its message setting is on.
    return subscription && SubscriptionQuery::isSMSEnabled(subscription) &&
           SubscriptionQuery::getSoftPhoneLevel(subscription) > 2;
}

// Both pages are the account's settings with the phone's upgrades; the site takes the two keys in either order.
std::string PhoneController::phoneSettingsURL() {
    CVN_DCHECK_MAIN_THREAD();
    const auto acc = account();
    return acc ? acc->webURL("profile/settings?anchor=softphone&tab=upgrades") : std::string();
}

void PhoneController::upgradePhone() {
    CVN_DCHECK_MAIN_THREAD();
    const auto acc = account();
    if (!acc || !m_services.openURL) return;
    m_services.openURL(acc->webURL("profile/settings?tab=upgrades&anchor=softphone"));
}

void PhoneController::loadCountryList() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_identity.access_token.empty() || m_identity.refresh_token.empty() || m_identity.subscription_id.empty())
        return;
    auto task = std::make_shared<WebAPI::TaskWSCall_getSoftphoneCountries>();
    task->params.access_token = m_identity.access_token;
    task->params.refresh_token = m_identity.refresh_token;
    task->params.subscription_id = m_identity.subscription_id;
    (*task)();
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task] {
        // On failure the list loaded earlier stays in use and no change is announced.
        if (task->call.result.status != WebAPI::Ok || !task->call.result.value) {
            LOGS(Log::FLT, "[phone] Couldn't load country list");
            return;
        }
        self->m_countryList = task->call.result.value;
        self->countryListChanged();
    });
}

// With the countdown this is a resend, which blocks further requests while it runs; without it, it
// marks that the first mail was asked for.
void PhoneController::sendValidationEmail(bool withCountdown) {
    CVN_DCHECK_MAIN_THREAD();
    if (withCountdown) {
        // A countdown already running is stopped first, or two tasks would count the same seconds
        // down twice as fast.
        stopValidationCountdown();
        // The periodic task must not keep the controller alive, so each tick tries to reach it and
        // does nothing once it is gone.
        const std::weak_ptr<PhoneController> weak = shared_from_this();
        m_validationCountdown = std::make_shared<async::cancellablePeriodicTask>(1000, [weak] {
            if (const auto self = weak.lock()) self->onTimeoutRequest();
        });
        async::add_task(m_validationCountdown);
        m_state.verification.disabled = true;
        m_state.verification.timeout = kValidationResendSeconds;
    } else {
        m_state.verification.initiated = true;
    }
    const auto acc = account();
    auto task = std::make_shared<WebAPI::TaskWSCall_sendValidationEmail>();
    if (acc) {
        const auto& identity = acc->getIdentity();
        task->params.access_token = identity.access_token;
        task->params.refresh_token = identity.refresh_token;
    }
    m_validationEmailTask = task;
    (*task)();
    async::add_task(task);
    stateChanged();
    if (m_notifications) m_notifications->notifyPhoneStateChange();
}

void PhoneController::onTimeoutRequest() {
    CVN_DCHECK_MAIN_THREAD();
    // Starting at 30, thirty ticks bring the count to 0 and the thirty-first ends the countdown,
    // so 0 is shown for one tick before a resend is possible.
    if (m_state.verification.timeout > 0) {
        --m_state.verification.timeout;
    } else {
        stopValidationCountdown();
        m_state.verification.disabled = false;
    }
    stateChanged();
    if (m_notifications) m_notifications->notifyPhoneStateChange();
}

void PhoneController::stopValidationCountdown() {
    if (m_validationCountdown) m_validationCountdown->cancel();
    m_validationCountdown.reset();
}

std::shared_ptr<web::SoftphoneCountries> PhoneController::getCountryList() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_countryList;
}

void PhoneController::showDialer(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.showScreen) m_services.showScreen(kPhoneScreen);
    // Posted, so the number arrives after this method has returned and the phone screen has been
    // asked for.
    async::post([self = shared_from_this(), number] {
        if (self->m_notifications) self->m_notifications->notifyDialerChange(number);
    });
}

// Without a meeting service the answer is 0, which canStartCall takes as no meeting.
int PhoneController::meetingState() const { return m_services.meetingState ? m_services.meetingState() : 0; }

void PhoneController::dumpState() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] State: Ready:%d, audioEnabled:%d, incoming: %p, outgoing: %p, meeting state:%d",
         isPhoneReady() ? 1 : 0, 1, static_cast<void*>(m_incomingCall.get()), static_cast<void*>(m_outgoingCall.get()),
         meetingState());
}

// Gives the first obstacle found, in this order. A ringing incoming call is none, since startCall
// declines it. The progress flag covers the time between startCall and the moment the outgoing
// call exists.
bool PhoneController::canStartCall(bool logReason) {
    CVN_DCHECK_MAIN_THREAD();
    const char* reason = nullptr;
    if (!isPhoneReady())
        reason = "[phone] Cannot start call: phone is not ready";
    else if (m_outgoingCall)
        reason = "[phone] Cannot start call while outgoing is in-progress";
    else if (m_currentCall)
        reason = "[phone] Cannot start call while another is in-progress";
    else if (meetingState() != 0)
        reason = "[phone] Cannot start call while meeting is in-progress";
    else if (m_state.progress)
        reason = "[phone] Cannot start call while call is already started";
    if (reason && logReason) LOGS(Log::WRN, reason);
    return reason == nullptr;
}

bool PhoneController::allowAcceptIncomingCalls() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string value = m_services.prefs ? m_services.prefs().phone.accept_incoming_calls : std::string();
    if (value == "on") return true;
    if (value == "off") return false;
    // At "auto" the level decides: 2 refuses, 3 accepts. Anything other than the three words,
    // including the empty string without preferences, refuses with a warning.
    if (value == "auto") return getLevel() > 2;
    LOGF(Log::WRN, "[phone] wrong value for phone.accept_incoming_calls: %s", value.c_str());
    return false;
}

void PhoneController::acceptIncomingCalls(bool enable) {
    CVN_DCHECK_MAIN_THREAD();
    // Writes a fixed choice, so a stored "auto" is gone after this.
    if (m_services.prefs) m_services.prefs().phone.accept_incoming_calls = enable ? "on" : "off";
}

bool PhoneController::canServeIncomingCall(SPC::ACall*) {
    CVN_DCHECK_MAIN_THREAD();
    // An established call or a running meeting does not refuse: the incoming call's own setup decides how it shows.
    if (m_outgoingCall) {
        LOGS(Log::EVT, "[phone] drop new incoming call while outgoing is in-progress");
        return false;
    }
    if (m_incomingCall) {
        LOGS(Log::EVT, "[phone] drop new incoming call while the other one is in-progress");
        return false;
    }
    // Only state 1, joining, refuses the call; in other meeting states it goes on to
    // assignIncomingCall, which chooses how to show it.
    if (meetingState() == 1) {
        LOGS(Log::EVT, "[phone] drop new incoming call while joining to the meeting");
        return false;
    }
    return true;
}

std::shared_ptr<TaskLookupNumber> PhoneController::lookupNumber(const std::string& number, const std::string& purpose) {
    CVN_DCHECK_MAIN_THREAD();
    return std::make_shared<TaskLookupNumber>(shared_from_this(), number, purpose);
}

std::shared_ptr<IncomingCall> PhoneController::getIncomingCall() {
    CVN_DCHECK_MAIN_THREAD();
    return m_incomingCall;
}

std::shared_ptr<PhoneCall> PhoneController::getCurrentCall() {
    CVN_DCHECK_MAIN_THREAD();
    return m_currentCall;
}

void PhoneController::playRingingSound(Sound sound, bool loop) {
    CVN_DCHECK_MAIN_THREAD();
    // The given function hears of the sound first, even when no file or player for it is found
    // below.
    if (m_services.calls.play) m_services.calls.play(sound, loop);
    const std::string file = soundFileName(sound);
    if (file.empty()) {
        LOGF(Log::WRN, "[phone] Unknown soundId: %d", static_cast<int>(sound));
        return;
    }
    if (!m_services.makeAudioPlayer) return;
    std::error_code error;
    const std::filesystem::path ringtones = m_services.ringtones ? m_services.ringtones() : std::filesystem::path();
    std::filesystem::path path = ringtones / file;
    // A file of that name in the ringtones folder wins over the one in the resources. With the
    // error argument a failed check throws nothing and counts as a missing file.
    if (ringtones.empty() || !std::filesystem::exists(path, error))
        path = (m_services.resources ? m_services.resources() : std::filesystem::path()) / file;
    // A tone already looping from this file goes on undisturbed, while a tone that plays once is
    // started anew.
    if (m_ringingPlayer && m_ringingPlayer->path() == path.string() && m_ringingPlayer->loops()) return;
    const std::string device = m_services.defaultPlayoutDevice ? m_services.defaultPlayoutDevice() : std::string();
    // There is one ringing player, so a new tone takes the place of the one before.
    m_ringingPlayer = std::make_unique<RingingTonePlayer>(m_services.makeAudioPlayer, path.string(), loop, device);
}

void PhoneController::stopPlayRingingSound() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.calls.stopPlay) m_services.calls.stopPlay();
    m_ringingPlayer.reset();
}

void PhoneController::makeDialpadPlayer() {
    // Made once, at the first key or the first incoming call, and kept until stop().
    if (!m_dialpadPlayer && m_services.makeAudioPlayer)
        m_dialpadPlayer = std::make_unique<DialpadTonesPlayer>(
            m_services.makeAudioPlayer, m_services.resources ? m_services.resources() : std::filesystem::path());
}

void PhoneController::playDialPadKeySound(const std::string& key) {
    CVN_DCHECK_MAIN_THREAD();
    makeDialpadPlayer();
    if (m_dialpadPlayer) m_dialpadPlayer->playTone(key);
}

// Refuses first, then clears the way and checks the number, and only then marks the call as in
// progress, so the early returns have no flag to undo.
void PhoneController::startCall(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    if (!canStartCall(true)) {
        dumpState();
        LOGS(Log::WRN, "[phone] cannot start call.");
        return;
    }
    // Placing a call takes precedence over one that still rings.
    if (m_incomingCall) declineIncomingCall();
    const std::string digits = Util::normalizePhoneNumber(number, false);
    if (!Validation::dialNumberValid(digits)) {
        playRingingSound(SOUND_ERROR, false);
        if (m_notifications) m_notifications->notifyCallStartError("invalid_number");
        return;
    }
    // Set before the update check, which may answer later: a second startCall in the meantime is
    // refused by canStartCall. placeCall clears it again if no call comes of it.
    m_state.progress = true;
    if (!m_services.checkUpdates) {
        placeCall(number, false);
        return;
    }
    m_services.checkUpdates(
        [self = shared_from_this(), number](bool mustUpdate) { self->placeCall(number, mustUpdate); });
}

void PhoneController::placeCall(const std::string& number, bool mustUpdate) {
    if (mustUpdate) {
        // The updated client places the call.
        if (m_services.confirmUpdate)
            m_services.confirmUpdate({"-spc_call_to ", Util::normalizePhoneNumber(number, false)});
        m_state.progress = false;
        return;
    }
    SPC::StartCallRequest request;
    request.remote = Util::normalizePhoneNumber(number, true);
    request.destinationType = SPC::DT_CCONF;
    SPC::ACall* call = m_client ? m_client->startCall(request) : nullptr;
    // No client, or the client made no call: the flag is cleared so that the next attempt is not
    // refused.
    if (!call) {
        m_state.progress = false;
        return;
    }
    // The dialog about the previous call closes, and its details with it, once a new call is
    // really under way.
    setPostCallPopupState(false);
    // The flag progress stays set from here until the call is established or complete.
    m_outgoingCall = std::make_shared<OutgoingCall>(call, static_cast<ICallHost*>(this), m_callServices);
    m_state.outgoingCall = true;
    notifyStateChange();
}

void PhoneController::onNewCall(SPC::ACall* call) {
    CVN_DCHECK_MAIN_THREAD();
    // Only direction 1, an incoming call, is taken up here. The calls this side places get their
    // object in placeCall.
    if (call->impl()->direction != 1) return;
    LOGF(Log::EVT, "[phone] New call: %llu %s", static_cast<unsigned long long>(call->id()),
         call->impl()->remote.c_str());
    if (!canServeIncomingCall(call)) {
        // Refused before an IncomingCall is made, so no listener hears of it, and findCall finds
        // nothing for its later events.
        call->drop(false);
        return;
    }
    // Loaded now, the in-call dial pad does not wait for its files.
    makeDialpadPlayer();
    assignIncomingCall(std::make_shared<IncomingCall>(call, static_cast<ICallHost*>(this), m_callServices));
    notifyStateChange();
}

// The one place where the incoming call is set and cleared: the member, the flag, the signal and
// the ways it is shown change together.
void PhoneController::assignIncomingCall(std::shared_ptr<IncomingCall> call) {
    CVN_DCHECK_MAIN_THREAD();
    m_incomingCall = call;
    m_state.incomingCall = call != nullptr;
    incomingCallChanged(call);
    if (!call) {
        if (m_services.showPhoneIncomingCall) m_services.showPhoneIncomingCall(false, false);
        return;
    }
    const bool silent = call->isSilent();
    const bool inMeeting = m_callServices->inConference && m_callServices->inConference();
    const bool active = m_services.isApplicationActive ? m_services.isApplicationActive() : true;
    LOGF(Log::EVT, "[phone] Incoming call silentCall: %s app active: %s", silent ? "yes" : "no", active ? "yes" : "no");
    setPostCallPopupState(false);
    // A silent call shows nowhere. Otherwise, during a meeting it shows in the window only; with
    // the application active and no meeting, in the application only; with the application
    // inactive and no meeting, in both.
    const bool inApp = !silent && !inMeeting;
    const bool window = !silent && (inMeeting || !active);
    if (m_services.showPhoneIncomingCall) m_services.showPhoneIncomingCall(inApp, window);
}

bool PhoneController::acceptIncomingCall(int32_t type) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_incomingCall) {
        LOGS(Log::WRN, "[phone] No incoming call - won't accept");
        return false;
    }
    if (m_state.progress) {
        LOGS(Log::WRN, "[phone] incoming call already accepted");
        return false;
    }
    // Set before the update check, so that a second click while it runs is turned away above. The
    // paths on which the accept fails clear it.
    m_state.progress = true;
    auto proceed = [self = shared_from_this(), type](bool mustUpdate) {
        if (mustUpdate) {
            // The call cannot be taken before the update: the separate window closes, the panel in
            // the application shows, and the ringing stops while the user is asked.
            if (self->m_services.showPhoneIncomingCall) self->m_services.showPhoneIncomingCall(true, false);
            self->stopPlayRingingSound();
            if (self->m_services.confirmUpdate) self->m_services.confirmUpdate({});
            self->m_state.progress = false;
            return;
        }
        // The call may have completed meanwhile; its completion cleared the progress.
        if (!self->m_incomingCall) return;
        LOGF(Log::EVT, "[phone] Accept call: %llu", static_cast<unsigned long long>(self->m_incomingCall->id()));
        if (!self->m_incomingCall->accept(type)) self->m_state.progress = false;
    };
    if (m_services.checkUpdates)
        m_services.checkUpdates(std::move(proceed));
    else
        proceed(false);
    return false;
}

bool PhoneController::declineIncomingCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_incomingCall) {
        LOGS(Log::WRN, "[phone] No incoming call - won't decline");
        return false;
    }
    return m_incomingCall->decline();
}

bool PhoneController::dropCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_currentCall) return false;
    LOGF(Log::EVT, "[phone] UI drops call: %llu", static_cast<unsigned long long>(m_currentCall->id()));
    // A local reference, because completing the call releases m_currentCall while the call's own
    // methods are still running.
    const auto call = m_currentCall;
    call->dropFromUI();
    // No service to confirm the hang-up: it ends the call here at once; the drop goes out once the service is back.
    if (m_clientState != SPC::Ready) call->onSPC_CallFinished(kHungUpHere);
    return true;
}

void PhoneController::endCallsWithoutService() {
    CVN_DCHECK_MAIN_THREAD();
    m_serviceLossWait.reset();
    // The service may have returned while the wait was running out; then the calls go on.
    if (m_clientState == SPC::Ready) return;
    // Holds the calls by copies, since ending one may bring onCallComplete, which clears the
    // members while this loop runs.
    const std::vector<std::shared_ptr<PhoneCall>> calls{m_currentCall, m_outgoingCall, m_incomingCall};
    for (const auto& call : calls) {
        if (!call) continue;
        LOGF(Log::WRN, "[phone] the phone service stays away: call %llu ends here",
             static_cast<unsigned long long>(call->id()));
        call->drop();
        call->onSPC_CallFinished(kServiceLost);
    }
}

bool PhoneController::upgradeCurrentCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_currentCall) {
        LOGS(Log::WRN, "[phone] No current call. Upgrade failed.");
        return false;
    }
    // The merge completes the call, which releases the member.
    const auto call = m_currentCall;
    return call->joinMyMeetingAndMergeCalls(nullptr);
}

// The established call comes first, so a second call that rings during it does not change the peer
// shown.
std::string PhoneController::getPeerNumber() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_currentCall) return m_currentCall->remoteNumberFormatted();
    if (m_incomingCall) return m_incomingCall->remoteNumberFormatted();
    if (m_outgoingCall) return m_outgoingCall->remoteNumberFormatted();
    return std::string();
}

std::string PhoneController::getPeerName() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string number = getPeerNumber();
    const std::string name = m_callServices->contactName ? m_callServices->contactName(number) : std::string();
    // A number without a contact stands for its own name; without any call both are empty.
    return name.empty() ? number : name;
}

// Matches by id, not by pointer. Null means a call held by none of the members, such as a refused
// one, and the callers then ignore the event.
std::shared_ptr<PhoneCall> PhoneController::findCall(SPC::ACall* call) const {
    const uint64_t id = call->id();
    if (m_currentCall && m_currentCall->id() == id) return m_currentCall;
    if (m_incomingCall && m_incomingCall->id() == id) return m_incomingCall;
    if (m_outgoingCall && m_outgoingCall->id() == id) return m_outgoingCall;
    return nullptr;
}

void PhoneController::onCallChanged(SPC::ACall* call) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] onCallChanged: call=%llu status=%d", static_cast<unsigned long long>(call->id()),
         call->impl()->status);
    if (const auto held = findCall(call)) held->onSPC_CallChanged();
}

void PhoneController::onCallFinished(SPC::ACall* call, const std::string& reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto held = findCall(call)) held->onSPC_CallFinished(reason);
}

void PhoneController::onCallComplete(std::shared_ptr<PhoneCall> call) {
    CVN_DCHECK_MAIN_THREAD();
    // The details are gathered before the members are cleared below, because getPeerNumber reads
    // the call from m_currentCall. Only an established call gets the dialog.
    if (call == m_currentCall && call->shouldDisplpayPostCallPopup()) {
        call->setupNames();
        LastCall last;
        last.number = call->remoteNumber();
        last.primaryName = getPeerNumber();
        last.secondaryName = call->remoteName();
        last.duration = call->getDurationFormatted();
        last.reason = call->finishReason();
        if (m_state.contactsEnabled && m_services.isNumberBlocked)
            last.blocked = m_services.isNumberBlocked(last.number);
        m_lastCall = std::move(last);
        // Comes after m_lastCall is filled, since the listeners it notifies may ask for the
        // details at once.
        setPostCallPopupState(true);
    }
    if (call == m_incomingCall) {
        // Clears the flag that acceptIncomingCall set, so an accept still waiting for the update
        // check finds no call and nothing left to undo.
        m_state.progress = false;
        assignIncomingCall(nullptr);
    } else if (call == m_currentCall) {
        m_state.currentCall = false;
        m_state.progress = false;
        m_currentCall.reset();
    } else if (call == m_outgoingCall) {
        m_state.outgoingCall = false;
        m_state.progress = false;
        m_outgoingCall.reset();
    } else {
        // A call that is none of the three, such as one already released, changes no state and
        // raises nothing.
        return;
    }
    // With the last call gone there is nothing left for the wait to end.
    if (!m_currentCall && !m_outgoingCall && !m_incomingCall) m_serviceLossWait.reset();
    notifyStateChange();
}

void PhoneController::onIncomingCallEstablished(std::shared_ptr<PhoneCall> call) {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[phone] Incoming call established");
    // Set before the incoming call is cleared, so that a listener told of the clearing already
    // finds the call as the current one.
    m_currentCall = std::move(call);
    assignIncomingCall(nullptr);
    m_state.currentCall = true;
    m_state.progress = false;
    if (m_services.showScreen) m_services.showScreen(kPhoneScreen);
    notifyStateChange();
}

void PhoneController::onOutgoingCallEstablished(std::shared_ptr<PhoneCall> call) {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[phone] Outgoing call established");
    // The outgoing call may have been released before this report arrives; then it must not become
    // the current one.
    if (!m_outgoingCall) return;
    m_state.progress = false;
    m_currentCall = std::move(call);
    m_outgoingCall.reset();
    m_state.currentCall = true;
    m_state.outgoingCall = false;
    notifyStateChange();
}

void PhoneController::onCallStarted() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_notifications) m_notifications->notifyCallStarted();
}

void PhoneController::onCallStartError(const std::string& reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_notifications) m_notifications->notifyCallStartError(reason);
}

std::optional<IPhoneController::LastCallInfo> PhoneController::lastCallInfo() {
    CVN_DCHECK_MAIN_THREAD();
    return m_lastCall;
}

void PhoneController::setPostCallPopupState(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    // An unchanged state raises no notification, so placeCall and assignIncomingCall can close the
    // dialog without asking whether it is open.
    if (show == m_state.postCallDialogEnabled) return;
    // The details live only as long as the dialog, which is why lastCallInfo gives none once it is
    // closed.
    if (!show) m_lastCall.reset();
    m_state.postCallDialogEnabled = show;
    notifyStateChange();
}

// Tells both audiences: first those connected to the signal, then the user interface set in
// start(), if there is one.
void PhoneController::notifyStateChange() {
    stateChanged();
    if (m_notifications) m_notifications->notifyPhoneStateChange();
}

}  // namespace Phone
