/*
 * Builds the phone and its phone book for the program, and the sources through which the pages
 * read and drive them. wirePhone fills the environment's hooks, which are meant to run in the
 * order create, start, show, stop; they share one process-wide slot holding the phone, its host,
 * its screen and whether it was started. The phone reaches accounts, screens, meetings and
 * contacts through the callbacks in PhoneServices, which look their targets up at the time of the
 * call and mostly answer with null, zero or an empty value when there is none. The page sources
 * work the same way, so they can be wired before the phone exists. resetPhoneWiring empties the
 * page hooks, stops what runs and clears the slot.
 */
#include "Composition/PhoneWiring.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Records/Credentials.h"
#include "Application/App.h"
#include "AudioDevices/AudioDevicesController.h"
#include "Composition/Composition.h"
#include "Contacts/ContactsController.h"
#include "Contacts/Lists/TaskLoadPhoneContacts.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeeting.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Start/TaskCheckUpdates.h"
#include "Notifications/INotificationController.h"
#include "OM/Phone/Phone.h"
#include "OM/Phone/PhoneResourceItem.h"
#include "OM/Phone/PhoneScreen.h"
#include "OM/ScriptOM.h"
#include "OM/Settings/Settings.h"
#include "Phone/PhoneController.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Screen/PhoneScreenController.h"
#include "Platform/Platform.h"
#include "Platform/linux/TargetConfiguration.h"
#include "Preferences/IPreferencesController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "UI/UIHost.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Phone {

namespace {

// State shared by the create, start, show and stop hooks. The phone is held weakly so that the
// slot does not prolong its life: once the owner lets go, lock() gives null and the hooks skip the
// phone.
struct ProgramPhone {
    // Owned by the controller set.
    std::weak_ptr<PhoneController> phone;
    // Held while the phone runs: the controller keeps only a plain pointer to its notification sink.
    std::shared_ptr<Controllers::UIHost> host;
    // The phone screen's native side, made when the phone starts.
    std::shared_ptr<PhoneScreenController> screen;
    // Keeps a second start from doing anything and limits stop to a phone that was really started.
    bool started = false;
};

// A function-local static, so there is one slot per process, made at first use.
ProgramPhone& programPhoneSlot() {
    static ProgramPhone slot;
    return slot;
}

// The phone book, made with the phone and started at once: the account loads the blocked numbers at its own
// start, before the phone starts, and their answer needs a started list.
void makeProgramContacts() {
    Contacts::ContactsController::Env env;
    // Subscription id and access token, read afresh at each call so that a changed login is picked
    // up; both are empty without an account.
    env.account = []() -> std::pair<std::string, std::string> {
        const auto account = Controllers::getAccount();
        if (!account) return {};
        const auto identity = account->getIdentity();
        return {identity.subscription_id, identity.access_token};
    };
    // Without an account the result is an empty connection, which can be disconnected without
    // effect.
    env.connectLogInChanged = [](std::function<void(bool)> slot) -> boost::signals2::connection {
        if (const auto account = Controllers::getAccount()) return account->logInChanged.connect(slot);
        return {};
    };
    env.sendEvent = [](const std::string& name, const sciter::value& value) {
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent(name, value);
    };
    env.notify = [](const std::string& title, const std::string& text) {
        Notifications::Notification n;
        n.title = title;
        n.text = text;
        n.sound = true;
        if (auto* notifications = Notifications::getNotifications()) notifications->show(std::move(n));
    };
    // Null until the web services are initialised. The pointer is a plain one and gives the phone
    // book no ownership.
    env.services = []() -> rz::web::CVN::ServicesAPI* {
        auto& holder = RURevodore::instance();
        return holder.initialized() ? holder.services().get() : nullptr;
    };
    env.translate = [](const std::string& text) { return I18n::tr(text); };
    auto contacts = std::make_shared<Contacts::ContactsController>(std::move(env));
    contacts->initialize();
    contacts->start();
    // Published last, so that whoever gets the phone book through getContacts finds it already
    // initialised and started.
    Contacts::setContacts(std::move(contacts));
}

// A call's view of the attendees joining its meeting session: each one the running session shows with audio is
// reported once. A join can come before the session runs (the caller's own, as its session starts) or without audio
// that comes a moment later (the far end's, as its sound starts): such an attendee waits, and is reported at a later
// join or media change once the session shows it with audio. Main thread.
class CallAttendeeWatch final : private rz::AttendeeNotificationsNullDelegate {
public:
    // Registers for two kinds of notifications: joins and leaves come to this object, media
    // changes to m_media, which passes them on to consider. Both are registered by address, so the
    // object must stay where it is until its destructor runs.
    explicit CallAttendeeWatch(std::function<void(bool)> joined) : m_joined(std::move(joined)), m_media(*this) {
        auto& events = Meeting::getMeetingEvents();
        events.attendee.addListener(static_cast<rz::AttendeeNotificationsNullDelegate*>(this));
        events.bundledAttendee.addListener(&m_media);
    }
    // Takes both listeners off again, so no notification can reach a watch that is gone. Releasing
    // the last holder of the watch is therefore enough to end it.
    ~CallAttendeeWatch() override {
        auto& events = Meeting::getMeetingEvents();
        events.bundledAttendee.removeListener(&m_media);
        events.attendee.removeListener(static_cast<rz::AttendeeNotificationsNullDelegate*>(this));
    }
    // A copy would not be registered as a listener, and its m_media would still refer to the watch
    // it was copied from.
    CallAttendeeWatch(const CallAttendeeWatch&) = delete;
    CallAttendeeWatch& operator=(const CallAttendeeWatch&) = delete;

private:
    // The attendees' media changes come with the bundled attendees' notifications.
    struct MediaChanges final : rz::BundledAttendeeNotificationsNullDelegate {
        explicit MediaChanges(CallAttendeeWatch& watch) : watch(watch) {}
        void onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int) override { watch.consider(id); }
        CallAttendeeWatch& watch;  // Owns us.
    };

