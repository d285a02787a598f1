#pragma once

#include "I18n/I18nEnvironment.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Declared only, as Utils/Signals/SignalConnection.h does; this interface sits beneath the Utils module.
namespace boost::signals2 {
class connection;
}

namespace I18n {

// The translations controller as the rest of the application uses it. Main thread only.
class II18nController {
public:
    virtual void start() = 0;
    virtual void stop() = 0;

    virtual std::string getLang() const = 0;
    // The current code in upper case, as the meeting start-up sends it.
    virtual std::string getLangSIP() const = 0;
    virtual bool isRTL() const = 0;
    // The desktop's language code, whether supported or not; empty when the platform gives none.
    virtual std::string getSystemLang() const = 0;
    // An unsupported code logs a warning and changes nothing; the current code changes nothing either. A missing
    // catalog leaves the texts untranslated.
    virtual void setLanguage(const std::string& code, bool notify) = 0;
    // Fires when setLanguage is asked to notify, after the new locale and the preference are in place.
    virtual boost::signals2::connection connectLangChanged(std::function<void()> slot) = 0;

    static const std::vector<std::string>& getSupportedLangs();

protected:
    ~II18nController() = default;
};

// The controller over its environment; the controller set makes the process's one.
std::shared_ptr<II18nController> makeI18nController(I18nEnvironment environment);
// The process's controller; null while the controller set holds none.
std::shared_ptr<II18nController> getI18nController();

}  // namespace I18n
