// One client of the end-to-end meeting: the program's composition without windows, with the real screen, home
// screen, account and meeting controllers, the SDK against the test's fakes, and a voice test backend that plays
// its own tone and keeps what it plays out. The test drives it over standard input, one command a line, and reads
// the answers on standard output, one "E2E " line each (the logger may write other lines there).
//
// Environment: CVN_E2E_INSTANCE (the instance token's name), CVN_E2E_REST_URL (the service's base address),
// CVN_E2E_CONFIG_URL (the web configuration's server), CVN_E2E_TONE_HZ (this client's tone), CVN_E2E_CAMERA_MARK
// (when set, the cameras are one synthetic camera of that unique id, whose pictures carry its own identity mark).
//
// The status line carries the synthetic camera's mark, the pictures it delivered and whether it runs, the video
// call's transmission and disabled reason, the screen sharing's mode with whether its medium runs and presents,
// whether others may draw on the whiteboard with its tool and pen colour, and the remote control's mode.
// "ask-control" asks the presenter for control, as a watcher; "save-path <file>" is the file the user names in the
// file dialogs that follow.
//
// The program's softphone: "phone-setup <url>" points it at the service and takes calls in, "dial <number>",
// "accept" and "hangup" work its calls, "speaker <name>" chooses the speaker its sounds play on, "hold", "mute" and
// "record" flip the call's controls, "dtmf <digits>" presses in-call dial-pad keys, and the status line carries its
// state.
//
// The program's team chat: CVN_E2E_CHAT_RINGING_S (when set) is how long a chat call rings for its caller; "chat-call
// <user id>" starts the private chat with that user and places its call, "chat-accept" and "chat-decline" answer the
// call offered, and the status line carries whether the chat is connected, a call is offered, a chat call runs and
// the contact-unavailable screen shows.
//
// Built with CVN_E2E_WINDOWS, it also opens the program's windows on the WebKit kit (DISPLAY), and "text" answers
// the text that the pages of its open windows show, "click"/"read" <selector> click or read an element of a page or
// its dialogs, "texts"/"box" <selector> answer the texts or the box of what it finds, "pointer" where the pointer
// last moved in a page ("pointer <selector>": in the page that holds what the selector finds), "keypad" shows or hides
// the in-meeting keypad window as its menu entry and shortcut do, "clipboard" answers the clipboard's text and
// "eval <script>" what a script answers in the pages.
#include "Account/IAccount.h"
#include "Account/Records/Credentials.h"
#include "AudioDevices/AudioDevicesController.h"
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Meeting/Calls/SoftPhoneCall.h"
#include "Meeting/Conference/Conference.h"
#include "Meeting/Director/DirectorController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/PostMeetingPopup/impl/PostMeetingPopupController.h"
#include "Meeting/Recording/RecordingController.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Meeting/Start/MeetingCompleteInfo.h"
#include "Meeting/Start/TaskEnterConference.h"
#include "Meeting/Video/VideoCallController.h"
#include "OM/Phone/Phone.h"
#include "OM/ScriptOM.h"
#include "Phone/IPhoneController.h"
#ifdef CVN_E2E_WINDOWS
#include "Platform/linux/ProgramKit.h"
#endif
#include "Preferences/IPreferencesController.h"
#include "Preferences/Record/Preferences.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/ITeamChatController.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "TestAudioDeviceModule.h"
#include "cvn_apigate/rz/API.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_camera/VideoCaptureLinux.h"
#include "cvn_platform_camera_synthetic/SyntheticCameras.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/Tone.h"
#include "cvn_voe/Engine.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#ifdef CVN_E2E_WINDOWS
#include "cvn_platform_appkit/Desktop.h"
#include "cvn_platform_uikit/WebKitKit.h"
#endif

#include <unistd.h>
#include <algorithm>
#include <map>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

