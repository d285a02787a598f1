// The program's wiring of the account: its environment, its avatar step over the remote files, its accessors, its
// phone steps over the phone book, and the single sign-on hook compose installs.
#include "Account/AccountWiring.h"

#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Account/Tasks/SSOController.h"
#include "Application/RURevodore.h"
#include "Contacts/ContactsController.h"
#include "Meeting/IMeetingController.h"
#include "Phone/IPhoneController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/RemoteFileManager.h"
#include "Screen/HomeScreenController.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::installEmptyPreferences;

#define CVN_ACCOUNT_ENVIRONMENT(X)     \
    X(webSite)                         \
    X(sendDataChangedEvent)            \
    X(showNotification)                \
    X(language)                        \
    X(connectLanguageChanged)          \
    X(connectAvatarChanged)            \
    X(connectPhoneSubscriptionChanged) \
    X(setupAvatar)                     \
    X(loadBlockedPhoneContacts)
CVN_ENVIRONMENT_ROWS(account_environment, Controllers::AccountController::Environment, CVN_ACCOUNT_ENVIRONMENT)

// Every member of the program's account environment is filled or waits for a named subsystem.
TEST(AccountWiringTest, EveryEnvironmentMemberIsFilledOrWaitsForANamedSubsystem) {
    Application::App::Environment application;
    Application::compose(cvn::testing::environmentParts(application));
    cvn::testing::expectFilledOrWaiting(account_environment::rows(Controllers::programAccountEnvironment()),
                                        Controllers::accountWaiting());
    Application::resetForTesting();
}

// The single sign-on's browser opener is in place after compose and back at its default after the reset.
TEST(AccountWiringTest, TheSingleSignOnHookIsComposedAndReset) {
    cvn::testing::expectComposedThenReset(controllersOnly(),
                                          {{"single sign-on browser", [] { return bool(SSO::getBrowserOpener()); }}});
}

// In the program the remote-file manager is the container: the account's avatar step asks it for the own avatar and
// marks it, and a change of that avatar reaches the signed-in account as an account change.
TEST(AccountWiringTest, TheAccountsAvatarStepIsServedByTheRemoteFileManager) {
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    ASSERT_TRUE(dynamic_cast<RemoteFile::RemoteFileManager*>(RemoteFile::getContainer()));
    EXPECT_TRUE(app.environment().startRemoteFiles && app.environment().stopRemoteFiles);
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().identity.access_token = "A";
    Application::prefs().identity.refresh_token = "R";
    Application::prefs().identity.subscription_id = "4242";
    const auto account = Controllers::getAccount();
    ASSERT_TRUE(account);
    app.environment().startAccount();
    ASSERT_TRUE(account->isLoggedIn());
    int changes = 0;
    auto counted = account->accountChanged.connect([&changes] { ++changes; });

    const auto env = Controllers::programAccountEnvironment();
    struct Row {
        uint64_t uid;
        bool isSelf;
    };
    for (const Row row : {Row{4242, true}, Row{77, false}}) {
        SCOPED_TRACE(row.uid);
        env.setupAvatar(row.uid, row.isSelf);
        const auto avatar = RemoteFile::getContainer()->getAvatar(row.uid);
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->isSelf, row.isSelf);
        EXPECT_EQ(avatar->state, RemoteFile::AvatarFile::pending) << "asked for, not yet answered";
    }
    // The own avatar's heart badge is the account's answer (none without a loaded subscription), another's the flag
    // its query answered.
    for (const uint64_t uid : {4242u, 77u}) RemoteFile::getContainer()->getAvatar(uid)->setShowHeartBadge(true);
    EXPECT_EQ(RemoteFile::getContainer()->getAvatar(4242)->getShowHeartBadge(), account->showHeartsBadge());
    EXPECT_FALSE(account->showHeartsBadge());
    EXPECT_TRUE(RemoteFile::getContainer()->getAvatar(77)->getShowHeartBadge());
    // Another user's avatar is no change of the account; the own one is.
    RemoteFile::getContainer()->signals.avatarChanged(77);
    EXPECT_EQ(changes, 0);
    RemoteFile::getContainer()->signals.avatarChanged(4242);
    EXPECT_EQ(changes, 1);

    counted.disconnect();
    app.environment().stopAccount();
    app.controllers().cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    EXPECT_EQ(RemoteFile::getContainer(), nullptr);
}

