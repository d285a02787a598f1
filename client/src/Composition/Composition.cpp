/*
 * Builds the application object, keeps it in a process-wide registry and answers the global
 * accessors from there. In compose the modules' wirings fill the environment, which is moved into
 * the object; the remote files and the UI host's links follow. runProgram then drives the object
 * through uimain. The accessors read the registry at each call, so the controller getters answer
 * null before compose and after resetForTesting, while app() raises. The registry has no lock and
 * belongs to the main thread; the account has its own slot behind a mutex.
 */
#include "Composition/Composition.h"

#include "Account/IAccount.h"
#include "Analytics/AnalyticsController.h"
#include "Application/Main/uimain.h"
#include "CMD/CommandLineProcessor.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Composition/AccountWiring.h"
#include "Composition/AnalyticsWiring.h"
#include "Composition/AppLinux.h"
#include "Composition/AudioDevicesWiring.h"
#include "Composition/CMDWiring.h"
#include "Composition/CheckConnectionWiring.h"
#include "Composition/I18nWiring.h"
#include "Composition/MeetingWiring.h"
#include "Composition/NotificationsWiring.h"
#include "Composition/OMWiring.h"
#include "Composition/PhoneWiring.h"
#include "Composition/PlatformWiring.h"
#include "Composition/PreferencesWiring.h"
#include "Composition/ReportIssueWiring.h"
#include "Composition/ScreenWiring.h"
#include "Composition/SettingsWiring.h"
#include "Composition/StreamsWiring.h"
#include "Composition/TeamChatWiring.h"
#include "Composition/TrayWiring.h"
#include "Composition/UIWindowsWiring.h"
#include "Composition/UIWiring.h"
#include "Composition/UpdateWiring.h"
#include "Composition/VideoDevicesWiring.h"
#include "Composition/VideoWiring.h"
#include "Desktop/ShortcutsController.h"
#include "I18n/II18nController.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/MeetingController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Platform/Sciter/SciterConfig.h"
#include "Platform/Sciter/linux/SciterConfigLinux.h"
#include "Platform/linux/SignalWatcher.h"
#include "RemoteFile/RemoteFileManager.h"
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "Screen/IScreenController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/FileStorage/FileStorageClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "UI/UIHost.h"
#include "UIWindows/UIWindowsController.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_vzcodec/ScreenDecoder.h"

#include "cvn_common/Exception.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Application {

namespace {

// Read from any thread (the web services' token renewals), so kept apart from the main thread's registry.
struct AccountSlot {
    Utils::Mutex lock;
    std::shared_ptr<Controllers::IAccount> account GUARDED_BY(lock);
};

// Made on first use, which the language makes safe when several threads arrive together, so there
// is no order of static set-up to keep.
AccountSlot& accountSlot() {
    static AccountSlot slot;
    return slot;
}

}  // namespace

// The same object for the life of the process: resetForTesting assigns a fresh value to it, so a
// reference to the registry stays good while references to what it held do not.
Registry& registry() {
    static Registry r;
    return r;
}

