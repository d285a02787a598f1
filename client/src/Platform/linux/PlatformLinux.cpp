#include "Platform/linux/PlatformLinux.h"

#include "Platform/Connection/ConnectionManager.h"
#include "Platform/Crashpad/CrashReporter.h"
#include "Platform/linux/LogStart.h"
#include "Platform/linux/TargetConfiguration.h"
#include "Preferences/IPreferencesController.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_platform_appkit/BundleInfo.h"
#include "cvn_platform_appkit/Desktop.h"
#include "cvn_platform_appkit/UserDefaults.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_secrets/SystemSecretStore.h"
#include "cvn_platform_windows/WindowState.h"
#include "cvn_webservices/rz/SecretMask.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Schemes a link from the pages or the service may open; anything else could start an arbitrary handler.
constexpr const char* kOpenableSchemes[] = {"http", "https", "mailto", "tel", "callto", "qa-plenaro"};

std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
    for (char& c : scheme) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

bool openable(const std::string& scheme) {
    return std::any_of(std::begin(kOpenableSchemes), std::end(kOpenableSchemes),
                       [&](const char* allowed) { return scheme == allowed; });
}

std::vector<Platform::Backend::HostAnswer> systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<Platform::Backend::HostAnswer> answers;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return answers;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (a->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        if (a->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (address && ::inet_ntop(a->ai_family, address, text, sizeof text)) answers.push_back({a->ai_family, text});
    }
    ::freeaddrinfo(list);
    return answers;
}

std::string bundleValue(TargetConfigurationNative* target, const char* key) {
    if (!target || !target->environment().bundle) return {};
    return target->environment().bundle->value(key).value_or("");
}

}  // namespace

Utils::Version parseVersionText(const std::string& text) {
    int parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        size_t end = text.find('.', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return {};
        parts[i] = std::stoi(part);
        if (end == text.size()) break;
        start = end + 1;
    }
    return Utils::Version(parts[0], parts[1], parts[2]);
}

Utils::Version systemVersionFrom(const std::filesystem::path& osRelease) {
    std::ifstream file(osRelease);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return parseVersionText(value);
    }
    return {};
}

std::string languageFromNames(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        const std::string code = name.substr(0, name.find_first_of("_.@"));
        if (code.empty() || code == "C" || code == "POSIX") continue;
        return code;
    }
    return "en";
}

