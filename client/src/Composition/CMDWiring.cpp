/*
 * Fills the part of the environment through which the command line acts on the rest of the
 * program. Wiring runs before the application object exists, so the entries are functions that
 * look up their target when a command runs, and several can answer null until the controllers are
 * made. The screen entry is the exception in form: it is built from the program's parts by the
 * screen wiring.
 */
#include "Composition/CMDWiring.h"

#include "Account/IAccount.h"
#include "CMD/CommandLineProcessor.h"
#include "Composition/Composition.h"
#include "Composition/ScreenWiring.h"
#include "I18n/II18nController.h"
#include "Meeting/IMeetingController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Platform/Sciter/SciterConfig.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/Cobrand/CobrandController.h"
#include "Screen/IScreenController.h"
#include "UIWindows/IUIWindowsController.h"
#include "UIWindows/UIWindowsController.h"
#include "Utils/Messages/ErrorMessages.h"
#include "WebAPI/Tasks/WebAPIAsync.h"

#include <string>

namespace CMD {

namespace {

// The live preferences as the command line reaches them; null before the set is built.
Application::IPreferences* livePreferences() { return Controllers::getPreferencesController().get(); }

}  // namespace

void wireCMD(Application::WiringContext& context) {
    auto& cmd = context.env.commandLine;
    cmd.windows = []() -> Controllers::IUIWindowsController* { return Controllers::getUIWindowsController(); };
    cmd.phone = []() -> Phone::IPhoneController* { return Phone::getPhone(); };
    cmd.screen = Screen::programScreenCommands(context.parts);
    cmd.account = [] { return Controllers::getAccount(); };
    // Takes a copy of the getter from the parts, which compose has already defaulted, so a meeting
    // controller brought by the parts is the one commands reach.
    cmd.meeting = [meeting = context.parts.meeting]() -> std::shared_ptr<Meeting::IMeetingController> {
        return meeting ? meeting() : nullptr;
    };
    cmd.cobrand = []() -> std::shared_ptr<Screen::ICobrandController> { return Screen::getCobrand(); };
    cmd.i18n = [] { return I18n::getI18nController(); };
    cmd.prefs = livePreferences;
    cmd.setGfxEngine = [](const std::string& name) {
        // create() answers null while the registry has no configuration factory; the engine name
        // is then dropped without an error.
        if (auto config = SciterConfig::create()) config->setGfxEngine(name);
    };
    cmd.setWindowTopmost = [](void* window, bool topmost) { platform().setWindowTopmost(window, topmost); };
    cmd.loginErrorMessage = [](int code) {
        // The command line carries the code as a plain int, and the cast does not check that it
        // names a known response.
        return Validation::getLoginErrorMessage(static_cast<WebAPI::QueryResponseCode>(code));
    };
    cmd.getSharedConfig = [](const std::string& token) { return WebAPI::createSharedConfigCall(token); };
    cmd.setSbcOverride = [](const std::string& sbc) { Application::app().setSbcOverride(sbc); };
    // Sits outside commandLine because it serves the log: a line passes through maskSecrets before
    // it is written there.
    context.env.commandLineForLog = [](const std::string& line) { return CommandLineProcessor::maskSecrets(line); };
}

}  // namespace CMD
