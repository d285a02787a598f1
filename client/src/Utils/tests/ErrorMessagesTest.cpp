/*
 * Checks the wording users get for web, login, start and session errors, first in English and then
 * under a French catalog. The first test compares a table of results with fixed texts; the second
 * swaps the process-wide locale and looks at translations whose placeholders do not match their
 * arguments. Both depend on global state, the locale and the web URL source, which the fixture
 * resets after each test so that their order does not matter.
 */
#include "Utils/Messages/ErrorMessages.h"

#include "Meeting/Start/StartResultInfo.h"
#include "WebAPI/Data/ValueStatus.h"

#include <gtest/gtest.h>
#include <boost/locale/generator.hpp>

#include <locale>

namespace {

// Defaults describe a guest whose web query succeeded, so a case names only what it varies. The
// reason stands in for the session's termination text.
Meeting::StartResultInfo start(Meeting::StartResult result, bool host = false,
                               WebAPI::QueryResponseCode code = WebAPI::Ok, const char* reason = "") {
    return {host, result, code, reason, boost::none};
}

// Unpacks the info in the order the function takes it: result, host flag, web code, text.
std::string startMessage(const Meeting::StartResultInfo& info) {
    return Validation::getStartErrorMessage(info.result, info.host, info.code, info.message);
}

// Also the fallback for a session reason that matches no known one: "lobby reject " with its
// trailing blank ends up here, while "LOBBY REJECT" has a text of its own.
const char* const kDefault =
    "Our server has experienced an internal server error. Please try again later or contact Customer Support at "
    "+1 555 0100";

class ErrorMessagesTest : public ::testing::Test {
protected:
    ~ErrorMessagesTest() override {
        std::locale::global(std::locale::classic());
        Validation::setWebURLSource(nullptr);
    }
};

TEST_F(ErrorMessagesTest, EnglishTextsWithoutACatalog) {
    Validation::setWebURLSource([](const std::string& path) { return "https://web.example/" + path; });
    // Must outlive the table, which keeps a pointer into this string.
    const std::string network = Validation::getNetworkErrorMessage();
    struct Case {
        std::string got;
        const char* want;
    };
    // The same code can read differently by role: NotFound is a wrong meeting ID for a guest but a
    // wrong login for a host. Codes and results outside the enums are cast in to pin down the
    // fallbacks.
    const Case cases[] = {
        {Validation::getErrorMessage(WebAPI::NotFound, ""), "We cannot find requested record"},
        {Validation::getErrorMessage(WebAPI::NotFound, "custom"), "custom"},
        {Validation::getErrorMessage(WebAPI::Ok, "x"), "Everything is OK !"},
        {Validation::getErrorMessage(WebAPI::AccountExists, "x"), ""},
        {Validation::getErrorMessage(static_cast<WebAPI::QueryResponseCode>(-4), "x"), ""},
        {Validation::getLoginErrorMessage(WebAPI::NotFound), "Invalid email or password."},
        {Validation::getLoginErrorMessage(WebAPI::NoConnection), network.c_str()},
        {startMessage(start(Meeting::WebServiceFailed, false, WebAPI::NotFound)),
         "Invalid online meeting ID or One Number"},
        {startMessage(start(Meeting::WebServiceFailed, true, WebAPI::NotFound)), "Invalid email or password."},
        {startMessage(start(Meeting::SubscriptionSuspended, true)),
         "Your account has been suspended by the service provider. Click [here](https://web.example/) for more "
         "information"},
        {startMessage(start(Meeting::SubscriptionSuspended, false)),
         "This account is no longer active. Contact the host for more information."},
        {startMessage(start(Meeting::SessionFailed, false, WebAPI::Ok, "LOBBY REJECT")),
         "The host denied your request."},
        {startMessage(start(Meeting::SessionFailed, false, WebAPI::Ok, "lobby reject ")), kDefault},
        {startMessage(start(static_cast<Meeting::StartResult>(7))), "Unspecified error message"},
        {startMessage(start(Meeting::Started)), "Everything is OK"},
        {startMessage(start(Meeting::StartIncomplete)), "Applicatin error. Incomplete"},
        {startMessage(start(Meeting::UpdateRequired)), "Must update"},
        {Validation::mapSessionTerminationMessage("unknown"), ""},
        {Validation::mapSessionTerminationMessage("Keepalive Timeout"),
         "Connection to the server timed out. Please check your Internet connection"},
        {Validation::mapSessionTerminationMessage("no connection"),
         "Unable to reach the server, please check your Internet connection and Proxy setting in Corvana Preferences "
         "dialog and try again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(ErrorMessagesTest, TranslationsWithPlaceholdersThatDoNotFit) {
    boost::locale::generator generator;
    generator.add_messages_path(CVN_UTILS_TEST_LOCALE);
    generator.add_messages_domain("native-client");
    // Messages are looked up through the global locale, so it has to be installed before the first
    // call below.
    std::locale::global(generator("fr_FR.UTF-8"));
    EXPECT_EQ(Validation::getSessionTerminationMessage("LOBBY REJECT"), "L'hôte a refusé votre demande.");
    // The translation dropped the link's placeholder, the default's has one too many: both still give text.
    EXPECT_EQ(startMessage(start(Meeting::SubscriptionSuspended, true)), "Votre compte est suspendu.");
    // An unknown reason gives the translated default here, whereas mapSessionTerminationMessage
    // returns an empty string for one. The surplus placeholder prints nothing, hence the blank
    // before the full stop.
    EXPECT_EQ(Validation::getSessionTerminationMessage("nothing known"), "Erreur du serveur (+1 555 0100) .");
    // Untranslated texts stay English.
    EXPECT_EQ(Validation::getNotFoundErorrMessage(true), "Invalid email or password.");
}

}  // namespace
