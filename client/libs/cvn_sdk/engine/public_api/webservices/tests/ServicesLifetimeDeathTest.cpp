#include "ProxyTesting.h"

#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <string>

// The SDK starts once per process: every case runs in a child of its own.
namespace {

size_t countLines(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines())
        if (line.level == level && line.text.find(text) != std::string::npos) ++count;
    return count;
}

TEST(ServicesLifetimeDeathTest, FrontObjectIsCreatedOnceAndDeclaredOnce) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(rz::InitAPI({}));
            const auto services = rz::web::CVN::getServices();
            const long held = services.use_count();
            const auto again = rz::web::CVN::getServices();
            CVN_CHILD_CHECK(services && again == services);
            CVN_CHILD_CHECK(services.use_count() == held + 1);
            CVN_CHILD_CHECK(countLines(log, Log::EVT, "added sdk module - cvn_services") == 1);
            auto module = boost::dynamic_pointer_cast<rz::SdkModule>(services);
            CVN_CHILD_CHECK(module);
            module->declare();
            size_t listed = 0;
            const rz::ModuleVersion version = rz::Singleton<rz::SdkApp>::instance()->version();
            for (const auto& m : version.modules())
                if (m.name == "Lib WebServices" && m.version == Utils::Version(0, 0, 1)) ++listed;
            CVN_CHILD_CHECK(listed == 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ServicesLifetimeDeathTest, ReleasingTheSdkLeavesTheSameObjectRefusingCalls) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(rz::InitAPI({}));
            const auto services = rz::web::CVN::getServices();
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(log.contains(Log::INF, "terminate sdk module - cvn_services"));
            CVN_CHILD_CHECK(log.contains(Log::INF, "SdkModule::onSdkTerminate "));
            CVN_CHILD_CHECK(countLines(log, Log::WRN, "Services is") == 0);

            CVN_CHILD_CHECK(rz::web::CVN::getServices() == services);
            bool called = false;
            rz::web::HandlerSet handlers;
            handlers.result = [&called](boost::shared_ptr<rz::web::string_entity>) { called = true; };
            bool started = true;
            CVN_CHILD_CHECK(cvn::testing::linesOf([&] { started = services->getSubscription({}, handlers); }) ==
                            cvn::testing::kNotInitialized);
            CVN_CHILD_CHECK(!started);
            CVN_CHILD_CHECK(cvn::testing::linesOf([&] { started = services->bindPhoneNumber({}, handlers); }) ==
                            cvn::testing::kNotInitialized);
            CVN_CHILD_CHECK(!started);
            CVN_CHILD_CHECK(!called);
            CVN_CHILD_CHECK(countLines(log, Log::EVT, "added sdk module - ") == 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ServicesLifetimeDeathTest, ReleasingTheSdkEndsTheImplementationOfAnInitialisedFrontObject) {
    EXPECT_EXIT(
        {
            CVN_CHILD_CHECK(rz::InitAPI({}));
            const auto services = rz::web::CVN::getServices();
            rz::web::Configuration configuration;
            configuration.apiVersion = 1;
            configuration.baseUrl = "http://127.0.0.1:9/";
            CVN_CHILD_CHECK(services->init(configuration));
            rz::web::Cache* const cache = &services->getCache();
            cache->set({{rz::web::kAccessTokenKey, "A0"}});
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            rz::web::Cache* spare = nullptr;
            CVN_CHILD_CHECK(cvn::testing::linesOf([&] { spare = &services->getCache(); }) ==
                            cvn::testing::kNotInitialized);
            CVN_CHILD_CHECK(spare != cache && spare->get(rz::web::kAccessTokenKey).empty());
            rz::web::HandlerSet handlers;
            handlers.result = [](boost::shared_ptr<rz::web::string_entity>) { std::_Exit(3); };
            CVN_CHILD_CHECK(!services->getUser({}, handlers));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ServicesLifetimeDeathTest, WithoutTheSdkNoFrontObjectIsMadeAndTheNextCallTriesAgain) {
    EXPECT_EXIT(
        {
            bool refused = false;
            try {
                rz::web::CVN::getServices();
            } catch (const std::exception&) {
                refused = true;
            }
            CVN_CHILD_CHECK(refused);
            CVN_CHILD_CHECK(!rz::ComponentCache<rz::web::CVN::ServicesAPI>::existing());
            CVN_CHILD_CHECK(rz::InitAPI({}));
            CVN_CHILD_CHECK(rz::web::CVN::getServices());
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