cvn::mainloop::MainLoop* g_loop = nullptr;  // Owned by main; alive while runProgram runs.
#ifdef CVN_E2E_WINDOWS
cvn::uikit::WebKitKit* g_kit = nullptr;  // Owned by main; alive while runProgram runs.
std::string g_chosenFile;                // What the file dialogs answer. Main thread only.
#endif

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class EndToEndApp final : public Application::AppLinux {
public:
    using AppLinux::AppLinux;
    std::string getMutexName() const override { return env("CVN_E2E_INSTANCE"); }
};

// Main thread and the reader: one line at a time.
void answer(const std::string& text) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(("E2E " + text + "\n").data(), 1, text.size() + 5, stdout);
    std::fflush(stdout);
}

// The voice test backend: the device module the voice engine made last plays this client's tone into the call and
// keeps what the call plays out. Its cycles run on the engine thread, paced by the wall clock.
class ToneBackend {
public:
    explicit ToneBackend(double hz) : m_hz(hz) {
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            adm->setInputTone(m_hz, 8000);
            std::lock_guard<std::mutex> guard(m_lock);
            m_device = adm;
            return adm;
        });
        m_pacer = std::thread([this] { pace(); });
    }
    ~ToneBackend() {
        m_stop = true;
        m_pacer.join();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
    }

    // Main thread: the share of the last 400 ms played out (left channel) that lies at hz.
    double heard(double hz) {
        const auto device = current();
        const auto engine = vz::VoE::Engine::instance();
        if (!device || !engine) return 0;
        std::vector<int16_t> left;
        engine->postAndWait("e2e played", [&] {
            const std::vector<int16_t>& played = device->played();
            const size_t frames = std::min<size_t>(400 * 48, played.size() / 2);
            for (size_t i = played.size() / 2 - frames; i < played.size() / 2; ++i) left.push_back(played[2 * i]);
        });
        return cvn::testing::toneShare(left, hz, 48000);
    }

private:
    std::shared_ptr<cvn::testing::TestAudioDeviceModule> current() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_device;
    }
    void pace() {
        Log::Logger::instance()->setThreadName("E2ETONE");
        auto last = std::chrono::steady_clock::now();
        while (!m_stop) {
            std::this_thread::sleep_for(10ms);
            const auto now = std::chrono::steady_clock::now();
            // A stalled pacer catches up a little, never a backlog.
            const auto step = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(now - last), 100ms);
            last = now;
            const auto device = current();
            const auto engine = vz::VoE::Engine::instance();
            if (device && engine && engine->isStarted())
                engine->postAndWait("e2e cycle", [device, step] { device->advance(step); });
        }
    }

    const double m_hz;
    std::mutex m_lock;
    std::shared_ptr<cvn::testing::TestAudioDeviceModule> m_device;  // Guarded by m_lock.
    std::atomic<bool> m_stop{false};
    std::thread m_pacer;
};

ToneBackend* g_tone = nullptr;  // Owned by main.

// The synthetic camera, when the test gave this client one. Set before the program starts.
std::shared_ptr<camera::synthetic::SyntheticCameraControl> g_camera;

// What the meetings that ended told their post-meeting popups. Main thread only.
struct Ends {
    int count = 0;
    std::string lastReason;
} g_ends;

// How often the participant view announced each attendee's join. Main thread only.
struct JoinCounter final : rz::BundledAttendeeNotificationsNullDelegate {
    void onAttendeeJoined(const rz::types::SessionId& id) override { ++joins[id.value()]; }
    int most() const {
        int n = 0;
        for (const auto& [id, count] : joins) n = std::max(n, count);
        return n;
    }
    std::map<uint32_t, int> joins;
} g_joins;

// Each speaker the participant view was told of above 0, with its last such level, as "<id>:<level>,...".
// Kept per speaker: one's own voice updates as often as the other's and would hide it. Main thread only.
struct SpeakerLevels final : rz::BundledAttendeeNotificationsNullDelegate {
    void onAttendeeActiveSpeakerUpdated(const rz::types::SessionId& id, unsigned int level) override {
        if (level) levels[id.value()] = level;
    }
    std::string text() const {
        std::string out;
        for (const auto& [id, level] : levels)
            out += (out.empty() ? "" : ",") + std::to_string(id) + ":" + std::to_string(level);
        return out.empty() ? "-" : out;
    }
    std::map<uint64_t, unsigned> levels;
} g_levels;

