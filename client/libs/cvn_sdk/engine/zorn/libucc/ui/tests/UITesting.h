#pragma once

#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/PumpUntil.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace cvn::testing {

// A UI client whose calls to the UI thread queue on the test's main loop; it records what reaches it there.
class TestUIClient : public UCC::UI::AClient {
public:
    // options: the network side's option bits.
    explicit TestUIClient(boost::asio::io_context& io, uint32_t options = 0) : AClient(io, options, "") {}

    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState state) override {
        offMainThread += !mainloop::isMainThread();
        states.push_back(state);
    }
    void onError(UCC::Error* error) override {
        offMainThread += !mainloop::isMainThread();
        errors.push_back(error->code);
    }
    void onIOChanged(bool on) override { io.push_back(on); }

    size_t count(UCC::ConnectionState state) const {
        size_t n = 0;
        for (auto s : states) n += s == state;
        return n;
    }

    std::vector<UCC::ConnectionState> states;
    std::vector<uint32_t> errors;
    std::vector<bool> io;
    int offMainThread = 0;
};

// The main loop on the test thread, the "TEAM" io thread with a manual clock, and a UI client on them.
class UIClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<TestUIClient>(team.ioService());
    }
    void TearDown() override {
        if (client) client->destroy();
        client.reset();
        team.stop(true);
    }

    // Lets what is in flight between the threads land: each round waits for the io thread to run what was
    // queued before it, then drains the main thread.
    void settle(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            std::promise<void> done;
            boost::asio::post(team.ioService(), [&] { done.set_value(); });
            done.get_future().wait_for(std::chrono::seconds(5));
            loop.runPending();
        }
    }
    // Drains the main thread until the condition holds, for at most the bound.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::pumpUntil(loop, condition, bound);
    }

    mainloop::TestMainLoop loop;
    ASIO::Processor team{"TEAM"};
    ManualTimerQueue clock{team.ioService()};
    std::unique_ptr<TestUIClient> client;
};

}  // namespace cvn::testing