// In the program the account accessor answers the account the program starts, the ad hoc accessor that account's
// ad hoc controller, and the home screen's ad hoc availability follows it: on when started signed in from the
// stored identity, off after the sign-out.
TEST(AccountWiringTest, AccessorsAnswerTheProgramsAccountAndItsAdhocController) {
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    EXPECT_FALSE(Controllers::getAccount()) << "made with the controller set";
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().identity.access_token = "A";
    Application::prefs().identity.refresh_token = "R";
    Application::prefs().identity.subscription_id = "s1";

    const auto home = std::dynamic_pointer_cast<Screen::HomeScreenController>(Application::makeHomeScreen({}));
    ASSERT_TRUE(home);
    const auto account = Controllers::getAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(app.controllers().account, account);
    EXPECT_FALSE(account->isLoggedIn()) << "not started yet";
    app.environment().startAccount();
    EXPECT_TRUE(account->isLoggedIn()) << "the program's account read the stored identity";
    const auto adhoc = account->getAdhoc();
    ASSERT_TRUE(adhoc);
    EXPECT_EQ(Controllers::getAdhoc(), adhoc);

    home->initialize();
    account->accountChanged();
    EXPECT_TRUE(home->getState().adhocAvailable) << "signed in under the build's own brand";
    account->logout();
    EXPECT_FALSE(home->getState().adhocAvailable);
    EXPECT_FALSE(adhoc->loadReferenceList()) << "the started ad hoc controller follows the same account";

    home->stop();
    app.environment().stopAccount();
    EXPECT_FALSE(account->getAdhoc()) << "stopped with its account";
    // Released with the set: the accessors answer empty, and nothing else keeps the meeting controller.
    const std::weak_ptr<Meeting::IMeetingController> meeting = app.controllers().meeting;
    EXPECT_TRUE(meeting.lock());
    EXPECT_EQ(Meeting::getMeetingController(), meeting.lock());
    app.controllers().cleanup(app);
    EXPECT_FALSE(Controllers::getAccount());
    EXPECT_FALSE(Meeting::getMeetingController());
    EXPECT_TRUE(meeting.expired());
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The program's phone book, made with the softphone: the account's two phone steps reach it (the blocked numbers
// load with the signed-in identity and their answer reaches the controller; the phone's subscription change
// reaches the account's slot), a sign-out empties it and the phone's stop drops it. The SDK's web-services front
// object is the executable's, released once at the end of the run (AccountControllerTest's environment).
TEST(AccountWiringTest, TheAccountsBlockedNumbersAndSubscriptionStepsReachTheProgramsPhoneBook) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeRestService rest;
    rest.on("GET", "/api/v4/contacts/blocked",
            cvn::testing::FakeRestService::json(R"({"contacts":[{"id":3,"display_name":"Spam","blocked":true}]})"));
    const auto services = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(services);
    services->release();
    RURevodore::Sdk sdkParts;
    sdkParts.initAPI = [] { return true; };
    sdkParts.getServices = [services] { return services; };
    sdkParts.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    RURevodore::instance().setSdk(sdkParts);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));

    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    account->identity.subscription_id = "sub9";
    account->identity.access_token = "A9";
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    EXPECT_FALSE(Contacts::getContacts());
    app.controllers().setup(app);
    const auto contacts = Contacts::getContacts();
    ASSERT_TRUE(contacts) << "made with the phone";
    bool loaded = false;
    contacts->blockedContactsLoaded.connect([&loaded](bool ok) { loaded = ok; });

    const auto accountEnv = Controllers::programAccountEnvironment();
    ASSERT_TRUE(accountEnv.loadBlockedPhoneContacts);
    accountEnv.loadBlockedPhoneContacts();
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] { return loaded; }));
    const auto calls = rest.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].param("subscription_id"), "sub9");
    EXPECT_EQ(calls[0].http.header("authorization"), "Bearer A9");
    EXPECT_TRUE(contacts->blockedContacts().findById(3));

    int changes = 0;
    ASSERT_TRUE(accountEnv.connectPhoneSubscriptionChanged);
    boost::signals2::scoped_connection link = accountEnv.connectPhoneSubscriptionChanged([&changes] { ++changes; });
    app.controllers().phone->subscriptionChanged();
    EXPECT_EQ(changes, 1);

    account->logInChanged(false);
    EXPECT_FALSE(contacts->blockedContacts().findById(3));

    app.environment().stopPhone();
    EXPECT_FALSE(Contacts::getContacts());
    app.controllers().cleanup(app);
    services->release();
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    loop.runPending();
    Application::resetForTesting();
    async::force_clear();
}

}  // namespace