    // Forgetting an earlier report for this id lets an attendee who joins again under the same id
    // be reported again.
    void onAttendeeJoined(const rz::types::SessionId& id) override {
        m_counted.erase(id.value());
        consider(id);
    }
    // Dropped from both sets: one who leaves while waiting is not reported later, and the id
    // starts afresh if it returns.
    void onAttendeeLeft(const rz::types::SessionId& id) override {
        m_waiting.erase(id.value());
        m_counted.erase(id.value());
    }

    // Adds the id to the waiting ones unless it was already reported, then checks all that wait,
    // not just this id. Example: 7 joins before the session is active and stays in m_waiting.
    // Later 9 joins the active session, and both have audio: withAudio becomes 2, both ids move to
    // m_counted and joined(true) is called twice. A further media change of 7 finds it in
    // m_counted and reports nothing.
    void consider(const rz::types::SessionId& id) {
        if (!m_counted.count(id.value())) m_waiting.insert(id.value());
        const auto session = RURevodore::instance().session();
        auto* attendees = session && session->isActive() ? session->attendees() : nullptr;
        // Without an active session nothing can be checked; the id stays in m_waiting for the next
        // join or media change.
        if (!attendees) return;
        size_t withAudio = 0;
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            const auto attendee = attendees->getAttendee(rz::types::SessionId(*it));
            // The lowest bit of the media flags is what counts as audio here. An id the session
            // does not know yet keeps waiting like one without audio.
            if (attendee && (attendee->getMediaFlags() & 1u) != 0) {
                ++withAudio;
                m_counted.insert(*it);
                // erase returns the next position; advancing the erased iterator would be invalid.
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
        // A report may end this watch: only locals from here on.
        const auto joined = m_joined;
        // The sets were brought up to date before the first report, so a report that leads back
        // into consider does not count the same attendees again.
        for (size_t i = 0; i < withAudio; ++i) joined(true);
    }

    std::function<void(bool)> m_joined;
    MediaChanges m_media;
    // Joined, not yet seen with audio in the running session; and those reported.
    std::set<uint32_t> m_waiting, m_counted;
};

// The phone book's contact for a number; null without the phone book.
phone_contacts::ContactPtr programContact(const std::string& number, bool blocked) {
    // The flag picks the list: true searches the blocked numbers, false the phone contacts. An
    // empty number gives null without a search.
    const auto contacts = Contacts::getContacts();
    if (!contacts || number.empty()) return nullptr;
    return blocked ? contacts->blockedContacts().findByNumber(number) : contacts->phoneContacts().findByNumber(number);
}

std::shared_ptr<web::Subscription> accountSubscription() {
    const auto account = Controllers::getAccount();
    return account ? account->getSubscription() : nullptr;
}

// The phone book is stopped and cleaned up while getContacts still returns it, and only then
// unpublished. Calling this again finds no phone book and does no harm, which matters because both
// the stop hook and the reset come here.
void dropProgramContacts() {
    if (auto contacts = Contacts::getContacts()) {
        contacts->stop();
        contacts->cleanup();
    }
    Contacts::setContacts(nullptr);
}

// The phone screen over the started phone; the screen controller tells it when it shows.
void startProgramPhoneScreen(ProgramPhone& slot) {
    PhoneScreenServices services;
    services.phone = []() -> IPhoneController* { return Phone::getPhone(); };
    // Goes through the slot's weak pointer at each call, so the services held by the screen do not
    // keep the phone alive.
    services.resources = [] {
        const auto phone = programPhoneSlot().phone.lock();
        return phone ? phone->getResources() : nullptr;
    };
    services.confirm = [](const std::string& question, std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen()) screen->confirm(question, std::move(answer));
    };
    // Stored in the slot before it starts, so the slot already has it if starting leads back to a
    // lookup. The host passed on may be null.
    slot.screen = std::make_shared<PhoneScreenController>(std::move(services));
    slot.screen->start(slot.host.get());
}