std::shared_ptr<Screen::HomeScreenController> home() {
    auto screen = Screen::getScreen();
    return screen ? std::dynamic_pointer_cast<Screen::HomeScreenController>(screen->getHomeScreenController())
                  : nullptr;
}

std::shared_ptr<Meeting::LobbyController> lobby() {
    auto meetings = Meeting::getMeetingController();
    return meetings ? std::dynamic_pointer_cast<Meeting::LobbyController>(meetings->getLobby()) : nullptr;
}

std::shared_ptr<Phone::IPhoneController> phone() { return Application::app().controllers().phone; }

// The phone's call in progress, as the pages' phone object reaches it.
std::shared_ptr<OM::PhoneCurrentCallView> currentCall() {
    const auto source = ScriptOM::phoneSource ? ScriptOM::phoneSource() : nullptr;
    return source && source->currentCall ? source->currentCall() : nullptr;
}

// The meeting that carries the phone call, as the pages' current call reaches it.
Meeting::SoftPhoneCall* callMeeting() {
    const auto meetings = Meeting::getMeetingController();
    return meetings ? dynamic_cast<Meeting::SoftPhoneCall*>(meetings->getSoftPhoneCall()) : nullptr;
}

// The whiteboard of the screen sharing, when there is one.
std::shared_ptr<Meeting::WhiteboardController> whiteboard() {
    const auto sharing = Meeting::getScreenSharingController();
    return sharing ? std::dynamic_pointer_cast<Meeting::WhiteboardController>(sharing->getWhiteboardController())
                   : nullptr;
}

// One line with everything the test waits for.
std::string status() {
    std::ostringstream out;
    const auto meetings = Meeting::getMeetingController();
    out << "status meeting=" << (meetings ? int(meetings->getMeetingState()) : -1);
    const auto account = Controllers::getAccount();
    out << " signedin=" << (account && account->isLoggedIn() ? 1 : 0)
        << " signingin=" << (account && account->isLoggingIn() ? 1 : 0)
        << " token=" << (account && !account->getIdentity().access_token.empty() ? 1 : 0)
        << " identity=" << (account && account->getIdentity() != Application::Preferences::Identity() ? 1 : 0);
    const auto l = lobby();
    out << " lobby=" << (l && l->isShown() ? int(l->getState().panelId) : 0);
    const auto screen = Screen::getScreen();
    const auto& box = screen ? screen->getState().modalBox : std::nullopt;
    out << " box=" << (box ? int(box->type) : -1);
    const auto session = RURevodore::instance().session();
    out << " client=" << (session && session->isActive() ? session->getClientId().value() : 0);
    // The status is blank-separated: the reason's blanks become underscores.
    std::string reason = g_ends.lastReason.empty() ? "-" : g_ends.lastReason;
    std::replace(reason.begin(), reason.end(), ' ', '_');
    out << " ends=" << g_ends.count << " reason=" << reason;
    out << " joins=" << g_joins.most() << " speaker=" << g_levels.text();
    // The running meeting's recording the conference knows of, 0 for none.
    auto* conference = meetings ? dynamic_cast<Meeting::Conference*>(meetings->getConference()) : nullptr;
    const auto recording = conference ? conference->getRecording() : nullptr;
    out << " recording=" << (recording ? recording->getRecordingConferenceId() : 0);
    out << " mark=" << (g_camera ? g_camera->mark() : 0)
        << " camframes=" << (g_camera ? g_camera->framesDelivered() : 0)
        << " camrunning=" << (g_camera && g_camera->running() ? 1 : 0);
    // The transmission is the concrete controller's record of what it handed to the SDK.
    const auto videoCall =
        conference ? std::dynamic_pointer_cast<Meeting::VideoCallController>(conference->getVideoCallController())
                   : nullptr;
    out << " videocall=" << (videoCall ? videoCall->getTransmission() : -1)
        << " videodisabled=" << (videoCall ? int(videoCall->getState().disabledReason) : -1);
    const auto p = phone();
    const auto call = currentCall();
    out << " phone=" << (p && p->isPhoneReady() ? 1 : 0) << " incoming=" << (p && p->getIncomingCall() ? 1 : 0)
        << " call=" << (call ? 1 : 0) << " talking=" << (call && call->isStarted() ? 1 : 0)
        << " callmeeting=" << (meetings && meetings->getSoftPhoneCall() ? 1 : 0);
    // The in-call controls' states.
    auto* spc = callMeeting();
    out << " hold=" << (spc && spc->getHoldController()->getState().hold ? 1 : 0)
        << " muted=" << (spc && spc->getMuteController()->getState().muted ? 1 : 0)
        << " callrecording=" << (spc && spc->getRecordingController()->getState().on ? 1 : 0);
    const auto teamChat = Controllers::getTeamChatController();
    out << " chat=" << (teamChat && teamChat->isConnected() ? 1 : 0)
        << " offer=" << (teamChat && teamChat->incomingCallChat() ? 1 : 0)
        << " chatcall=" << (meetings && meetings->getChatCall() ? 1 : 0)
        << " unavailable=" << (screen && screen->getState().contactUnavailable ? 1 : 0)
        << " mainwindow=" << (screen && screen->getState().mainWindowShown ? 1 : 0);
    // The screen sharing's mode, and whether the session's sharing medium runs and presents.
    const auto sharing = Meeting::getScreenSharingController();
    auto* shared = session && session->isActive() ? session->screen() : nullptr;
    out << " sharing=" << (sharing ? int(sharing->getState().mode) : -1)
        << " shareactive=" << (shared && shared->isActive() ? 1 : 0)
        << " presenter=" << (shared && shared->isPresenter() ? 1 : 0);
    const auto board = whiteboard();
    out << " drawing="
        << (board && (board->getState().presentingAnnotationsAllowed || board->getState().watchingAnnotationsAllowed)
                ? 1
                : 0)
        << " wbtool=" << (board ? int(board->getState().tool) : -1)
        << " wbcolor=" << (board && !board->getState().color.empty() ? board->getState().color : "-");
    const auto director = sharing ? sharing->getDirectorController() : nullptr;
    out << " control=" << (director ? int(director->getState().mode) : -1);
    return out.str();
}

