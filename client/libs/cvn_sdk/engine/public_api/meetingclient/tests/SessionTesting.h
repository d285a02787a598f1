#pragma once

// A session facade on an SDK io thread of its own, driven from the test's thread, with the VoIP service on the test
// backends and the fake conference bridge.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace cvn::testing {

class SessionTest : public ::testing::Test {
protected:
    // The service's start ran the io context here and may have left it marked stopped.
    SessionTest()
        : guard(io.get_executor()), sdkThread([this] {
              io.restart();
              io.run();
          }) {}
    ~SessionTest() override {
        // The session's clean-up needs the SDK thread; the service's stop runs the io context here afterwards.
        session.reset();
        guard.reset();
        io.stop();
        sdkThread.join();
        environment.stop();
    }

    // Made and initialised as the lobby does; a zero limit stands for the default.
    boost::shared_ptr<rz::MeetingClientSession> newSession(
        boost::chrono::seconds waitLimit = rz::MeetingClientSession::kWaitLimit,
        boost::chrono::seconds cleanUpLimit = rz::MeetingClientSession::kCleanUpLimit, bool initialise = true) {
        auto made = boost::make_shared<rz::MeetingClientSession>(waitLimit, cleanUpLimit);
        made->setIOService(&io);
        made->setDelegatesProvider(&delegates);
        if (initialise) {
            EXPECT_TRUE(made->init());
        }
        return made;
    }

    rz::MeetingSessionParameters parameters(const FakeConferenceServer& bridge) const {
        rz::MeetingSessionParameters p;
        p.phoneNumber = "8005550100";
        p.callingName = "Tester";
        p.email = "tester@example.test";
        p.wsURL = bridge.wsURL();
        return p;
    }

    // Starts a call from this thread and waits until the conference has given the client its id.
    void establish(rz::MeetingClientSession& s, const rz::MeetingSessionParameters& p) {
        const rz::types::CallId id = s.beginMeetingSession(p);
        ASSERT_GE(id, 0);
        rz::types::CallId placed = rz::types::EMPTY_CALL_ID;
        onSdkThread([&] { placed = s.meetingClientForTesting()->getPrimaryCallID(); });
        ASSERT_EQ(id, placed);
        ASSERT_TRUE(delegates.waitFor("sessionEstablished")) << ::testing::PrintToString(delegates.texts());
        ASSERT_TRUE(eventually([&] { return s.getClientId() != rz::types::SessionId(); }));
    }

    // Runs the function on the SDK thread and waits for it.
    void onSdkThread(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        boost::asio::post(io, [&task] { task(); });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        done.get();
    }

    // Holds the SDK thread until the returned promise is set (or the test's bound runs out).
    std::promise<void> blockSdkThread() {
        std::promise<void> release;
        auto released = std::make_shared<std::shared_future<void>>(release.get_future().share());
        std::promise<void> entered;
        std::future<void> inside = entered.get_future();
        boost::asio::post(io, [released, &entered] {
            entered.set_value();
            released->wait_for(std::chrono::seconds(30));
        });
        inside.wait();
        return release;
    }

    // Polls a condition that another thread makes true; bounded in time and in rounds.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::eventually(condition, bound);
    }

    boost::asio::io_context io;
    VoIPServiceEnvironment environment{io};
    FakeConferenceServer server;
    RecordingDelegates delegates;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
    std::thread sdkThread;
    boost::shared_ptr<rz::MeetingClientSession> session;
};

}  // namespace cvn::testing