// The order is part of the contract. CheckConnection, for example, copies createUpdater out of the
// environment while it is wired, so moving it ahead of Platform would leave it with an empty
// updater. A new module goes after those whose entries it reads, with a null reset if it installs
// no hook.
const std::vector<ModuleWiring>& moduleWirings() {
    // Later modules' wiring may read what earlier ones filled in the environment; none reads another's hooks.
    static const std::vector<ModuleWiring> modules = {
        {"Platform", wirePlatform, resetPlatformWiring},
        {"AudioDevices", Audio::wireAudioDevices, Audio::resetAudioDevicesWiring},
        {"VideoDevices", Video::wireVideoDevices, Video::resetVideoDevicesWiring},
        {"Streams", Streams::wireStreams, Streams::resetStreamsWiring},
        {"Update", Update::wireUpdate, nullptr},
        {"Tray", wireTray, resetTrayWiring},
        {"Preferences", Controllers::wirePreferences, nullptr},
        {"UI", Controllers::wireUI, nullptr},
        {"Analytics", Controllers::wireAnalytics, nullptr},
        {"CheckConnection", CheckConnection::wireCheckConnection, nullptr},
        {"UIWindows", Controllers::wireUIWindows, Controllers::resetUIWindowsWiring},
        {"ReportIssue", Tools::wireReportIssue, nullptr},
        {"Screen", Screen::wireScreen, nullptr},
        {"Notifications", Notifications::wireNotifications, Notifications::resetNotificationsWiring},
        {"CMD", CMD::wireCMD, nullptr},
        {"I18n", I18n::wireI18n, nullptr},
        {"Meeting", Meeting::wireMeeting, Meeting::resetMeetingWiring},
        {"Account", Controllers::wireAccount, Controllers::resetAccountWiring},
        {"Settings", Settings::wireSettings, nullptr},
        {"Video", Video::wireVideo, Video::resetVideoWiring},
        {"OM", OM::wireOM, OM::resetOMWiring},
        {"Phone", Phone::wirePhone, Phone::resetPhoneWiring},
        {"TeamChat", Controllers::wireTeamChat, Controllers::resetTeamChatWiring},
    };
    return modules;
}

// Empty: no member is listed as waiting. An entry belongs here when a wiring leaves a member of
// the environment unfilled.
const std::vector<WaitingMember>& applicationWaiting() {
    static const std::vector<WaitingMember> waiting;
    return waiting;
}

namespace {

RemoteFile::AttachmentLinks programAttachmentLinks() {
    RemoteFile::AttachmentLinks links;
    links.downloaderFor = [](const UCP::ChatID& chatId, uint64_t messageId,
                             uint32_t index) -> UCC::UI::AttachmentDownloader* {
        // The lock keeps the controller alive for the length of the lookup. Chat, message and
        // client are borrowed from it, and any of them missing ends in a null downloader.
        const auto controller = registry().teamChat.lock();
        Team::TeamChat* chat = controller ? controller->findChat(chatId) : nullptr;
        UCC::UI::AMessage* message = chat ? chat->findMessageEx(messageId) : nullptr;
        Team::TeamClient* client = controller ? controller->teamClient() : nullptr;
        return message && client ? client->getDownloader(message, int(index)) : nullptr;
    };
    links.startTransfer = [](UCC::UI::AttachmentDownloader* downloader, const std::string& path, uint32_t index,
                             const std::string& sid) {
        return FileStorage::FileStorageClient::instance()->downloadFile(downloader, Utils::EString(path), index, sid,
                                                                        false);
    };
    links.openFile = [](const std::string& path) { platform().openFileURL(path); };
    return links;
}

// The storage service's settings are the build's; the token is a secret and never logged.
std::shared_ptr<RemoteFile::RemoteFileManager> makeProgramRemoteFiles(
    std::function<void(const std::string&, const std::string&)> addKitFolder) {
    // The settings are fixed when the program is composed, while the environment below holds
    // functions that the manager calls later.
    RemoteFile::RemoteFileManager::Settings settings;
    settings.storageBaseUrl = CVN_STORAGE_BASE_URL;
    settings.storageToken = CVN_STORAGE_TOKEN;
    settings.storageContainerId = CVN_STORAGE_CONTAINER_ID;
    settings.avatarCacheTag = CVN_AVATAR_CACHE_TAG;
    settings.dataFolder = platform().getInstallationPath();
    RemoteFile::RemoteFileManager::Environment env;
    env.storage = FileStorage::FileStorageClient::instance();
    env.queryAvatars = RemoteFile::serviceAvatarQuery();
    // The pages save pasted pictures into the attachments folder, which the kit learns only now.
    env.pathsReady = [addKitFolder = std::move(addKitFolder)](const AppPaths& paths) {
        // The paths are configured whether or not there is a kit; only the folder's registration
        // depends on addKitFolder, which is empty when there is none.
        configureAppPaths(paths);
        if (addKitFolder) addKitFolder("attachments", paths.attachments.string());
    };
    env.attachments = programAttachmentLinks();
    return std::make_shared<RemoteFile::RemoteFileManager>(std::move(settings), std::move(env));
}

// A chat thumbnail that has loaded its picture is held by its chat in the set's team chat until the chat lets its
// pictures go; a chat that is gone holds nothing.
void poolInItsChat(const UCP::ChatID& chatId, const std::shared_ptr<RemoteFile::PictureThumbnail>& thumbnail) {
    // Looks the chat up by id at the time of the call, so neither the thumbnail nor this pool
    // holds on to a chat.
    const auto controller = registry().teamChat.lock();
    if (Team::TeamChat* chat = controller ? controller->findChat(chatId) : nullptr)
        chat->addPictureThumbnailRef(thumbnail);
}

// The chat messages' attachments and link previews reach the remote files; the controller's signals are connected
// for its life.
void followChatMessages(Controllers::TeamChatController& controller) {
    const auto follow = [](UCC::UI::AMessage* message) {
        // Read from the registry for each message and not captured, so a message that comes after
        // the registry was cleared is dropped instead of reaching a manager that is gone.
        const auto files = registry().remoteFiles;
        if (!files || !message) return;
        // Both calls name the message by its chat and its ts, so an edited message updates the
        // same entry that the new one was filed under.
        files->updateAttachments(message->chatId.cid, message->ts, UCC::UI::AttachmentMessage(message));
        files->onTeamChatMessage(message->chatId.cid, message->ts, message->appMeta);
    };
    // New and changed messages take the same path, and the lambda holds no reference to the
    // controller, so the connection does not keep it alive.
    controller.signals.newMessage.connect([follow](Team::TeamChat*, UCC::UI::AMessage* m, bool) { follow(m); });
    controller.signals.messageChanged.connect([follow](Team::TeamChat*, UCC::UI::AMessage* m) { follow(m); });
}

}  // namespace