Platform::Platform(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {
    if (!m_backend->setViewLevel)
        m_backend->setViewLevel = [](void* view, int level) {
            cvn::windows::setLevel(cvn::windows::windowOf(view), level);
        };
    if (!m_backend->setViewClickThrough)
        m_backend->setViewClickThrough = [](void* view, bool on) {
            cvn::windows::setClickThrough(cvn::windows::windowOf(view), on);
        };
    if (!m_backend->setViewCaptureHidden)
        m_backend->setViewCaptureHidden = [](void* view, bool on) {
            cvn::windows::setCaptureHidden(cvn::windows::windowOf(view), on);
        };
    if (!m_backend->viewHasWindow)
        m_backend->viewHasWindow = [](void* view) { return cvn::windows::windowOf(view) != nullptr; };
    m_appVersion = parseVersionText(bundleValue(m_backend->target, "CFBundleVersion"));
    m_systemVersion = systemVersionFrom(m_backend->osRelease);
}

Platform::~Platform() = default;

bool Platform::setUnreadCounter(int) { return false; }
void Platform::requestAttention(WRA_MODE) {}
bool Platform::isWindowOnActiveSpace(void* view) const {
    CVN_DCHECK_MAIN_THREAD();
    return cvn::windows::isOnCurrentDesktop(cvn::windows::windowOf(view));
}

void Platform::setWindowClickThrough(void* view, bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (view) backend().setViewClickThrough(view, on);
}

void Platform::setWindowClickThrough(const std::string& windowId, bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (void* view = registeredWindow(windowId)) backend().setViewClickThrough(view, on);
}

uint32_t Platform::windowNumber(const std::string& windowId) {
    CVN_DCHECK_MAIN_THREAD();
    void* view = registeredWindow(windowId);
    return view ? cvn::windows::windowNumber(cvn::windows::windowOf(view)) : 0;
}

void* Platform::registeredWindow(const std::string& windowId) {
    return backend().windowHandle ? backend().windowHandle(windowId) : nullptr;
}

void Platform::setWindowFocus(void* view) {
    CVN_DCHECK_MAIN_THREAD();
    cvn::windows::present(cvn::windows::windowOf(view));
}

bool Platform::isHighlightWindowAllowed() {
    CVN_DCHECK_MAIN_THREAD();
    return backend().captureMethod && backend().captureMethod() == "default";
}

void Platform::addForceCaptureWindow(void* view) {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t number = cvn::windows::windowNumber(cvn::windows::windowOf(view));
    if (number != 0 && backend().addForceCaptureWindow) backend().addForceCaptureWindow(number);
}

void Platform::setWindowCaptureHidden(void* view, bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (view) backend().setViewCaptureHidden(view, on);
}

// The level the share controls float at.
constexpr int kShareControlsLevel = 101;
// The window registry's ids of the windows whose levels a share sets.
constexpr const char* kMainWindowId = "main";
constexpr const char* kProxyWindowId = "main-proxy";
constexpr const char* kShareWindowId = "share";
constexpr const char* kHighlightWindowId = "highlight";

void Platform::setWindowTopmost(void* view, bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (view) backend().setViewLevel(view, on ? kShareControlsLevel : 0);
}

void Platform::setWindowTopmost(const std::string& windowId, bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (void* view = registeredWindow(windowId)) backend().setViewLevel(view, on ? kShareControlsLevel : 0);
}

void Platform::updateWindowsLevel(bool reset) {
    CVN_DCHECK_MAIN_THREAD();
    async::defer(0, [this, alive = std::weak_ptr<char>(m_alive), reset] {
        if (alive.lock()) applyWindowsLevel(reset);
    });
}

void Platform::applyWindowsLevel(bool reset) {
    CVN_DCHECK_MAIN_THREAD();
    int mainLevel = 0, shareLevel = 102, highlightLevel = 103;
    if (!reset) {
        const Backend::ShareWindowsState state =
            backend().shareWindowsState ? backend().shareWindowsState() : Backend::ShareWindowsState();
        // In the compact view the video window floats, and the share windows go above or below it depending on
        // whether the user is drawing or only watching.
        if (state.compactVideo) {
            mainLevel = kShareControlsLevel;
            if (state.selfShared) {
                shareLevel = state.drawingTool ? 102 : 100;
                highlightLevel = state.drawingTool ? 103 : 102;
            } else {
                shareLevel = 99;
                highlightLevel = 100;
            }
        }
    }
    if (!backend().windowHandle) return;
    const auto set = [this](void* view, int level) {
        if (view) backend().setViewLevel(view, level);
    };
    void* proxy = registeredWindow(kProxyWindowId);
    if (proxy && backend().viewHasWindow(proxy)) {
        set(proxy, kShareControlsLevel);
        set(registeredWindow(kMainWindowId), 0);
    } else {
        set(registeredWindow(kMainWindowId), mainLevel);
    }
    set(registeredWindow(kShareWindowId), shareLevel);
    set(registeredWindow(kHighlightWindowId), highlightLevel);
}

std::string Platform::tag() const { return "linux"; }
std::string Platform::name() const { return "Linux"; }

std::string Platform::loadPreferences() {
    std::string text = backend().defaults->stringForKey("preferences").value_or("");
    if (Log::enabled(Log::DBG)) LOGS(Log::DBG, "PREFS - " + rz::maskSecrets(text));
    return text;
}

bool Platform::savePreferences(const std::string& text) { return backend().defaults->setString("preferences", text); }

std::string Platform::getLogFilePath() {
    auto folder = backend().target ? backend().target->logsDirectory() : std::nullopt;
    return folder ? folder->string() : std::string();
}

std::string Platform::getLogFileName() { return bundleValue(backend().target, "CFBundleName") + ".log"; }

std::string Platform::getLogFilePathAndName() {
    return (std::filesystem::path(getLogFilePath()) / getLogFileName()).string();
}

std::string Platform::getInstallationPath() {
    auto folder = backend().target ? backend().target->applicationDirectory() : std::nullopt;
    return folder ? folder->string() : std::string();
}

std::string Platform::urlFromPath(const std::string& path) {
    return backend().fileURI ? backend().fileURI(path) : std::string();
}

void Platform::startLoggingSystem() {
    if (backend().startLogFile) backend().startLogFile();
    const std::string id = backend().installationId ? backend().installationId() : std::string();
    LOGF(Log::INF, "Installation ID: %s", id.c_str());
}

void Platform::startCrashHandler() {
    if (backend().startCrashHandler) backend().startCrashHandler();
}

bool Platform::isEnvLogExtended() const { return std::getenv("CVN_LOG_EXTENDED") != nullptr; }

std::string Platform::getProxyURL() {
    if (!backend().connections) return {};
    ConnectionManager& manager = *backend().connections;
    manager.FindProxy(backend().proxyProbeURL);
    const ConnectionManager::Proxy proxy = manager.GetProxy();
    if (proxy.GetProxyURL().empty()) return {};
    std::string address = GetHostInfo(proxy.host);
    // A host without an IPv4 address is handed on by name rather than as a bare ":port".
    if (address.empty()) address = proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host;
    return address + ":" + std::to_string(proxy.port);
}

std::string Platform::GetHostInfo(const std::string& host) {
    if (!backend().resolve) return {};
    std::string last;
    for (const auto& answer : backend().resolve(host))
        if (answer.family == AF_INET) last = answer.address;
    return last;
}

void Platform::openURL(const std::string& url) {
    const std::string scheme = schemeOf(url);
    // The link itself may carry tokens: only its scheme reaches the log.
    if (!openable(scheme)) {
        LOGF(Log::WRN, "[platform] openURL refused scheme=\"%s\" length=%zu", scheme.c_str(), url.size());
        return;
    }
    std::string reason;
    if (!backend().openURI || !backend().openURI(url, &reason))
        LOGF(Log::WRN, "[platform] openURL failed scheme=%s reason=\"%s\"", scheme.c_str(), reason.c_str());
}

void Platform::openFileURL(const std::string& path) {
    const std::string uri = urlFromPath(path);
    std::string reason = "not a file path";
    if (uri.empty() || !backend().openURI || !backend().openURI(uri, &reason))
        LOGF(Log::WRN, "[platform] openFileURL failed reason=\"%s\"", reason.c_str());
}

bool Platform::copyToClipboard(const std::string& text) {
    return backend().setClipboardText && backend().setClipboardText(text);
}

std::string Platform::getUserLanguage() {
    return languageFromNames(backend().languageNames ? backend().languageNames() : std::vector<std::string>());
}

bool Platform::isApplicationActive() { return backend().isApplicationActive && backend().isApplicationActive(); }

// The tray icon stays while the windows are hidden, as the Dock icon does where the desktop has one.
void Platform::hideApp() { cvn::windows::hideApplication(); }
void Platform::hideOtherApps() { cvn::windows::hideOtherApplications(); }
void Platform::showAllApps() { cvn::windows::showApplications(); }

// The menu titles follow the interface language.
void Platform::setupMenu() {
    if (backend().setupMenu) backend().setupMenu();
}

void Platform::quitMessageLoop() {
    if (backend().quitMessageLoop) backend().quitMessageLoop();
}

void Platform::restartApp() {
    if (backend().relaunch) backend().relaunch();
}

PlatformLinux::PlatformLinux(std::unique_ptr<Backend> backend) : Platform(std::move(backend)) {}

PlatformLinux::~PlatformLinux() = default;

PlatformLinux& PlatformLinux::instance() {
    static PlatformLinux platform(systemBackend());
    return platform;
}

namespace {

// The new instance waits (--restart) until this one has let go of the instance name, then runs as a first one. Its
// command line is its own: the old one may have carried secrets.
void relaunchProgram() {
    std::error_code ec;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        LOGF(Log::WRN, "[platform] restartApp: no program to start reason=\"%s\"", ec.message().c_str());
        return;
    }
    std::string restart = "--restart";
    char* const argv[] = {program.data(), restart.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        LOGF(Log::WRN, "[platform] restartApp failed reason=\"%s\"", std::strerror(rc));
        return;
    }
    LOGF(Log::INF, "[platform] restartApp started pid=%d", int(pid));
}

}  // namespace

