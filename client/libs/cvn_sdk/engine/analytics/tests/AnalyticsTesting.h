#pragma once

#include "cvn_analytics/rz/Analytics/Event.h"

#include "cvn_common/ASIO/Processor.h"

#include "cvn_testing/Eventually.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/Loopback.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

// The io thread the providers' requests and the dispatcher's passes run on.
class AnalyticsIo {
public:
    AnalyticsIo() : m_processor("TESTIO") { m_processor.start(); }
    ~AnalyticsIo() { m_processor.stop(true); }
    boost::asio::io_context& io() { return m_processor.ioService(); }
    // Returns once everything queued before has run.
    bool drain() {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        boost::asio::post(io(), [done] { done->set_value(); });
        return future.wait_for(kWaitBound) == std::future_status::ready;
    }
    void stop() { m_processor.stop(true); }

private:
    ASIO::Processor m_processor;
};

inline bool waitUntil(const std::function<bool()>& condition, Millis bound = kWaitBound) {
    return cvn::testing::eventually(condition, bound);
}

// The outcomes the events' result callbacks hear, by event label.
class Outcomes {
public:
    rz::Analytics::HandlerSet handlers(const std::string& label) {
        rz::Analytics::HandlerSet set;
        set.result = [this, label](boost::shared_ptr<rz::web::string_entity> entity) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_heard[label].push_back(entity);
            ++m_total;
        };
        return set;
    }
    size_t total() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_total;
    }
    std::vector<boost::shared_ptr<rz::web::string_entity>> of(const std::string& label) const {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto it = m_heard.find(label);
        return it == m_heard.end() ? std::vector<boost::shared_ptr<rz::web::string_entity>>{} : it->second;
    }
    bool waitFor(size_t count) const {
        return waitUntil([&] { return total() >= count; });
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<boost::shared_ptr<rz::web::string_entity>>> m_heard;
    size_t m_total = 0;
};

inline rz::Analytics::Event event(std::map<std::string, std::string> attributes) {
    rz::Analytics::Event e;
    e.attributes = std::move(attributes);
    return e;
}

// A back end that answers every request with 200 "{}" and records it.
inline HttpResponse okAnswer(const HttpRequest&) { return HttpResponse::ok("{}", "application/json"); }

}  // namespace cvn::testing