// Sets just the two parts that differ from a default ProgramParts. The rest stay empty and fall
// back in compose or in the wirings, as the meeting getter does.
ProgramParts programParts() {
    ProgramParts parts;
    parts.analyticsURL = CVN_ANALYTICS_EVENTS_URL;
    parts.createScreen = true;
    return parts;
}

int runProgramLoop(cvn::mainloop::MainLoop& loop) {
    CVN_DCHECK_MAIN_THREAD();
    loop.run();
    if (auto* kit = cvn::uikit::Kit::current()) kit->closeWindows();
    return 0;
}

void blockTerminationSignals() { cvn::desktop::SignalWatcher::blockTerminationSignals(); }

void blockTerminationSignalsAtLoad(int argc, char** argv, char** envp) {
    cvn::desktop::SignalWatcher::blockTerminationSignalsAtLoad(argc, argv, envp);
}

int runProgram(cvn::mainloop::MainLoop& loop, std::function<void(int signal)> onTerminationSignal) {
    CVN_DCHECK_MAIN_THREAD();
    // Lives on the stack around uimain, so a termination signal is still handed over during stop
    // and cleanup, and the watcher ends once uimain has returned. The handler must therefore stay
    // usable until then.
    cvn::desktop::SignalWatcher signals(std::move(onTerminationSignal));
    return uimain([&loop] { return runProgramLoop(loop); });
}