// The ringing call and the call in progress as the pages read them; each view keeps its call alive.
class ProgramIncomingCallView final : public OM::PhoneIncomingCallView {
public:
    // The call must not be null, since the methods use it unchecked; makePhoneSource makes a view
    // only when there is a call.
    explicit ProgramIncomingCallView(std::shared_ptr<IncomingCall> call) : m_call(std::move(call)) {}
    bool isSilent() const override { return m_call->isSilent(); }
    bool isBlocked() const override { return m_call->isBlocked(); }
    uint32_t context() const override { return m_call->getOptions().context; }
    int32_t acceptType() const override { return m_call->getOptions().acceptType; }
    std::pair<std::string, std::string> names() const override { return m_call->getNames(); }

private:
    const std::shared_ptr<IncomingCall> m_call;
};

// As with the ringing call's view, the call must not be null. A page that keeps the view goes on
// reading the same call, even after the controller has moved to another one.
class ProgramCurrentCallView final : public OM::PhoneCurrentCallView {
public:
    explicit ProgramCurrentCallView(std::shared_ptr<PhoneCall> call) : m_call(std::move(call)) {}
    std::string duration() const override { return m_call->getDurationFormatted(); }
    bool isStarted() const override { return m_call->isStarted(); }
    bool isIncoming() const override { return m_call->isIncoming(); }
    bool isOutgoing() const override { return m_call->isOutgoing(); }

private:
    const std::shared_ptr<PhoneCall> m_call;
};

}  // namespace

