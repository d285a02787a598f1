#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/ComponentCache.h"
#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

// Starting and releasing the SDK happens once per process: every case runs in a child of its own.
namespace {

std::vector<std::string> g_events;

class TestModule final : public rz::SdkModule {
public:
    explicit TestModule(std::string name) : m_name(std::move(name)) {}
    const char* moduleName() const override { return m_name.c_str(); }
    void onSdkTerminate() override {
        g_events.push_back("terminate " + m_name);
        SdkModule::onSdkTerminate();
    }
    void onDeclare(rz::ModuleVersion* version) override {
        g_events.push_back("declare " + m_name);
        version->addModule("Lib " + m_name, Utils::Version(1, 2, 3));
    }

private:
    std::string m_name;
};

size_t countLines(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines())
        if (line.level == level && line.text.find(text) != std::string::npos) ++count;
    return count;
}

// Where a task posted to the io context runs; empty when it does not run within the bound.
std::thread::id runsOn(boost::asio::io_context& io) {
    auto ran = std::make_shared<std::promise<std::thread::id>>();
    auto future = ran->get_future();
    boost::asio::post(io, [ran] { ran->set_value(std::this_thread::get_id()); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
    return future.get();
}

TEST(SdkRuntimeDeathTest, OwnThreadStartsOnceAndItsContextOutlivesTheRelease) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(rz::Singleton<rz::SdkApp>::instance()->getIOService() == nullptr);
            CVN_CHILD_CHECK(rz::InitAPI({}));
            boost::asio::io_context* io = rz::Singleton<rz::SdkApp>::instance()->getIOService();
            CVN_CHILD_CHECK(io != nullptr);
            const std::thread::id sdkThread = runsOn(*io);
            CVN_CHILD_CHECK(sdkThread != std::thread::id() && sdkThread != std::this_thread::get_id());
            CVN_CHILD_CHECK(!rz::InitAPI({}));

            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(log.contains(Log::EVT, "[SDK][API] Releasing"));
            // The context object is still there; only its thread is gone.
            io->poll();
            CVN_CHILD_CHECK(!rz::InitAPI({}));
            CVN_CHILD_CHECK(countLines(log, Log::WRN,
                                       "[SDK][API] Error: SDK API can be initialised once per process execution "
                                       "only") == 2);
            CVN_CHILD_CHECK(!rz::ReleaseAPI());
            CVN_CHILD_CHECK(log.contains(Log::WRN, "[SDK] Error: was not initialised yet"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SdkRuntimeDeathTest, ApplicationContextIsUsedAndReleaseWithoutStartIsRefused) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(!rz::ReleaseAPI());
            CVN_CHILD_CHECK(log.contains(Log::EVT, "[SDK][API] Releasing"));
            CVN_CHILD_CHECK(log.contains(Log::WRN, "[SDK] Error: was not initialised yet"));
            boost::asio::io_context appIo;
            rz::InitParameters parameters;
            parameters.ioService = &appIo;
            CVN_CHILD_CHECK(rz::InitAPI(parameters));
            CVN_CHILD_CHECK(rz::Singleton<rz::SdkApp>::instance()->getIOService() == &appIo);
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SdkRuntimeDeathTest, ModulesAreDeclaredOnceAndTerminatedInOrderAtRelease) {
    EXPECT_EXIT(
        {
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(rz::InitAPI({}));
            auto first = boost::make_shared<TestModule>("one");
            auto second = boost::make_shared<TestModule>("two");
            first->declare();
            second->declare();
            CVN_CHILD_CHECK(log.contains(Log::EVT, "added sdk module - one"));
            CVN_CHILD_CHECK(log.contains(Log::EVT, "added sdk module - two"));
            const rz::ModuleVersion version = rz::Singleton<rz::SdkApp>::instance()->moduleVersion();
            CVN_CHILD_CHECK(version.modules().size() == 2 && version.modules()[0].name == "Lib one");

            // A module that no shared pointer owns cannot be declared.
            TestModule unowned("three");
            bool refused = false;
            try {
                unowned.declare();
            } catch (const boost::bad_weak_ptr&) {
                refused = true;
            }
            CVN_CHILD_CHECK(refused);

            const boost::weak_ptr<rz::SdkApp> app = rz::Singleton<rz::SdkApp>::instance();
            CVN_CHILD_CHECK(rz::ReleaseAPI());
            CVN_CHILD_CHECK(
                (g_events == std::vector<std::string>{"declare one", "declare two", "terminate one", "terminate two"}));
            CVN_CHILD_CHECK(log.contains(Log::INF, "terminate sdk module - one"));
            CVN_CHILD_CHECK(log.contains(Log::INF, "SdkModule::onSdkTerminate "));
            // The application object is gone with its list; the modules live on with their own holders.
            CVN_CHILD_CHECK(app.expired());
            CVN_CHILD_CHECK(first.use_count() == 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
