/*
 * Connects the team chat controller to the account, preferences, meeting, screen, phone and
 * updater through callbacks that look these services up when they run. One static slot holds the
 * controller, its signal connections, its flags and its pending configuration loads, and the
 * create, start, stop and clean-up callbacks all work on that slot. Creation builds the
 * environment, initialises the controller, publishes it and then subscribes it to the other
 * controllers. Unread counts travel the other way, from the controller's signals into a second
 * static object that outlives the controller. Creation has to come before the start, and the
 * clean-up cuts the links before it lets the controller go.
 */
#include "Composition/TeamChatWiring.h"
#include "Teamchat/Generator/ChatGenerator.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include "Account/IAccount.h"
#include "Analytics/AnalyticsController.h"
#include "Application/App.h"
#include "Composition/Composition.h"
#include "Composition/PhoneWiring.h"
#include "Contacts/ContactsController.h"
#include "Contacts/Lists/ThreadDispatcher.h"
#include "I18n/II18nController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Calls/IChatCall.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeeting.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Start/TaskCheckUpdates.h"
#include "Notifications/AttentionController.h"
#include "Notifications/INotificationController.h"
#include "OM/Chat/Chat.h"
#include "OM/Chat/ChatEventValues.h"
#include "OM/Chat/UIChats.h"
#include "OM/Meeting/Meeting.h"
#include "OM/ScriptOM.h"
#include "Phone/IPhoneController.h"
#include "Phone/Tasks/TaskLookupNumber.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/FileStorage/FileStorageClient.h"
#include "Teamchat/TeamChat.h"
#include "UI/UIHost.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/shared_connection_block.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Controllers {

namespace {

// The state of one team chat, from its creation to its clean-up. Several slots in links capture
// the controller by shared pointer, so resetting the controller field alone does not release it:
// links has to be emptied as well.
struct ProgramTeamChat {
    std::shared_ptr<TeamChatController> controller;
    // The other controllers' signals the controller follows; dropped with it.
    std::vector<boost::signals2::scoped_connection> links;
    // Guards against repeats: startTeamChat does nothing while this is set, and stopTeamChat
    // reaches the controller only while it is set.
    bool started = false;
    // The translations are made after the team chat: their signal is followed from the start on.
    bool followsLanguage = false;
    // The presence configurations still loading. Held here rather than by their own signal's slot, so that the
    // clean-up lets go of a load that has not ended, and of the controller its completion holds.
    std::vector<std::shared_ptr<Update::WebConfig>> presenceLoads;
};

// Built on first use, so the order of static initialisers in other places does not matter.
// Callbacks fetch the slot again when they run instead of keeping the controller, and so see it
// replaced or gone.
ProgramTeamChat& programTeamChatSlot() {
    static ProgramTeamChat slot;
    return slot;
}

// The badge's view: the controller's counts, or nothing unread without one.
class ProgramTeamChatUnread final : public ITeamChatUnread {
public:
    uint32_t unreadChatsCount() override {
        // The local shared pointer keeps the controller alive to the end of the call, whatever
        // happens to the slot meanwhile.
        const auto controller = programTeamChatSlot().controller;
        return controller ? controller->unreadChatsCount() : 0;
    }
    std::optional<MeetingChat> meetingChat() override {
        const auto controller = programTeamChatSlot().controller;
        auto* chat = controller ? controller->findMeetingChat() : nullptr;
        // No controller, no meeting chat and a chat without its info all give the empty result. A
        // meeting chat with nothing unread is a different answer: a filled MeetingChat with a
        // count of 0.
        if (!chat || !chat->info()) return std::nullopt;
        MeetingChat meeting;
        meeting.chatId = chat->info()->id().cid;
        meeting.muted = chat->isMuted();
        meeting.unreadMessages = chat->messages().calcUnreadMessages();
        return meeting;
    }
    // The signal belongs to this static object and not to the controller, so a listener may
    // connect before a team chat exists and stays connected when one is cleaned up and another is
    // made.
    boost::signals2::connection connectUnreadMessagesChanged(
        std::function<void(const UCP::ChatID*, uint32_t)> slot) override {
        return unreadMessages.connect(std::move(slot));
    }
    boost::signals2::connection connectUnreadChatsChanged(std::function<void(uint32_t)> slot) override {
        return unreadChats.connect(std::move(slot));
    }

