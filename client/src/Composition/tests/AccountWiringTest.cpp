// The program's wiring of the account: its environment, its avatar step over the remote files, its accessors, its
// phone steps over the phone book, and the single sign-on hook compose installs.
#include "Composition/AccountWiring.h"

#include "Account/AccountController.h"
#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Account/Tasks/SSOController.h"
#include "Contacts/ContactsController.h"
#include "I18n/II18nController.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "Phone/IPhoneController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/RemoteFileManager.h"
#include "Screen/Home/HomeScreenController.h"
#include "Utils/Messages/ErrorMessages.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/RecordingCenter.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::installEmptyPreferences;

CVN_MEMBER_NAMES(account_environment, Controllers::AccountController::Environment, CVN_ACCOUNT_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// How many times a listener ran once connected through the member and the signal was raised; -1: no connection.
template <class Connect, class Raise>
int listenerRuns(const Connect& connect, const Raise& raise) {
    int runs = 0;
    boost::signals2::scoped_connection c = connect([&runs](auto&&...) { ++runs; });
    if (!c.connected()) return -1;
    raise();
    return runs;
}

std::string ranOnce(int runs) {
    return runs == 1 ? std::string() : runs < 0 ? "connects nothing" : "the listener ran " + std::to_string(runs);
}

// Every member of the program's account environment, called in the program's composition, reaches the module
// behind it: the UI host, the notifications, the translations, the remote files, the softphone and the phone book.
TEST(AccountWiringTest, EveryEnvironmentMemberReachesItsModule) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    auto& app = Application::compose(controllersOnly());
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = installEmptyPreferences();
    ASSERT_TRUE(set.account && set.translations && set.phone);
    const auto env = Controllers::programAccountEnvironment();
    auto* files = RemoteFile::getContainer();
    ASSERT_TRUE(files);

    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"webSite",
         [&] { return unless(set.account->webURL("walk") == env.webSite + "/walk", "not the account's web site"); }},
        {"sendDataChangedEvent",
         [&] {
             cvn::testing::CallLog hostLog;
             auto host = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
             cvn::testing::ScopedRegistry registry;
             registry.set(&Application::Registry::uiHost, std::static_pointer_cast<Controllers::UIHost>(host));
             env.sendDataChangedEvent("walkEvent", sciter::value(1));
             const auto calls = hostLog.calls();
             return unless(std::any_of(calls.begin(), calls.end(),
                                       [](const std::string& c) { return c.find("walkEvent") != std::string::npos; }),
                           "the UI host heard nothing");
         }},
        {"showNotification",
         [&] {
             // The desktop's notification server is the far end; the queue hands the notification to a recorder.
             auto* notifications = &Notifications::NotificationController::instance();
             if (!notifications) return std::string("no notifications to reach");
             cvn::testing::RecordingCenter center;
             const auto kept = notifications->services();
             auto services = kept;
             services.center = [&center]() -> Notifications::NotificationCenter* { return &center; };
             services.allowed = [] { return true; };
             notifications->setServices(services);
             notifications->start();
             env.showNotification(3, "walk notice");
             for (int beat = 0; beat < 5 && center.shown.empty(); ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             notifications->stop();
             notifications->setServices(kept);
             return unless(center.texts() == std::vector<std::string>{"walk notice"}, "the desktop showed nothing");
         }},
        {"language",
         [&] {
             const std::string before = set.translations->getLang();
             const std::string other = before == "fr" ? "de" : "fr";
             set.translations->setLanguage(other, false);
             const std::string read = env.language();
             set.translations->setLanguage(before, false);
             return unless(read == other, "not the translations' language");
         }},
        {"connectLanguageChanged",
         [&] {
             const std::string before = set.translations->getLang();
             return ranOnce(listenerRuns(env.connectLanguageChanged, [&] {
                 set.translations->setLanguage(before == "fr" ? "de" : "fr", true);
                 set.translations->setLanguage(before, false);
             }));
         }},
        {"connectAvatarChanged",
         [&] { return ranOnce(listenerRuns(env.connectAvatarChanged, [&] { files->signals.avatarChanged(77); })); }},
        {"connectPhoneSubscriptionChanged",
         [&] {
             return ranOnce(
                 listenerRuns(env.connectPhoneSubscriptionChanged, [&] { set.phone->subscriptionChanged(); }));
         }},
        {"setupAvatar",
         [&] {
             env.setupAvatar(4343, true);
             const auto avatar = files->getAvatar(4343);
             return unless(avatar && avatar->isSelf, "the remote files' avatar is not marked");
         }},
        {"loadBlockedPhoneContacts",
         [&] {
             const auto contacts = Contacts::getContacts();
             if (!contacts) return std::string("no phone book to reach");
             // Signed out, the load asks for nothing but takes the account's (empty) texts in place of the old.
             contacts->blockedContacts().subscriptionId = "stale";
             env.loadBlockedPhoneContacts();
             return unless(contacts->blockedContacts().subscriptionId.empty(), "the phone book did not load");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("account environment", account_environment::names(), checks);

    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The single sign-on's browser opener and the account's web address are in place after compose and back at their
// defaults after the reset. The suspended host's start error links to the account's own address.
TEST(AccountWiringTest, TheAccountsHooksAreComposedAndReset) {
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    cvn::testing::expectComposedThenReset(
        controllersOnly(),
        {{"single sign-on browser (SSO::setBrowserOpener)", [] { return bool(SSO::getBrowserOpener()); }},
         {"suspended account's link (Validation::setWebURLSource)", [&account] {
              Application::setAccount(account);
              const std::string text = Validation::getStartErrorMessage(1, true, 0, "");
              Application::setAccount(nullptr);
              return text.find("Click [here](" + account->webURL("") + ")") != std::string::npos;
          }}});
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
    // The phone's wiring makes the phone book its getter's (Contacts::setContacts) and its stop takes it back.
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
