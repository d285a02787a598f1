/*
 * Checks two visitors over the kinds of start input: one turns an input into command line
 * arguments, the other decides whether a join input is remembered in the preferences. The
 * arguments for a subscription come from the signed-in account's identity, so the first test
 * changes that identity from case to case. The second test puts a preferences controller with
 * in-memory load and save functions in place and counts the saves. The account and the controller
 * are application-wide and are cleared after each test.
 */
#include "Meeting/Start/StartInputVisitors.h"

#include "Composition/Composition.h"
#include "Preferences/IPreferencesController.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"

#include <gtest/gtest.h>
#include <boost/variant.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using StartInput = boost::variant<std::shared_ptr<web::Subscription>, JoinCredentials, HostCredentials,
                                  PeerMeetingCredentials, Team::TeamChat*>;
using Args = std::vector<std::string>;

class StartInputVisitorsTest : public ::testing::Test {
protected:
    // Both objects are global, so one left behind would leak into the next test.
    void TearDown() override {
        Controllers::setPreferencesController(nullptr);
        Application::resetForTesting();
    }

    cvn::testing::CallLog log;
};

TEST_F(StartInputVisitorsTest, CommandLinePerStartInput) {
    auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::setAccount(account);
    JoinCredentials join;
    join.name = "Ann Lee";
    join.meetingId = "5551234";
    join.password = "pw";
    join.persist = true;
    HostCredentials host;
    host.login = "ann@example.com";
    host.password = "secret";

    struct Case {
        const char* name;
        StartInput input;
        Application::Preferences::Identity identity;
        // An empty list means that the input has no command line form, or that the account lacks
        // what the form needs.
        Args expected;
    };
    // The complete identity is the base. Each copy below lacks one field, so an empty result can
    // be traced to that field.
    Application::Preferences::Identity full;
    full.access_token = "AT";
    full.refresh_token = "RT";
    full.subscription_id = "S1";
    auto noSubscriptionId = full;
    noSubscriptionId.subscription_id.clear();
    auto noAccess = full;
    noAccess.access_token.clear();
    // The subscription pointer is null in its three cases, so the tokens can come from the account
    // alone, the refresh token before the access token. In the join case "Ann Lee" becomes
    // "Ann%20Lee", which keeps the name free of spaces, and `-p` stands for `persist`. The host
    // case uses its own login and password although the account is signed in.
    const Case cases[] = {
        {"subscription, signed in", std::shared_ptr<web::Subscription>(), full, {"--host", "-i", "RT", "AT"}},
        {"subscription, no subscription id", std::shared_ptr<web::Subscription>(), noSubscriptionId, {}},
        {"subscription, no access token", std::shared_ptr<web::Subscription>(), noAccess, {}},
        {"join", join, full, {"--join", "5551234", "-n", "Ann%20Lee", "-pwd", "pw", "-p"}},
        {"host", host, full, {"--host", "-s", "ann@example.com", "secret"}},
        {"peer", PeerMeetingCredentials{}, full, {}},
        {"team chat", static_cast<Team::TeamChat*>(nullptr), full, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The visitor reads the identity through the installed account, so it has to be replaced
        // before the visit.
        account->identity = c.identity;
        EXPECT_EQ(boost::apply_visitor(Meeting::ToCommandLine(), c.input), c.expected);
    }

    // Having no account at all must give the same empty list as an incomplete identity.
    Application::setAccount(nullptr);
    EXPECT_EQ(boost::apply_visitor(Meeting::ToCommandLine(), StartInput(std::shared_ptr<web::Subscription>())), Args{});
}

TEST_F(StartInputVisitorsTest, SaveRemembersJoinInputOnlyWhenAsked) {
    // Stays unset until a save has happened, which lets the test tell "nothing saved" from "saved
    // an empty text".
    std::optional<std::string> document;
    int saves = 0;
    Controllers::IPreferencesController::Environment env;
    env.loadPreferences = [] { return std::string(); };
    env.savePreferences = [&](const std::string& text) {
        document = text;
        ++saves;
        return true;
    };
    env.keepUnreadable = [](const std::string&) { return std::filesystem::path(); };
    auto controller = Controllers::makePreferencesController(env);
    Controllers::setPreferencesController(controller);
    controller->start();
    auto& prefs = Application::prefs();
    // These start values differ from what the join input carries, so an unchanged name and an
    // overwritten one can be told apart.
    prefs.general.name = "Before";
    prefs.general.remember = true;

    JoinCredentials join;
    join.name = "Ann";
    join.email = "ann@example.com";
    join.meetingId = "5551234";

    // Counted from here, so saves made while the controller started do not matter.
    const int savesBefore = saves;
    // `persist` is not set yet. The visitor still saves once, because `remember` changes from true
    // to false, but it leaves the stored name and the meeting history alone.
    EXPECT_FALSE(boost::apply_visitor(Meeting::SaveCredentials(), StartInput(join)));
    EXPECT_EQ(saves, savesBefore + 1);
    EXPECT_FALSE(prefs.general.remember);
    EXPECT_EQ(prefs.general.name, "Before");
    EXPECT_TRUE(prefs.meetingId.history.empty());

    join.persist = true;
    // With `persist` set, the same input switches `remember` back on and puts its name, email and
    // meeting id into the preferences.
    EXPECT_TRUE(boost::apply_visitor(Meeting::SaveCredentials(), StartInput(join)));
    EXPECT_EQ(saves, savesBefore + 2);
    EXPECT_TRUE(prefs.general.remember);
    EXPECT_EQ(prefs.general.name, "Ann");
    EXPECT_EQ(prefs.general.email, "ann@example.com");
    EXPECT_EQ(prefs.meetingId.history, std::vector<std::string>{"5551234"});
    ASSERT_TRUE(document);
    EXPECT_NE(document->find("5551234"), std::string::npos);

    // Any other start input is never remembered and saves nothing.
    for (const StartInput& other :
         {StartInput(HostCredentials{}), StartInput(PeerMeetingCredentials{}),
          StartInput(std::shared_ptr<web::Subscription>()), StartInput(static_cast<Team::TeamChat*>(nullptr))})
        EXPECT_FALSE(boost::apply_visitor(Meeting::SaveCredentials(), other));
    // Four more visits, and the count stays at the two saves of the join input.
    EXPECT_EQ(saves, savesBefore + 2);
    // Stopped while `document` and `saves` still exist, since the save function holds references
    // to both and `TearDown` runs after they are gone.
    controller->stop();
}

}  // namespace
