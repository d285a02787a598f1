/*
 * Runs the settings controller over the real account controller and a fake REST service, checking
 * the subscription PATCH requests it sends and the notifications it raises. The fixture stores an
 * identity, starts the account, and creates the settings controller once the subscription has
 * loaded. Each test changes settings, waits in settle until the expected requests are out and no
 * update is running, then compares the recorded bodies.
 */
#include "Settings/SettingsController.h"

#include "ServiceFixture.h"

#include "Account/AccountController.h"
#include "Preferences/IPreferencesController.h"
#include "WebAPI/Data/WebData.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;

// Loading and updating the subscription share this path, so patches() has to filter by method as
// well.
constexpr char kPlanPath[] = "/api/v4/subscription";

// The settings controller over the real account controller, signed in and with its subscription loaded, against
// the fake service.
class SettingsAccountTest : public cvn::testing::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        Controllers::IPreferencesController::Environment prefsEnv;
        prefsEnv.loadPreferences = [] { return std::string("{}"); };
        prefsEnv.savePreferences = [](const std::string&) { return true; };
        prefs = Controllers::makePreferencesController(prefsEnv);
        prefs->load();
        Controllers::setPreferencesController(prefs);
        // The account controller takes its signed-in identity from the preferences, so the tokens
        // must be in place before start().
        Application::prefs().identity = account->identity;

        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"de"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
        fake.on("GET", "/api/v4/subscription/rates", FakeRestService::json(R"({"rates":[]})"));
        fake.on("GET", "/api/v4/subscription/rates/enabled", FakeRestService::json(R"({"rates":[]})"));
        fake.on("GET", kPlanPath, FakeRestService::json(R"({"subscription":{"id":"sub0","user_id":"u1"}})"));

        Controllers::AccountController::Environment env;
        env.language = [] { return std::string("en"); };
        env.connectLanguageChanged = [this](std::function<void()> slot) { return languageChanged.connect(slot); };
        real = std::make_shared<Controllers::AccountController>(env);
        Application::setAccount(real);
        real->initialize();
        real->start();
        // Each try also advances the manual clock by one beat; pumping alone runs posted answers
        // but does not drive the scheduler.
        ASSERT_TRUE(pumpUntil([this] {
            beat();
            return real->getSubscription() != nullptr;
        }));

        Settings::Services s;
        s.account = [this] { return std::static_pointer_cast<Controllers::IAccount>(real); };
        s.showNotification = [this](const std::string& text) { notifications.push_back(text); };
        settings = std::make_shared<Settings::SettingsController>(std::move(s));
        settings->initialize();
    }
    // The account stops before the base class drains the SDK thread and resets the application;
    // both controllers are released after that, while the members their callbacks capture still
    // exist.
    void TearDown() override {
        real->stop();
        ServiceFixture::TearDown();
        settings.reset();
        real.reset();
        Controllers::setPreferencesController(nullptr);
    }
    std::vector<std::string> patches() const {
        std::vector<std::string> out;
        for (const auto& c : fake.calls())
            if (c.method == "PATCH" && c.path == kPlanPath) out.push_back(c.http.body);
        return out;
    }
    // The count covers all PATCH requests since the test began, not since the last call. The
    // updating flag must also have cleared, as a request is recorded before its answer is applied.
    bool settle(size_t count) {
        return pumpUntil([&] {
            beat();
            return patches().size() == count && !settings->getState().subscriptionUpdating;
        });
    }

    std::shared_ptr<Controllers::IPreferencesController> prefs;
    std::shared_ptr<Controllers::AccountController> real;
    std::shared_ptr<Settings::SettingsController> settings;
    boost::signals2::signal<void()> languageChanged;
    std::vector<std::string> notifications;
};

TEST_F(SettingsAccountTest, ASecondToggleDuringTheFirstGoesOutAfterIt) {
    fake.on("PATCH", kPlanPath, FakeRestService::json(R"({"subscription":{"id":"sub0"}})"));
    // Nothing is pumped between the two calls, so the second change arrives while the first is
    // unanswered. Two bodies in call order show that it is neither merged nor dropped.
    settings->updateAudioAttribute("conference_lobby", "wait");
    settings->updateAudioAttribute("display_al", "host");
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(patches(), (std::vector<std::string>{R"({"audio_attrs":{"conference_lobby":"wait"}})",
                                                   R"({"audio_attrs":{"display_al":"host"}})"}));
    for (const auto& c : fake.calls()) {
        if (c.method == "PATCH") {
            EXPECT_EQ(c.http.header("Authorization"), "Bearer A0");
        }
    }
}

TEST_F(SettingsAccountTest, CodeUpdateIsSentAndReported) {
    fake.on("PATCH", kPlanPath,
            FakeRestService::json(R"({"subscription":{"id":"sub0","resource_password":"abcdef12"}})"));
    ASSERT_TRUE(settings->updateResourcePassword("abcdef12"));
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(patches().back(), R"({"resource_password":"abcdef12"})");
    EXPECT_EQ(*settings->getState().security.resource_password, "abcdef12");
    EXPECT_EQ(notifications, std::vector<std::string>{"Security code updated"});

    // From here the same route answers 500, which must produce the failure text. The next count is
    // 2 because the successful request is still on record.
    fake.on("PATCH", kPlanPath, FakeRestService::json("{}", 500));
    ASSERT_TRUE(settings->updateResourcePassword("zyxwvu98"));
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(notifications.back(), "Couldn't update security code");
}

}  // namespace