// The chat whose call is offered, by id; none without an offer.
std::optional<UCP::ChatID> offeredChat() {
    const auto teamChat = Controllers::getTeamChatController();
    auto* chat = teamChat ? teamChat->incomingCallChat() : nullptr;
    if (!chat || !chat->info()) return std::nullopt;
    return chat->info()->id().cid;
}

// A request that takes its tokens from the web services' cache, as the account's background loads do.
void probeSubscription() {
    auto probe = std::make_shared<WebAPI::TaskWSCall_getSubscription>();
    async::add_task(probe);
    async::completionCallback(probe, [] { answer("probed"); });
}

void handle(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "status") {
        answer(status());
    } else if (command == "signin") {
        HostCredentials credentials;
        in >> credentials.login >> credentials.password;
        credentials.persist = true;
        if (auto h = home()) h->loginWithCredentials(credentials);
        answer("ok");
    } else if (command == "host") {
        if (auto h = home()) h->hostMeeting();
        answer("ok");
    } else if (command == "join") {
        JoinCredentials credentials;
        in >> credentials.meetingId >> credentials.name >> credentials.email;
        if (auto h = home()) h->joinWithCredentials(credentials, std::nullopt);
        answer("ok");
    } else if (command == "voip") {
        // The computer audio, then on from the video choice without a camera.
        if (auto l = lobby()) {
            l->selectAudioOption("voip");
            l->chooseAudioOption();
            l->continueWithVoIP();
        }
        answer("ok");
    } else if (command == "admit") {
        uint32_t id = 0;
        in >> id;
        const auto session = RURevodore::instance().session();
        auto* attendees = session ? session->attendees() : nullptr;
        const auto attendee = attendees ? attendees->getAttendee(rz::types::SessionId(id)) : nullptr;
        if (attendee) attendee->lobbyAdmit();
        answer(attendee ? "ok" : "no-attendee");
    } else if (command == "stop") {
        Meeting::StopMeeting request;
        in >> request.kind >> request.flags;
        const auto meetings = Meeting::getMeetingController();
        answer(meetings && meetings->stop(request) ? "ok" : "refused");
    } else if (command == "answer") {
        std::string id;
        in >> id;
        if (auto screen = Screen::getScreen()) screen->modalBoxResponse(id, true);
        answer("ok");
    } else if (command == "keypad") {
        const auto screen = Screen::getScreen();
        if (screen) screen->toggleDialpadShown();
        answer(screen ? "ok" : "no-screen");
    } else if (command == "heard") {
        double hz = 0;
        in >> hz;
        answer("heard " + std::to_string(g_tone ? g_tone->heard(hz) : 0.0));
    } else if (command == "signout") {
        if (auto h = home()) h->logout();
        answer("ok");
    } else if (command == "phone-setup") {
        std::string url;
        in >> url;
        Application::prefs().phone.url = url;
        Application::prefs().phone.accept_incoming_calls = "on";
        answer("ok");
    } else if (command == "speaker") {
        // The settings' speaker, by its name in the device list; refused until the list holds it.
        std::string name;
        std::getline(in >> std::ws, name);
        const auto devices = Audio::getAudioDevicesController();
        if (devices) devices->setPlayoutDevice(name);
        answer(devices && devices->getDefaultPlayoutDevice() == name ? "ok" : "no-device");
    } else if (command == "dial") {
        std::string number;
        in >> number;
        const auto p = phone();
        if (p) p->startCall(number);
        answer(p ? "ok" : "no-phone");
    } else if (command == "accept") {
        // The answer goes on after the update check: the call's state tells how it went.
        const auto p = phone();
        // 1 answers, as the incoming-call window's button asks.
        if (p) p->acceptIncomingCall(1);
        answer(p ? "ok" : "no-phone");
    } else if (command == "hold" || command == "mute" || command == "record") {
        // The in-call toggles, as the current call's page flips them.
        auto* spc = callMeeting();
        if (spc && command == "hold") spc->getHoldController()->toggleHold();
        if (spc && command == "mute") spc->getMuteController()->toggleMute();
        if (spc && command == "record") spc->getRecordingController()->toggleRecording();
        answer(spc ? "ok" : "no-call");
    } else if (command == "dtmf") {
        // A key of the in-call dial pad: its tone here and its digit into the call.
        std::string digits;
        in >> digits;
        auto* spc = callMeeting();
        const auto p = phone();
        for (const char key : digits)
            if (p) p->playDialPadKeySound(std::string(1, key));
        if (spc) spc->sendDTMFCommand(digits);
        answer(spc ? "ok" : "no-call");
    } else if (command == "hangup") {
        const auto p = phone();
        answer(p && p->dropCall() ? "ok" : "refused");
    } else if (command == "chat-call") {
        unsigned long long uid = 0;
        in >> uid;
        const auto teamChat = Controllers::getTeamChatController();
        auto* chat = teamChat ? teamChat->startPrivateChat(uid) : nullptr;
        if (chat && chat->info()) teamChat->startCall(chat->info()->id().cid, true, false);
        answer(chat ? "ok" : "no-chat");
    } else if (command == "chat-accept" || command == "chat-decline") {
        const auto teamChat = Controllers::getTeamChatController();
        const auto offered = offeredChat();
        if (offered && command == "chat-accept") teamChat->acceptCall(*offered, true, false);
        if (offered && command == "chat-decline") teamChat->declineCall(*offered);
        answer(offered ? "ok" : "no-offer");
    } else if (command == "probe") {
        probeSubscription();
    } else if (command == "text") {
#ifdef CVN_E2E_WINDOWS
        if (g_kit) {
            // One line: the windows' texts with their line breaks as blanks, " | " between windows.
            g_kit->evaluateInWindowsForTesting("document.body ? document.body.innerText : ''",
                                               [](std::vector<std::string> texts) {
                                                   std::string all;
                                                   for (std::string& text : texts) {
                                                       for (char& c : text)
                                                           if (c == '\n' || c == '\r') c = ' ';
                                                       all += text + " | ";
                                                   }
                                                   answer("text " + all);
                                               });
            return;
        }
#endif
        answer("text ");
    } else if (command == "click" || command == "read") {
        // "click <selector>" clicks the first element the selector finds in a window's page or its dialogs;
        // "read <selector>" answers that element's text; "<selector> :: <text>" takes the first one holding the text.
        std::string selector;
        std::getline(in >> std::ws, selector);
        std::string holding;
        if (const size_t at = selector.find(" :: "); at != std::string::npos) {
            holding = selector.substr(at + 4);
            selector.erase(at);
        }
#ifdef CVN_E2E_WINDOWS
        if (g_kit) {
            const auto quote = [](const std::string& text) {
                std::string quoted = "'";
                for (const char c : text) {
                    if (c == '\\' || c == '\'') quoted += '\\';
                    quoted += c;
                }
                return quoted + "'";
            };
            // Every window runs the script, and a window also reaches the pages of the windows it opened: the mark
            // of this request keeps an element found from two windows to one click.
            static int clicks = 0;
            const std::string mark = "'" + std::to_string(++clicks) + "'";
            const std::string act = command == "click" ? "(el.getAttribute('data-e2e-click') === " + mark +
                                                             " || (el.setAttribute('data-e2e-click', " + mark +
                                                             "), el.click()), 'clicked')"
                                                       : "el.textContent.trim()";
            const std::string script =
                "(() => { const docs = [document]; if (globalThis.uikit && uikit.windows) for (const w of "
                "uikit.windows()) if (w.document) docs.push(w.document); for (const d of docs) { const el = "
                "Array.from(d.querySelectorAll(" +
                quote(selector) + ")).find((e) => e.textContent.includes(" + quote(holding) + ")); if (el) return " +
                act + "; } return '-'; })()";
            g_kit->evaluateInWindowsForTesting(script, [command](std::vector<std::string> found) {
                std::string first = "-";
                for (const std::string& f : found)
                    if (f != "-") {
                        first = f;
                        break;
                    }
                answer(command + " " + first);
            });
            return;
        }
#endif
        answer(command + " -");
    } else if (command == "texts" || command == "box" || command == "pointer") {
        // "texts <selector>": the texts of every element the selector finds, "|" between them; "box <selector>":
        // the first one's box in its page ("x y width height"); "pointer": where the pointer last moved in a page
        // ("x y"), or "-" before it moved there (the first call starts to follow it); "pointer <selector>" asks only
        // the page that holds what the selector finds. "<selector> :: <text>" keeps only the elements whose text
        // holds the text.
        std::string selector;
        std::getline(in >> std::ws, selector);
        std::string holding;
        if (const size_t at = selector.find(" :: "); at != std::string::npos) {
            holding = selector.substr(at + 4);
            selector.erase(at);
        }
#ifdef CVN_E2E_WINDOWS
        if (g_kit) {
            const auto quote = [](const std::string& text) {
                std::string quoted = "'";
                for (const char c : text) {
                    if (c == '\\' || c == '\'') quoted += '\\';
                    quoted += c;
                }
                return quoted + "'";
            };
            std::string script;
            if (command == "pointer") {
                script =
                    "(() => { " +
                    (selector.empty() ? std::string()
                                      : "if (!document.querySelector(" + quote(selector) + ")) return '-'; ") +
                    "if (!globalThis.__e2ePointer) { globalThis.__e2ePointer = '-'; "
                    "document.addEventListener('mousemove', (e) => { globalThis.__e2ePointer = "
                    "Math.round(e.clientX) + ' ' + Math.round(e.clientY); }, true); } return globalThis.__e2ePointer; "
                    "})()";
            } else {
                const std::string act =
                    command == "texts"
                        ? "found.map((el) => el.textContent.trim()).join('|')"
                        : "(() => { const r = found[0].getBoundingClientRect(); return [r.left, r.top, r.width, "
                          "r.height].map(Math.round).join(' '); })()";
                script =
                    "(() => { const docs = [document]; if (globalThis.uikit && uikit.windows) for (const w of "
                    "uikit.windows()) if (w.document) docs.push(w.document); for (const d of docs) { const found = "
                    "Array.from(d.querySelectorAll(" +
                    quote(selector) + ")).filter((el) => el.textContent.includes(" + quote(holding) +
                    ")); if (found.length) return " + act + "; } return '-'; })()";
            }
            g_kit->evaluateInWindowsForTesting(script, [command](std::vector<std::string> found) {
                std::string first = "-";
                for (const std::string& f : found)
                    if (f != "-") {
                        first = f;
                        break;
                    }
                answer(command + " " + first);
            });
            return;
        }
#endif
        answer(command + " -");
    } else if (command == "ask-control") {
        // The watcher asks the presenter for its keyboard and mouse (its own box asks first).
        const auto sharing = Meeting::getScreenSharingController();
        const auto director = sharing ? sharing->getDirectorController() : nullptr;
        const auto session = RURevodore::instance().session();
        auto* shared = session && session->isActive() ? session->screen() : nullptr;
        if (director && shared) director->requestControl(shared->getPresenterId());
        answer(director && shared ? "ok" : "no-share");
    } else if (command == "save-path") {
        // The file the user names in the next file dialogs.
#ifdef CVN_E2E_WINDOWS
        std::getline(in >> std::ws, g_chosenFile);
#endif
        answer("ok");
    } else if (command == "eval") {
        // "eval <script>": the first answer other than "-" of the script run in every window's page.
        std::string script;
        std::getline(in >> std::ws, script);
#ifdef CVN_E2E_WINDOWS
        if (g_kit) {
            g_kit->evaluateInWindowsForTesting(script, [](std::vector<std::string> found) {
                std::string first = "-";
                for (const std::string& f : found)
                    if (f != "-") {
                        first = f;
                        break;
                    }
                answer("eval " + first);
            });
            return;
        }
#endif
        answer("eval -");
    } else if (command == "clipboard") {
#ifdef CVN_E2E_WINDOWS
        answer("clipboard " + cvn::appkit::clipboardTextForTesting());
#else
        answer("clipboard ");
#endif
    } else if (command == "quit") {
        Application::app().close(false, false);
    } else {
        answer("unknown " + command);
    }
}