    // Fed by the program's controller while it lives.
    boost::signals2::signal<void(const UCP::ChatID*, uint32_t)> unreadMessages;
    // Fed by the relay slots that followOtherControllers puts into links; clearing links ends the
    // feed but leaves the listeners connected.
    boost::signals2::signal<void(uint32_t)> unreadChats;
};

// Static because wireTeamChat stores its address in the registry as a plain pointer, which has to
// stay valid while no controller exists.
ProgramTeamChatUnread& programUnread() {
    static ProgramTeamChatUnread unread;
    return unread;
}

// The accessor may be empty, and calling an empty std::function throws, hence the test. Callers
// ask again at each use instead of storing the result, so a meeting controller made later is
// found.
std::shared_ptr<Meeting::IMeetingController> meetingOf(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    return meeting ? meeting() : nullptr;
}

// The running conference's attendee manager; null outside a conference.
std::shared_ptr<Meeting::Attendee::AttendeeManager> attendeesOf(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    // The conference is a plain pointer obtained from the controller, so the controller is held in
    // a local until the manager has been fetched.
    const auto controller = meetingOf(meeting);
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

// The uses of Application::prefs() in these callbacks come after this test. When it fails they
// return an empty value or false, or leave the preferences unwritten.
bool hasPreferences() { return Controllers::getPreferencesController() != nullptr; }

// Names from the running meeting and the signed-in account; users come from the live team client (the default).
void installNameSources(const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    Team::ChatUtils::NameSources sources;
    // While a meeting runs its attendees name the chat's members and guests, as the others in it see them (a
    // guest's client knows no user records of its own).
    const auto inMeeting = [meeting]() -> std::shared_ptr<Meeting::Attendee::AttendeeManager> {
        const auto controller = meetingOf(meeting);
        // The states are compared by order: InMeeting and the values after it count, the values
        // before it do not. In the earlier states the attendee names stay empty even if a
        // conference object already exists.
        if (!controller || controller->getMeetingState() < Meeting::InMeeting) return nullptr;
        return attendeesOf(meeting);
    };
    // An empty string means that this source knows no name, either because no meeting is under way
    // or because the user is not among its attendees.
    sources.attendeeName = [inMeeting](uint64_t uid) -> std::string {
        const auto attendees = inMeeting();
        const auto attendee = attendees ? attendees->getConferenceAttendee(uid) : nullptr;
        return attendee ? attendee->getDisplayName() : std::string();
    };
    sources.sessionAttendeeName = [inMeeting](uint64_t session) -> std::string {
        const auto attendees = inMeeting();
        // The session number arrives in 64 bits but SessionId is made from 32. Without the range
        // test the cast would cut it: 4294967297 would become 1 and bring back the name of another
        // attendee.
        if (!attendees || session > UINT32_MAX) return {};
        const auto attendee = attendees->getConferenceAttendee(rz::types::SessionId(uint32_t(session)));
        return attendee ? attendee->getDisplayName() : std::string();
    };
    sources.ownName = [](const std::string& uidText) -> std::string {
        if (!hasPreferences()) return {};
        const auto& p = Application::prefs();
        // Only the signed-in user's own id gets an answer. The test for empty text is needed
        // because, with no stored id, two empty strings would compare equal and the own name would
        // go to a chat member without an id.
        if (uidText.empty() || uidText != p.identity.subscription_id) return {};
        return p.hostprofile.getFullName();
    };
    // The phone book's name of an SMS chat's number; the chats take it again once the book has loaded.
    sources.phoneContactName = [](const std::string& number) -> std::string {
        const auto contacts = Contacts::getContacts();
        const auto contact = contacts && !number.empty() ? contacts->phoneContacts().findByNumber(number) : nullptr;
        return contact ? contact->displayName : std::string();
    };
    // The result and the string are separate answers: true says that a conference exists, and
    // meetingUrl is left untouched when that conference has no subscription.
    sources.conference = [meeting](std::string& meetingUrl) {
        const auto controller = meetingOf(meeting);
        auto* conference = controller ? controller->getConference() : nullptr;
        if (!conference) return false;
        if (const auto subscription = conference->getSubscription()) meetingUrl = subscription->meeting_url;
        return true;
    };
    // The sources stay installed until resetNameSources, which cleanupTeamChat and
    // resetTeamChatWiring both call. They capture the meeting accessor, not a meeting controller,
    // so they do not keep one alive.
    Team::ChatUtils::setNameSources(std::move(sources));
}

// Runs once per created controller. A service that does not exist at that moment is skipped and
// not tried again here, so the account, meeting, phone and contacts have to be there before the
// team chat is made. The translations come later and have followLanguage for that reason.
void followOtherControllers(ProgramTeamChat& slot,
                            const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    const auto controller = slot.controller;
    if (const auto account = Controllers::getAccount()) {
        // A scoped connection disconnects when it is destroyed, so emptying links is enough to end
        // the subscription. The captured shared pointer keeps the controller valid for as long as
        // the slot can be called.
        slot.links.emplace_back(
            account->logInChanged.connect([controller](bool signedIn) { controller->onLogInChange(signedIn); }));
    }
    if (const auto m = meetingOf(meeting)) {
        slot.links.emplace_back(
            m->connectMeetingStatus([controller](bool started) { controller->onMeetingStatusChanged(started); }));
        slot.links.emplace_back(m->connectMeetingJoined([controller] { controller->onMeetingJoined(); }));
        // Only the attribute's type goes on, as a plain number; its value is not passed.
        slot.links.emplace_back(m->connectAttributeChanged([controller](const rz::meeting::Attribute& attribute) {
            controller->onMeetingAttributeChanged(uint32_t(attribute.type()));
        }));
    }
    if (auto* phone = Phone::getPhone()) {
        slot.links.emplace_back(
            phone->smsEnabledChanged.connect([controller](bool enabled) { controller->onSMSEnabled(enabled); }));
    }
    if (const auto contacts = Contacts::getContacts()) {
        // A plain pointer: the links go before the controller does.
        auto* names = controller.get();
        slot.links.emplace_back(
            contacts->contactsLoaded.connect([names](bool ok) { names->onPhoneContactsLoaded(ok); }));
    }
    // The program's container lives from the composition to the end of the process.
    if (auto* files = RemoteFile::getContainer()) {
        // The controller makes these connections itself and hands them over. Moving them into
        // links ends them together with the others.
        for (auto& link : controller->followRemoteFiles(*files)) slot.links.push_back(std::move(link));
    }
    // The outgoing direction: the controller's own signals are relayed to the static view. These
    // slots capture nothing, since a shared pointer to the controller stored in its own signal
    // would keep it alive through itself.
    slot.links.emplace_back(controller->signals.unreadChatsChanged.connect(
        [](unsigned count) { programUnread().unreadChats(uint32_t(count)); }));
    slot.links.emplace_back(controller->signals.unreadMessagesChanged.connect([](Team::TeamChat* chat, unsigned count) {
        if (chat && chat->info()) {
            // The id is a local copy passed by address, so a listener may read it only during the
            // call and has to copy it to keep it. A change without an identified chat goes out
            // with a null id.
            const UCP::ChatID id = chat->info()->id().cid;
            programUnread().unreadMessages(&id, uint32_t(count));
        } else {
            programUnread().unreadMessages(nullptr, uint32_t(count));
        }
    }));
}

// Before the start no client holds a chat whose name could change with the language.
void followLanguage(ProgramTeamChat& slot) {
    // The flag prevents a second connection when the team chat is stopped and started again on the
    // same controller. If the translations are still missing it stays false, and the next start
    // that goes through tries again.
    if (slot.followsLanguage) return;
    const auto translations = I18n::getI18nController();
    if (!translations) return;
    const auto controller = slot.controller;
    slot.links.emplace_back(translations->connectLangChanged([controller] { controller->onLangChanged(); }));
    slot.followsLanguage = true;
}

// Loads the "presence" web configuration through the updater and stores its chat server and recording addresses;
// done runs on the main thread whatever the outcome, a failed load leaving the preferences as they were, unless the
// team chat is cleaned up first.
void loadPresenceConfig(std::function<void()> done) {
    const auto updater = Update::getUpdater();
    auto config = updater ? updater->makeWebConfig() : nullptr;
    if (!config) {
        // There is nothing to load, but done still has to run. It is posted, so it does not run
        // inside this call and the caller can finish its own step first.
        async::post(std::move(done));
        return;
    }
    LOGF(Log::EVT, "[team] Load presence config");
    // Stored before the load begins: the slot below has only a weak pointer, so this entry is what
    // keeps the configuration alive here until its answer comes.
    programTeamChatSlot().presenceLoads.push_back(config);
    // The slot reaches the configuration through a weak pointer: its signal belongs to it.
    std::weak_ptr<Update::WebConfig> weak = config;
    config->loadSignal.connect([weak, done = std::move(done)](bool ok) {
        const auto loaded = weak.lock();
        // The preferences are written only if the load succeeded, the configuration is still held
        // and the preferences exist. In the other cases the stored values stay, and the code below
        // goes on to done all the same.
        if (ok && loaded && hasPreferences()) {
            auto& presence = Application::prefs().presence;
            presence.recording.base_url = loaded->config.recording.base_url;
            presence.recording.player_url = loaded->config.recording.player_url;
            presence.server.host = loaded->config.server.host;
            presence.server.port = loaded->config.server.port;
            presence.server.ssl_domain = loaded->config.server.ssl_domain;
            presence.server.url = loaded->config.server.url;
        }
        LOGF(Log::EVT, "[team] Config loaded");
        // Let go at the next beat, outside its own signal.
        async::post([weak, done] {
            // Fetched from the slot again, not captured, because the list may have been emptied or
            // refilled by the time the posted task runs.
            auto& loads = programTeamChatSlot().presenceLoads;
            // Several loads can be pending, and only this one is taken out: with A and B in the
            // list, the end of A leaves B. The configuration, its signal and the slot stored there
            // may be destroyed at the end of this statement; the task has its own copy of done, so
            // the next call does not depend on them.
            if (const auto self = weak.lock()) loads.erase(std::remove(loads.begin(), loads.end(), self), loads.end());
            done();
        });
    });
    // Comes after the connection and the entry in the list, so that an answer given during the
    // call itself would find both in place.
    config->load("presence", false, "");
}

// Chat calls and invitations over the screen, the phone's ringing tone, the meeting controller and the updater.
void fillCalls(TeamChatController::Environment::Calls& c,
               const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    c.showChatIncomingCall = [](bool banner, bool window) {
        auto screen = Screen::getScreen();
        return screen && screen->showChatIncomingCall(banner, window);
    };
    c.applicationActive = [] { return platform().isApplicationActive(); };
    c.playRinging = [] {
        if (auto* phone = Phone::getPhone()) phone->playRingingSound(Phone::SOUND_RINGING, true);
    };
    c.stopRinging = [] {
        if (auto* phone = Phone::getPhone()) phone->stopPlayRingingSound();
    };
    c.incomingCallShown = [] {
        auto screen = Screen::getScreen();
        // A ringing phone call counts as well as a chat call, so true does not mean that the shown
        // call belongs to the team chat.
        return screen && (screen->getState().phoneIncomingCall || screen->getState().chatIncomingCall);
    };
    c.showMainWindow = [] {
        if (auto screen = Screen::getScreen()) screen->showMainWindow(true);
    };
    c.mainWindowShown = [] {
        auto screen = Screen::getScreen();
        // Without a screen nobody waits for a window.
        return !screen || screen->getState().mainWindowShown;
    };
    c.meetingState = [meeting] {
        const auto controller = meetingOf(meeting);
        // The state crosses as a plain int, with 0 when there is no meeting controller.
        // OM::Chats::meetingState below uses the same convention.
        return controller ? int(controller->getMeetingState()) : 0;
    };
    c.hasSoftPhoneCall = [meeting] {
        const auto controller = meetingOf(meeting);
        return controller && controller->getSoftPhoneCall() != nullptr;
    };
    c.stopMeeting = [meeting](int kind, uint32_t flags, const std::string& target) {
        if (const auto controller = meetingOf(meeting)) controller->stop(Meeting::StopMeeting{kind, flags, target});
    };
    c.checkUpdates = [](std::function<void(bool)> done) {
        auto task = std::make_shared<Meeting::TaskCheckUpdates>();
        async::add_task(task);
        // The callback holds the task, so mustUpdate can still be read once the task has ended,
        // after this function has returned.
        async::completionCallback(task, [task, done = std::move(done)] { done(task->mustUpdate); });
    };
    c.confirmUpdate = [] {
        if (auto screen = Screen::getScreen()) screen->confirmUpdate({});
    };
    c.joinChatCall = [meeting](Team::TeamChat* chat, bool audio, bool video) {
        const auto controller = meetingOf(meeting);
        return controller && controller->joinChatCall(chat, audio, video);
    };
    c.startChatCall = [meeting](Team::TeamChat* chat, bool audio, bool video) {
        const auto controller = meetingOf(meeting);
        return controller && controller->startChatCall(chat, audio, video);
    };
    c.confirmWithTitle = [](const std::string& text, const std::string& title,
                            std::function<void(const std::string&)> answered) {
        if (auto screen = Screen::getScreen()) screen->confirmWithTitle(text, title, std::move(answered));
    };
    // The pair is ordered name first, e-mail second, and both are empty without an account.
    c.meetingNames = []() -> std::pair<std::string, std::string> {
        const auto account = Controllers::getAccount();
        if (!account) return {};
        const auto names = account->getNamesForTeamChatConference(nullptr);
        return {names.name, names.email};
    };
    c.joinWithCredentials = [](const JoinCredentials& credentials, const Meeting::MeetingStartRequest& request) {
        // The registry refers to the home screen weakly. If it is gone the join request is
        // dropped, and the caller gets no sign of it.
        if (auto home = Application::registry().homeScreen.lock()) home->joinWithCredentials(credentials, request);
    };
}

// Asks the program's softphone whether text messages may go to the number; without a softphone to ask the answer is
// empty, which refuses the number.
void lookupSMSNumber(const std::string& number,
                     std::function<void(const std::string& formatted, const std::string& status)> done) {
    auto* phone = Phone::getPhone();
    const auto task = phone ? phone->lookupNumber(number, "sms") : nullptr;
    if (!task) {
        // Posted, so that done does not run inside lookupSMSNumber on this path; a caller may
        // finish its own bookkeeping before the refusal arrives.
        async::post([done = std::move(done)] { done({}, {}); });
        return;
    }
    async::add_task(task);
    async::completionCallback(task, [task, done = std::move(done)] { done(task->value(), task->status()); });
}

// The new-message notices' settings and the meeting they look at.
void fillNotices(TeamChatController::NoticeEnvironment& notices,
                 const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    // Read from the live preferences at each question, so a changed setting counts for the next
    // notice without new wiring.
    notices.chatNotifications = [] {
        return hasPreferences() ? Application::prefs().presence.settings.chat_notifications : std::string();
    };
    notices.quietDuringMeetings = [] {
        return hasPreferences() && Application::prefs().presence.settings.disable_in_conference_audio_notifications;
    };
    notices.meetingUnderWay = [meeting] {
        const auto controller = meetingOf(meeting);
        return controller && controller->getMeetingState() >= Meeting::InMeeting;
    };
}

}  // namespace

// The lambdas written out here capture nothing or a copy of the meeting accessor, and ask for
// their service when called. The environment can therefore outlast the service objects of the
// moment. The usual answer for an absent service is an empty value, false or no action.
TeamChatController::Environment programTeamChatEnvironment(
    std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting) {
    TeamChatController::Environment env;
    env.identity = [] {
        TeamChatController::Environment::Identity identity;
        if (!hasPreferences()) return identity;
        const auto& p = Application::prefs().identity;
        identity.accessToken = p.access_token;
        identity.refreshToken = p.refresh_token;
        identity.subscriptionId = p.subscription_id;
        identity.wsToken = p.ws_token;
        return identity;
    };
    // Taken from the account's current subscription, while identity above reads the stored
    // preferences. The optional is empty when there is no account or no subscription, which
    // differs from a pair of empty strings.
    env.subscriptionCredentials = []() -> std::optional<std::pair<std::string, std::string>> {
        const auto account = Controllers::getAccount();
        const auto subscription = account ? account->getSubscription() : nullptr;
        if (!subscription) return std::nullopt;
        return std::make_pair(subscription->id, subscription->ws_token);
    };
    env.presenceServerUrl = [] { return hasPreferences() ? Application::prefs().presence.server.url : std::string(); };
    env.loadConfigWanted = [] { return hasPreferences() && Application::prefs().presence.load_config; };
    env.loadPresenceConfig = [](std::function<void()> done) { loadPresenceConfig(std::move(done)); };
    env.sendEvent = [](const std::string& name, const sciter::value& payload) {
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent(name, payload);
    };
    env.values = OM::ChatUtils::teamChatEventValues();
    fillNotices(env.notices, meeting);
    // A chat's title command: a generated batch, or the chat's old batch dropped; either changes its messages.
    env.notices.chatCommand = [](Team::TeamChat* chat, const std::string& text) {
        auto& generator = ChatGenerator::instance();
        // The order decides the meaning: the generator first tries the text as a command, and only
        // if it returns false are the chat's generated messages deleted. False in the end means
        // that neither happened, for example because there is no chat to delete from.
        if (generator.process(chat, text)) return true;
        return chat && chat->info() && generator.deleteMessages(chat->info()->id().cid);
    };
    env.notices.notifications = [] { return Notifications::getNotifications(); };
    useRemoteFiles(env, [] { return RemoteFile::getContainer(); });
    env.attachmentLoader = []() -> Team::AttachmentLoaderListener* {
        return FileStorage::FileStorageClient::instance();
    };
    env.playErrorSound = [] {
        if (auto* phone = Phone::getPhone()) phone->playRingingSound(Phone::SOUND_ERROR, false);
    };
    env.lookupSMSNumber = lookupSMSNumber;
    env.isLoggedIn = [] {
        const auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    env.inMeeting = [meeting] {
        const auto controller = meetingOf(meeting);
        // Asks for exactly InMeeting, together with a conference. A state after InMeeting gives
        // false here, although meetingUnderWay in the notices gives true for it.
        return controller && controller->getConference() && controller->getMeetingState() == Meeting::InMeeting;
    };
    env.stopMeetingForRejoin = [meeting] {
        const auto controller = meetingOf(meeting);
        auto* conference = controller ? controller->getConference() : nullptr;
        if (!conference) return;
        if (auto screen = Screen::getScreen()) screen->closeSettings();
        // Fetched before the stop, because the conference pointer need not be valid afterwards.
        // The access code travels in the request as its target and is empty when the conference
        // has no subscription.
        const auto subscription = conference->getSubscription();
        controller->stop(Meeting::StopMeeting{Meeting::StopMeeting::KindJoinMeeting, Meeting::StopMeeting::PlainLeave,
                                              subscription ? subscription->access_code : std::string()});
    };
    env.isInConference = [meeting] {
        const auto controller = meetingOf(meeting);
        return controller && controller->isInConference();
    };
    env.guestSessionInfo = [meeting]() -> std::optional<TeamChatController::GuestSessionInfo> {
        const auto controller = meetingOf(meeting);
        auto* conference = controller ? controller->getConference() : nullptr;
        // The host gets the same empty answer as someone outside a conference. conferenceNumber
        // below makes no such difference and answers for the host too.
        if (!conference || conference->isHost()) return std::nullopt;
        return TeamChatController::GuestSessionInfo{conference->conferenceNumber, conference->conferenceId,
                                                    conference->getSessionId().value(), conference->guid};
    };
    env.conferenceNumber = [meeting]() -> std::optional<uint64_t> {
        const auto controller = meetingOf(meeting);
        auto* conference = controller ? controller->getConference() : nullptr;
        if (!conference) return std::nullopt;
        return conference->conferenceNumber;
    };
    env.connectAttendeeChanged = [meeting](std::function<void(uint32_t, int)> slot) {
        const auto attendees = attendeesOf(meeting);
        // A default-made connection counts as disconnected, and disconnecting it does nothing, so
        // the caller can treat it like a real one. No connection is made later on its behalf: the
        // caller has to ask again once a conference exists.
        if (!attendees) return boost::signals2::connection();
        return attendees->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
                slot(id.value(), int(reason));
            });
    };
    env.attendeeSubscriptionId = [meeting](uint32_t sessionId) -> std::optional<uint64_t> {
        const auto attendees = attendeesOf(meeting);
        // Unlike the name sources, this lookup does not test the meeting state, so it can find an
        // attendee as soon as the conference exists.
        const auto attendee = attendees ? attendees->getConferenceAttendee(rz::types::SessionId(sessionId)) : nullptr;
        if (!attendee) return std::nullopt;
        return attendee->subscriptionID();
    };
    // The caller gets a plain pointer without ownership, and the controller held here is released
    // on return. The pointer is for immediate use, not for keeping.
    env.chatCall = [meeting]() -> Meeting::IChatCall* {
        const auto controller = meetingOf(meeting);
        return controller ? controller->getChatCall() : nullptr;
    };
    env.meetingInMeeting = [meeting] {
        const auto controller = meetingOf(meeting);
        // Reads the flag in the controller's state object, whereas env.inMeeting compares
        // getMeetingState and also needs a conference. The two are separate questions to the
        // meeting controller.
        const auto* state = controller ? controller->getState() : nullptr;
        return state && state->inMeeting;
    };
    env.showMessagesScreen = [] {
        if (auto screen = Screen::getScreen()) screen->goToScreen(Screen::ScreenController::messages);
    };
    env.contactUnavailableChat = []() -> std::optional<UCP::ChatID> {
        auto screen = Screen::getScreen();
        if (!screen) return std::nullopt;
        const auto& contact = screen->getState().contactUnavailable;
        if (!contact) return std::nullopt;
        return UCP::ChatID(contact->chatId[0], contact->chatId[1]);
    };
    env.setLastChat = [](const std::string& id) {
        if (hasPreferences()) Application::prefs().presence.settings.last_chat = id;
    };
    fillCalls(env.calls, meeting);
    return env;
}

