/*
 * Checks how the start language is chosen, what a language change does and leaves alone, and that
 * the installed locale formats, parses, maps case and compares like one generated with all
 * categories. The fixture owns an in-memory preferences store and makes controllers that write to
 * it, so a test can read back what setLanguage stored. Catalogs come from the folder
 * CVN_I18N_TEST_RESOURCES names. The locale under test is global to the process, so the order of
 * steps within a test matters.
 */
#include "I18n/I18nController.h"

#include "I18n/Text/SafeFormat.h"
#include "Preferences/IPreferences.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/locale.hpp>

#include <locale>
#include <sstream>

namespace {

class FakePreferences final : public Application::IPreferences {
public:
    std::string getGeneralName() const override { return {}; }
    std::string getGeneralEmail() const override { return {}; }
    std::string getGeneralLang() const override { return lang; }
    void setGeneralLang(const std::string& code) override { lang = code; }

    std::string lang;
};

class I18nControllerTest : public ::testing::Test {
protected:
    // The global locale outlives the controller that set it; without this reset the next test
    // could begin with a translated "Leave Call".
    ~I18nControllerTest() override { std::locale::global(std::locale::classic()); }

    // The controller cannot be copied, so it is built directly in the caller's variable. It
    // reaches the preferences through the captured fixture pointer and must not outlive the
    // fixture.
    I18n::I18nController make(const std::string& systemLang = "") {
        return I18n::I18nController({[this] { return &prefs; }, [systemLang] { return systemLang; },
                                     [] { return std::filesystem::path(CVN_I18N_TEST_RESOURCES); }});
    }

    FakePreferences prefs;
};

TEST_F(I18nControllerTest, StartChoosesPreferenceThenSystemThenEnglish) {
    struct Case {
        const char* preference;
        const char* system;
        const char* chosen;
    };
    // "xx" is unsupported, so the system's "fr" wins; "zz" fails as well, which leaves "en". "DE"
    // fails on its case alone, so "he" is chosen.
    const Case cases[] = {{"de", "fr", "de"}, {"xx", "fr", "fr"}, {"", "zz", "en"}, {"", "", "en"}, {"DE", "he", "he"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preference) + "/" + c.system);
        prefs.lang = c.preference;
        auto controller = make(c.system);
        EXPECT_EQ(controller.getLang(), "");
        controller.start();
        EXPECT_EQ(controller.getLang(), c.chosen);
        // The choice reaches the preference in memory, even when it came from the system or the default.
        EXPECT_EQ(prefs.lang, c.chosen);
    }
}

TEST_F(I18nControllerTest, TranslatesWithTheSelectedCatalogAndFallsBack) {
    cvn::testing::LogCapture log;
    auto controller = make();
    EXPECT_EQ(I18n::tr("Leave Call"), "Leave Call");  // no catalog installed yet

    controller.setLanguage("de", false);
    EXPECT_EQ(controller.getLangSIP(), "DE");
    EXPECT_EQ(I18n::tr("Leave Call"), "Anruf verlassen");
    EXPECT_EQ(I18n::tr("Not in the catalog"), "Not in the catalog");

    // A supported language without its catalog: the code changes, the texts stay in their source language.
    controller.setLanguage("fr", false);
    EXPECT_EQ(controller.getLang(), "fr");
    EXPECT_EQ(I18n::tr("Leave Call"), "Leave Call");
    EXPECT_TRUE(log.contains(Log::WRN, "[loc] Failed to load translation file: /fr/LC_MESSAGES/native-client.mo"));
}

TEST_F(I18nControllerTest, SetLanguageRules) {
    cvn::testing::LogCapture log;
    auto controller = make();
    // Expected count by call: "he" makes it 1, the repeated "he" and the silent "ar" leave it at
    // 1, "de" makes it 2, and the rejected "xx" leaves it at 2.
    int signals = 0;
    controller.langChanged.connect([&signals] { ++signals; });

    controller.setLanguage("he", true);
    EXPECT_TRUE(controller.isRTL());
    EXPECT_EQ(signals, 1);
    controller.setLanguage("he", true);  // the current code: nothing, not even the signal
    EXPECT_EQ(signals, 1);
    controller.setLanguage("ar", false);
    EXPECT_TRUE(controller.isRTL());
    EXPECT_EQ(signals, 1);

    controller.setLanguage("de", true);
    EXPECT_FALSE(controller.isRTL());
    EXPECT_EQ(signals, 2);

    // The code is refused before anything is built, so the language, the preference, the German
    // catalog and the signal count all stay as they were.
    controller.setLanguage("xx", true);
    EXPECT_TRUE(log.contains(Log::WRN, "[loc] Request to set unsupported locale: xx"));
    EXPECT_EQ(controller.getLang(), "de");
    EXPECT_EQ(prefs.lang, "de");
    EXPECT_EQ(I18n::tr("Leave Call"), "Anruf verlassen");
    EXPECT_EQ(signals, 2);
}

// What the program's texts get from the global locale: plain stream output and input, formats, case mapping and
// string comparison.
std::string localeAnswers() {
    std::ostringstream out;
    out << 1234567 << '|' << -12345678901LL << '|' << 3.5 << '|' << 1234.25 << '|' << true << std::boolalpha << '|'
        << false << '|';
    out << (boost::locale::safe_gettext_format("%d %s %.2f") % 10000 % "x" % 2.5).str() << '|';
    // The third item is read as text, so its comma comes back untouched; the first two go through
    // the locale's number parsing.
    std::istringstream in("1234 3.25 1,234");
    int whole = 0;
    double real = 0;
    std::string rest;
    in >> whole >> real >> rest;
    out << whole << ',' << real << ',' << rest << '|';
    std::string text = "abcXYZ";
    std::use_facet<std::ctype<char>>(std::locale()).toupper(text.data(), text.data() + text.size());
    const std::locale global;
    // Each comparison tells whether the first string sorts before the second. By byte value "B"
    // precedes "a", and a letter starting with 0xc3 follows "z"; a language's own collation can
    // order both pairs the other way round.
    out << text << '|' << global(std::string("B"), std::string("a"))
        << global(std::string("\xc3\xa4"), std::string("z"));
    return out.str();
}

TEST_F(I18nControllerTest, TheInstalledLocaleAnswersAsAFullyMadeOne) {
    for (const char* code : {"en", "de", "ar", "ru", "tr", "ja"}) {
        SCOPED_TRACE(code);
        // The reference: a generator with no categories left out and no catalog.
        std::locale::global(boost::locale::generator()(std::string(code) + ".UTF-8"));
        const std::string full = localeAnswers();
        // Clears the reference locale, so that the second set of answers cannot come from it if
        // setLanguage installs nothing.
        std::locale::global(std::locale::classic());
        // A new controller for each code starts with an empty language, so setLanguage does not
        // return early.
        auto controller = make();
        controller.setLanguage(code, false);
        EXPECT_EQ(localeAnswers(), full);
    }
}

}  // namespace
