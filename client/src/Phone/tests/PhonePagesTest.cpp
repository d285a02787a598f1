// The phone screen in the main window under a private X server, over the real screen and phone script objects: with
// a recording phone controller, the lists beside the dialer, the call in progress with its in-call controls, the
// post-call dialog, the incoming-call banner and the verification screen on screen, and what their buttons and keys
// reach; the lists, a refused call's popup and a voice mail played on a sound server of the test's own over the
// program's phone controllers connected to our softphone service; the call in progress over the program's phone
// and meeting controllers, its meeting at our conference bridge; and the phone screen beside the program's team chat
// at our chat service.
#include "Account/Records/Credentials.h"
#include "Composition/Composition.h"
#include "Composition/PhoneWiring.h"
#include "Contacts/ContactsController.h"
#include "Meeting/Calls/ISoftPhoneCall.h"
#include "Meeting/Calls/PhoneCallControls.h"
#include "Meeting/IMeeting.h"
#include "OM/Chat/ChatEventValues.h"
#include "OM/Chat/UIChats.h"
#include "OM/Contacts/ContactsOM.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Phone/Phone.h"
#include "OM/Phone/PhoneResourceItem.h"
#include "OM/Phone/PhoneScreen.h"
#include "OM/Screen/Account.h"
#include "OM/Screen/Screen.h"
#include "OM/Settings/I18n.h"
#include "OM/Settings/Settings.h"
#include "Phone/IPhoneController.h"
#include "Phone/PhoneController.h"
#include "Phone/Playback/PlaybackItems.h"
#include "Phone/Resources/ResourceItem.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Screen/PhoneScreenController.h"
#include "Phone/Tasks/TaskLookupNumber.h"
#include "Platform/Player/AudioPlayer.h"
#include "Preferences/Record/Preferences.h"
#include "RemoteFile/Requests/RawRequestLoader.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "UI/IUINotifications.h"
#include "UI/UIHost.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainThread.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"

#include "cvn_platform_appkit/Desktop.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/HeadlessSession.h"
#include "cvn_testing/app/RecordingPhone.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"
#include "cvn_testing/chat/SignedInChat.h"

#include "CallCarryingMeetings.h"
#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace phone_pages_test {

using namespace cvn::testing;
using sciter::value;

// The pages' phone: verified, with the last call that the post-call dialog shows while it is open.
void readyForPages(RecordingPhone& phone) {
    phone.verified = true;
    phone.last = Phone::IPhoneController::LastCallInfo{"+15550100", "+1 555-0100", "Springfield, US",
                                                       "02:10",     false,         "peer-lost"};
}

class RingingCall final : public OM::PhoneIncomingCallView {
public:
    bool isSilent() const override { return silent; }
    bool isBlocked() const override { return false; }
    uint32_t context() const override { return 1; }
    int32_t acceptType() const override { return type; }
    std::pair<std::string, std::string> names() const override { return {"Bob Stone", "+1 555-0142"}; }
    bool silent = false;
    int32_t type = 1;
};

class RunningCall final : public OM::PhoneCurrentCallView {
public:
    std::string duration() const override { return "01:05"; }
    bool isStarted() const override { return started; }
    bool isIncoming() const override { return false; }
    bool isOutgoing() const override { return true; }
    bool started = false;
};

// The meeting that carries the call, with its in-call controls.
class CarryingMeeting final : public Meeting::ISoftPhoneCall {
public:
    uint64_t getCallId() const override { return 7; }
    void sendDTMFCommand(const std::string&) override {}
    std::shared_ptr<Phone::IMuteController> getMuteController() const override { return mute; }
    std::shared_ptr<Phone::IHoldController> getHoldController() const override { return hold; }
    std::shared_ptr<Phone::IRecordingController> getRecordingController() const override { return recording; }
    std::shared_ptr<Phone::MuteController> mute;
    std::shared_ptr<Phone::HoldController> hold;
    std::shared_ptr<Phone::RecordingController> recording;
};

class HistoryEntry final : public Phone::ResourceItem {
public:
    HistoryEntry(std::string id, std::string name, std::string number, int dir, int st, int type = 1)
        : Phone::ResourceItem(std::make_shared<Phone::ResourceEnvironment>()),
          m_direction(dir),
          m_status(st),
          m_type(type) {
        resourceId = std::move(id);
        primaryIdentifier = std::move(name);
        phoneNumber = number;
        phoneNumberFormatted = std::move(number);
        secondaryIdentifier = "Springfield, US";
        startTime = 1700000000;
    }
    Phone::ResourceType getType() const override { return Phone::ResourceType(m_type); }
    void deleteItem() override {}
    int direction() const override { return m_direction; }
    int status() const override { return m_status; }
    unsigned durationSeconds() const override { return 65; }
    Phone::Transcript* getTranscript() override { return m_type == 2 ? &transcript : nullptr; }
    Phone::Transcript transcript{Phone::Transcript::Available, "https://files.example/t/1", ""};

private:
    int m_direction;
    int m_status;
    int m_type;
};

class PhoneProbe : public sciter::om::asset<PhoneProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool act(std::string name) {
        auto it = actions.find(name);
        return it != actions.end() && it->second();
    }
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    // What reached the phone controller since the last read, joined by "|".
    std::string calls() {
        if (observe) observe();
        std::string out;
        for (const auto& c : *log) out += (out.empty() ? "" : "|") + c;
        log->clear();
        return out;
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("PhoneProbe",
                                {method<&PhoneProbe::note>("note"), method<&PhoneProbe::act>("act"),
                                 method<&PhoneProbe::shotTaken>("shotTaken"), method<&PhoneProbe::calls>("calls")},
                                {});
        return def.get();
    }
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    std::map<std::string, std::function<bool()>> actions;
    std::vector<std::string>* log = nullptr;
    // Fills the log before each read, where the test looks at what was reached rather than being told.
    std::function<void()> observe;
};

class PhoneWindowRoot : public sciter::om::asset<PhoneWindowRoot> {
public:
    PhoneWindowRoot(std::shared_ptr<Screen::ScreenController> controller,
                    std::shared_ptr<const OM::PhoneSource> source) {
        probe = new PhoneProbe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
        phone = new OM::Phone(std::move(source));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_phone() { return value::wrap_asset(phone.ptr()); }
    value get_contacts() { return contacts ? value::wrap_asset(contacts.ptr()) : value(); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&PhoneWindowRoot::get_probe>("probe"), ro_property<&PhoneWindowRoot::get_screen>("screen"),
             ro_property<&PhoneWindowRoot::get_i18n>("i18n"), ro_property<&PhoneWindowRoot::get_phone>("phone"),
             ro_property<&PhoneWindowRoot::get_contacts>("contacts"),
             ro_property<&PhoneWindowRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<PhoneProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::Phone> phone;
    // Empty: the pages see no contacts object.
    sciter::om::hasset<OM::Contacts> contacts;
};

// The Preferences window's root: the settings object with its phone tab, and the phone the window asks whether to
// offer it.
class PhoneTabRoot : public sciter::om::asset<PhoneTabRoot> {
public:
    PhoneTabRoot(std::shared_ptr<Settings::SettingsController> controller,
                 std::shared_ptr<const OM::PhoneSource> source) {
        probe = new PhoneProbe();
        settings = new OM::Settings(std::move(controller));
        phone = new OM::Phone(std::move(source));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_settings() { return value::wrap_asset(settings.ptr()); }
    value get_phone() { return value::wrap_asset(phone.ptr()); }
    value get_contacts() { return contacts ? value::wrap_asset(contacts.ptr()) : value(); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&PhoneTabRoot::get_probe>("probe"), ro_property<&PhoneTabRoot::get_settings>("settings"),
             ro_property<&PhoneTabRoot::get_phone>("phone"), ro_property<&PhoneTabRoot::get_contacts>("contacts"),
             ro_property<&PhoneTabRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<PhoneProbe> probe;
    sciter::om::hasset<OM::Settings> settings;
    sciter::om::hasset<OM::Phone> phone;
    // Empty: the pages see no contacts object.
    sciter::om::hasset<OM::Contacts> contacts;
};

void firePhoneEvent(const char16_t* name, value data = value()) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = name;
    evt.data = data;
    SciterFireEvent(&evt, true, nullptr);
}

// The program's phone book over our REST service, its events sent to the pages as the UI host sends them.
std::shared_ptr<Contacts::ContactsController> pagesPhoneBook() {
    Contacts::ContactsController::Env env;
    env.account = [] { return std::make_pair(std::string("sub-1"), std::string("at")); };
    env.sendEvent = [](const std::string& name, const value& data) {
        const std::u16string wide(name.begin(), name.end());
        firePhoneEvent(wide.c_str(), data);
    };
    env.services = []() -> rz::web::CVN::ServicesAPI* {
        auto& holder = RURevodore::instance();
        return holder.initialized() ? holder.services().get() : nullptr;
    };
    auto book = std::make_shared<Contacts::ContactsController>(std::move(env));
    book->initialize();
    book->start();
    return book;
}

// Three contacts whose names sort differently by character codes and by letters, and one blocked.
constexpr char kPagesBook[] = R"({"contacts":[
  {"id":7,"display_name":"ann Lee","contact_phone_numbers":[{"id":1,"phone_number":"555 010 0100",
    "e164_phone_number":"+15550100100","international_format_phone_number":"+1 555-010-0100"}]},
  {"id":8,"display_name":"Bob Stone","contact_phone_numbers":[{"id":1,"phone_number":"555 010 0142",
    "e164_phone_number":"+15550100142","international_format_phone_number":"+1 555-010-0142"}]},
  {"id":9,"display_name":"Zed"},
  {"id":12,"display_name":"Carl","blocked":true,"contact_phone_numbers":[{"id":1,"phone_number":"555 987 6543",
    "e164_phone_number":"+15559876543","international_format_phone_number":"+1 555-987-6543"}]}]})";
constexpr char kPagesBlocked[] = R"({"contacts":[{"id":12,"display_name":"Carl","blocked":true,
  "contact_phone_numbers":[{"id":1,"phone_number":"555 987 6543","e164_phone_number":"+15559876543",
  "international_format_phone_number":"+1 555-987-6543"}]}]})";

// The pages' events, as the program's UI host sends them.
class PageNotifications final : public Phone::IUINotifications {
public:
    void notifyResourcesChange() override { firePhoneEvent(u"phone-resources-change"); }
    void notifyResourceItemChange(const std::string& id) override {
        firePhoneEvent(u"phone-resource-item-change", value(id));
    }
    void notifyCountersChange() override { firePhoneEvent(u"phone-counters-change"); }
    void notifyPhoneStateChange() override { firePhoneEvent(u"phone-change"); }
    void notifyIncomingCallChange() override { firePhoneEvent(u"phone-incoming-call-change"); }
    void notifyCallStarted() override { firePhoneEvent(u"phone-call-start"); }
    void notifyCallStartError(const std::string& id) override {
        firePhoneEvent(u"phone-outgoing-call-error", value(id));
    }
    void notifyDialerChange(const std::string& number) override {
        firePhoneEvent(u"phone-dialer-change", value(number));
    }
};

// A player that reports as the system's does and logs "play <file>" for each start; a short sound (endsAtOnce)
// plays to its end at once.
class LoggedPlayer final : public Audio::AudioPlayer {
public:
    LoggedPlayer(Audio::AudioPlayerEvents& events, std::vector<std::string>& log, std::string path,
                 bool endsAtOnce = false)
        : m_events(events),
          m_log(log),
          m_file(std::filesystem::path(path).filename().string()),
          m_endsAtOnce(endsAtOnce) {}
    void play() override {
        m_log.push_back("play " + m_file);
        m_playing = true;
        m_events.playbackStatus(Audio::Playing);
        if (m_endsAtOnce) stop();
    }
    void pause() override {
        m_log.push_back("pause " + m_file);
        m_playing = false;
        m_events.playbackStatus(Audio::Paused);
    }
    void stop() override {
        m_playing = false;
        m_events.playbackStatus(Audio::Complete);
    }
    bool isPlaying() override { return m_playing; }
    float getCurrentTime() override { return 0; }
    void setCurrentTime(float) override {}
    void setPlaybackDeviceByName(const std::string&) override {}

private:
    Audio::AudioPlayerEvents& m_events;
    std::vector<std::string>& m_log;
    std::string m_file;
    bool m_endsAtOnce;
    bool m_playing = false;
};

// The dial pad's key tones: one short file per key.
bool isKeyTone(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name == "pound.wav" || name == "star.wav" || (name.size() == 5 && name[0] >= '0' && name[0] <= '9');
}