App& compose(ProgramParts parts) {
    // Taken before the getter is defaulted below; afterwards parts.meeting is never empty and the
    // wirings could not tell whose controller it is.
    const bool ownMeeting = !parts.meeting;
    if (ownMeeting)
        parts.meeting = []() -> std::shared_ptr<Meeting::IMeetingController> { return registry().meeting.lock(); };
    App::Environment env;
    // The object keeps this copy, and getMeetingController() answers from it, so the wirings and
    // the global getter agree on the controller.
    env.meeting = parts.meeting;
    // The account the controller set holds is the one every thread's accessor answers.
    env.publishAccount = [](std::shared_ptr<Controllers::IAccount> account) { setAccount(std::move(account)); };
    // The manager is made further down, after the environment has been moved away, so start and
    // stop look it up in the registry when they are called.
    env.startRemoteFiles = [] {
        if (const auto files = registry().remoteFiles) files->start();
    };
    env.stopRemoteFiles = [] {
        if (const auto files = registry().remoteFiles) files->stop();
    };
    // Refers to the two locals, so a wiring must copy whatever its functions keep: env is moved
    // from below and both end with this call.
    WiringContext context{parts, env, ownMeeting};
    for (const auto& module : moduleWirings()) module.wire(context);
    // Wrapped after the loop, since the team-chat wiring is what fills the entry. The original is
    // copied into create first; reading env.createTeamChat inside the new function would make it
    // call itself.
    if (auto create = env.createTeamChat) {
        env.createTeamChat = [create]() -> std::shared_ptr<Controllers::TeamChatController> {
            auto controller = create();
            // A factory may answer null, which is passed on as it is with nothing connected.
            if (controller) followChatMessages(*controller);
            return controller;
        };
    }
    auto& r = registry();
    // Last use of env, which is empty of meaning after the move: an entry set on it from here on
    // would not reach the application object.
    r.app = parts.makeApp ? parts.makeApp(std::move(env)) : std::make_unique<AppLinux>(std::move(env));
    r.sciterConfig = [probe = parts.hardwareOpenGL] { return std::make_shared<SciterConfigLinux>(probe); };
    r.remoteFiles = makeProgramRemoteFiles(std::move(parts.addKitFolder));
    r.remoteFiles->initialize();
    // Initialized before it is published. These setters take plain pointers while the registry
    // owns the manager, so resetForTesting clears them before it lets the manager go.
    RemoteFile::setContainer(r.remoteFiles.get());
    RemoteFile::setDownloadStatus(r.remoteFiles.get());
    RemoteFile::setChatReleasePool(poolInItsChat);
    // The UI host connects once the controller set is made, so the meeting controller is there to answer.
    r.links.connectMeetingStatus = [](const std::function<void(bool)>& slot) -> boost::signals2::connection {
        if (auto meeting = Meeting::getMeetingController()) return meeting->connectMeetingStatus(slot);
        // A default connection belongs to no signal: the host can keep or disconnect it like a
        // real one, but it is not told of later changes.
        return {};
    };
    r.links.connectLanguageChanged = [](const std::function<void()>& slot) -> boost::signals2::connection {
        if (auto i18n = I18n::getI18nController()) return i18n->connectLangChanged(slot);
        return {};
    };
    r.links.setupMenu = [] { platform().setupMenu(); };
    r.links.setBlurPatterns = [](const uint8_t* background, unsigned backgroundWidth, unsigned backgroundHeight,
                                 unsigned backgroundStride, const uint8_t* text, unsigned textWidth,
                                 unsigned textHeight, unsigned textStride) {
        vz::VZScreenImage::setBlurPatterns(background, backgroundWidth, backgroundHeight, backgroundStride, text,
                                           textWidth, textHeight, textStride);
    };
    // A kit window without a platform window (the direct kit of the tests) is not on any other desktop either.
    r.links.isWindowOnActiveSpace = [](HWINDOW hwnd) {
        void* native = SciterGetNativeWindow(hwnd);
        return !native || platform().isWindowOnActiveSpace(native);
    };
    return *r.app;
}

std::shared_ptr<Screen::IHomeScreen> makeHomeScreen(std::weak_ptr<Screen::ScreenController> screen) {
    return Screen::makeProgramHomeScreen(std::move(screen));
}

std::shared_ptr<Screen::IScreenController> screenCommands(std::shared_ptr<Screen::ScreenController> screen) {
    return Screen::screenCommands(std::move(screen));
}

App& installApp(std::unique_ptr<App> app) {
    // The new object is in place before the old one is destroyed, so an accessor called from the
    // old destructor already sees the new object.
    registry().app = std::move(app);
    return *registry().app;
}