std::unique_ptr<Platform::Backend> PlatformLinux::systemBackend() {
    auto b = std::make_unique<Backend>();
    b->target = &TargetConfigurationNative::shared();
    const std::string identifier = bundleValue(b->target, "CFBundleIdentifier");
    const std::filesystem::path config = cvn::appkit::configFolder(identifier.empty() ? "Corvana" : identifier);
    b->defaults = cvn::appkit::openFileUserDefaults(config);
    b->openSecrets = [identifier, config] {
        return cvn::secrets::openSystemSecretStore(identifier, config / "secrets.json", !CVN_SECRETS_IN_PROFILE_FILE);
    };
    b->openURI = cvn::appkit::openURI;
    b->fileURI = cvn::appkit::fileURI;
    b->setClipboardText = cvn::appkit::setClipboardText;
    b->languageNames = cvn::appkit::languageNames;
    b->resolve = systemResolve;
    b->connections = &ConnectionManager::instance();
    b->proxyProbeURL = CVN_PROXY_PROBE_URL;
    b->startLogFile = [] { cvn::desktop::startLoggingSystem(); };
    b->relaunch = relaunchProgram;
    b->isApplicationActive = cvn::windows::applicationActive;
    b->installationId = [] {
        auto controller = Controllers::getPreferencesController();
        return controller ? controller->prefs().personal_number.guid : std::string();
    };
    b->captureMethod = [] {
        auto controller = Controllers::getPreferencesController();
        return controller ? controller->prefs().screen_sharing.capture_method : std::string();
    };
    b->addForceCaptureWindow = [](uint32_t number) {
        // The module as the SDK made it at start-up (main thread, like this call); none is made here.
        if (const auto capture = rz::ComponentCache<rz::capture::ScreenCapture>::existing())
            capture->addForceCaptureWindow(number);
    };
    b->startCrashHandler = [] {
        // The handler program is built and installed beside the program.
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        Platform& p = platform();
        CrashReporter::CrashHandlerStart start;
        start.handlerProgram = self.parent_path() / "cvn_crash_handler";
        start.dataFolder = std::filesystem::path(p.getLogFilePath()).parent_path();
        start.appNameLong = bundleValue(&TargetConfigurationNative::shared(), "CFBundleName");
        const auto& v = p.getAppVersion();
        start.version = std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
                        std::to_string(v.buildNumber());
        start.logFilePath = p.getLogFilePathAndName();
        auto controller = Controllers::getPreferencesController();
        start.installationId = controller ? controller->prefs().personal_number.guid : std::string();
        CrashReporter::startCrashHandler(start);
    };
    return b;
}