// A signed-in account at our softphone service and the preferences its phone reads: with a plan ("domestic",
// "international"; empty: none) the account carries its subscription and the identity its tokens.
struct SignedInPhone {
    SignedInPhone(const std::string& serviceURL, const std::string& plan)
        : account(std::make_shared<cvn::testing::FakeAccount>(calls)) {
        prefs.phone.url = serviceURL;
        prefs.phone.accept_incoming_calls = "on";
        if (plan.empty()) return;
        auto subscription = std::make_shared<web::Subscription>();
        subscription->id = "sub-1";
        subscription->products = {"softphone"};
        subscription->customizations.softphone = plan;
        account->subscription = subscription;
        prefs.identity.access_token = "at";
        prefs.identity.refresh_token = "rt";
        prefs.identity.subscription_id = "sub-1";
        prefs.identity.ws_token = "wst";
    }
    SignedInPhone(const SignedInPhone&) = delete;
    SignedInPhone& operator=(const SignedInPhone&) = delete;
    // The phone's services over this account and these preferences; the caller adds the rest.
    Phone::PhoneServices services() {
        Phone::PhoneServices s;
        s.account = [a = account] { return std::static_pointer_cast<Controllers::IAccount>(a); };
        s.prefs = [this]() -> Application::Preferences& { return prefs; };
        s.defaultServerURL.clear();
        return s;
    }
    // Signs in with the account's own number.
    void signIn(const std::string& number, const std::string& guid) {
        account->loggedIn = true;
        account->logInChanged(true);
        account->personalNumber.number = number;
        account->personalNumber.guid = guid;
        account->personalNumber.hasNumber = true;
        account->personalNumberChanged();
    }
    cvn::testing::CallLog calls;
    std::shared_ptr<cvn::testing::FakeAccount> account;
    Application::Preferences prefs;
};

class PhonePagesTest : public WebKitFixture {
protected:
    PhonePagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}
    void TearDown() override {
        Application::resetForTesting();
        WebKitFixture::TearDown();
    }

    static std::string notes(const PhoneProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    // The phone screen over a phone controller, started as the program starts it.
    static std::shared_ptr<Phone::PhoneScreenController> startPhoneScreen(std::shared_ptr<Phone::PhoneController> phone,
                                                                          Phone::IUIResourcesNotifications* sink) {
        Phone::PhoneScreenServices services;
        services.phone = [phone]() -> Phone::IPhoneController* { return phone.get(); };
        services.resources = [phone] { return phone->getResources(); };
        auto screen = std::make_shared<Phone::PhoneScreenController>(std::move(services));
        screen->start(sink);
        return screen;
    }
};

