#include "Platform/linux/Composition.h"

#include "Application/RURevodore.h"
#include "CMD/CommandLineProcessor.h"
#include "I18n/I18nController.h"
#include "Platform/SciterConfig.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/LogStart.h"
#include "Screen/IScreenController.h"
#include "UI/SciterUIHost.h"
#include "UI/UIHost.h"
#include "async/TaskList.h"

#include "cvn_common/Exception.h"

#include <cstdlib>
#include <utility>

namespace Application {

namespace {

// The language part of the user's locale ("de" of "de_DE.UTF-8"); empty for the C and POSIX locales.
std::string userLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string code(value);
        code = code.substr(0, code.find_first_of("_.@"));
        if (code == "C" || code == "POSIX") return {};
        return code;
    }
    return {};
}

App::Environment makeEnvironment(const ProgramParts& parts) {
    App::Environment env;
    env.installationPath = [] { return Platform::dataFolder(); };
    env.appVersion = [] { return std::string("1.0.0"); };
    env.platformName = [] { return std::string("Linux"); };
    env.isEnvLogExtended = [] { return std::getenv("CVN_LOG_EXTENDED") != nullptr; };
    env.startLoggingSystem = [] { Platform::startLoggingSystem(); };
    env.quitMessageLoop = parts.quitMessageLoop;
    env.createUIHost = [] { return std::make_shared<Controllers::SciterUIHost>(); };
    env.setUIProxy = [](const std::string& address) { SciterHTTPRequest::setGlobalProxy(address); };
    env.screen = parts.screen;

    auto& cmd = env.commandLine;
    cmd.windows = [] { return nullptr; };
    cmd.phone = [] { return nullptr; };
    cmd.screen = [screen = parts.screen]() -> std::shared_ptr<Screen::IScreenController> {
        return screen ? screen() : nullptr;
    };
    cmd.account = [] { return nullptr; };
    cmd.meeting = [] { return nullptr; };
    cmd.cobrand = [] { return nullptr; };
    cmd.i18n = [] { return I18n::getI18nController(); };
    cmd.prefs = [] { return nullptr; };
    cmd.setGfxEngine = [](const std::string& name) {
        if (auto config = SciterConfig::create()) config->setGfxEngine(name);
    };
    cmd.setWindowTopmost = [](void*, bool) {};
    cmd.loginErrorMessage = [](int) { return std::string(); };
    cmd.getSharedConfig = [](const std::string&) { return nullptr; };
    cmd.setSbcOverride = [](const std::string& sbc) { app().setSbcOverride(sbc); };

    auto& i18n = env.translations;
    i18n.prefs = [] { return nullptr; };
    i18n.userLanguage = [] { return userLanguage(); };
    i18n.resourcesDir = [] { return getAppPaths().resources; };
    return env;
}

}  // namespace

Registry& registry() {
    static Registry r;
    return r;
}

App& compose(ProgramParts parts) {
    auto env = makeEnvironment(parts);
    auto& r = registry();
    r.app = parts.makeApp ? parts.makeApp(std::move(env)) : std::make_unique<AppLinux>(std::move(env));
    // The kit's configuration and the modules behind these links are not part of this build yet.
    r.sciterConfig = [] { return nullptr; };
    r.links.connectLanguageChanged = [](const std::function<void()>& slot) -> boost::signals2::connection {
        if (auto i18n = I18n::getI18nController()) return i18n->langChanged.connect(slot);
        return {};
    };
    r.links.isWindowOnActiveSpace = [](HWINDOW) { return true; };
    return *r.app;
}

App& installApp(std::unique_ptr<App> app) {
    registry().app = std::move(app);
    return *registry().app;
}

void resetForTesting() {
    RURevodore::instance().destroy();
    RURevodore::instance().setSdk({});
    registry() = Registry();
    async::force_clear();
}

App& app() {
    auto& a = registry().app;
    if (!a) Exception::raise("no application object is installed");
    return *a;
}

IApplication& application() { return app(); }

}  // namespace Application

namespace CMD {
CommandLineProcessor* getCMDProcessor() {
    auto& a = Application::registry().app;
    return a ? a->controllers().commandLine.get() : nullptr;
}
}  // namespace CMD

namespace I18n {
std::shared_ptr<I18nController> getI18nController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().translations : nullptr;
}
}  // namespace I18n

namespace Controllers {
std::shared_ptr<UIHost> getUIHost() {
    auto& r = Application::registry();
    return r.app ? r.app->uiHost() : r.uiHost;
}

namespace HostLinks {
boost::signals2::connection connectMeetingStatus(const std::function<void(bool)>& slot) {
    auto& link = Application::registry().links.connectMeetingStatus;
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
    return make ? make() : nullptr;
}
