/*
 * Checks the translation object that pages reach as ScriptOM's i18n property, using a real
 * controller over the test resources. Scripts' calls go by method name through the object to the
 * controller, and the expected texts are compared in English and German. The language is changed
 * on the controller while the object stays the same, so lookups must follow the language in force
 * at each call. One test adds a fake meeting to check when the attendee count is withheld.
 */
#include "OM/ScriptOM.h"
#include "OM/Settings/I18n.h"

#include "Composition/Composition.h"
#include "I18n/II18nController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

class I18nObjectTest : public ::testing::Test {
protected:
    // The user language is fixed to French, so the result does not depend on the machine, and it
    // differs from the languages the tests switch to. That keeps systemLang and lang
    // distinguishable.
    I18nObjectTest() {
        I18n::I18nEnvironment env;
        env.userLanguage = [] { return std::string("fr"); };
        env.resourcesDir = [] { return std::filesystem::path(CVN_OM_TEST_RESOURCES); };
        controller = I18n::makeI18nController(env);
        ScriptOM::i18nController = [this] { return controller; };
        root = new ScriptOM();
        object = Kit::getProperty(root.ptr(), "i18n").get_asset();
    }
    ~I18nObjectTest() override {
        root = nullptr;
        ScriptOM::i18nController = nullptr;
        // The global locale belongs to the whole process, so the classic one is put back to keep a
        // language chosen here from reaching later tests.
        std::locale::global(std::locale::classic());
        Application::resetForTesting();
    }
    value call(const char* method, std::vector<value> args) { return Kit::callMethod(object, method, args); }

    cvn::mainloop::TestMainLoop loop;
    std::shared_ptr<I18n::II18nController> controller;
    sciter::om::hasset<ScriptOM> root;
    // A plain pointer: the value it was taken from is gone once the constructor ends, so it relies
    // on the root keeping the object alive.
    som_asset_t* object = nullptr;
};

// One call with the text expected before and after the switch to German.
struct Row {
    const char* method;
    std::vector<value> args;
    std::string english, german;
};

TEST_F(I18nObjectTest, LookupsFollowTheLanguageInForce) {
    // Equal texts in both columns mean that the lookup gives the English text in German too. A
    // count of 0 takes the plural in ngettext but has its own sentence in
    // getCurrentParticipantsCount, where the non-number "x" counts as 0 as well.
    // getCreateNRoomsTemplate returns %1% unfilled even though 3 is passed.
    const std::vector<Row> rows{
        {"gettext", {value("")}, "", ""},
        {"gettext", {value("Hello")}, "Hello", "Hallo"},
        {"ngettext", {value("one"), value("many"), value(1)}, "one", "one"},
        {"ngettext", {value("one"), value("many"), value(0)}, "many", "many"},
        {"ngettext", {value("one"), value("many"), value(2)}, "many", "many"},
        {"pgettext", {value("Country name"), value("Germany")}, "Germany", "Deutschland"},
        {"getCountryName", {value("Germany")}, "Germany", "Deutschland"},
        {"getCurrentParticipantsCount",
         {value(0)},
         "Currently there are no attendees",
         "Derzeit gibt es keine Teilnehmer"},
        {"getCurrentParticipantsCount",
         {value("x")},
         "Currently there are no attendees",
         "Derzeit gibt es keine Teilnehmer"},
        {"getCurrentParticipantsCount", {value(1)}, "Currently there is 1 attendee", "Derzeit ist 1 Teilnehmer da"},
        {"getCurrentParticipantsCount", {value(7)}, "Currently there are 7 attendees", "Derzeit sind 7 Teilnehmer da"},
        {"getAttendeesCountAreInTheMeeting",
         {value(1)},
         "There is one attendee in the meeting",
         "There is one attendee in the meeting"},
        {"getAttendeesCountAreInThisVideoMeeting",
         {value(5)},
         "There are 5 attendees in this video meeting.",
         "There are 5 attendees in this video meeting."},
        {"getPagesCountForDocument", {value(3)}, "3 pages", "3 Seiten"},
        {"getCreateNRoomsTemplate", {value(3)}, "Create %1% rooms", "Create %1% rooms"},
        // A translation with no directive, or one too many, still gives a text.
        {"getThisMeetingWillEndInNMinutes",
         {value(1)},
         "This meeting will end in 1 minute.",
         "Das Meeting endet in einer Minute."},
        {"getThisMeetingWillEndInNMinutes",
         {value(4)},
         "This meeting will end in 4 minutes.",
         "Das Meeting endet in 4  Minuten."},
        {"getFreeTrialExpiresDays",
         {value(2)},
         "Free Trial Expires in <div .day_count> 2</div> Days",
         "Free Trial Expires in <div .day_count> 2</div> Days"},
    };
    // English runs first because it is what holds before any setLanguage call, even with a French
    // user language. The second pass repeats the same rows on the same object after the switch.
    for (bool german : {false, true}) {
        if (german) controller->setLanguage("de", false);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.method) + (german ? " de" : " en"));
            EXPECT_EQ(call(r.method, r.args), value(german ? r.german : r.english));
        }
    }
    // The chosen language moves to de while the system language stays fr.
    EXPECT_EQ(Kit::getProperty(object, "lang"), value("de"));
    EXPECT_EQ(Kit::getProperty(object, "systemLang"), value("fr"));
    EXPECT_EQ(Kit::getProperty(object, "rtl"), value(false));
    controller->setLanguage("he", false);
    EXPECT_EQ(Kit::getProperty(object, "rtl"), value(true));
    EXPECT_EQ(object, Kit::getProperty(root.ptr(), "i18n").get_asset());
}

// The text is withheld only when there is a conference, it has a subscription, and display_al is
// exactly "host". With 5 attendees, "all" and "Host" both still give the counted sentence, so the
// comparison is case sensitive.
TEST_F(I18nObjectTest, TheVideoMeetingCountIsEmptyWhereOnlyHostsSeeTheAttendeeList) {
    cvn::testing::CallLog log;
    auto meetings = std::make_shared<cvn::testing::FakeMeetingController>(log);
    ScriptOM::meetingController = [&] { return std::static_pointer_cast<Meeting::IMeetingController>(meetings); };
    const std::string counted = "There are 5 attendees in this video meeting.";
    struct Case {
        bool conference;
        bool subscription;
        const char* displayAl;
        std::string text;
    };
    // In the rows without a subscription displayAl is never stored and serves only the trace text.
    for (const Case& c : {Case{false, false, "", counted}, Case{true, false, "", counted}, Case{true, true, "host", ""},
                          Case{true, true, "all", counted}, Case{true, true, "Host", counted}}) {
        SCOPED_TRACE(std::string(c.displayAl) + (c.conference ? " in a conference" : " outside"));
        // Reset for each case, so a conference from the row before cannot leak into one that
        // expects none.
        meetings->conference = nullptr;
        if (c.conference) {
            meetings->conference = std::make_shared<cvn::testing::FakeConference>(log);
            if (c.subscription) {
                meetings->conference->subscription = std::make_shared<web::Subscription>();
                meetings->conference->subscription->audio_attrs.display_al = c.displayAl;
            }
        }
        EXPECT_EQ(call("getAttendeesCountAreInThisVideoMeeting", {value(5)}), value(c.text));
    }
    // The source set above captures a local by reference and the fixture does not reset it, so the
    // usual controller lookup has to be restored before the test returns.
    ScriptOM::meetingController = [] { return Meeting::getMeetingController(); };
}

}  // namespace