// Wraps the given getters into the source for the settings' phone panel. The phone is asked for at
// each use and not stored, so the panel follows a phone that is made or released later. Without
// one, questions answer false, null or an empty string and commands do nothing.
std::shared_ptr<const OM::PhonePanelSource> makePhonePanelSource(PhonePanelParts parts) {
    auto panel = std::make_shared<OM::PhonePanelSource>();
    const auto controller = [phone = std::move(parts.phone)]() -> std::shared_ptr<PhoneController> {
        return phone ? phone() : nullptr;
    };
    // The shared pointer is released on return, so the plain pointer is valid only as long as
    // another holder keeps the phone.
    panel->phone = [controller]() -> IPhoneController* { return controller().get(); };
    panel->copyToClipboard = [copy = std::move(parts.copyToClipboard)](const std::string& text) {
        if (copy) copy(text);
    };
    panel->ringingEnabled = [controller] {
        const auto phone = controller();
        return phone && phone->allowAcceptIncomingCalls();
    };
    panel->enableRinging = [controller](bool enabled) {
        if (const auto phone = controller()) phone->acceptIncomingCalls(enabled);
    };
    panel->loadCountryList = [controller] {
        if (const auto phone = controller()) phone->loadCountryList();
    };
    panel->countryList = [controller]() -> std::shared_ptr<const web::SoftphoneCountries> {
        const auto phone = controller();
        return phone ? phone->getCountryList() : nullptr;
    };
    panel->upgradePhone = [controller] {
        if (const auto phone = controller()) phone->upgradePhone();
    };
    panel->settingURL = [controller]() -> std::string {
        const auto phone = controller();
        return phone ? phone->phoneSettingsURL() : std::string();
    };
    panel->termsOfServiceURL = [] { return WebLinks::getTermsOfServiceURL(); };
    return panel;
}