// Reads the commands until the test closes the pipe; each runs on the main thread in order.
void readCommands() {
    Log::Logger::instance()->setThreadName("E2ECMD");
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            post_to_main_thread([line = pending.substr(0, end)] { handle(line); });
        }
    }
    post_to_main_thread([] { Application::app().close(false, false); });
}

}  // namespace

// Runs before any library initialises (and before main): SIGINT and SIGTERM wait for the watcher from the start.
using AtLoad = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) static const AtLoad blockSignalsAtLoad =
    &Application::blockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
    if (env("CVN_E2E_INSTANCE").empty() || env("CVN_E2E_REST_URL").empty()) return 2;
    Application::blockTerminationSignals();
    sciter::application::set_argv(argc, argv);
    auto loop = cvn::mainloop::createGLibMainLoop();
    g_loop = loop.get();
#ifdef CVN_E2E_WINDOWS
    cvn::uikit::WebKitKit::Options kitOptions = Application::programKitOptions(CVN_UIKIT_WEBEXT_DIR);
    // No graphics driver is loaded into the child: the pages draw without GL, whatever the computer has.
    kitOptions.softwareRendering = true;
    // The user names the file "save-path" gave in every file dialog; none before it.
    kitOptions.fileChooser = [](void*, const cvn::uikit::WebKitKit::Options::FileRequest&,
                                std::function<void(std::vector<std::string>)> chosen) {
        chosen(g_chosenFile.empty() ? std::vector<std::string>{} : std::vector<std::string>{g_chosenFile});
    };
    auto kit = std::make_unique<cvn::uikit::WebKitKit>(std::move(kitOptions));
    g_kit = kit.get();
