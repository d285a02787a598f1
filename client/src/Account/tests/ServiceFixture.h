#pragma once

#include "PlanAccount.h"

#include "Composition/Composition.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

// The facade over the real front object against the fake service, the signed-in account of PlanAccount, and the
// scheduler beating on the test main loop's manual clock.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        services = SdkEnvironment::services();
        ASSERT_TRUE(services);
        services->release();
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(fake.baseUrl()); };
        sdk.getMeetingClient = meetingClient;
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
        Application::registry().webService = std::make_shared<WebAPI::Service>();
        account->identity.access_token = "A0";
        account->identity.refresh_token = "R0";
        account->identity.subscription_id = "sub0";
        WebAPI::getService()->setIdentity(account->identity);
        Application::setAccount(account);
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
    }
    void TearDown() override {
        services->release();
        EXPECT_TRUE(SdkEnvironment::drainSdkThread());
        loop.runPending();
        async::force_clear();
        Application::resetForTesting();
        if (meetingClient) RURevodore::instance().destroy();
    }

    // One beat of the scheduler on the manual clock.
    void beat() { loop.advance(cvn::mainloop::kSchedulerBeatPeriod); }
    void beats(int n) {
        for (int i = 0; i < n; ++i) beat();
    }
    // Runs the main loop's posted work (answers of the fake) until the condition holds; real time, bounded.
    bool pumpUntil(const std::function<bool()>& condition) { return cvn::testing::pumpUntil(loop, condition); }
    // Answers in turn; the last one for every later request. Counts the answers given.
    static FakeRestService::Script inTurn(std::vector<HttpResponse> answers) {
        auto count = std::make_shared<std::atomic<size_t>>(0);
        return [answers, count](const RestCall&) { return answers[std::min(count->fetch_add(1), answers.size() - 1)]; };
    }

    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    // The meeting SDK's client, for tests that set one before SetUp; the SDK holder lets go of it at TearDown.
    std::function<boost::shared_ptr<rz::meeting::MeetingClient>()> meetingClient;
    std::shared_ptr<PlanAccount> account = std::make_shared<PlanAccount>();
};

}  // namespace cvn::testing