void setAccount(std::shared_ptr<Controllers::IAccount> account) {
    std::shared_ptr<Controllers::IAccount> previous;
    {
        Utils::LockGuard guard(accountSlot().lock);
        // The swap leaves the old controller in a variable declared outside the block. Were it
        // destroyed under the guard, a destructor that calls getAccount() would meet a lock its
        // own thread holds.
        previous = std::exchange(accountSlot().account, std::move(account));
    }
    // The previous controller goes outside the lock.
}

void resetForTesting() {
    // A meeting controller still set up keeps its broadcaster in the process's meeting events: take it out first.
    if (const auto meeting = registry().meeting.lock()) meeting->cleanup();
    RURevodore::instance().destroy();
    RURevodore::instance().setSdk({});
    // The plain pointers to the manager go first; the assignment to the registry below may destroy
    // what they point to.
    RemoteFile::setContainer(nullptr);
    RemoteFile::setDownloadStatus(nullptr);
    RemoteFile::setChatReleasePool({});
    // A program the test left started still has its worker running.
    if (registry().remoteFiles) registry().remoteFiles->stop();
    // Members are assigned in the order they are declared, so the application object goes first:
    // while it is destroyed the accessors find no object, but the remote files and the links are
    // still there.
    registry() = Registry();
    const auto& modules = moduleWirings();
    // Backwards, so a module's hooks are reset while those of the modules wired before it still
    // stand. Modules with a null reset are skipped.
    for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
        if (module->reset) module->reset();
    }
    // Comes after the registry, because the slot holds its own reference: the account controller
    // can outlive the application object's controller set until this line.
    setAccount(nullptr);
    async::force_clear();
}

// For callers that cannot go on without the object: a missing one raises, where the getters below
// answer null and leave the choice to the caller.
App& app() {
    auto& a = registry().app;
    if (!a) Exception::raise("no application object is installed");
    return *a;
}

IApplication& application() { return app(); }

}  // namespace Application

namespace Controllers {
// Borrowed from the controller set, not shared: the pointer is good while the application object
// keeps its controllers. It is also null when the set was made without analytics.
AnalyticsController* getAnalytics() {
    auto& a = Application::registry().app;
    return a ? a->controllers().analytics.get() : nullptr;
}

std::shared_ptr<IAccount> getAccount() {
    auto& slot = Application::accountSlot();
    Utils::LockGuard guard(slot.lock);
    // The copy is made under the lock, so the caller's controller stays alive even if another
    // thread's setAccount replaces it at once.
    return slot.account;
}
}  // namespace Controllers

namespace WebAPI {
// The account seen through its credentials interface. It takes the same locked path, so the web
// tasks may call it from any thread.
std::shared_ptr<ICredentials> getCredentials() { return Controllers::getAccount(); }
}  // namespace WebAPI

namespace Meeting {
std::shared_ptr<IMeetingController> getMeetingController() {
    auto& a = Application::registry().app;
    if (!a) return nullptr;
    // Asks the application's environment and not Registry::meeting, which is filled only by the
    // composition's own controller and would miss one that the parts brought.
    const auto& meeting = a->environment().meeting;
    return meeting ? meeting() : nullptr;
}

std::shared_ptr<IAudioController> getAudioController() {
    const auto meeting = getMeetingController();
    // The conference is borrowed from the controller that the local above holds; the audio
    // controller is returned shared and can outlive the call.
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference ? conference->getAudioController() : nullptr;
}
}  // namespace Meeting

namespace Settings {
// Returns a share in the controller, unlike the plain pointers of some getters here, so a caller
// that stores it delays its destruction past the end of the controller set.
std::shared_ptr<SettingsController> getSettingsController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().settings : nullptr;
}
}  // namespace Settings

namespace CheckConnection {
std::shared_ptr<ICheckConnectionController> getCheckConnectionController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().checkConnection : nullptr;
}
}  // namespace CheckConnection