// Over the recording double, for what the program's controllers do not show here: the typed keys' tones and the
// held 0 beside the pad's (the keys' tones as a sound server hears them run over the real controller in KeyTones,
// the pad's also in ServiceLists), the keypad's digits handed to the call (in one process the call's voice sends no
// packets to our bridge, so its tones are not seen there), the in-call controls before the session confirms (our
// bridge confirms at once), the post-call dialog's close reaching the controller, the phone call's accept menu
// inside a conference, the error texts of ids our service does not give the page and of messages (they wait for the
// chat objects), and the verification screen (the program's phone controller answers every phone as verified, as
// its contract says). The call's course runs over the real controllers in PhoneCallPagesTest; the history entry,
// refused calls' popups, Call Back and the voice mails in ServiceLists and VoiceMailFetched.
TEST_F(PhonePagesTest, DialerCallPostCallBannerAndVerification) {
    RecordingPhone controller;
    readyForPages(controller);
    controller.state.phoneEnabled = true;
    controller.state.ready = true;
    controller.state.level = 3;
    controller.state.canStartCall = true;
    controller.state.number = "+1 555-0199";
    auto ringing = std::make_shared<RingingCall>();
    auto running = std::make_shared<RunningCall>();
    bool hasRinging = false;
    std::vector<std::string> dtmf;

    std::vector<std::shared_ptr<Phone::ResourceItem>> history{
        std::make_shared<HistoryEntry>("3", "Ann Lee", "+1 555-0100", 1, 2),
        std::make_shared<HistoryEntry>("2", "Bob Stone", "+1 555-0142", 2, 1),
        std::make_shared<HistoryEntry>("1", "Cy Young", "+1 555-0177", 1, 1)};
    std::vector<std::shared_ptr<Phone::ResourceItem>> voicemails{
        std::make_shared<HistoryEntry>("v2", "Ann Lee", "+1 555-0100", 1, 1, 2),
        std::make_shared<HistoryEntry>("v1", "Dee Park", "+1 555-0123", 1, 1, 2)};
    std::vector<std::shared_ptr<Phone::ResourceItem>> recordings{
        std::make_shared<HistoryEntry>("r1", "Bob Stone", "+1 555-0142", 2, 1, 3)};
    int32_t current = 1;
    const auto shown = [&]() -> std::vector<std::shared_ptr<Phone::ResourceItem>>& {
        return current == 2 ? voicemails : current == 3 ? recordings : history;
    };
    auto screenSource = std::make_shared<OM::PhoneScreenSource>();
    screenSource->hasList = [] { return true; };
    screenSource->totalItems = [shown] { return uint32_t(shown().size()); };
    screenSource->itemAt = [shown](uint32_t i) {
        return i < shown().size() ? shown()[i] : std::shared_ptr<Phone::ResourceItem>();
    };
    screenSource->lastHistoryItem = [&history] { return history.front(); };
    screenSource->switchPanel = [&](int32_t type) {
        current = type;
        firePhoneEvent(u"phone-resources-change");
    };
    screenSource->state = [&current] {
        OM::PhoneScreenSource::State s;
        s.currentResource = current;
        s.resourcesListVisible = true;
        s.voicemailsVisible = true;
        s.recordingsVisible = true;
        return s;
    };
    screenSource->counters = [] { return OM::PhoneScreenSource::Counters{2, 2, 0}; };

    auto source = std::make_shared<OM::PhoneSource>();
    source->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };
    source->incomingCall = [&]() -> std::shared_ptr<OM::PhoneIncomingCallView> {
        return hasRinging ? ringing : nullptr;
    };
    source->currentCall = [&]() -> std::shared_ptr<OM::PhoneCurrentCallView> {
        return controller.state.currentCall ? running : nullptr;
    };
    source->sendDTMFCommand = [&dtmf](const std::string& digits) { dtmf.push_back(digits); };
    // The in-call controls over a session of the test: what reaches it is logged, and it confirms on request.
    const rz::types::SessionId self(5);
    auto inCall = std::make_shared<Phone::InCallServices>();
    inCall->self = [](rz::types::SessionId) { return std::optional<Phone::SelfAttendee>({false, false, 1}); };
    inCall->sessionActive = [] { return true; };
    inCall->holdSelf = [&controller](bool hold) { controller.log.push_back(hold ? "session hold" : "session unhold"); };
    inCall->muteSelf = [&controller](rz::types::SessionId, bool mute) {
        controller.log.push_back(mute ? "session mute" : "session unmute");
    };
    inCall->audioDevicesPresent = [] { return std::optional<bool>(true); };
    inCall->loggedIn = [] { return true; };
    inCall->currentCall = [] { return std::optional<Phone::RecordedCall>({7, "+15550100", "Ann Lee"}); };
    inCall->notify = [](const std::string&) {};
    inCall->translate = [](const std::string& text) { return text; };
    CarryingMeeting meeting;
    meeting.mute = std::make_shared<Phone::MuteController>(inCall);
    meeting.hold = std::make_shared<Phone::HoldController>(inCall);
    meeting.recording = std::make_shared<Phone::RecordingController>(inCall);
    // The program's UI host sends each control's event when its state changes.
    meeting.mute->stateChanged.connect([] { firePhoneEvent(u"phone-mute-change"); });
    meeting.hold->stateChanged.connect([] { firePhoneEvent(u"phone-hold-change"); });
    meeting.recording->stateChanged.connect([] { firePhoneEvent(u"phone-recording-change"); });
    bool carried = false;
    source->softPhoneCall = [&]() -> Meeting::ISoftPhoneCall* { return carried ? &meeting : nullptr; };
    source->screen = screenSource;

    Screen::ScreenServices services;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(services));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, source));
    PhoneProbe& probe = *root->probe;
    probe.log = &controller.log;
    probe.actions["call-error"] = [] {
        firePhoneEvent(u"phone-outgoing-call-error", value("pstn-error"));
        return true;
    };
    probe.actions["in-call"] = [&] {
        controller.state.currentCall = true;
        controller.state.peerName = "Ann Lee";
        running->started = false;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["call-started"] = [&] {
        running->started = true;
        firePhoneEvent(u"phone-call-start");
        return true;
    };
    probe.actions["carried"] = [&] {
        carried = true;
        meeting.mute->start(self);
        meeting.hold->start(self);
        meeting.recording->start(self);
        return true;
    };
    probe.actions["confirmed"] = [&] {
        meeting.mute->onAttendeeMuteStateChanged(self, {}, {}, {}, true);
        meeting.hold->onAttendeeHoldStateChanged(self, true, false, true);
        meeting.recording->spcRecordingStarted(self);
        return true;
    };
    // The service goes away during the call, and comes back.
    for (const bool ready : {false, true})
        probe.actions[ready ? "service-back" : "service-away"] = [&, ready] {
            controller.state.ready = ready;
            firePhoneEvent(u"phone-change");
            return true;
        };
    // The far end of the call holds it, and takes it back.
    for (const bool held : {true, false})
        probe.actions[held ? "other-holds" : "other-unholds"] = [&, held] {
            meeting.hold->onAttendeeHoldStateChanged(rz::types::SessionId(self.value() + 1), held, false, held);
            return true;
        };
    probe.actions["post-call"] = [&] {
        controller.state.currentCall = false;
        controller.state.postCallDialogEnabled = true;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["post-call-closed"] = [&] {
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["ringing"] = [&] {
        hasRinging = true;
        ringing->type = 6;
        screen->showPhoneIncomingCall(true, false);
        firePhoneEvent(u"screen-change");
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["ringing-over"] = [&] {
        hasRinging = false;
        screen->closeIncomingCall();
        firePhoneEvent(u"screen-change");
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["silent-ringing"] = [&] {
        hasRinging = true;
        ringing->silent = true;
        ringing->type = 1;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["unverified"] = [&] {
        hasRinging = false;
        controller.verified = false;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["verification-sent"] = [&] {
        controller.state.verification.initiated = true;
        controller.state.verification.timeout = 30;
        firePhoneEvent(u"phone-change");
        return true;
    };
    probe.actions["dtmf"] = [&] { return dtmf == std::vector<std::string>{"1", "#"}; };

    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb white{255, 255, 255};
    const Rgb green{45, 164, 78};
    const Rgb red{224, 60, 49};
    // The lists' grey column beside the white dialer with its round green call button and grey keys.
    expectColours(hwnd, probe, "dialer",
                  {{"resources", {244, 245, 247}},
                   {"dialer", white},
                   {"start-call", green},
                   {"key", {238, 240, 242}},
                   {"missed", red}});
    // The call in progress: its red end-call button under the controls.
    expectColours(hwnd, probe, "in-call", {{"end-call", red}, {"panel", white}});
    // The banner of the ringing call: dark, with its green Accept and red Decline.
    expectColours(hwnd, probe, "banner", {{"banner", {35, 39, 43}}, {"accept", green}, {"decline", red}});
    // The verification screen: its blue button on white.
    expectColours(hwnd, probe, "verification", {{"send", {61, 143, 216}}, {"page", white}});

    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the lists beside the dialer: headers with counters, entries with their signs",
          "an empty number takes the last call's, then calls it",
          "pad keys and typed keys go in at the caret with their tones; 0 held gives +",
          "a failed call marks the number", "a failed call or message pops up its error's texts",
          "the call rings, then runs with its controls",
          "mute, hold and record follow the meeting that carries the call and reach its session",
          "the keypad sends tones and End call drops the call",
          "the post-call dialog shows the last call and closes after 7 s",
          "the banner shows the caller and the accept menu for type 6", "a silenced call is answered from the notice",
          "the verification screen offers the e-mail, then counts down"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    meeting.mute->stop();
    meeting.hold->stop();
    meeting.recording->stop();
}

// The phone screen over the program's phone controller and phone screen, connected to our softphone service: the
// lists and their counters as the service sent them, switching lists, a voice mail played from its file, the
// banner of a ringing call, whose Decline reaches the service, and a dialled call ringing and dropped there.
TEST_F(PhonePagesTest, ServiceListsThroughThePhoneControllers) {
    using cvn::testing::FakeSoftphoneService;
    FakeSoftphoneService service;
    const auto call = [](int id, const char* dir, const char* status, uint32_t start, const char* name) {
        return FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                              {"mtime", std::to_string(100 + id)},
                                                              {"new", "yes"},
                                                              {"dir", dir},
                                                              {"status", status},
                                                              {"local", "15551000003"},
                                                              {"remote", "1555010" + std::to_string(id)},
                                                              {"remoteName", name},
                                                              {"destination", ""},
                                                              {"startTime", std::to_string(start)},
                                                              {"answerMS", "0"},
                                                              {"stopMS", "65000"}});
    };
    const auto voiceMail = [](const std::string& id, uint32_t at, const char* caller, const char* name) {
        return FakeSoftphoneService::element("voice-mail", {{"id", id},
                                                            {"callTime", std::to_string(at)},
                                                            {"duration", "65"},
                                                            {"new", "yes"},
                                                            {"url", "https://vm.test/box/" + id + ".wav"},
                                                            {"callId", "1"},
                                                            {"caller", caller},
                                                            {"callerName", name},
                                                            {"transcriptStatus", "none"}});
    };
    service.setHistory({call(33, "in", "2", 1700000300, "Ann Lee"), call(32, "out", "1", 1700000200, "Bob Stone"),
                        call(31, "in", "1", 1700000100, "Cy Young")});
    service.setVoiceMails(
        {voiceMail("v2", 1700000500, "155501033", "Ann Lee"), voiceMail("v1", 1700000400, "15550124", "Dee Park")});
    // The phone book the entries take their names from.
    const std::map<std::string, std::string> book{{"155501033", "Ann Lee"},
                                                  {"155501032", "Bob Stone"},
                                                  {"155501031", "Cy Young"},
                                                  {"15550124", "Dee Park"},
                                                  {"15550142", "Bob Stone"}};
    service.setRecordings({FakeSoftphoneService::element("recording", {{"id", "r1"},
                                                                       {"url", "https://rec.test/r1.mp3"},
                                                                       {"callId", "1"},
                                                                       {"remote", "15550142"},
                                                                       {"remoteName", "Bob Stone"},
                                                                       {"startTime", "1700000000"},
                                                                       {"duration", "20"}})});

    // Both voice mails were downloaded before: playing one plays its own file.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-phone-pages-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* id : {"v1", "v2"}) {
        std::ofstream(folder / Phone::resourceFileName(id, std::string("https://vm.test/box/") + id + ".wav"))
            << "RIFF";
    }
    // The program's phone book at our REST service, where Bob Stone has the number the far end calls from.
    cvn::testing::FakeRestService rest;
    rest.on("GET", "/api/v4/contacts",
            cvn::testing::FakeRestService::json(R"({"contacts":[{"id":8,"display_name":"Bob Stone",)"
                                                R"("contact_phone_numbers":[{"id":1,"phone_number":"15550142"}]}]})"));
    rest.on("GET", "/api/v4/contacts/blocked", cvn::testing::FakeRestService::json("{}"));
    rest.on("POST", "/api/v4/contacts/blocked",
            cvn::testing::FakeRestService::json(
                R"({"contact":{"id":98,"contact_phone_numbers":[{"id":1,"phone_number":"155501031"}]}})"));
    const auto sdkServices = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(sdkServices);
    sdkServices->release();
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.getServices = [sdkServices] { return sdkServices; };
    sdk.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    const auto phoneBook = pagesPhoneBook();
    ASSERT_TRUE(phoneBook->loadPhoneContacts());
    ASSERT_TRUE(phoneBook->loadBlockedPhoneContacts());
    ASSERT_TRUE(runUntil([&] { return phoneBook->phoneContacts().contactsById.size() == 1; }, 30));
    // The confirmation the phone book asks before blocking, answered by the page's checks.
    std::vector<::Screen::ModalBox> boxes;
    const auto programBoxes = OM::PhoneContacts::showModalBox;
    OM::PhoneContacts::showModalBox = [&boxes](::Screen::ModalBox box) { boxes.push_back(std::move(box)); };

    // A domestic plan: the voice mails and recordings are offered.
    SignedInPhone signedIn(service.url(), "domestic");

    std::vector<std::string> played;
    Phone::PhoneServices services = signedIn.services();
    services.voiceMailFolder = [folder] { return folder; };
    services.calls.contactName = [&book](const std::string& number) {
        const auto it = book.find(number);
        return it == book.end() ? std::string() : it->second;
    };
    services.makeAudioPlayer = [&played](Audio::AudioPlayerEvents& events, const std::string& path) {
        return std::unique_ptr<Audio::AudioPlayer>(
            std::make_unique<LoggedPlayer>(events, played, path, isKeyTone(path)));
    };
    // A ringing call shows its banner on the main window's screen, as the program's UI host does.
    std::shared_ptr<Screen::ScreenController> screen;
    services.showPhoneIncomingCall = [&screen](bool inApp, bool window) {
        if (!screen) return;
        screen->showPhoneIncomingCall(inApp, window);
        firePhoneEvent(u"screen-change");
    };
    auto phone = std::make_shared<Phone::PhoneController>(std::move(services));
    PageNotifications notifications;
    phone->start(&notifications);
    auto phoneScreen = startPhoneScreen(phone, &notifications);
    // The program's scheduler beat on the page's main loop.
    SchedulerBeat beat(*loop);
    signedIn.signIn("+1 (555) 100-0003", "guid-3");
    Application::setAccount(signedIn.account);
    const auto filled = [&] {
        const auto r = phone->getResources();
        return phone->isPhoneReady() && r && r->historyStore()->totalItems() == 3 &&
               r->voiceMailStore()->totalItems() == 2 && r->recordingStore()->totalItems() == 1;
    };
    ASSERT_TRUE(runUntil(filled, 60)) << "ready " << phone->isPhoneReady();
    phoneScreen->showScreen(true);

    Phone::PhoneSourceParts parts;
    parts.phone = [phone] { return phone; };
    parts.screen = [phoneScreen] { return phoneScreen; };
    Screen::ScreenServices screens;
    screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, Phone::makePhoneSource(std::move(parts))));
    root->contacts = new OM::Contacts(phoneBook);
    PhoneProbe& probe = *root->probe;
    // The block box's answer; false while no box asks.
    for (const char* answer : {"yes", "cancel"}) {
        probe.actions[std::string("block-") + answer] = [&boxes, answer] {
            if (boxes.size() != 1 || boxes[0].title != "Block number") return false;
            const auto box = std::move(boxes[0]);
            boxes.clear();
            box.callback(answer);
            return true;
        };
    }
    // What the player played and, after it, the calls the service was told to drop and the phone book's requests.
    probe.log = &played;
    size_t dropsSeen = 0, startsSeen = 0, restSeen = rest.calls().size();
    probe.observe = [&] {
        const auto bookCalls = rest.calls();
        for (; restSeen < bookCalls.size(); ++restSeen)
            played.push_back(bookCalls[restSeen].method + " " + bookCalls[restSeen].path);
        const auto starts = service.received("start-call");
        for (; startsSeen < starts.size(); ++startsSeen)
            played.push_back("start-call " + FakeSoftphoneService::attribute(starts[startsSeen], "to"));
        const auto drops = service.received("drop-call");
        for (; dropsSeen < drops.size(); ++dropsSeen)
            played.push_back("drop-call " + FakeSoftphoneService::attribute(drops[dropsSeen], "id"));
    };
    const auto offered = [&](const char* status) {
        service.send(FakeSoftphoneService::element("call", {{"id", "601"},
                                                            {"status", status},
                                                            {"dir", "in"},
                                                            {"local", "15551000003"},
                                                            {"remote", "15550142"},
                                                            {"remoteName", "Bob Stone"},
                                                            {"destination", "cconf:"}}));
        return true;
    };
    probe.actions["ringing"] = [&] { return offered("ringing"); };
    // The service's answer to the drop of the call it offered.
    probe.actions["declined"] = [&] { return offered("finished"); };
    // The service answers the next call placed with the lines an action arms: its "new" line, then its end with a
    // refusal's reason, or its ringing for the far end to end later ("far-end-ends").
    struct Scripted {
        std::mutex lock;
        std::string reason;  // empty: the service's own answer
        std::string sid, from, to;
    };
    const auto scripted = std::make_shared<Scripted>();
    const auto line = [](const std::string& status, const std::string& from, const std::string& to,
                         std::vector<std::pair<std::string, std::string>> more) {
        std::vector<std::pair<std::string, std::string>> attrs{
            {"id", "701"}, {"status", status}, {"dir", "out"}, {"local", from}, {"remote", to}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return FakeSoftphoneService::element("call", attrs);
    };
    service.setCommandHook([&service, scripted, line](const FakeSoftphoneService::Command& command) {
        std::string reason;
        {
            std::lock_guard<std::mutex> guard(scripted->lock);
            if (command.name != "start-call" || scripted->reason.empty()) return false;
            reason.swap(scripted->reason);
            scripted->sid = command.sid;
            scripted->from = FakeSoftphoneService::attribute(command.text, "phone");
            scripted->to = FakeSoftphoneService::attribute(command.text, "to");
        }
        service.send(line("new", scripted->from, scripted->to, {}), command.sid);
        if (reason == "ring")
            service.send(line("ringing", scripted->from, scripted->to, {}), command.sid);
        else
            service.send(line("finished", scripted->from, scripted->to, {{"reason", reason}}), command.sid);
        return true;
    });
    for (const char* reason : {"pstn-forbiden", "fraud-detected", "ring"}) {
        probe.actions[std::string("script-") + reason] = [scripted, reason] {
            std::lock_guard<std::mutex> guard(scripted->lock);
            scripted->reason = reason;
            return true;
        };
    }
    probe.actions["far-end-ends"] = [&service, scripted, line] {
        std::lock_guard<std::mutex> guard(scripted->lock);
        if (scripted->sid.empty()) return false;
        service.send(line("finished", scripted->from, scripted->to, {{"reason", "dropped"}}), scripted->sid);
        return true;
    };
    // The history's entry of the number, no longer new at the phone.
    probe.actions["used-155501033"] = [&] {
        const auto store = phone->getResources()->historyStore();
        for (uint32_t i = 0; i < store->totalItems(); ++i) {
            const auto item = store->itemAt(i);
            if (item && item->phoneNumber == "155501033") return !item->isNewUI;
        }
        return false;
    };
    probe.actions["store-without-v1"] = [&] {
        const auto store = phone->getResources()->voiceMailStore();
        return store->totalItems() == 1 && store->itemAt(0)->resourceId == "v2";
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-service.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The lists' grey column with the missed call's red sign, beside the white dialer.
    expectColours(hwnd, probe, "service-lists",
                  {{"resources", {244, 245, 247}}, {"dialer", {255, 255, 255}}, {"missed", {224, 60, 49}}});
    // The splitter dragged: the lists' grey reaches 400 pixels in, beside the white panels.
    expectColours(hwnd, probe, "dragged", {{"lists", {244, 245, 247}}, {"panels", {255, 255, 255}}});
    // The refused call's error popup: white inside its grey border.
    expectColours(hwnd, probe, "refused", {{"popup", {255, 255, 255}}, {"border", {221, 224, 228}}});
    // The post-call dialog's Block beside Call Back, and the dialer's contacts button, over the phone book.
    expectColours(hwnd, probe, "post-call", {{"block", {234, 238, 242}}});
    expectColours(hwnd, probe, "dialer-contacts", {{"contacts", {227, 238, 246}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the service's history newest first with its counters and signs",
          "the splitter drags the border between the lists and the panels, within the row",
          "the voice mails: the first plays its own file, then pauses",
          "a voice mail deleted from its menu leaves the service and the list", "the recording's list",
          "the banner of a ringing call: its Decline drops the call at the service",
          "a dialled call rings at the service, and End call drops it there",
          "a call the phone or the service refuses pops up its error's texts, after the keys' tones",
          "a history entry fills the number and is no longer new",
          "a call the far end ends shows the post-call dialog, whose Call Back calls again at the service",
          "a history entry's Block asks first and blocks its number at the service on yes"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    beat.stop();
    phoneScreen->stop();
    phone->stop();
    async::force_clear();
    std::filesystem::remove_all(folder);
    OM::PhoneContacts::showModalBox = programBoxes;
    phoneBook->stop();
    phoneBook->cleanup();
    sdkServices->release();
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
}

// The root-mean-square level of what a sink played.
double level(const std::vector<int16_t>& samples) {
    if (samples.empty()) return -1;
    double sum = 0;
    for (const int16_t s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

// The voice mails over the program's phone controllers at our softphone service, nothing downloaded before: the
// newest one's audio fetched from our file server on 127.0.0.1 and played by the platform's player into a null sink
// of a sound server of the test's own, then paused, and its transcript fetched from the service's address; the
// recordings' list beside them.
TEST_F(PhonePagesTest, VoiceMailFetchedPlayedOnTheSoundServerWithItsTranscript) {
    using cvn::testing::FakeSoftphoneService;
    cvn::testing::PulseAudioDaemon sound;
    std::string soundError;
    ASSERT_TRUE(sound.start("voicemail:Voicemail", &soundError)) << soundError;
    ASSERT_TRUE(sound.setDefaultSink("voicemail"));
    const std::string audio = cvn::testing::toneWavBytes(8000, std::chrono::seconds(10));
    cvn::testing::HttpTestServer files{[audio](const cvn::testing::HttpRequest& request) {
        if (request.target == "/box/v2.wav" || request.target == "/box/v1.wav")
            return cvn::testing::HttpResponse::ok(audio, "audio/wav");
        if (request.target == "/t/v2.txt")
            return cvn::testing::HttpResponse::ok("Hello, please call me back.", "text/plain");
        auto missing = cvn::testing::HttpResponse::ok("not here");
        missing.status = 404;
        return missing;
    }};
    FakeSoftphoneService service;
    const auto voiceMail = [&files](const std::string& id, uint32_t at, const char* caller, const char* name,
                                    const std::string& transcript) {
        return FakeSoftphoneService::element("voice-mail", {{"id", id},
                                                            {"callTime", std::to_string(at)},
                                                            {"duration", "65"},
                                                            {"new", "yes"},
                                                            {"url", files.url("/box/" + id + ".wav")},
                                                            {"callId", "1"},
                                                            {"caller", caller},
                                                            {"callerName", name},
                                                            {"transcriptStatus", transcript.empty() ? "none" : "ready"},
                                                            {"transcriptURL", transcript}});
    };
    service.setVoiceMails({voiceMail("v2", 1700000500, "15550100", "Ann Lee", files.url("/t/v2.txt")),
                           voiceMail("v1", 1700000400, "15550124", "Dee Park", "")});
    service.setRecordings({FakeSoftphoneService::element("recording", {{"id", "r1"},
                                                                       {"url", files.url("/box/r1.wav")},
                                                                       {"callId", "1"},
                                                                       {"remote", "15550142"},
                                                                       {"remoteName", "Bob Stone"},
                                                                       {"startTime", "1700000000"},
                                                                       {"duration", "20"}})});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-phone-voicemail-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    // A domestic plan: the voice mails and recordings are offered.
    SignedInPhone signedIn(service.url(), "domestic");
    // The transcripts' requests go out through the program's raw-request loader.
    RemoteFile::RawRequestLoader loader;
    Phone::PhoneServices services = signedIn.services();
    services.voiceMailFolder = [folder] { return folder; };
    services.calls.contactName = [](const std::string& number) {
        return number == "15550100"   ? std::string("Ann Lee")
               : number == "15550124" ? std::string("Dee Park")
               : number == "15550142" ? std::string("Bob Stone")
                                      : std::string();
    };
    services.remoteFiles = [&loader]() -> RemoteFile::IRemoteFileContainer* { return &loader; };
    services.makeAudioPlayer = [](Audio::AudioPlayerEvents& events, const std::string& path) {
        return std::unique_ptr<Audio::AudioPlayer>(Audio::AudioPlayer::createAudioPlayer(events, path));
    };
    auto phone = std::make_shared<Phone::PhoneController>(std::move(services));
    PageNotifications notifications;
    phone->start(&notifications);
    auto phoneScreen = startPhoneScreen(phone, &notifications);
    SchedulerBeat beat(*loop);
    signedIn.signIn("+1 (555) 100-0003", "guid-3");
    ASSERT_TRUE(runUntil(
        [&] {
            const auto r = phone->getResources();
            return phone->isPhoneReady() && r && r->voiceMailStore()->totalItems() == 2 &&
                   r->recordingStore()->totalItems() == 1;
        },
        60))
        << "ready " << phone->isPhoneReady();
    phoneScreen->showScreen(true);

    Phone::PhoneSourceParts parts;
    parts.phone = [phone] { return phone; };
    parts.screen = [phoneScreen] { return phoneScreen; };
    Screen::ScreenServices screens;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, Phone::makePhoneSource(std::move(parts))));
    PhoneProbe& probe = *root->probe;
    // What our file server was asked since the last read.
    std::vector<std::string> fetched;
    size_t requestsSeen = 0;
    probe.log = &fetched;
    probe.observe = [&] {
        const auto requests = files.requests();
        for (; requestsSeen < requests.size(); ++requestsSeen)
            fetched.push_back("GET " + requests[requestsSeen].target);
    };
    // What the sink plays now, from its monitor.
    double lastLevel = -1;
    probe.actions["sounding"] = [&] {
        const auto sinks = sound.streamSinks();
        lastLevel = level(sound.record("voicemail", std::chrono::milliseconds(300)));
        return std::find(sinks.begin(), sinks.end(), "voicemail") != sinks.end() && lastLevel > 1000;
    };
    probe.actions["quiet"] = [&] {
        lastLevel = level(sound.record("voicemail", std::chrono::milliseconds(300)));
        return lastLevel >= 0 && lastLevel < 50;
    };
    // The voice mail's file, whole, in the voicemails folder under the name its id and address give.
    probe.actions["file-kept"] = [&] {
        const auto file = folder / Phone::resourceFileName("v2", files.url("/box/v2.wav"));
        std::error_code error;
        return std::filesystem::file_size(file, error) == audio.size() &&
               !std::filesystem::exists(folder / Phone::resourceFileName("v1", files.url("/box/v1.wav")));
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-voicemail.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The playing voice mail's round blue button in the lists' grey column.
    expectColours(hwnd, probe, "playing", {{"play", {61, 143, 216}}, {"resources", {244, 245, 247}}});
    // Its transcript under it: the blue header link.
    expectColours(hwnd, probe, "transcript", {{"header", {61, 143, 216}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe) << "level " << lastLevel;
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note << " level " << lastLevel;
    for (const char* name : {"the voice mails newest first, nothing fetched before playing",
                             "the newest downloads from the service's address and sounds on the sink, then pauses",
                             "its transcript comes from the service's address",
                             "the recording has neither call-back nor transcript, and the history comes back"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    beat.stop();
    phoneScreen->stop();
    phone->stop();
    async::force_clear();
    std::filesystem::remove_all(folder);
}

// The dial-pad keys a sink played, in order, from 40 ms windows of its monitor at rate: a window holds a key when
// one row and one column frequency each carry a good share of a clearly audible window; a tone over several
// windows counts once.
std::string keysHeard(const std::vector<int16_t>& samples, int rate) {
    static constexpr std::array<double, 4> kRows{697, 770, 852, 941};
    static constexpr std::array<double, 3> kColumns{1209, 1336, 1477};
    static constexpr const char* kKeys[4] = {"123", "456", "789", "*0#"};
    const size_t window = size_t(rate / 25);
    std::string heard;
    char last = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        const std::vector<int16_t> part(samples.begin() + std::ptrdiff_t(at),
                                        samples.begin() + std::ptrdiff_t(at + window));
        char key = 0;
        if (level(part) > 300) {
            const auto strongest = [&](const auto& freqs) {
                size_t best = 0;
                double share = 0;
                for (size_t i = 0; i < freqs.size(); ++i) {
                    const double s = cvn::testing::toneShare(part, freqs[i], rate);
                    if (s > share) share = s, best = i;
                }
                return std::make_pair(best, share);
            };
            const auto [row, rowShare] = strongest(kRows);
            const auto [column, columnShare] = strongest(kColumns);
            if (rowShare > 0.3 && columnShare > 0.3) key = kKeys[row][column];
        }
        if (key != 0 && key != last) heard += key;
        last = key;
    }
    return heard;
}

// The dialer's keys over the program's phone controller, its tones played by the platform's player into a null
// sink of a sound server of the test's own: keys typed outside the number field and a pad key pressed each sound
// their own key's tone, one after another in the order pressed.
TEST_F(PhonePagesTest, KeyTonesTypedAndPressedSoundOnTheSoundServer) {
    using cvn::testing::FakeSoftphoneService;
    cvn::testing::PulseAudioDaemon sound;
    std::string soundError;
    ASSERT_TRUE(sound.start("tones:Tones", &soundError)) << soundError;
    ASSERT_TRUE(sound.setDefaultSink("tones"));
    FakeSoftphoneService service;
    SignedInPhone signedIn(service.url(), "domestic");
    Phone::PhoneServices services = signedIn.services();
    services.resources = [] { return std::filesystem::path(CVN_TEST_SOUNDS_DIR); };
    services.makeAudioPlayer = [](Audio::AudioPlayerEvents& events, const std::string& path) {
        return std::unique_ptr<Audio::AudioPlayer>(Audio::AudioPlayer::createAudioPlayer(events, path));
    };
    auto phone = std::make_shared<Phone::PhoneController>(std::move(services));
    PageNotifications notifications;
    phone->start(&notifications);
    auto phoneScreen = startPhoneScreen(phone, &notifications);
    SchedulerBeat beat(*loop);
    signedIn.signIn("+1 (555) 100-0003", "guid-3");
    ASSERT_TRUE(runUntil([&] { return phone->isPhoneReady(); }, 60));
    phoneScreen->showScreen(true);

    Phone::PhoneSourceParts parts;
    parts.phone = [phone] { return phone; };
    parts.screen = [phoneScreen] { return phoneScreen; };
    Screen::ScreenServices screens;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, Phone::makePhoneSource(std::move(parts))));
    PhoneProbe& probe = *root->probe;

    // The sink's monitor, recorded in spans of 3 s on a thread of its own from before the first key: a tone that
    // falls in the turn between two spans is missed, and the page presses its keys again.
    static constexpr int kRate = 16000;
    struct Heard {
        std::mutex lock;
        std::vector<std::string> spans;
        bool stop = false;
    };
    const auto heard = std::make_shared<Heard>();
    std::thread listener([&sound, heard] {
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> guard(heard->lock);
                if (heard->stop) return;
            }
            const std::string keys = keysHeard(sound.record("tones", std::chrono::seconds(3), kRate), kRate);
            std::lock_guard<std::mutex> guard(heard->lock);
            heard->spans.push_back(keys);
        }
    });
    const std::shared_ptr<void> listenerDown(nullptr, [&listener, heard](void*) {
        {
            std::lock_guard<std::mutex> guard(heard->lock);
            heard->stop = true;
        }
        listener.join();
    });
    // One span recorded: the monitor is open.
    probe.actions["listening"] = [heard] {
        std::lock_guard<std::mutex> guard(heard->lock);
        return !heard->spans.empty();
    };
    // The spans' keys in a row: a tone the turn cut in two is one key.
    std::string spans;
    probe.actions["heard-195#"] = [heard, &spans] {
        std::lock_guard<std::mutex> guard(heard->lock);
        std::string keys;
        spans.clear();
        for (const auto& span : heard->spans) {
            spans += "[" + span + "]";
            keys += !keys.empty() && !span.empty() && keys.back() == span.front() ? span.substr(1) : span;
        }
        return keys.find("195#") != std::string::npos;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-tones.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The white dialer with its grey keys.
    expectColours(hwnd, probe, "tones", {{"dialer", {255, 255, 255}}, {"key", {238, 240, 242}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe) << "heard " << spans;
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note << " heard " << spans;
    EXPECT_TRUE(probe.has("ok:typed and pressed keys sound their own tones on the sink, in order")) << notes(probe);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    beat.stop();
    phoneScreen->stop();
    phone->stop();
    async::force_clear();
}

[[maybe_unused]] ::testing::Environment* const kPhonePagesSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// The Preferences window's Phone tab over the real settings object and controller and the program's phone controller
// connected to our softphone service, with the country lists from our REST service and the desktop's clipboard: the
// sections a level-3 international plan and a level-1 line show, the countries view, and what the tab's buttons reach.
TEST_F(PhonePagesTest, PhoneTabAtLevelsThreeAndOne) {
    cvn::testing::FakeSoftphoneService service;
    cvn::testing::FakeRestService rest;
    // The lists are held back until the page has seen the view without them; the gate opens at the latest when the
    // test ends, before the service stops.
    struct Gate {
        void open() {
            std::lock_guard<std::mutex> guard(lock);
            opened = true;
            changed.notify_all();
        }
        std::mutex lock;
        std::condition_variable changed;
        bool opened = false;
    };
    const auto gate = std::make_shared<Gate>();
    const std::unique_ptr<Gate, void (*)(Gate*)> openAtEnd(gate.get(), [](Gate* g) { g->open(); });
    rest.on("GET", "/api/v4/softphone_countries", [gate](const cvn::testing::RestCall&) {
        std::unique_lock<std::mutex> guard(gate->lock);
        gate->changed.wait_for(guard, std::chrono::seconds(60), [&] { return gate->opened; });
        return cvn::testing::FakeRestService::json(
            R"({"international":[{"country":{"id":49,"name":"Germany","code":"DE"},"type":"all"},)"
            R"({"country":{"id":44,"name":"United Kingdom","code":"GB"},"type":"mobile"}]})");
    });
    const auto sdkServices = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(sdkServices);
    sdkServices->release();
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.getServices = [sdkServices] { return sdkServices; };
    sdk.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());

    // The phone book, loaded before the tab opens; blocking answers as the service does.
    rest.on("GET", "/api/v4/contacts", cvn::testing::FakeRestService::json(kPagesBook));
    rest.on("GET", "/api/v4/contacts/blocked", cvn::testing::FakeRestService::json(kPagesBlocked));
    rest.on("PATCH", "/api/v4/contacts/7",
            cvn::testing::FakeRestService::json(
                R"({"retcode":0,"contact":{"id":7,"display_name":"ann Lee","blocked":true,"contact_phone_numbers":[)"
                R"({"id":1,"phone_number":"555 010 0100","international_format_phone_number":"+1 555-010-0100"}]}})"));
    rest.on("POST", "/api/v4/contacts/blocked",
            cvn::testing::FakeRestService::json(
                R"({"contact":{"id":99,"display_name":"","contact_phone_numbers":[{"id":1,)"
                R"("phone_number":"+15550100199","international_format_phone_number":"+1 555-010-0199"}]}})"));
    const auto book = pagesPhoneBook();
    ASSERT_TRUE(book->loadPhoneContacts());
    ASSERT_TRUE(book->loadBlockedPhoneContacts());
    ASSERT_TRUE(runUntil(
        [&] {
            return book->phoneContacts().contactsById.size() == 4 && book->blockedContacts().contactsById.size() == 1;
        },
        30));

    SignedInPhone signedIn(service.url(), "international");
    const auto& account = signedIn.account;
    Application::Preferences& phonePrefs = signedIn.prefs;
    std::vector<std::string> opened;
    Phone::PhoneServices services = signedIn.services();
    services.openURL = [&opened](const std::string& url) { opened.push_back(url); };
    auto phone = std::make_shared<Phone::PhoneController>(std::move(services));
    PageNotifications notifications;
    phone->start(&notifications);
    SchedulerBeat beat(*loop);
    signedIn.signIn("15551000199", "guid-9");
    // The phone book blocks a typed number only for the signed-in account.
    Application::setAccount(account);
    ASSERT_TRUE(runUntil([&] { return phone->isPhoneReady() && phone->getState().level == 3; }, 60))
        << "ready " << phone->isPhoneReady() << " level " << phone->getState().level;

    Phone::PhonePanelParts parts;
    parts.phone = [phone] { return phone; };
    parts.copyToClipboard = [](const std::string& text) { cvn::appkit::setClipboardText(text); };
    OM::Settings::programPhonePanel = Phone::makePhonePanelSource(std::move(parts));

    Application::Preferences prefs;
    Settings::Services s;
    s.preferences = [&prefs]() -> Application::Preferences& { return prefs; };
    s.proxyURL = [] { return std::string(); };
    s.webSiteBase = "https://www.site.example";
    auto settings = std::make_shared<Settings::SettingsController>(std::move(s));
    settings->initialize();
    settings->show(Settings::SettingsController::phone);
    // The tab shows the countries once their lists arrive, as the program connects it through the UI host.
    const boost::signals2::scoped_connection countries =
        phone->countryListChanged.connect([] { firePhoneEvent(u"settings-change"); });
    Phone::PhoneSourceParts sourceParts;
    sourceParts.phone = [phone] { return phone; };

    sciter::om::hasset<PhoneTabRoot> root(new PhoneTabRoot(settings, Phone::makePhoneSource(std::move(sourceParts))));
    root->contacts = new OM::Contacts(book);
    PhoneProbe& probe = *root->probe;
    // What reached the desktop's clipboard, the phone's preferences, our REST service and the browser since the
    // last read.
    std::vector<std::string> reached;
    // Ours from the start, so that each read is answered within the program.
    ASSERT_TRUE(cvn::appkit::setClipboardText("before"));
    std::string clipboard = "before";
    std::string ringing = phonePrefs.phone.accept_incoming_calls;
    size_t restSeen = 0;
    size_t openedSeen = 0;
    probe.log = &reached;
    probe.observe = [&] {
        const std::string copied = cvn::appkit::clipboardTextForTesting();
        if (copied != clipboard) reached.push_back("copy " + (clipboard = copied));
        if (phonePrefs.phone.accept_incoming_calls != ringing)
            reached.push_back("ringing " + (ringing = phonePrefs.phone.accept_incoming_calls));
        const auto calls = rest.calls();
        for (; restSeen < calls.size(); ++restSeen)
            reached.push_back(calls[restSeen].method + " " + calls[restSeen].path);
        for (; openedSeen < opened.size(); ++openedSeen) reached.push_back("open " + opened[openedSeen]);
    };
    probe.actions["countries-loaded"] = [&gate] {
        gate->open();
        return true;
    };
    // The plan goes: the phone reconnects as a level-1 line, and the window reads the tab afresh.
    bool levelOneAsked = false;
    probe.actions["level-1"] = [&] {
        account->subscription = nullptr;
        account->personalNumberChanged();
        levelOneAsked = true;
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    const auto refresh = loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
        if (levelOneAsked && phone->isPhoneReady() && phone->getState().level == 1) {
            levelOneAsked = false;
            firePhoneEvent(u"settings-change");
        }
    });
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-tab.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb accent{39, 115, 167};
    // The current tab and the copy button in the accent colour on the white page.
    expectColours(hwnd, probe, "level-3", {{"tab", accent}, {"copy", accent}, {"page", {255, 255, 255}}});
    // The chosen contact's row, its check mark and the Block button of the add view.
    expectColours(hwnd, probe, "contacts-add", {{"chosen", {227, 238, 246}}, {"check", accent}, {"block", accent}});
    // The upgrade offer's button.
    expectColours(hwnd, probe, "level-1", {{"upgrade", accent}});
    // Not fatal: the timer above and the phone are released below either way.
    EXPECT_TRUE(runUntil([&] { return probe.has("done"); }, 120)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"level 3 international: the plan, its countries button, blocked numbers and account settings",
          "copying the number and turning ringing off reach the phone",
          "the countries view lists the international plan's countries",
          "the blocked-numbers and add views block a chosen contact and a typed number",
          "blocking reaches the service and the views follow the phone book",
          "level 1: the upgrade offer, no blocked numbers nor account settings"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // The copied number is on the display's clipboard.
    EXPECT_EQ(cvn::appkit::clipboardTextForTesting(), "+1 (555) 100-0199");

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    OM::Settings::programPhonePanel = nullptr;
    loop->removeTimer(refresh);
    beat.stop();
    book->stop();
    book->cleanup();
    phone->stop();
    async::force_clear();
    sdkServices->release();
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    registry.restore();
}

// The incoming-call window over the program's phone controller connected to our softphone service: the call the
// service offers shows its caller and the answer buttons in a window of its own, centred, at its size and kept above
// the others by the window manager; its accept reaches the service, and so does the decline of the next call.
TEST_F(PhonePagesTest, IncomingCallWindowIsCentredTopmostAcceptsAndDeclines) {
    XNetWmStateKeeper windowManager(xvfb.display());
    ASSERT_TRUE(windowManager.listening());
    cvn::testing::FakeSoftphoneService service;
    SignedInPhone signedIn(service.url(), "");
    std::vector<std::string> played;
    Phone::PhoneServices services = signedIn.services();
    services.meetingState = [] { return 0; };
    services.calls.contactName = [](const std::string& number) {
        return number == "15551000142"   ? std::string("Bob Stone")
               : number == "15551000177" ? std::string("Cy Young")
                                         : std::string();
    };
    // The ring tone on a player that only logs.
    services.makeAudioPlayer = [&played](Audio::AudioPlayerEvents& events, const std::string& path) {
        return std::unique_ptr<Audio::AudioPlayer>(std::make_unique<LoggedPlayer>(events, played, path));
    };
    auto phone = std::make_shared<Phone::PhoneController>(std::move(services));
    PageNotifications notifications;
    phone->start(&notifications);
    SchedulerBeat beat(*loop);
    signedIn.signIn("15551000003", "guid-3");
    ASSERT_TRUE(runUntil([&] { return phone->isPhoneReady() && !service.sessionOf("15551000003").empty(); }, 60));
    const auto offer = [&](const char* id, const char* status, const char* remote, const char* name) {
        service.send(cvn::testing::FakeSoftphoneService::element("call", {{"id", id},
                                                                          {"status", status},
                                                                          {"dir", "in"},
                                                                          {"local", "15551000003"},
                                                                          {"remote", remote},
                                                                          {"remoteName", name},
                                                                          {"destination", "cconf:"}}),
                     service.sessionOf("15551000003"));
    };
    offer("501", "ringing", "15551000142", "Bob Stone");
    ASSERT_TRUE(runUntil([&] { return phone->getIncomingCall() != nullptr; }, 60));

    Phone::PhoneSourceParts parts;
    parts.phone = [phone] { return phone; };
    Screen::ScreenServices screens;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    screen->initialize();
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, Phone::makePhoneSource(std::move(parts))));
    PhoneProbe& probe = *root->probe;
    // The service's accepts and drops since the last read.
    std::vector<std::string> reached;
    std::map<std::string, size_t> commandsSeen;
    probe.log = &reached;
    probe.observe = [&] {
        for (const char* command : {"accept-call", "drop-call"}) {
            const auto got = service.received(command);
            for (size_t& n = commandsSeen[command]; n < got.size(); ++n)
                reached.push_back(std::string(command) + " " +
                                  cvn::testing::FakeSoftphoneService::attribute(got[n], "id"));
        }
    };
    // The answered call ends at the caller's side, then the next one rings.
    probe.actions["next-call"] = [&] {
        offer("501", "finished", "15551000142", "Bob Stone");
        offer("502", "ringing", "15551000177", "Cy Young");
        return true;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(
        new PageWindow(u"this://app/phone/incoming-call-window/checked-incoming-call-window.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            return probe.has("done");
        },
        kColourWaitSeconds))
        << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name : {"the caller above the answer buttons, at 280 x 400 centred and topmost",
                             "Accept Call answers with type 1", "Decline drops the next call at the service"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // On screen: the dark frame with the green Accept and the red Decline.
    std::string seen;
    EXPECT_TRUE(runUntil(
        [&] {
            const auto capture = kit->captureWindowForTesting(hwnd);
            long frame = 0, accept = 0, decline = 0;
            for (int y = 0; y < capture.height; ++y) {
                for (int x = 0; x < capture.width; ++x) {
                    const Rgb p = pixelAt(capture, x, y);
                    frame += near(p, Rgb{35, 39, 43});
                    accept += near(p, Rgb{45, 164, 78});
                    decline += near(p, Rgb{224, 60, 49});
                }
            }
            const long area = long(capture.width) * capture.height;
            seen = "frame " + std::to_string(frame) + ", accept " + std::to_string(accept) + ", decline " +
                   std::to_string(decline) + " of " + std::to_string(area);
            return area > 0 && frame * 2 > area && accept > 200 && decline > 200;
        },
        kColourWaitSeconds))
        << seen;
    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    ASSERT_NE(xid, 0u);
    EXPECT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            const auto state = xNetWmState(xvfb.display(), xid);
            return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
        },
        kColourWaitSeconds))
        << testing::PrintToString(xNetWmState(xvfb.display(), xid));
    const std::vector<int> centred{(1024 - 280) / 2, (768 - 400) / 2, 280, 400};
    EXPECT_TRUE(runUntil([&] { return xWindowPlace(xvfb.display(), xid) == centred; }, kColourWaitSeconds))
        << testing::PrintToString(xWindowPlace(xvfb.display(), xid));

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    beat.stop();
    phone->stop();
    async::force_clear();
}

class ChatsDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// The main window's root with the team chat's objects beside the phone's, and the account and home screen the
// sidebar reads.
class ChatSideRoot : public sciter::om::asset<ChatSideRoot> {
public:
    ChatSideRoot(std::shared_ptr<Screen::ScreenController> controller, std::shared_ptr<const OM::PhoneSource> source,
                 std::shared_ptr<Controllers::TeamChatController> team) {
        probe = new PhoneProbe();
        screen = new OM::Screen(std::move(controller));
        i18n = new OM::I18n();
        phone = new OM::Phone(std::move(source));
        chats = new OM::Chats(std::move(team));
        contacts = new OM::Contacts(nullptr);
        account = new OM::Account();
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    value get_phone() { return value::wrap_asset(phone.ptr()); }
    value get_chats() { return value::wrap_asset(chats.ptr()); }
    value get_contacts() { return value::wrap_asset(contacts.ptr()); }
    value get_account() { return value::wrap_asset(account.ptr()); }
    value get_meeting() { return meeting ? value::wrap_asset(meeting.ptr()) : value(); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&ChatSideRoot::get_probe>("probe"), ro_property<&ChatSideRoot::get_screen>("screen"),
             ro_property<&ChatSideRoot::get_i18n>("i18n"), ro_property<&ChatSideRoot::get_phone>("phone"),
             ro_property<&ChatSideRoot::get_chats>("chats"), ro_property<&ChatSideRoot::get_contacts>("contacts"),
             ro_property<&ChatSideRoot::get_account>("account"), ro_property<&ChatSideRoot::get_meeting>("meeting"),
             ro_property<&ChatSideRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<PhoneProbe> probe;
    sciter::om::hasset<OM::Screen> screen;
    sciter::om::hasset<OM::I18n> i18n;
    sciter::om::hasset<OM::Phone> phone;
    sciter::om::hasset<OM::Chats> chats;
    sciter::om::hasset<OM::Contacts> contacts;
    sciter::om::hasset<OM::Account> account;
    // Empty: the pages see no meeting object.
    sciter::om::hasset<OM::Meeting> meeting;
};

// The phone screen beside the team chat, each over the program's controllers: the phone at our softphone service,
// the team chat signed in at our chat service. A history entry's Send SMS asks the softphone service about the number
// for text messages and opens the text-message chat the answer allows, or tells the pages why not; the sidebar shows
// the signed-in user's presence.
TEST_F(PhonePagesTest, ChatSideOfThePhoneScreenOverTheTeamChat) {
    using cvn::testing::FakeSoftphoneService;
    FakeSoftphoneService service;
    const auto call = [](int id, const char* remote, const char* name) {
        return FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                              {"mtime", std::to_string(100 + id)},
                                                              {"dir", "out"},
                                                              {"status", "1"},
                                                              {"local", "15551000003"},
                                                              {"remote", remote},
                                                              {"remoteName", name},
                                                              {"destination", ""},
                                                              {"startTime", std::to_string(1700000000 + id)},
                                                              {"answerMS", "0"},
                                                              {"stopMS", "65000"}});
    };
    service.setHistory({call(2, "15550142", "Bob Stone"), call(1, "15550199", "Dee Park")});
    service.setLookupAnswer("15550142", {{"response", "+1 555-0142"}, {"status", "allow:sms"}});
    service.setLookupAnswer("15550199", {{"response", "+1 555-0199"}, {"status", "deny:country"}});
    for (const char* number : {"15550177", "+15550177"})
        service.setLookupAnswer(number, {{"response", "+1 555-0177"}, {"status", "allow:sms"}});
    // A placed call rings at the far end, which ends it when the test says.
    struct Ringing {
        std::mutex lock;
        std::string sid, from, to;
    };
    const auto ringing = std::make_shared<Ringing>();
    const auto line = [](const char* status, const std::string& from, const std::string& to,
                         std::vector<std::pair<std::string, std::string>> more) {
        std::vector<std::pair<std::string, std::string>> attrs{
            {"id", "701"}, {"status", status}, {"dir", "out"}, {"local", from}, {"remote", to}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return FakeSoftphoneService::element("call", attrs);
    };
    service.setCommandHook([&service, ringing, line](const FakeSoftphoneService::Command& command) {
        if (command.name != "start-call") return false;
        std::lock_guard<std::mutex> guard(ringing->lock);
        ringing->sid = command.sid;
        ringing->from = FakeSoftphoneService::attribute(command.text, "phone");
        ringing->to = FakeSoftphoneService::attribute(command.text, "to");
        service.send(line("new", ringing->from, ringing->to, {}), command.sid);
        service.send(line("ringing", ringing->from, ringing->to, {}), command.sid);
        return true;
    });

    // Text messages come with the international plan and the account's switch; the plan has the team chat's presence.
    SignedInPhone signedIn(service.url(), "international");
    signedIn.account->subscription->customizations.softphone_sms_enabled = "on";
    signedIn.account->presenceEnabled = true;
    auto phone = std::make_shared<Phone::PhoneController>(signedIn.services());
    PageNotifications notifications;
    phone->start(&notifications);
    auto phoneScreen = startPhoneScreen(phone, &notifications);
    SchedulerBeat beat(*loop);
    signedIn.signIn("+1 (555) 100-0003", "guid-3");
    Application::setAccount(signedIn.account);
    ASSERT_TRUE(runUntil(
        [&] {
            const auto r = phone->getResources();
            return phone->isPhoneReady() && r && r->historyStore()->totalItems() == 2;
        },
        60));
    ASSERT_TRUE(phone->getState().smsEnabled);
    phoneScreen->showScreen(true);

    // The team chat signed in as Ann, its events sent to the pages as the UI host sends them, and its text-message
    // look-ups asked of this phone as the program's wiring asks its own.
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options options;
    options.uid = 1001;
    options.displayName = "Ann Example";
    cvn::testing::FakeChatServer chatServer(options);
    const std::string chatURL = "ws://127.0.0.1:" + std::to_string(chatServer.port());
    Team::TeamClientThread::setName("TEAM");
    ChatsDispatcher dispatcher;
    Controllers::TeamChatController::Environment env;
    env.presenceServerUrl = [chatURL] { return chatURL; };
    env.loadConfigWanted = [] { return false; };
    env.isLoggedIn = [] { return true; };
    env.values = OM::ChatUtils::teamChatEventValues();
    env.sendEvent = [](const std::string& name, const value& data) {
        const std::u16string wide(name.begin(), name.end());
        firePhoneEvent(wide.c_str(), data);
    };
    int messageScreens = 0;
    env.showMessagesScreen = [&messageScreens] { ++messageScreens; };
    env.lookupSMSNumber = [phone](const std::string& number,
                                  std::function<void(const std::string&, const std::string&)> done) {
        const auto task = phone->lookupNumber(number, "sms");
        async::add_task(task);
        async::completionCallback(task, [task, done = std::move(done)] { done(task->value(), task->status()); });
    };
    auto team = std::make_shared<Controllers::TeamChatController>(std::move(env));
    team->initialize(&dispatcher);
    Team::TeamClientThread::instance()->wait4Run();
    Controllers::TeamChatController::ConnectInfo info;
    info.login = "ann";
    info.token = "secret-token";
    info.withCredentials = true;
    team->connect(info, {});
    // The team chat's thread let go whichever way the test ends.
    const std::shared_ptr<void> teamDown(nullptr, [&team](void*) {
        team->stop();
        Team::TeamClientThread::instance()->stop(true);
        team->cleanup();
        team.reset();
        Team::TeamClientThread::release();
        Team::TeamClientThread::setName("");
    });
    ASSERT_TRUE(runUntil([&] { return team->isConnected() && team->chatsList() && team->usersList(); }, 30));
    // The signed-in user and its presence as the client learns them once the service has synchronised the persona,
    // which this service does not script: available.
    if (team->myID() == 0) team->teamClient()->setMyUID(1001);
    team->usersList()->fixUpMe();
    ASSERT_TRUE(team->usersList()->me());
    team->usersList()->me()->info()->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(1, "")));
    const auto programUsers = OM::ChatUsers::teamChatController;
    OM::ChatUsers::teamChatController = [team] { return team; };

    Phone::PhoneSourceParts parts;
    parts.phone = [phone] { return phone; };
    parts.screen = [phoneScreen] { return phoneScreen; };
    Screen::ScreenServices screens;
    screens.createHomeScreen = [account = signedIn.account] {
        Screen::HomeScreenServices home;
        home.account = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        auto controller = std::make_shared<Screen::HomeScreenController>(std::move(home));
        controller->start();
        return controller;
    };
    auto screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<ChatSideRoot> root(new ChatSideRoot(screen, Phone::makePhoneSource(std::move(parts)), team));
    PhoneProbe& probe = *root->probe;
    // The chat of a number's text messages, where the look-up reached the service as one for text messages.
    const auto looked = [&](const std::string& number) {
        for (const auto& l : service.received("number-lookup")) {
            if (FakeSoftphoneService::attribute(l, "request") == number) return true;
        }
        return false;
    };
    probe.actions["sms-chat-15550142"] = [&] {
        return looked("15550142") && team->findChatByPhoneNumber("+1 555-0142") != nullptr && messageScreens > 0;
    };
    probe.actions["no-sms-chat-15550199"] = [&] {
        return looked("15550199") && team->findChatByPhoneNumber("+1 555-0199") == nullptr;
    };
    probe.actions["far-end-ends"] = [&service, ringing, line] {
        std::lock_guard<std::mutex> guard(ringing->lock);
        if (ringing->sid.empty()) return false;
        service.send(line("finished", ringing->from, ringing->to, {{"reason", "dropped"}}), ringing->sid);
        return true;
    };
    probe.actions["sms-chat-15550177"] = [&] {
        return (looked("15550177") || looked("+15550177")) && team->findChatByPhoneNumber("+1 555-0177") != nullptr;
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-chats.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The profile's presence mark in the available green.
    expectColours(hwnd, probe, "presence", {{"status", {112, 201, 40}}});
    // The post-call dialog's Message beside Call Back.
    expectColours(hwnd, probe, "post-call-message", {{"message", {234, 238, 242}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 120)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name : {"the sidebar shows the signed-in user's presence",
                             "Send SMS looks the number up for text messages and opens its chat",
                             "a number refused for text messages starts no chat and tells the pages why",
                             "a call the far end ends shows the post-call dialog with Message",
                             "the post-call dialog's Message opens the text-message chat of the call's number"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    OM::ChatUsers::teamChatController = programUsers;
    beat.stop();
    phoneScreen->stop();
    phone->stop();
    async::force_clear();
    UCC::Client::setAllowPlainLoginForTesting(false);
}

// A team-chat call that a second client places rings on the phone screen, over the program's team chat signed in
// as Ann at our chat service and Bob's own client at the same service: the banner names the chat ahead of the
// phone's own ringing call; Decline and Accept Call each reach the service from Ann's connection and take the
// banner away; Bob hanging up first withdraws it; his call in a room of the two names him as calling. The meeting
// that an accepted call joins is the one stand-in: it marks the call joined as the meeting does once its session
// starts (the join itself runs in EndToEndChatCallTest). In a meeting (the meeting controller's double, which ends
// its meeting and carries out the stop's follow-up as the meeting controller does), the call rings in the window,
// whose Accept Call offers to leave the meeting first.
TEST_F(PhonePagesTest, TeamChatCallFromASecondClientRingsOnThePhoneScreen) {
    static constexpr uint64_t kAnn = 1001;
    static constexpr uint64_t kBob = 2002;
    static constexpr uint64_t kFirstCall = 700;
    const UCP::ChatID pair(kAnn, kBob);
    const UCP::ChatID room(cvn::testing::FakeChatServer::kRoomBase | 9, 9);

    // The phone ready, with a call of its own ringing that the team chat's offer goes ahead of.
    RecordingPhone controller;
    readyForPages(controller);
    controller.state.phoneEnabled = true;
    controller.state.ready = true;
    controller.state.level = 3;
    controller.state.canStartCall = true;
    controller.state.number = "+1 555-0199";
    auto ringing = std::make_shared<RingingCall>();
    auto screenSource = std::make_shared<OM::PhoneScreenSource>();
    screenSource->hasList = [] { return true; };
    screenSource->totalItems = [] { return uint32_t(0); };
    screenSource->itemAt = [](uint32_t) { return std::shared_ptr<Phone::ResourceItem>(); };
    screenSource->state = [] {
        OM::PhoneScreenSource::State s;
        s.currentResource = 1;
        s.resourcesListVisible = true;
        return s;
    };
    auto source = std::make_shared<OM::PhoneSource>();
    source->phone = [&controller]() -> Phone::IPhoneController* { return &controller; };
    source->incomingCall = [ringing]() -> std::shared_ptr<OM::PhoneIncomingCallView> { return ringing; };
    source->screen = screenSource;

    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options options;
    options.directory = {{"ann", kAnn, "Ann Example"}, {"bob", kBob, "Bob Example"}};
    // Bob is among Ann's contacts, so her client knows his name.
    cvn::testing::chatwire::Body roster;
    roster.u64(76, 5).str(8, "Team").mark();
    roster.u64(4, kBob).str(8, "Bob").str(9, "Example").str(10, "bob@example.test").str(3, "Bob Example").mark();
    options.roster.push_back(roster.bytes());
    options.relay = true;
    options.privateChatLoads = true;
    options.resolve = true;
    options.firstCallId = kFirstCall;
    options.callDetails = [](uint64_t) {
        return std::string(R"({"online_id":"room-1","access_code":"111222333","pin":"4321"})");
    };
    options.rooms = true;
    options.roomCalls = true;
    cvn::testing::FakeChatServer chatServer(options);
    chatServer.addRoom(room.w[0], room.w[1], "Design Review", {kAnn, kBob});
    const std::string chatURL = "ws://127.0.0.1:" + std::to_string(chatServer.port());

    Screen::ScreenServices screens;
    auto screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);

    std::string trace;
    const auto started = std::chrono::steady_clock::now();
    const auto traced = [&trace, started](const std::string& what) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        trace += std::to_string(ms.count()) + " " + what + "\n";
    };
    Team::TeamClientThread::setName("TEAM");
    ChatsDispatcher dispatcher;
    Controllers::TeamChatController::Environment env;
    env.presenceServerUrl = [chatURL] { return chatURL; };
    env.loadConfigWanted = [] { return false; };
    env.isLoggedIn = [] { return true; };
    env.values = OM::ChatUtils::teamChatEventValues();
    env.sendEvent = [&traced](const std::string& name, const value& data) {
        traced(name);
        const std::u16string wide(name.begin(), name.end());
        firePhoneEvent(wide.c_str(), data);
    };
    env.showMessagesScreen = [] {};
    // The offer shows on the main window's screen as the program's wiring and UI host show it.
    env.calls.showChatIncomingCall = [screen, traced](bool banner, bool window) {
        traced(std::string("show ") + (banner ? "banner" : "-") + (window ? " window" : " -"));
        const bool shown = screen->showChatIncomingCall(banner, window);
        firePhoneEvent(u"screen-change");
        return shown;
    };
    bool appActive = true;
    env.calls.applicationActive = [&appActive] { return appActive; };
    std::vector<std::string> joins;
    env.calls.joinChatCall = [&joins](Team::TeamChat* chat, bool audio, bool video) {
        joins.push_back(Team::ChatUtils::CID_2_STR(chat->info()->id().cid) + " " + (audio ? "audio" : "-") + " " +
                        (video ? "video" : "-"));
        chat->setCallState(UCC::JOINED);
        return true;
    };
    // No meeting runs until the test starts one.
    cvn::testing::CallLog meetingLog;
    const auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(meetingLog);
    const auto running = [m = meeting.get()] { return m->getMeetingState() == Meeting::InMeeting; };
    env.inMeeting = running;
    env.isInConference = running;
    env.calls.meetingState = [m = meeting.get()] { return int(m->getMeetingState()); };
    env.calls.stopMeeting = [m = meeting.get()](int kind, uint32_t flags, const std::string& target) {
        m->stop(Meeting::StopMeeting{kind, flags, target});
    };
    std::vector<std::string> meetings;
    env.calls.joinWithCredentials = [&meetings](const JoinCredentials& credentials,
                                                const Meeting::MeetingStartRequest& request) {
        meetings.push_back(credentials.meetingId + (request.skipLobby ? " audio" : " -") +
                           (request.startVideo ? " video" : " -"));
    };
    auto team = std::make_shared<Controllers::TeamChatController>(std::move(env));
    // The meeting ends on a stop and, as the meeting controller does once it has, accepts the chat call it was
    // stopped for.
    std::vector<std::string> stops;
    meeting->onStop = [&stops, m = meeting.get(), weak = std::weak_ptr<Controllers::TeamChatController>(team)](
                          const Meeting::StopMeeting& request) {
        stops.push_back(std::to_string(request.kind) + " " + std::to_string(request.flags) + " " + request.target);
        m->state = Meeting::Idle;
        m->controllerState.inMeeting = false;
        if (request.kind != Meeting::StopMeeting::KindAcceptChatCall) return;
        const bool audio = (request.flags & Meeting::StopMeeting::FollowUpSkipLobby) != 0;
        const bool video = (request.flags & Meeting::StopMeeting::FollowUpStartVideo) != 0;
        async::post([weak, target = request.target, audio, video] {
            if (auto t = weak.lock()) t->acceptCall(Team::ChatUtils::STR_2_CID(target), audio, video);
        });
    };
    team->initialize(&dispatcher);
    Team::TeamClientThread::instance()->wait4Run();
    Controllers::TeamChatController::ConnectInfo info;
    info.login = "ann";
    info.token = "secret-token";
    info.withCredentials = true;
    team->connect(info, {});
    const auto beat = loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
        if (async::active_tasks() > 0) async::heartbit();
    });
    const std::shared_ptr<void> teamDown(nullptr, [&team, this, beat](void*) {
        team->stop();
        Team::TeamClientThread::instance()->stop(true);
        team->cleanup();
        team.reset();
        Team::TeamClientThread::release();
        Team::TeamClientThread::setName("");
        loop->removeTimer(beat);
    });
    ASSERT_TRUE(runUntil([&] { return team->isConnected() && team->chatsList() && team->usersList(); }, 30));
    if (team->myID() == 0) team->teamClient()->setMyUID(kAnn);
    const auto programUsers = OM::ChatUsers::teamChatController;
    OM::ChatUsers::teamChatController = [team] { return team; };
    const std::shared_ptr<void> usersBack(nullptr,
                                          [programUsers](void*) { OM::ChatUsers::teamChatController = programUsers; });

    // Two clients live in this process: names are Ann's client's, wherever the last-made client is.
    Team::ChatUtils::NameSources names;
    names.findUser = [team](uint64_t uid) {
        auto* users = team->usersList();
        return users ? users->findByUID(uid, UCC::UI::AUsersList::RosterOnly, nullptr) : nullptr;
    };
    Team::ChatUtils::setNameSources(std::move(names));
    const std::shared_ptr<void> namesBack(nullptr, [](void*) { Team::ChatUtils::resetNameSources(); });

    // Bob's program at the same service, with his private chat with Ann.
    auto bob = std::make_unique<Team::TeamClient>(Team::TeamClientThread::instance()->ioService(), &dispatcher);
    const std::shared_ptr<void> bobDown(nullptr, [&bob](void*) {
        if (!bob) return;
        bob->setDispatcher(nullptr);
        bob->destroy();
        bob.reset();
    });
    bob->init(kBob, "", false);
    UCC::ConnectionInfo bobInfo;
    bobInfo.url = chatURL + "/4u";
    bobInfo.registeredUser = true;
    bobInfo.login = "bob";
    bobInfo.password = "other-pw";
    bobInfo.loginOptions = 3;
    bob->connect(bobInfo, true);
    ASSERT_TRUE(runUntil([&] { return bob->isReady() && bob->teamChatList(); }, 30));
    // A private chat (type 1) or a room (type 2, with its title) of the two, as the client knows it.
    const auto knownChat = [](Team::TeamChatList* list, const UCP::ChatID& id, uint64_t self, uint32_t type = 1) {
        RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{id, self}, type));
        record->info.members[kAnn] = UCC::MRSInfo{};
        record->info.members[kBob] = UCC::MRSInfo{};
        if (type == 2) record->info.profile.setTitleAndAppMeta("Design Review", "");
        return dynamic_cast<Team::TeamChat*>(list->syncChatInfo(record.get()));
    };
    Team::TeamChat* bobChat = knownChat(bob->teamChatList(), pair, kBob);
    ASSERT_NE(bobChat, nullptr);
    ASSERT_NE(knownChat(team->chatsList(), pair, kAnn), nullptr);
    // The room, as Bob's client has it once the service told it who is in it, and as Ann's knows it.
    bob->teamChatList()->requestChat(room, false);
    Team::TeamChat* bobRoom = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            bobRoom = dynamic_cast<Team::TeamChat*>(bob->teamChatList()->findByChatID(room));
            return bobRoom && bobRoom->findMember(kAnn) && bobRoom->findMember(kBob);
        },
        30));
    Team::TeamChat* annRoom = knownChat(team->chatsList(), room, kAnn, 2);
    ASSERT_NE(annRoom, nullptr);
    ASSERT_EQ(annRoom->info()->info.profile.title, "Design Review");

    sciter::om::hasset<ChatSideRoot> root(new ChatSideRoot(screen, source, team));
    root->meeting = new OM::Meeting(meeting);
    PhoneProbe& probe = *root->probe;
    // Ann's call-state notice for the call, as her connection sent it to the service.
    const auto sentState = [&](uint64_t callId, const char* state) {
        const std::string id = "\"call_id\":" + std::to_string(callId);
        const std::string named = std::string("\"state\":\"") + state + "\"";
        for (const auto& p : chatServer.received()) {
            if (p.signedInAs == kAnn && p.body.find(id) != std::string::npos && p.body.find(named) != std::string::npos)
                return true;
        }
        return false;
    };
    // Bob places a call in the private chat (or, "-room", in the room) once his last one there has ended; the page
    // waits for it to be numbered.
    uint64_t placed = 0;
    for (const auto& [suffix, chat] : {std::pair<std::string, Team::TeamChat*>{"", bobChat}, {"-room", bobRoom}}) {
        probe.actions["bob-calls" + suffix] = [&traced, chat = chat, suffix = suffix] {
            traced("bob calls" + suffix);
            return !chat->callInfo() && chat->startCall(nullptr) != nullptr;
        };
        probe.actions["bob-placed" + suffix] = [&traced, &placed, chat = chat] {
            const auto* call = chat->callInfo();
            if (!call || call->invite()->callId == 0) return false;
            if (placed != call->invite()->callId) traced("placed " + std::to_string(call->invite()->callId));
            placed = call->invite()->callId;
            return true;
        };
        probe.actions["bob-hangs-up" + suffix] = [&traced, chat = chat] {
            if (!chat->callInfo()) return false;
            traced("bob hangs up");
            chat->stopCall(UCC::ConfEndReason(0));
            return true;
        };
        probe.actions["bob-idle" + suffix] = [chat = chat] { return chat->callInfo() == nullptr; };
    }
    probe.actions["declined-at-the-service"] = [&] { return placed != 0 && sentState(placed, "DECLINED"); };
    probe.actions["joined-at-the-service"] = [&] {
        return placed != 0 && sentState(placed, "JOINED") &&
               joins == std::vector<std::string>{Team::ChatUtils::CID_2_STR(pair) + " audio -"};
    };
    probe.actions["nothing-answered"] = [&] {
        return placed != 0 && !sentState(placed, "DECLINED") && !sentState(placed, "JOINED") && joins.size() == 1;
    };
    // Our chat service carries no personal invitations (nor does the client send them): Bob's reaches Ann's client
    // where the service's would.
    probe.actions["bob-invites"] = [&] {
        UCC::PersonalInviteInfo invite;
        invite.uuid = "invite-1";
        invite.from = kBob;
        invite.to = kAnn;
        invite.content = R"({"meeting_url":"123456789"})";
        invite.timeout = 600;
        invite.status = UCC::UI::APersonalInvite::New;
        team->teamClient()->onPersonalInvite(invite);
        return team->personalInvite().id == "invite-1";
    };
    probe.actions["joined-invited-meeting"] = [&] {
        return meetings == std::vector<std::string>{"123456789 audio video"} && team->personalInvite().id.empty();
    };
    probe.actions["offer-gone"] = [&] {
        return team->incomingCallChat() == nullptr && !screen->getState().chatIncomingCall;
    };
    probe.actions["nothing-stopped"] = [&] { return stops.empty(); };
    // The meeting was stopped for the chat's call with video and, once ended, the call joined with audio and video.
    probe.actions["left-and-joined-with-video"] = [&] {
        const uint32_t flags = Meeting::StopMeeting::PlainLeave | Meeting::StopMeeting::FollowUpSkipLobby |
                               Meeting::StopMeeting::FollowUpStartVideo;
        const std::string cid = Team::ChatUtils::CID_2_STR(pair);
        return stops == std::vector<std::string>{"6 " + std::to_string(flags) + " " + cid} && !running() &&
               placed != 0 && sentState(placed, "JOINED") && !joins.empty() && joins.back() == cid + " audio video";
    };

    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-chat-call.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // Three calls come and go before the picture.
    ASSERT_TRUE(runUntil([&] { return probe.has("shot:chat-call") || probe.has("done"); }, 300))
        << notes(probe) << trace;
    // The dark banner with the green Accept Call, the blue Accept Video and the red Decline.
    expectColours(
        hwnd, probe, "chat-call",
        {{"banner", {35, 39, 43}}, {"accept", {45, 164, 78}}, {"video", {31, 111, 209}}, {"decline", {224, 60, 49}}});
    // Bob's call in the room: the same banner.
    expectColours(hwnd, probe, "room-call",
                  {{"banner", {35, 39, 43}}, {"accept", {45, 164, 78}}, {"decline", {224, 60, 49}}});
    // Once withdrawn, the phone screen alone: the white dialer where the banner was.
    expectColours(hwnd, probe, "withdrawn", {{"dialer", {255, 255, 255}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe) << trace;
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note << "\n" << trace;
    for (const char* name : {"Bob's call rings as the chat's banner ahead of the phone's call",
                             "Decline tells the service and the banner goes",
                             "Accept Call joins with audio, tells the service and the banner goes",
                             "the last call rings again", "Bob hanging up withdraws the offer",
                             "Bob's personal invitation names its meeting; Accept Video joins it with video",
                             "Bob's call in the room names him as calling", "the room's call goes when Bob hangs up"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    // Away from the program, Bob's next call rings in the incoming-call window, opened for it as the UI host does.
    window = nullptr;
    appActive = false;
    ASSERT_TRUE(runUntil([&] { return probe.act("bob-idle"); }, 60)) << trace;
    ASSERT_TRUE(probe.act("bob-calls"));
    ASSERT_TRUE(runUntil([&] { return probe.act("bob-placed") && team->incomingCallChat() != nullptr; }, 60)) << trace;
    EXPECT_TRUE(screen->getState().incomingCallWindowShown);
    sciter::om::hasset<PageWindow> callWindow(
        new PageWindow(u"this://app/phone/incoming-call-window/checked-chat-call-window.html"));
    HWINDOW callHwnd = callWindow->get_hwnd();
    SciterWindowExec(callHwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // The dark frame with the blue Accept Video among the answers.
    expectColours(callHwnd, probe, "chat-call-window", {{"frame", {35, 39, 43}}, {"video", {31, 111, 209}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("window-done"); }, 300)) << notes(probe) << trace;
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note << "\n" << trace;
    for (const char* name : {"the window names Bob's chat", "the window's Decline reaches the service"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    // In a meeting the user is busy: Bob's next call rings in the window alone, which offers to leave the meeting.
    callWindow = nullptr;
    appActive = true;
    meeting->state = Meeting::InMeeting;
    meeting->controllerState.inMeeting = true;
    ASSERT_TRUE(probe.act("bob-hangs-up")) << "Bob hangs up the call declined in the window";
    ASSERT_TRUE(runUntil([&] { return probe.act("bob-idle") && team->incomingCallChat() == nullptr; }, 60)) << trace;
    ASSERT_TRUE(probe.act("bob-calls"));
    ASSERT_TRUE(runUntil([&] { return probe.act("bob-placed") && team->incomingCallChat() != nullptr; }, 60)) << trace;
    EXPECT_TRUE(screen->getState().incomingCallWindowShown);
    sciter::om::hasset<PageWindow> meetingWindow(
        new PageWindow(u"this://app/phone/incoming-call-window/checked-chat-call-meeting-window.html"));
    HWINDOW meetingHwnd = meetingWindow->get_hwnd();
    SciterWindowExec(meetingHwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // The white menu over the dark frame, where Accept Video is not.
    expectColours(meetingHwnd, probe, "leave-menu", {{"frame", {35, 39, 43}}, {"menu", {255, 255, 255}}});
    ASSERT_TRUE(runUntil([&] { return probe.has("meeting-window-done"); }, 300)) << notes(probe) << trace;
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note << "\n" << trace;
    for (const char* name : {"in a meeting Accept Call opens the menu to leave it, and no Accept Video is offered",
                             "Accept Video and Leave Meeting leaves the meeting and joins the call with video"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    meetingWindow = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    async::force_clear();
    UCC::Client::setAllowPlainLoginForTesting(false);
}

// The pages' events as the program's UI host sends them: the phone's notifications and the controllers' own events
// (the in-call controls' among them).
class PageHost final : public Controllers::UIHost {
public:
    void notifyResourcesChange() override { m_phone.notifyResourcesChange(); }
    void notifyResourceItemChange(const std::string& id) override { m_phone.notifyResourceItemChange(id); }
    void notifyCountersChange() override { m_phone.notifyCountersChange(); }
    void notifyPhoneStateChange() override { m_phone.notifyPhoneStateChange(); }
    void notifyIncomingCallChange() override { m_phone.notifyIncomingCallChange(); }
    void notifyCallStarted() override { m_phone.notifyCallStarted(); }
    void notifyCallStartError(const std::string& id) override { m_phone.notifyCallStartError(id); }
    void notifyDialerChange(const std::string& number) override { m_phone.notifyDialerChange(number); }
    void initialize() override {}
    void cleanup() override {}
    void sendDataChangedEvent(const std::string& name, const sciter::value& data) override {
        if (name.empty()) return;
        const std::u16string event(name.begin(), name.end());
        firePhoneEvent(event.c_str(), data);
    }
    void showMainWindow() override {}
    void closeMainWindow() override {}
    bool isMainWindowOnActiveSpace() override { return true; }
    void notifyMainWindowClosed() override {}
    void toggleFullScreenMainWindow() override {}
    void showProxyWindow() override {}
    void closeProxyWindow() override {}
    void showReportIssueWindow() override {}
    void closeReportIssueWindow() override {}
    void notifyReportIssueWindowClosed() override {}
    void showIncomingCallWindow() override {}
    void closeIncomingCallWindow() override {}
    void notifyIncomingCallWindowClosed() override {}
    void showDialpadWindow() override {}
    void closeDialpadWindow() override {}
    void notifyDialpadWindowClosed() override {}
    void showLobbyWindow() override {}
    void closeLobbyWindow() override {}
    std::vector<std::string> command_line() const override { return {}; }
    SciterHTTPRequestContainer* getHTTPContainer() override { return nullptr; }

private:
    PageNotifications m_phone;
};

// A phone of the softphone service over the program's phone controller, signed in with its personal number; its
// sounds go to a player that only logs. What the controller is made over lives as long as it does: the pages may
// still read the phone while the window goes.
struct ServicePhone {
    struct Line {
        Application::Preferences prefs;
        std::vector<std::string> sounds;
    };
    ServicePhone(const cvn::testing::FakeSoftphoneService& service, const std::string& number,
                 const std::function<void(Phone::PhoneServices&)>& more) {
        prefs.phone.url = service.url();
        prefs.phone.accept_incoming_calls = "on";
        Phone::PhoneServices services;
        services.account = [a = account] { return std::static_pointer_cast<Controllers::IAccount>(a); };
        services.prefs = [l = line]() -> Application::Preferences& { return l->prefs; };
        services.defaultServerURL.clear();
        services.makeAudioPlayer = [l = line](Audio::AudioPlayerEvents& events, const std::string& path) {
            return std::unique_ptr<Audio::AudioPlayer>(std::make_unique<LoggedPlayer>(events, l->sounds, path));
        };
        more(services);
        phone = std::make_shared<Phone::PhoneController>(std::move(services));
        this->number = number;
    }
    void start(Phone::IUINotifications* notifications) {
        phone->start(notifications);
        account->loggedIn = true;
        account->logInChanged(true);
        account->personalNumber.number = number;
        account->personalNumber.guid = "guid-" + number;
        account->personalNumber.hasNumber = true;
        account->personalNumberChanged();
    }
    std::string number;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeAccount> account = std::make_shared<cvn::testing::FakeAccount>(log);
    std::shared_ptr<Line> line = std::make_shared<Line>();
    Application::Preferences& prefs = line->prefs;
    std::shared_ptr<Phone::PhoneController> phone;
};

// The phone screen's call in progress over the program's phone and meeting controllers: the page's phone dials a
// second phone of our softphone service, which answers; the call's meeting session joins our conference bridge,
// and the call runs once the far end's leg is in it too. Mute, hold and recording reach the bridge through that
// meeting, the states the bridge confirms come back to the buttons, a third phone's call rings
// meanwhile with the choices for a running call and is declined at the service, End call drops the call there, and
// the post-call dialog shows it until it closes after 7 s; with ringing off, the third phone's next call is answered
// from the notice and its meeting joins the bridge.
class PhoneCallPagesTest : public PhonePagesTest {
protected:
    void SetUp() override {
        PhonePagesTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(rz::InitAPI({}));
        sdkUp = true;
        ASSERT_TRUE(meetingClient.init());
        ASSERT_TRUE(meetingClient.client->start());
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.releaseAPI = [] { return true; };  // released once, at the end
        sdk.getMeetingClient = [c = meetingClient.client] { return c; };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
    }
    void TearDown() override {
        const auto session = RURevodore::instance().session();
        if (session && session->isActive()) {
            session->close();
            runUntil([&] { return !session->isActive(); }, 20);
        }
        if (meetingClient.client) {
            meetingClient.client->stop();
            meetingClient.client->release();
            meetingClient.client.reset();
        }
        if (sdkUp) rz::ReleaseAPI();
        runUntil([] { return false; }, 1);
        async::force_clear();
        ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
        PhonePagesTest::TearDown();
    }

    Meeting::SuiteMeetingClient meetingClient;
    bool sdkUp = false;
};

TEST_F(PhoneCallPagesTest, CallInProgressOverTheMeetingThatCarriesIt) {
    using cvn::testing::FakeConferenceServer;
    using Svc = cvn::testing::FakeSoftphoneService;
    const std::string own = "15551000003", far = "15551000002";
    FakeConferenceServer bridge;
    Svc::Options options;
    // The conference's number heads the host number the call's meeting dials; our phone reaches it through the
    // bridge's gateway.
    options.confDID = FakeConferenceServer::Options{}.number;
    options.sbcByPhone = {{own, bridge.wsURL()}};
    Svc service(options);

    // The program's meeting controller, making the meeting of a call as the program does.
    cvn::testing::CallLog accountLog;
    cvn::testing::CallCarryingMeetings carrying;
    const auto meetings = carrying.controller();
    Application::App::Environment appEnv;
    appEnv.meeting = [meetings] { return meetings; };
    Application::installApp(std::make_unique<Application::App>(std::move(appEnv)));
    auto host = std::make_shared<PageHost>();
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, host);

    const std::string third = "15551000004";
    const std::map<std::string, std::string> book{{far, "Bob Stone"}, {third, "Cy Young"}};
    // A call that rings shows its banner on the main window's screen, as the program's UI host does.
    std::shared_ptr<Screen::ScreenController> screen;
    const auto screenSlot = std::make_shared<std::shared_ptr<Screen::ScreenController>>();
    // The call's clock: its duration counts from the moment both ends talk.
    const auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::hours(1000));
    ServicePhone mine(service, own, [&](Phone::PhoneServices& s) {
        // Found by the number's digits, as the phone book finds a contact.
        s.calls.contactName = [book](const std::string& number) {
            std::string digits;
            std::copy_if(number.begin(), number.end(), std::back_inserter(digits),
                         [](char c) { return c >= '0' && c <= '9'; });
            const auto it = book.find(digits);
            return it == book.end() ? std::string() : it->second;
        };
        s.calls.now = [now] { return *now; };
        s.showPhoneIncomingCall = [screenSlot](bool inApp, bool window) {
            const auto screen = *screenSlot;
            if (!screen) return;
            screen->showPhoneIncomingCall(inApp, window);
            firePhoneEvent(u"screen-change");
        };
        Phone::wireCallMeeting(s, [meetings] { return meetings; });
    });
    // The other phone's leg joins the conference as the bridge's attendee (one meeting session per process).
    ServicePhone other(service, far, [](Phone::PhoneServices& s) {
        s.calls.startCallMeeting = [](std::shared_ptr<Phone::Call>) { return true; };
    });
    // A domestic plan: calls may move into a meeting.
    auto plan = std::make_shared<web::Subscription>();
    plan->id = "sub-3";
    plan->products = {"softphone"};
    plan->customizations.softphone = "domestic";
    mine.account->subscription = plan;
    mine.prefs.identity.access_token = "at";
    mine.prefs.identity.refresh_token = "rt";
    mine.prefs.identity.subscription_id = "sub-3";
    mine.prefs.identity.ws_token = "wst";
    // A third phone, which calls while the call runs.
    ServicePhone caller(service, third, [](Phone::PhoneServices&) {});
    Application::setAccount(mine.account);
    mine.start(host.get());
    PageNotifications otherPages;
    other.start(&otherPages);
    caller.start(&otherPages);
    auto phoneScreen = startPhoneScreen(mine.phone, host.get());
    SchedulerBeat beat(*loop);
    ASSERT_TRUE(runUntil(
        [&] {
            return mine.phone->isPhoneReady() && other.phone->isPhoneReady() && caller.phone->isPhoneReady() &&
                   !service.sessionOf(own).empty() && !service.sessionOf(far).empty() &&
                   !service.sessionOf(third).empty();
        },
        60))
        << "ready " << mine.phone->isPhoneReady() << other.phone->isPhoneReady();
    phoneScreen->showScreen(true);

    Phone::PhoneSourceParts parts;
    parts.phone = [p = mine.phone] { return p; };
    parts.screen = [phoneScreen] { return phoneScreen; };
    parts.meeting = [meetings] { return meetings; };
    Screen::ScreenServices screens;
    screen = std::make_shared<Screen::ScreenController>(std::move(screens));
    *screenSlot = screen;
    screen->initialize();
    screen->updateScreen(Screen::ScreenController::phone);
    sciter::om::hasset<PhoneWindowRoot> root(new PhoneWindowRoot(screen, Phone::makePhoneSource(std::move(parts))));
    PhoneProbe& probe = *root->probe;
    // What reached the service, the bridge's in-call lines and the dialog's end, since the last read.
    std::vector<std::string> reached;
    std::map<std::string, size_t> seen;
    bool dialogShown = false;
    probe.log = &reached;
    probe.observe = [&] {
        for (const auto& [command, attr] :
             {std::pair<const char*, const char*>{"start-call", "to"}, {"accept-call", "id"}, {"drop-call", "id"}}) {
            const auto got = service.received(command);
            for (size_t& n = seen[command]; n < got.size(); ++n)
                reached.push_back(std::string(command) + " " + Svc::attribute(got[n], attr));
        }
        const auto lines = bridge.clientLines();
        for (size_t& n = seen["bridge"]; n < lines.size(); ++n) {
            const std::string keyword = lines[n].substr(0, lines[n].find(' '));
            if (keyword == "MUTE-SELF" || keyword == "HOLD-SELF" || keyword == "SPC-RECORDING")
                reached.push_back("bridge " + keyword);
        }
        const bool shown = mine.phone->getState().postCallDialogEnabled;
        if (dialogShown && !shown) reached.push_back("popup off");
        dialogShown = shown;
    };
    // The other phone answers once its call rings.
    probe.actions["answer"] = [&] {
        if (!other.phone->getIncomingCall()) return false;
        other.phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
        return true;
    };
    // Once our meeting is in the conference, the far end's leg joins it with its voice.
    bool farJoined = false;
    probe.actions["far-end-joins"] = [&] {
        if (!farJoined && bridge.callers().size() == 1) {
            FakeConferenceServer::Attendee leg;
            leg.id = 90;
            leg.name = "Bob Stone";
            leg.phone = far;
            leg.origin = "Other";
            bridge.addAttendee(leg);
            farJoined = true;
        }
        return farJoined;
    };
    // The call's voice is up at the bridge: the digits go into it.
    probe.actions["voice"] = [&] {
        const auto session = RURevodore::instance().session();
        auto* voip = session && session->isActive() ? session->voip() : nullptr;
        return voip && voip->isVoIPCallActive();
    };
    probe.actions["third-calls"] = [&] {
        caller.phone->startCall(own);
        return true;
    };
    // Ringing turned off in the preferences, as the phone tab does.
    probe.actions["ringing-off"] = [&] {
        mine.phone->acceptIncomingCalls(false);
        return true;
    };
    // Joined at the bridge, and the call's meeting has heard so.
    probe.actions["meeting-joined"] = [&] {
        return bridge.callers().size() == 1 && meetings->getMeetingState() == Meeting::InMeeting;
    };
    probe.actions["caller-hangs-up"] = [&] { return caller.phone->dropCall(); };
    probe.actions["a-minute-on"] = [&] {
        *now += std::chrono::seconds(65);
        return true;
    };
    probe.actions["meeting-over"] = [&] {
        const auto session = RURevodore::instance().session();
        return !meetings->getSoftPhoneCall() && !(session && session->isActive()) && bridge.callers().empty();
    };

    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-phone-call.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb white{255, 255, 255};
    const Rgb red{224, 60, 49};
    // The call in progress: its red end-call button under the controls on the white panel.
    expectColours(hwnd, probe, "call-running", {{"end-call", red}, {"panel", white}});
    // The banner of the call that rings meanwhile: dark, with its green Accept and red Decline.
    expectColours(hwnd, probe, "banner", {{"banner", {35, 39, 43}}, {"accept", {45, 164, 78}}, {"decline", red}});
    // The post-call dialog over the panel.
    expectColours(hwnd, probe, "post-call", {{"call-back", {45, 164, 78}}, {"dialog", white}});
    // Not fatal: the phones and the meeting are released below either way.
    EXPECT_TRUE(runUntil([&] { return probe.has("done"); }, 300)) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the call rings at the other phone, then runs once both ends are in its meeting",
          "mute, hold and record reach the bridge through the call's meeting and show what it confirms",
          "a call that rings meanwhile offers to end or merge the running call, and Decline drops it at the service",
          "the in-call keypad keeps the digits, and End call drops the call at the service",
          "the post-call dialog shows the call and closes after 7 s",
          "a silenced call is answered from the notice, and its meeting joins the bridge"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    phoneScreen->stop();
    if (auto* carried = meetings->getSoftPhoneCall()) {
        (void)carried;
        meetings->stop(Meeting::StopMeeting{});
    }
    const auto session = RURevodore::instance().session();
    runUntil([&] { return !(session && session->isActive()); }, 20);
    screenSlot->reset();
    caller.phone->stop();
    other.phone->stop();
    mine.phone->stop();
    carrying.cleanup();
    beat.stop();
    registry.restore();
}

}  // namespace phone_pages_test
