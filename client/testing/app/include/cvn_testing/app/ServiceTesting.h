#pragma once

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/PumpUntil.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace cvn::testing {

// The web-services configuration that points the front object at a FakeRestService.
inline rz::web::Configuration fakeServiceConfiguration(const std::string& baseUrl) {
    rz::web::Configuration configuration;
    configuration.apiVersion = 1;
    configuration.baseUrl = baseUrl;
    configuration.clientId = FakeRestService::kClientId;
    configuration.clientSecret = FakeRestService::kClientSecret;
    return configuration;
}

// Holds a fake peer's answer until the test lets it go (or the bound runs out). Copies share one gate: a handler
// captures it by value, since the server thread may still be inside wait() when the test's own copy goes.
class Gate {
public:
    void open() const {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->open = true;
        }
        m_state->cond.notify_all();
    }
    bool wait(Millis bound = kWaitBound) const {
        const std::shared_ptr<State> state = m_state;
        std::unique_lock<std::mutex> lock(state->lock);
        return state->cond.wait_for(lock, bound, [&state] { return state->open; });
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable cond;
        bool open = false;  // Guarded by lock.
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The meeting SDK starts once per process; every service test shares it and its front object. A test executable
// that registers it as a global environment releases the SDK at its end.
class SdkEnvironment : public ::testing::Environment {
public:
    static boost::shared_ptr<rz::web::CVN::ServicesAPI> services() {
        static const bool started = rz::InitAPI({});
        if (!started) return {};
        s_started = true;
        static const auto front = rz::web::CVN::getServices();
        return front;
    }
    // Returns once everything queued on the SDK's io thread before the call has run.
    static bool drainSdkThread() {
        boost::asio::io_context* io = rz::Singleton<rz::SdkApp>::instance()->getIOService();
        if (io == nullptr) return false;
        for (int round = 0; round < 2; ++round) {
            auto done = std::make_shared<std::promise<void>>();
            auto future = done->get_future();
            boost::asio::post(*io, [done] { done->set_value(); });
            if (future.wait_for(kWaitBound) != std::future_status::ready) return false;
        }
        return true;
    }
    void TearDown() override {
        if (s_started) rz::ReleaseAPI();
    }

private:
    static inline bool s_started = false;
};

}  // namespace cvn::testing
