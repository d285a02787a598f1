#pragma once

#include "I18n/I18nEnvironment.h"
#include "I18n/II18nController.h"
#include "I18n/Text/Translate.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace I18n {

// Chooses the language of the user interface and installs its translation catalog as the process's global locale,
// so every text translated through Boost.Locale uses it. Main thread only.
class I18nController final : public II18nController {
public:
    using Environment = I18nEnvironment;

    explicit I18nController(Environment environment);
    I18nController(const I18nController&) = delete;
    I18nController& operator=(const I18nController&) = delete;

    void start() override;
    void stop() override;

    std::string getLang() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_lang;
    }
    std::string getLangSIP() const override;
    bool isRTL() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_rtl;
    }
    std::string getSystemLang() const override;
    void setLanguage(const std::string& code, bool notify) override;
    boost::signals2::connection connectLangChanged(std::function<void()> slot) override;

    // Fired by setLanguage when asked to, after the new locale and the preference are in place.
    boost::signals2::signal<void()> langChanged;

private:
    Environment m_environment;
    std::string m_lang;
    bool m_rtl = false;
};

std::filesystem::path getPathForLang(const std::filesystem::path& resources, const std::string& code);
// The catalog loader the catalog library calls with "/<code>/LC_MESSAGES/native-client.mo"; an empty result when
// the catalog cannot be read. The encoding is not used.
std::vector<char> translationLoader(const std::filesystem::path& resources, const std::string& fileName,
                                    const std::string& encoding);

}  // namespace I18n
