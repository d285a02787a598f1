#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Application {
class IPreferences;
}
namespace Controllers {
class IAccount;
class IUIWindowsController;
}  // namespace Controllers
namespace I18n {
class II18nController;
}
namespace Meeting {
class IMeetingController;
}
namespace Phone {
class IPhoneController;
}
namespace Screen {
class ICobrandController;
class IScreenController;
}  // namespace Screen
namespace WebAPI {
class ISharedConfigCall;
}

namespace CMD {

// How the command-line processor reaches the rest of the application; each is asked at the moment of use. A header
// of its own, so that the application object's environment does not include the processor.
struct CommandLineEnvironment {
    std::function<Controllers::IUIWindowsController*()> windows;
    std::function<Phone::IPhoneController*()> phone;
    std::function<std::shared_ptr<Screen::IScreenController>()> screen;
    std::function<std::shared_ptr<Controllers::IAccount>()> account;
    std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
    std::function<std::shared_ptr<Screen::ICobrandController>()> cobrand;
    std::function<std::shared_ptr<I18n::II18nController>()> i18n;
    std::function<Application::IPreferences*()> prefs;
    // Creates the UI kit's configuration object and sets its graphics engine.
    std::function<void(const std::string&)> setGfxEngine;
    std::function<void(void* nativeWindow, bool topmost)> setWindowTopmost;
    // The translated message for a failed login's result code.
    std::function<std::string(int)> loginErrorMessage;
    // Creates the web task that resolves a shared-configuration token; the processor schedules it.
    std::function<std::shared_ptr<WebAPI::ISharedConfigCall>(const std::string& token)> getSharedConfig;
    // The application's session-border-controller override.
    std::function<void(const std::string&)> setSbcOverride;
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_COMMAND_LINE_MEMBERS(X) \
    X(windows)                      \
    X(phone)                        \
    X(screen)                       \
    X(account)                      \
    X(meeting)                      \
    X(cobrand)                      \
    X(i18n)                         \
    X(prefs)                        \
    X(setGfxEngine)                 \
    X(setWindowTopmost)             \
    X(loginErrorMessage)            \
    X(getSharedConfig)              \
    X(setSbcOverride)

}  // namespace CMD