// Builds the source behind the pages' phone object in three parts: the calls, the phone screen's
// lists and the actions on a list item. The lambdas keep copies of the getters, not of the
// controllers, so the source may outlive a phone and serve the next one. Any of the getters in
// parts may be left empty; it then counts as having no controller.
std::shared_ptr<const OM::PhoneSource> makePhoneSource(PhoneSourceParts parts) {
    auto source = std::make_shared<OM::PhoneSource>();
    const auto controller = [phone = std::move(parts.phone)]() -> std::shared_ptr<PhoneController> {
        return phone ? phone() : nullptr;
    };
    const auto phoneScreen = [screen = std::move(parts.screen)]() -> std::shared_ptr<PhoneScreenController> {
        return screen ? screen() : nullptr;
    };
    auto meeting = std::move(parts.meeting);
    source->phone = [controller]() -> IPhoneController* { return controller().get(); };
    // Null when nothing rings, so the view's rule of a non-null call holds.
    source->incomingCall = [controller]() -> std::shared_ptr<OM::PhoneIncomingCallView> {
        const auto phone = controller();
        auto call = phone ? phone->getIncomingCall() : nullptr;
        return call ? std::make_shared<ProgramIncomingCallView>(std::move(call)) : nullptr;
    };
    source->currentCall = [controller]() -> std::shared_ptr<OM::PhoneCurrentCallView> {
        const auto phone = controller();
        auto call = phone ? phone->getCurrentCall() : nullptr;
        return call ? std::make_shared<ProgramCurrentCallView>(std::move(call)) : nullptr;
    };
    source->softPhoneCall = [meeting]() -> Meeting::ISoftPhoneCall* {
        const auto meetings = meeting ? meeting() : nullptr;
        return meetings ? meetings->getSoftPhoneCall() : nullptr;
    };
    // The last use of the local getter, which is moved in here; the lambda above has its own copy.
    // Code added below cannot use meeting any more.
    source->sendDTMFCommand = [meeting = std::move(meeting)](const std::string& digits) {
        const auto meetings = meeting ? meeting() : nullptr;
        if (auto* carried = meetings ? meetings->getSoftPhoneCall() : nullptr) carried->sendDTMFCommand(digits);
    };
    source->copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };

    auto screen = std::make_shared<OM::PhoneScreenSource>();
    // The store of the resource now selected on the phone screen. It is looked up at each call, so
    // the list lambdas below follow a change of panel at once.
    const auto selected = [phoneScreen]() -> std::shared_ptr<ResourceStore> {
        const auto s = phoneScreen();
        return s ? s->getSelectedResource() : nullptr;
    };
    screen->hasList = [selected] { return selected() != nullptr; };
    screen->totalItems = [selected]() -> uint32_t {
        const auto store = selected();
        return store ? store->totalItems() : 0;
    };
    // The index comes from outside and is checked against the current total: with 3 items, 0 to 2
    // give an item and 3 gives null.
    screen->itemAt = [selected](uint32_t index) -> ResourceItemPtr {
        const auto store = selected();
        return store && index < store->totalItems() ? store->itemAt(index) : nullptr;
    };
    // Reads the history store itself, whichever resource is selected at the time.
    screen->lastHistoryItem = [phoneScreen]() -> ResourceItemPtr {
        const auto s = phoneScreen();
        const auto history = s ? s->getResource(ResourceHistory) : nullptr;
        // Newest first.
        return history && history->totalItems() > 0 ? history->itemAt(0) : nullptr;
    };
    screen->switchPanel = [phoneScreen](int32_t type) {
        // The number is checked before the cast, so that no value outside ResourceNone to
        // ResourceRecording, both included, becomes a ResourceType.
        if (type < ResourceNone || type > ResourceRecording) return;
        if (const auto s = phoneScreen()) s->switchPanel(static_cast<ResourceType>(type), true);
    };
    screen->deleteAll = [phoneScreen] {
        if (const auto s = phoneScreen()) s->deleteAll();
    };
    // A snapshot copied field by field, so the page's source needs nothing of the screen
    // controller's own state type. Without a screen the default values stand.
    screen->state = [phoneScreen]() -> OM::PhoneScreenSource::State {
        OM::PhoneScreenSource::State out;
        const auto s = phoneScreen();
        if (!s) return out;
        const auto& st = s->getState();
        out.currentResource = st.currentResource;
        out.resourcesListVisible = st.resourcesListVisible;
        out.voicemailsVisible = st.voicemailsVisible;
        out.voicemailsDisabled = st.voicemailsDisabled;
        out.recordingsVisible = st.recordingsVisible;
        out.itemsDisabled = st.itemsDisabled;
        return out;
    };
    screen->counters = [phoneScreen]() -> OM::PhoneScreenSource::Counters {
        const auto s = phoneScreen();
        if (!s) return {};
        const auto& c = s->getCounters();
        return {c.all, c.history, c.voicemail};
    };
    source->screen = std::move(screen);

    auto actions = std::make_shared<OM::PhoneResourceActions>();
    const auto resources = [controller]() -> std::shared_ptr<Resources> {
        const auto phone = controller();
        return phone ? phone->getResources() : nullptr;
    };
    actions->togglePlayback = [resources](const ResourceItemPtr& item) {
        if (const auto r = resources()) r->togglePlayback(item);
    };
    actions->useResource = [resources](const ResourceItemPtr& item) {
        if (const auto r = resources()) r->useResource(item);
    };
    actions->transcriptDownload = [resources](const ResourceItemPtr& item) {
        if (const auto r = resources()) r->transcriptDownload(item);
    };
    actions->startCall = [controller](const std::string& number) {
        if (const auto phone = controller()) phone->startCall(number);
    };
    // Asks the phone book and not the phone. Without a phone book, or for an empty number, the
    // answer is false.
    actions->isBlocked = [](const std::string& number) { return programContact(number, true) != nullptr; };
    source->actions = std::move(actions);
    return source;
}