namespace Video {
std::shared_ptr<VideoAddonController> getVideoAddonController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().videoAddon : nullptr;
}

std::shared_ptr<VirtualBackgroundController> getVirtualBackgroundController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().virtualBackground : nullptr;
}
}  // namespace Video

namespace Controllers {
UIWindowsController* getUIWindowsController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().windows.get() : nullptr;
}
}  // namespace Controllers

namespace Phone {
IPhoneController* getPhone() {
    auto& a = Application::registry().app;
    return a ? a->controllers().phone.get() : nullptr;
}
}  // namespace Phone

namespace Screen {
std::shared_ptr<ScreenController> getScreen() {
    auto& a = Application::registry().app;
    return a ? a->controllers().screen : nullptr;
}
}  // namespace Screen

namespace Shortcuts {
std::shared_ptr<ShortcutsController> getShortcuts() {
    auto& a = Application::registry().app;
    return a ? a->controllers().shortcuts : nullptr;
}
}  // namespace Shortcuts

namespace WebAPI {
Service* getService() {
    auto& r = Application::registry();
    // The application's own service wins over the registry's, and the choice is made at each call.
    // A pointer taken before the application has its service may thus differ from one taken later,
    // so it is better not kept.
    return r.app && r.app->webService() ? r.app->webService().get() : r.webService.get();
}
}  // namespace WebAPI

namespace CMD {
CommandLineProcessor* getCMDProcessor() {
    auto& a = Application::registry().app;
    return a ? a->controllers().commandLine.get() : nullptr;
}
}  // namespace CMD

namespace I18n {
std::shared_ptr<II18nController> getI18nController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().translations : nullptr;
}
}  // namespace I18n

namespace Controllers {
std::shared_ptr<UIHost> getUIHost() {
    auto& r = Application::registry();
    // An application object that has no host yet does not hide the registry's: the fallback serves
    // both that case and the case of no object.
    if (r.app && r.app->uiHost()) return r.app->uiHost();
    return r.uiHost;
}

namespace StateLinks {
void sendDataChangedEvent(const std::string& name, const sciter::value& value) {
    // Without a host the event is dropped, not queued, so a page opened later has to read the
    // current value itself.
    if (auto host = getUIHost()) host->sendDataChangedEvent(name, value);
}
}  // namespace StateLinks

namespace HostLinks {
boost::signals2::connection connectMeetingStatus(const std::function<void(bool)>& slot) {
    auto& link = Application::registry().links.connectMeetingStatus;
    // The links are empty until compose fills them. The functions here then answer a neutral
    // value, so the host can run alone in its own tests.
    return link ? link(slot) : boost::signals2::connection();
}
boost::signals2::connection connectLanguageChanged(const std::function<void()>& slot) {
    auto& link = Application::registry().links.connectLanguageChanged;
    return link ? link(slot) : boost::signals2::connection();
}
void setupMenu() {
    if (auto& link = Application::registry().links.setupMenu) link();
}
bool isWindowOnActiveSpace(HWINDOW hwnd) {
    auto& link = Application::registry().links.isWindowOnActiveSpace;
    // With no link a window counts as being on the active desktop, the answer that fits a host
    // with no platform behind it.
    return link ? link(hwnd) : true;
}
void setBlurPatterns(const uint8_t* background, unsigned backgroundWidth, unsigned backgroundHeight,
                     unsigned backgroundStride, const uint8_t* text, unsigned textWidth, unsigned textHeight,
                     unsigned textStride) {
    if (auto& link = Application::registry().links.setBlurPatterns)
        link(background, backgroundWidth, backgroundHeight, backgroundStride, text, textWidth, textHeight, textStride);
}
}  // namespace HostLinks
}  // namespace Controllers

std::shared_ptr<SciterConfig> SciterConfig::create() {
    auto& make = Application::registry().sciterConfig;
    // The factory compose installs makes a new object at each call, so two callers do not share
    // one; callers must allow for null when there is no factory.
    return make ? make() : nullptr;
}
