/*
 * Picks one language code from a fixed list, builds a locale whose messages come from that
 * language's catalog, and makes it the process's global locale. start() settles on a code and
 * hands it to setLanguage(), which does the installing; Boost.Locale calls translationLoader()
 * back for the catalog's bytes while the messages facet is being built. tr() has no link to the
 * controller: it reads whatever global locale is current, so its answers change once setLanguage()
 * has replaced that locale.
 */
#include "I18n/I18nController.h"

#include "Preferences/IPreferences.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <utility>

namespace I18n {

namespace {

constexpr const char* kDomain = "native-client";
// Room reserved before a catalog is read, so that any catalog up to this size is read without regrowing.
constexpr size_t kCatalogReserve = 209715200;

// The match is exact and case-sensitive: "de" is found, "DE" is not.
bool isSupported(const std::string& code) {
    const auto& langs = I18nController::getSupportedLangs();
    return std::find(langs.begin(), langs.end(), code) != langs.end();
}

}  // namespace

I18nController::I18nController(Environment environment) : m_environment(std::move(environment)) {}

const std::vector<std::string>& II18nController::getSupportedLangs() {
    // Keep the codes at two letters: translationLoader cuts exactly two characters out of the file
    // name, so a code "fil" would load the catalog of "fi".
    static const std::vector<std::string> langs = {"en", "zh", "fr", "it", "ja", "pl", "pt", "ru", "es",
                                                   "sv", "tr", "de", "da", "no", "fi", "ar", "he", "id"};
    return langs;
}

void I18nController::start() {
    CVN_DCHECK_MAIN_THREAD();
    std::string code;
    // A function left unset in the environment and one that returns null both count as having no
    // preference.
    Application::IPreferences* prefs = m_environment.prefs ? m_environment.prefs() : nullptr;
    const std::string preferred = prefs ? prefs->getGeneralLang() : std::string();
    if (!preferred.empty() && isSupported(preferred)) {
        code = preferred;
        LOGF(Log::EVT, "[loc] trying preferences locale: %s", code.c_str());
    } else {
        const std::string system = getSystemLang();
        if (!system.empty() && isSupported(system)) {
            code = system;
            LOGF(Log::EVT, "[loc] trying system locale: %s", code.c_str());
        } else {
            code = "en";
        }
    }
    // No signal at start, but setLanguage still stores the choice: a preference "xx" with a system
    // language "fr" ends up as "fr".
    setLanguage(code, false);
}

void I18nController::stop() { CVN_DCHECK_MAIN_THREAD(); }

boost::signals2::connection I18nController::connectLangChanged(std::function<void()> slot) {
    CVN_DCHECK_MAIN_THREAD();
    return langChanged.connect(std::move(slot));
}

std::string I18nController::getLangSIP() const {
    CVN_DCHECK_MAIN_THREAD();
    std::string upper = m_lang;
    // Converts a to z by hand, so the result does not depend on the global locale that setLanguage
    // installs: "id" gives "ID" under Turkish too.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper;
}

std::string I18nController::getSystemLang() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_environment.userLanguage ? m_environment.userLanguage() : std::string();
}

void I18nController::setLanguage(const std::string& code, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    // m_lang is empty until the first successful call, so a first supported code gets past this
    // test.
    if (code == m_lang) return;
    if (!isSupported(code)) {
        LOGF(Log::WRN, "[loc] Request to set unsupported locale: %s", code.c_str());
        return;
    }

    namespace gettext = boost::locale::gnu_gettext;
    gettext::messages_info info;
    info.language = code;
    info.encoding = "UTF-8";
    info.locale_category = "LC_MESSAGES";
    info.paths.push_back("");
    info.domains.push_back(gettext::messages_info::domain(kDomain));
    const std::filesystem::path resources =
        m_environment.resourcesDir ? m_environment.resourcesDir() : std::filesystem::path();
    // The folder is captured by value, so the callback needs neither this controller nor the local
    // variable to stay alive.
    info.callback = [resources](const std::string& fileName, const std::string& encoding) {
        return translationLoader(resources, fileName, encoding);
    };

    boost::locale::generator generator;
    // Locale-styled numbers, dates and currencies are made only for streams that ask for them with Boost.Locale's
    // manipulators, which nothing here does; their formatters cost the start some 3 MB of ICU's data and tables.
    // Plain stream output and input read the same without them.
    generator.categories(boost::locale::all_categories &
                         ~(boost::locale::formatting_facet | boost::locale::parsing_facet));
    // Takes everything but the messages from the generated locale; the new locale object owns the
    // facet and frees it.
    const std::locale combined(generator(code + ".UTF-8"), gettext::create_messages_facet<char>(info));
    std::locale::global(combined);
    // A change of the global locale reaches streams made later, not those that exist, so std::cout
    // is given it separately.
    std::cout.imbue(combined);

    // The members change after the locale is installed: if building it throws, the old code stays
    // and a second attempt is not taken for a repeat.
    m_lang = code;
    m_rtl = code == "he" || code == "ar";
    if (Application::IPreferences* prefs = m_environment.prefs ? m_environment.prefs() : nullptr)
        prefs->setGeneralLang(code);
    // Last, so that a slot calling getLang(), isRTL() or tr() already gets the new language.
    if (notify) langChanged();
}

std::filesystem::path getPathForLang(const std::filesystem::path& resources, const std::string& code) {
    return resources / "locale" / (code + ".mo");
}

std::vector<char> translationLoader(const std::filesystem::path& resources, const std::string& fileName,
                                    const std::string& /*encoding*/) {
    // Skips the leading slash and takes the code: "/de/LC_MESSAGES/native-client.mo" gives "de",
    // hence locale/de.mo.
    const std::string code = fileName.size() >= 3 ? fileName.substr(1, 2) : std::string();
    std::ifstream file(getPathForLang(resources, code), std::ios::binary);
    if (code.empty() || !file) {
        LOGF(Log::WRN, "[loc] Failed to load translation file: %s", fileName.c_str());
        return {};
    }
    std::vector<char> bytes;
    bytes.reserve(kCatalogReserve);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return bytes;
}

std::shared_ptr<II18nController> makeI18nController(I18nEnvironment environment) {
    return std::make_shared<I18nController>(std::move(environment));
}

std::string tr(const std::string& text) { return boost::locale::translate(text).str(std::locale()); }

}  // namespace I18n