#endif
    ToneBackend tone(std::atof(env("CVN_E2E_TONE_HZ").c_str()));
    g_tone = &tone;
    if (const std::string cameraId = env("CVN_E2E_CAMERA_MARK"); !cameraId.empty()) {
        auto cameras = std::make_shared<camera::synthetic::SyntheticCameraSystem>();
        g_camera = cameras->plug(camera::synthetic::SyntheticCameraSystem::standard(
            cameraId, "Synthetic Camera", {uint32_t(camera::PixelFormat::kYUYV)}));
        camera::InstallCameraBackend(cameras);
    }

    if (const std::string ringing = env("CVN_E2E_CHAT_RINGING_S"); !ringing.empty())
        Meeting::TaskJoinChatCall::setRingingTimeoutForTesting(uint32_t(std::atoi(ringing.c_str())));

    Application::ProgramParts parts = Application::programParts();
    parts.quitMessageLoop = [] {
        if (g_loop) g_loop->quit();
    };
    // No analytics service runs beside the test's peers.
    parts.analyticsURL.clear();
    // Two clients of one user run side by side, each under the instance name its test gives.
    parts.makeApp = [](Application::App::Environment e) { return std::make_unique<EndToEndApp>(std::move(e)); };
    // No graphics driver is loaded into the child: the automatic choice takes the processor.
    parts.hardwareOpenGL = [] { return false; };
    // The web configuration comes from the test's server, through the program's own updater.
    std::string configBase = env("CVN_E2E_CONFIG_URL");
    if (!configBase.empty() && configBase.back() == '/') configBase.pop_back();
    parts.configServer = configBase;
