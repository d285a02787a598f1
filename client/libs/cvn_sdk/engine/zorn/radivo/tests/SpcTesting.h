#pragma once

#include "cvn_common/ASIO/Processor.h"
#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/History.h"
#include "cvn_radivo/SPC/Timing.h"
#include "cvn_testing/FakeSoftphoneService.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace spc_testing {

// The interface thread of a test: functions queued from any thread, run by the test thread while it waits.
class UiQueue {
public:
    void push(std::function<void()> fn) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(std::move(fn));
        m_ready.notify_one();
    }
    // Runs queued functions until pred holds or the bound runs out.
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(8)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!pred()) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                // Short waits: the predicate may look at what other threads change.
                const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
                if (!m_ready.wait_until(lock, until, [&] { return !m_queue.empty(); })) {
                    if (std::chrono::steady_clock::now() >= deadline) return pred();
                    continue;
                }
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
        }
        return true;
    }
    // Runs what arrives within the time.
    void runFor(std::chrono::milliseconds time) {
        runUntil([] { return false; }, time);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

struct Finished {
    uint64_t id;
    std::string reason;
};

// Records every notification of the client.
class RecordingClient : public SPC::AClient {
public:
    RecordingClient(boost::asio::io_context& io, UiQueue& ui) : SPC::AClient(io), m_ui(ui) { init(); }
    // For subclasses with lists of their own: they call init() once their factories are in place.
    RecordingClient(boost::asio::io_context& io, UiQueue& ui, bool) : SPC::AClient(io), m_ui(ui) {}
    // The owner calls destroy() before it deletes the client: until then the io thread may call io_postUICall.
    ~RecordingClient() override { destroy(); }

    void io_postUICall(std::function<void()> fn) override { m_ui.push(std::move(fn)); }
    void onStateChanged(State state, State) override {
        states.push_back(state);
        ++events;
    }
    void onError(int type, int code, const std::string& text) override {
        errors.push_back(std::to_string(type) + " " + std::to_string(code) + " " + text);
        ++events;
    }
    void onNumberReady(const std::string& text) override {
        numberReady.push_back(text);
        ++events;
    }
    void onBlocked(const std::string& reason) override {
        blocked.push_back(reason);
        ++events;
    }
    void onByeReseived(const std::string& reason) override {
        byes.push_back(reason);
        ++events;
    }
    void onNewCall(SPC::ACall* call) override {
        newCalls.push_back(call->id());
        ++events;
    }
    void onCallChanged(SPC::ACall* call) override {
        changed.push_back(call->id());
        ++events;
    }
    void onCallFinished(SPC::ACall* call, const std::string& reason) override {
        finished.push_back({call->id(), reason});
        ++events;
    }
    void onNumberLookupCompletedEx(const SPC::LookupResponse& response) override {
        lookups.push_back(response);
        ++events;
    }
    State lastState() const { return states.empty() ? SPC::Disconnected : states.back(); }

    std::vector<State> states;
    std::vector<std::string> errors;
    std::vector<std::string> numberReady;
    std::vector<std::string> blocked;
    std::vector<std::string> byes;
    std::vector<uint64_t> newCalls;
    std::vector<uint64_t> changed;
    std::vector<Finished> finished;
    std::vector<SPC::LookupResponse> lookups;
    int events = 0;

private:
    UiQueue& m_ui;
};

// The "PHONE" io thread, the interface queue and shortened library periods; the clock can be moved by hand.
class SpcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SPC::Timing timing;
        timing.clock = [this] {
            const uint64_t fixed = fixedClockMs.load();
            return fixed ? fixed : clockOffsetMs.load() + realMs();
        };
        timing.period = [](uint32_t ms) { return ms / 15; };
        SPC::Timing::setForTesting(timing);
        phone.start();
        phone.wait4Run();
    }
    void TearDown() override {
        dropClients();
        ui.runFor(std::chrono::milliseconds(20));
        phone.stop(true);
        phone.wait();
        SPC::Timing::setForTesting({});
    }
    static uint64_t realMs() {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    boost::asio::io_context& io() { return phone.ioService(); }
    RecordingClient& newClient() {
        clients.push_back(std::make_unique<RecordingClient>(io(), ui));
        return *clients.back();
    }
    static SPC::ConnectInfo info(const std::string& url, const std::string& phone) {
        SPC::ConnectInfo i;
        i.url = url;
        i.app = "corvana";
        i.phone = phone;
        i.myName = "Ann";
        i.subscriptionId = "4242";
        i.subscriptionToken = "SUBTOKEN-SECRET";
        i.appId = "app.corvana";
        i.appUID = "uid-1";
        i.stdToken = "STDTOKEN-SECRET";
        i.voipToken = "VOIPTOKEN-SECRET";
        return i;
    }
    // As the application drops a client: destroy first, then delete.
    void dropClients() {
        for (auto& c : clients) c->destroy();
        clients.clear();
    }
    bool reach(RecordingClient& c, SPC::ClientState state) {
        return ui.runUntil([&] { return c.state() == state; });
    }

    std::atomic<uint64_t> clockOffsetMs{0};
    // When set, the library's clock stands still at this value.
    std::atomic<uint64_t> fixedClockMs{0};
    ASIO::Processor phone{"PHONE"};
    UiQueue ui;
    std::vector<std::unique_ptr<RecordingClient>> clients;
};

}  // namespace spc_testing