// Fills the services through which calls see and drive the meeting that carries them. Each lambda
// gets its own copy of the getter, which may be empty or return null: the state then reads 0, the
// questions answer false and no meeting is started or stopped.
void wireCallMeeting(PhoneServices& services, std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting) {
    services.meetingState = [meeting] {
        const auto controller = meeting ? meeting() : nullptr;
        return controller ? static_cast<int>(controller->getMeetingState()) : 0;
    };
    // This copies the function just set. Replacing services.meetingState afterwards would not
    // change the one the calls use.
    services.calls.meetingState = services.meetingState;
    services.calls.inConference = [meeting] {
        const auto controller = meeting ? meeting() : nullptr;
        return controller && controller->isInConference();
    };
    services.calls.meetingSwitching = [meeting] {
        const auto controller = meeting ? meeting() : nullptr;
        const auto* state = controller ? controller->getState() : nullptr;
        return state && state->switching;
    };
    // False also when there is no meeting controller, so the caller learns that its call got no
    // meeting.
    services.calls.startCallMeeting = [meeting](std::shared_ptr<Call> call) {
        const auto controller = meeting ? meeting() : nullptr;
        return controller && controller->startSoftPhoneCallMeeting(std::move(call));
    };
    services.calls.stopCallMeeting = [meeting](uint64_t callId) {
        const auto controller = meeting ? meeting() : nullptr;
        auto* carried = controller ? controller->getSoftPhoneCall() : nullptr;
        // Stops the meeting only if it carries this very call. If call 5 ends when the meeting
        // already carries call 6, the ids differ and the meeting of 6 goes on.
        if (!carried || carried->getCallId() != callId) return;
        LOGF(Log::EVT, "[phone] Stop meeting session for call: %llu", static_cast<unsigned long long>(callId));
        controller->stop(Meeting::StopMeeting{
            Meeting::StopMeeting::KindReplacedOrEnded,
            Meeting::StopMeeting::PlainLeave | Meeting::StopMeeting::NeverEndForOthers, std::string()});
    };
    // The caller holds the watch as an untyped pointer; letting go of it still runs the watch's
    // destructor, which unregisters the listeners.
    services.calls.watchAttendees = [](std::function<void(bool)> joined) -> std::shared_ptr<void> {
        return std::make_shared<CallAttendeeWatch>(std::move(joined));
    };
}

// Turns a periodic task into a wait that fires once. Whoever asks for it gets a holder: if the
// holder is dropped before periodMs has passed, the task is cancelled; otherwise giveUp is called.
void wireServiceLossWait(PhoneServices& services, uint32_t periodMs) {
    services.afterServiceLoss = [periodMs](std::function<void()> giveUp) -> std::shared_ptr<void> {
        // The wait ends with its holder.
        struct Wait {
            std::shared_ptr<async::cancellablePeriodicTask> task;
            ~Wait() { task->cancel(); }
        };
        // Made without a function at first, because the function needs a pointer to the task
        // itself. That pointer is weak: a shared one would make the task own itself and never be
        // freed.
        auto task = std::make_shared<async::cancellablePeriodicTask>(periodMs, nullptr);
        task->fn = [weak = std::weak_ptr<async::cancellablePeriodicTask>(task), giveUp = std::move(giveUp)] {
            // Cancelled before giveUp, so the task does not repeat, whatever giveUp does,
            // including dropping the holder.
            if (const auto self = weak.lock()) self->cancel();
            giveUp();
        };
        async::add_task(task);
        auto wait = std::make_shared<Wait>();
        // Must be set before the holder can go away, since its destructor uses the task unchecked.
        wait->task = std::move(task);
        return wait;
    };
}

namespace {

// The order matters: the screen stops while the phone and the host are still there, and the host
// goes last because the phone has only a plain pointer to it. A second call finds no screen and
// started false, and so changes nothing.
void stopProgramPhone() {
    auto& slot = programPhoneSlot();
    if (slot.screen) slot.screen->stop();
    slot.screen.reset();
    if (auto phone = slot.phone.lock(); phone && slot.started) phone->stop();
    slot.started = false;
    slot.host.reset();
}

}  // namespace