cvn::appkit::UserDefaults& PlatformLinux::userDefaults() { return *backend().defaults; }

cvn::secrets::SecretStore& PlatformLinux::secretStore() {
    if (!m_secrets) m_secrets = backend().openSecrets();
    return *m_secrets;
}

void PlatformLinux::setQuitMessageLoop(std::function<void()> quit) { backend().quitMessageLoop = std::move(quit); }

void PlatformLinux::setSetupMenu(std::function<void()> setup) { backend().setupMenu = std::move(setup); }

void PlatformLinux::setShareWindows(std::function<void*(const std::string& windowId)> windowHandle,
                                    std::function<Backend::ShareWindowsState()> state) {
    backend().windowHandle = std::move(windowHandle);
    backend().shareWindowsState = std::move(state);
}

Platform& platform() { return PlatformLinux::instance(); }

std::optional<unsigned> FileSystemUtils::currentAppScreen() {
    return currentAppScreen(PlatformLinux::instance().userDefaults(), cvn::appkit::monitorCount());
}

void PlatformLinux::setTray(TrayLink link) {
    m_hasTray = static_cast<bool>(link.setUnreadCounter);
    m_tray = std::move(link);
}

bool PlatformLinux::setUnreadCounter(int count) {
    if (!m_hasTray) return false;
    post_to_main_thread([this, count] {
        if (m_tray.setUnreadCounter) m_tray.setUnreadCounter(count);
    });
    return true;
}

void PlatformLinux::requestAttention(WRA_MODE mode) {
    if (m_tray.requestAttention) m_tray.requestAttention(static_cast<int>(mode));
}