#ifdef CVN_E2E_WINDOWS
    // The pages reach the folders that exist only once the app's paths are laid out, as the program's do.
    parts.addKitFolder = [](const std::string& name, const std::string& path) {
        if (g_kit) g_kit->addFolder(name, path);
    };
#endif
    Application::compose(std::move(parts));

    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return rz::InitAPI(rz::InitParameters()); };
    sdk.releaseAPI = [] { return rz::ReleaseAPI(); };
#ifdef CVN_E2E_WINDOWS
    // The desktop's capture, as the program has it: only this client has an X server to capture.
    sdk.getScreenCapture = [] { return rz::capture::getScreenCapture(); };
#endif
    sdk.getMeetingClient = [] { return rz::meeting::getMeetingClient(); };
    sdk.getServices = [] { return rz::web::CVN::getServices(); };
    sdk.servicesConfiguration = [] {
        rz::web::Configuration configuration;
        configuration.apiVersion = 1;
        configuration.baseUrl = env("CVN_E2E_REST_URL");
        configuration.clientId = cvn::testing::FakeRestService::kClientId;
        configuration.clientSecret = cvn::testing::FakeRestService::kClientSecret;
        return configuration;
    };
    RURevodore::instance().setSdk(sdk);

    Meeting::ConferenceServices services = Meeting::getConferenceServices();
    services.popupsStarted = [](const Meeting::PostMeetingPopupController& popups) {
        ++g_ends.count;
        g_ends.lastReason = popups.getInfo().endReason;
    };
    Meeting::setConferenceServices(std::move(services));

    Meeting::getMeetingEvents().bundledAttendee.addListener(&g_joins);
    Meeting::getMeetingEvents().bundledAttendee.addListener(&g_levels);
    int result = 0;
    {
        std::thread reader(readCommands);
        result = Application::runProgram(
            *loop, [](int) { post_to_main_thread([] { Application::app().close(false, false); }); });
        // The test closes the pipe once it has what it needs.
        reader.join();
    }
    Meeting::getMeetingEvents().bundledAttendee.removeListener(&g_levels);
    Meeting::getMeetingEvents().bundledAttendee.removeListener(&g_joins);
#ifdef CVN_E2E_WINDOWS
    g_kit = nullptr;
    kit.reset();
#endif
    if (g_camera) camera::InstallCameraBackend(nullptr);
    g_camera.reset();
    g_tone = nullptr;
    g_loop = nullptr;
    return result;
}