// Sets the environment's phone hooks and the pages' sources. Nothing is created for the phone
// itself until createPhone is called.
void wirePhone(Application::WiringContext& context) {
    auto& env = context.env;
    env.createPhone = [meeting = context.parts.meeting]() -> std::shared_ptr<IPhoneController> {
        PhoneServices services;
        services.account = [] { return Controllers::getAccount(); };
        services.prefs = []() -> Application::Preferences& { return Application::prefs(); };
        services.showScreen = [](int screen) {
            if (auto controller = Screen::getScreen())
                controller->goToScreen(static_cast<Screen::ScreenController::ScreenId>(screen));
        };
        services.makeWebConfig = []() -> std::shared_ptr<Update::WebConfig> {
            const auto updater = Update::getUpdater();
            return updater ? updater->makeWebConfig() : nullptr;
        };
        services.makeContactsTask = []() -> std::shared_ptr<async::job> {
            return std::make_shared<Contacts::TaskLoadPhoneContacts>(Contacts::getContacts());
        };
        // The completion callback holds the task, which keeps it alive until mustUpdate has been
        // read from it.
        services.checkUpdates = [](std::function<void(bool)> done) {
            auto task = std::make_shared<Meeting::TaskCheckUpdates>();
            async::add_task(task);
            async::completionCallback(task, [task, done = std::move(done)] { done(task->mustUpdate); });
        };
        services.confirmUpdate = [](const std::vector<std::string>& arguments) {
            if (auto screen = Screen::getScreen()) screen->confirmUpdate(arguments);
        };
        services.showPhoneIncomingCall = [](bool inApp, bool window) {
            if (auto screen = Screen::getScreen()) screen->showPhoneIncomingCall(inApp, window);
        };
        services.isApplicationActive = [] { return platform().isApplicationActive(); };
        wireCallMeeting(services, meeting);
        services.calls.showMainWindow = [] {
            if (auto screen = Screen::getScreen()) screen->showMainWindow(true);
        };
        services.calls.joinPeerMeeting = [meeting](const std::string& phone, const std::string& accessCode) {
            if (const auto controller = meeting ? meeting() : nullptr)
                controller->joinConference(PeerMeetingCredentials{phone, accessCode});
        };
        // Starts from the account's subscription and gives nothing without one. If a conference is
        // present and has a subscription of its own, that one replaces it, so number and access
        // code both come from the same subscription.
        services.calls.myMeeting = [meeting]() -> std::optional<MyMeetingAddress> {
            auto subscription = accountSubscription();
            if (!subscription) return std::nullopt;
            const auto controller = meeting ? meeting() : nullptr;
            if (auto* conference = controller ? controller->getConference() : nullptr)
                if (auto own = conference->getSubscription()) subscription = std::move(own);
            return MyMeetingAddress{SubscriptionQuery::getDialInNumber(subscription, true).dial_in_number,
                                    subscription->access_code};
        };
        // Hosts with the account's subscription, unlike myMeeting, which prefers the conference's.
        // Without a controller or a subscription nothing happens.
        services.calls.hostMyMeeting = [meeting] {
            const auto controller = meeting ? meeting() : nullptr;
            auto subscription = accountSubscription();
            if (!controller || !subscription) return;
            Meeting::MeetingStartRequest request;
            request.replaceCurrent = true;
            request.skipLobby = true;
            request.startVideo = false;
            request.welcomePrompt = false;
            request.joinedOwnMeeting = false;
            controller->hostConference(std::move(subscription), request);
        };
        services.calls.contactName = [](const std::string& number) {
            const auto contact = programContact(number, false);
            return contact ? contact->displayName : std::string();
        };
        services.isNumberBlocked = [](const std::string& number) { return programContact(number, true) != nullptr; };
        // The returned unique_ptr takes over the player, so its holder decides how long it lives.
        services.makeAudioPlayer = [](Audio::AudioPlayerEvents& events, const std::string& path) {
            return std::unique_ptr<Audio::AudioPlayer>(Audio::AudioPlayer::createAudioPlayer(events, path));
        };
        // The ring tones play on the speaker chosen in the settings; without the devices controller, the system's.
        services.defaultPlayoutDevice = [] {
            const auto devices = Audio::getAudioDevicesController();
            return devices ? devices->getDefaultPlayoutDevice() : std::string();
        };
        // The shipped sounds; the build makes no folder of the user's own ring tones.
        services.resources = [] {
            // A sounds folder set in the paths wins. If it is empty, the folder is "sounds" under
            // the resources: resources of /opt/app give /opt/app/sounds.
            const auto& paths = Application::getAppPaths();
            return paths.sounds.empty() ? paths.resources / "sounds" : paths.sounds;
        };
        services.voiceMailFolder = [] { return Application::getAppPaths().voicemails; };
        services.remoteFiles = [] { return RemoteFile::getContainer(); };
        services.openURL = [](const std::string& url) { platform().openURL(url); };
        // A service away this long is not a blip the connection resumes over: its calls end, with a word.
        wireServiceLossWait(services, 5000);
        // The services are moved into the controller here, so every callback has to be set before
        // this line.
        auto phone = std::make_shared<PhoneController>(std::move(services));
        // The phone tab shows the countries once their lists arrive.
        phone->countryListChanged.connect([] {
            const auto settings = Settings::getSettingsController();
            // The page is refreshed only while the phone panel is the one showing.
            if (settings && settings->getState().panel == Settings::SettingsController::phone) settings->notifyUI();
        });
        // The slot keeps just a weak pointer; the returned one is what keeps the phone alive, so
        // the caller must hold on to it.
        programPhoneSlot().phone = phone;
        makeProgramContacts();
        return phone;
    };
    // Does nothing without a phone or when it is already started. The host is put in the slot
    // before the phone starts, because the phone uses it through a plain pointer, and the screen
    // comes last because it works over a started phone.
    env.startPhone = [] {
        CVN_DCHECK_MAIN_THREAD();
        auto& slot = programPhoneSlot();
        const auto phone = slot.phone.lock();
        if (!phone || slot.started) return;
        // Without a host the phone runs without notifications.
        slot.host = Controllers::getUIHost();
        phone->start(slot.host.get());
        slot.started = true;
        startProgramPhoneScreen(slot);
    };
    // Before the start and after the stop there is no screen, and the request is dropped, not
    // remembered.
    env.showPhoneScreen = [](bool shown) {
        CVN_DCHECK_MAIN_THREAD();
        if (const auto screen = programPhoneSlot().screen) screen->showScreen(shown);
    };
    // The phone stops before the phone book goes, since its services look up contacts and blocked
    // numbers there.
    env.stopPhone = [] {
        CVN_DCHECK_MAIN_THREAD();
        stopProgramPhone();
        dropProgramContacts();
    };
    PhoneSourceParts parts;
    parts.phone = [] { return programPhoneSlot().phone.lock(); };
    parts.screen = [] { return programPhoneSlot().screen; };
    parts.meeting = context.parts.meeting;
    // The source is made once, here, and each call of the hook returns the same one. Its getters
    // read the slot when used, so it works across stopping and starting.
    ScriptOM::phoneSource = [source = makePhoneSource(std::move(parts))] { return source; };
    PhonePanelParts panel;
    panel.phone = [] { return programPhoneSlot().phone.lock(); };
    panel.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    OM::Settings::programPhonePanel = makePhonePanelSource(std::move(panel));
}

// Empties the page hooks first, so the pages get no new way to the phone while it is being
// stopped. It can follow stopPhone, as the two steps after that do nothing the second time.
void resetPhoneWiring() {
    ScriptOM::phoneSource = nullptr;
    OM::Settings::programPhonePanel = nullptr;
    stopProgramPhone();
    dropProgramContacts();
    // Also drops the weak pointer to the phone, so the page sources still held somewhere find no
    // phone from now on.
    programPhoneSlot() = ProgramPhone();
}

}  // namespace Phone