void wireTeamChat(Application::WiringContext& context) {
    auto& env = context.env;
    // Set at wiring time, before a controller exists, so the badge can connect early; until then
    // the view reports nothing unread.
    Application::registry().teamChatUnread = &programUnread();
    env.createTeamChat = [meeting = context.parts.meeting]() -> std::shared_ptr<TeamChatController> {
        CVN_DCHECK_MAIN_THREAD();
        auto& slot = programTeamChatSlot();
        // Begins with a fresh slot. A started flag left over would make startTeamChat return at
        // once, and followsLanguage, which cleanupTeamChat does not clear, would keep the new
        // controller from following the language.
        slot = ProgramTeamChat();
        // The generated messages' texts and pictures are the installation's.
        ChatGenerator::setResourcesFolder(Application::getAppPaths().resources);
        ChatGenerator::setThumbnails([](const std::string& path) -> std::shared_ptr<RemoteFile::PictureThumbnail> {
            RemoteFile::IRemoteFileContainer* container = RemoteFile::getContainer();
            return container ? container->getPersistantThumbnail(path) : nullptr;
        });
        // The slot and the registry are filled before initialize, so code that it reaches can
        // already find the controller there. setTeamChatController follows only when initialize
        // has returned.
        slot.controller = std::make_shared<TeamChatController>(programTeamChatEnvironment(meeting));
        Application::registry().teamChat = slot.controller;
        slot.controller->initialize(ThreadDispatcher::instance().dispatcher());
        setTeamChatController(slot.controller);
        installNameSources(meeting);
        // Last, so that no login, meeting or contact signal reaches the controller through these
        // links before it is initialised and its name sources are in place.
        followOtherControllers(slot, meeting);
        return slot.controller;
    };
    env.startTeamChat = [] {
        CVN_DCHECK_MAIN_THREAD();
        auto& slot = programTeamChatSlot();
        if (!slot.controller || slot.started) return;
        // Connected before the start, so that a language change during the start is not missed.
        followLanguage(slot);
        slot.controller->start();
        slot.started = true;
    };
    env.stopTeamChat = [] {
        CVN_DCHECK_MAIN_THREAD();
        auto& slot = programTeamChatSlot();
        // The controller and its links stay in the slot, so a later startTeamChat can start the
        // same controller again.
        if (slot.controller && slot.started) slot.controller->stop();
        slot.started = false;
    };
    env.cleanupTeamChat = [] {
        CVN_DCHECK_MAIN_THREAD();
        auto& slot = programTeamChatSlot();
        // Done ahead of the controller test, so that pending loads are dropped even when no
        // controller is held.
        slot.presenceLoads.clear();
        if (!slot.controller) return;
        // The links go first: after this no outside signal enters a controller that is being
        // cleaned up, and the references held by their slots are gone before the reset below.
        // Unlike resetTeamChatWiring, this path does not call stop; stopTeamChat has to run
        // earlier for a started controller.
        slot.links.clear();
        slot.controller->cleanup();
        Team::ChatUtils::resetNameSources();
        slot.controller.reset();
        Application::registry().teamChat.reset();
        slot.started = false;
    };
    ::ScriptOM::chatsObject = [] {
        auto controller = programTeamChatSlot().controller;
        // Without a controller the script gets an empty value instead of an object with nothing
        // behind it.
        return controller ? sciter::value::wrap_asset(new OM::Chats(std::move(controller))) : sciter::value();
    };
    // This and the next hooks are static members, so they outlast the wiring context and hold
    // copies of what they need. resetTeamChatWiring empties them.
    OM::Chats::meetingState = [meeting = context.parts.meeting] {
        const auto controller = meetingOf(meeting);
        return controller ? static_cast<int>(controller->getMeetingState()) : 0;
    };
    OM::Chats::trackMeetingTeamchatEvent = [](const std::string& action) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackMeetingTeamchatEvent(action);
    };
    OM::Meeting::attendeeChatObject = &OM::Chat::meetingChatObject;
}

// Works whether or not cleanupTeamChat has run. If it has, the slot has no controller and only the
// hooks and the remaining fields are cleared; if not, the controller is taken down here. The
// script hooks go first, so that no new script object is made over a controller on its way out.
void resetTeamChatWiring() {
    ::ScriptOM::chatsObject = nullptr;
    OM::Chats::meetingState = nullptr;
    OM::Chats::trackMeetingTeamchatEvent = nullptr;
    OM::Meeting::attendeeChatObject = nullptr;
    auto& slot = programTeamChatSlot();
    if (slot.controller) {
        slot.links.clear();
        // Stop comes before the clean-up, and only for a controller that was started; one that was
        // created but never started goes straight to the clean-up.
        if (slot.started) slot.controller->stop();
        slot.controller->cleanup();
        Team::ChatUtils::resetNameSources();
    }
    // Also drops the pending presence loads and both flags, which the block above does not touch.
    slot = ProgramTeamChat();
}

}  // namespace Controllers
