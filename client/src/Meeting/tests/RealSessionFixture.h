#pragma once

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "HeadlessSession.h"
#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

// The meeting SDK's real session against the fake conference bridge, with its notifications reaching the
// application's meeting events as the program wires them, and an application whose meeting controller has a
// conference in the meeting (as MeetingSessionFixture has). The SDK starts once per process, so the suite's cases
// share one meeting client; each case gets a bridge of its own and its call is over before the next case starts.
class RealSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meeting::useHeadlessAudioBackend();
        s_loop = std::make_unique<cvn::mainloop::TestMainLoop>();
        ASSERT_TRUE(rz::InitAPI({}));
        s_client = rz::meeting::getMeetingClient();
        ASSERT_TRUE(s_client);
        auto delegates = rz::factory::createDelegateProvider();
        Meeting::MeetingEvents& events = Meeting::getMeetingEvents();
        delegates->setSessionDelegate(&events.session);
        delegates->setAttendeeDelegate(&events.attendee);
        delegates->setBundledAttendeeDelegate(&events.bundledAttendee);
        delegates->setVideoDelegate(&events.video);
        delegates->setVoIPDelegate(&events.voip);
        delegates->setScreenDelegate(&events.screenSharing);
        delegates->setRecordingBroadcasterDelegate(&events.broadcasterRecording);
        delegates->setPresentationBroadcasterDelegate(&events.broadcasterPresentation);
        const rz::meeting::MeetingClient::Parameters parameters = Meeting::headlessClientParameters(delegates);
        ASSERT_TRUE(s_client->init(parameters));
        ASSERT_TRUE(s_client->start());
    }

    static void TearDownTestSuite() {
        if (s_client) {
            s_client->stop();
            s_client->release();
            s_client.reset();
            rz::ReleaseAPI();
        }
        // What the SDK posted on its way out goes before the loop.
        if (s_loop) s_loop->runPending();
        s_loop.reset();
        ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
    }

    void SetUp() override {
        ASSERT_TRUE(s_client) << "the meeting SDK did not start";
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.releaseAPI = [] { return true; };  // the suite releases the SDK once, at its end
        sdk.getMeetingClient = [] { return s_client; };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));

        controller->state = Meeting::InMeeting;
        controller->conference = conference;
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        Meeting::getMeetingEvents().session.addListener(&seen);
    }

    void TearDown() override {
        // The next case starts with no call: one left active is closed and its end awaited.
        const auto session = RURevodore::instance().session();
        if (session && session->isActive()) {
            const size_t cleanUps = seen.count("cleanUp");
            session->close();
            EXPECT_TRUE(callOver(cleanUps)) << "the session did not end";
        }
        Meeting::getMeetingEvents().session.removeListener(&seen);
        // A started manager lives until it is stopped, as the conference stops it at the session's end.
        if (conference->attendeeManager) conference->attendeeManager->stop();
        conference->attendeeManager.reset();
        Application::resetForTesting();
        s_loop->runPending();
    }

    // The parameters of a call to the bridge; the host calls with its host PIN.
    rz::MeetingSessionParameters callParameters(bool host = true) const {
        const FakeConferenceServer::Options bridge;
        rz::MeetingSessionParameters p;
        p.phoneNumber = bridge.number;
        p.callingName = "Tester";
        p.wsURL = server.wsURL();
        p.isModerator = host;
        if (host) p.hostPin = bridge.hostPin;
        return p;
    }

    // Starts the session and waits until the conference's join script has played.
    bool join(bool host = true) {
        const auto session = RURevodore::instance().session();
        if (!session) return false;
        JoinWatch watch;
        Meeting::getMeetingEvents().session.addListener(&watch);
        session->start(callParameters(host));
        // The session counts as active a moment after its join is reported.
        const bool joined = pumpUntil([&] { return watch.joined && session->isActive(); });
        Meeting::getMeetingEvents().session.removeListener(&watch);
        return joined;
    }

    // Waits until the session has reported its call's clean-up, the last of what it says about a call that ended;
    // `cleanUps` is the count from before the end.
    bool callOver(size_t cleanUps) {
        const auto session = RURevodore::instance().session();
        return pumpUntil([&] { return seen.count("cleanUp") > cleanUps && !(session && session->isActive()); });
    }

    // Delivers what the SDK posted and beats the scheduler until the condition holds; false after the bound.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < deadline; ++round) {
            beat();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        beat();
        return done();
    }

    // Delivers what the SDK posted, without beating the scheduler, until the condition holds; false after the bound.
    // Nothing the scheduler runs (the notification queue's rounds among them) comes between these deliveries.
    bool deliverUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int round = 0; round < 10000 && std::chrono::steady_clock::now() < deadline; ++round) {
            s_loop->runPending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s_loop->runPending();
        return done();
    }

    // One scheduler beat, after the posted notifications.
    void beat() {
        s_loop->runPending();
        async::heartbit();
    }

    // Moves the main loop's clock on, then beats once.
    void advance(std::chrono::milliseconds by) {
        s_loop->advance(by);
        beat();
    }

    // An attendee manager for the conference, following the attendees from now on.
    std::shared_ptr<Meeting::Attendee::AttendeeManager> startAttendees(uint32_t self) {
        auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(self),
                                                                            std::list<rz::types::SessionId>{});
        manager->start(false);
        conference->attendeeManager = manager;
        return manager;
    }

    // The session's notifications of its course, in the order the main loop delivered them.
    struct SessionCourse : rz::SessionNotificationsNullDelegate {
        void sessionStarted() override { events.push_back("started"); }
        void sessionJoined() override { events.push_back("joined"); }
        void sessionStartFailed(int code) override { events.push_back("startFailed " + std::to_string(code)); }
        void sessionEnded(rz::types::CallId) override { events.push_back("ended"); }
        void sessionTerminatedWithReason(rz::types::CallId, const std::string& reason) override {
            events.push_back("terminated " + reason);
        }
        void sessionCleanUpRequired() override { events.push_back("cleanUp"); }
        size_t count(const std::string& event) const { return size_t(std::count(events.begin(), events.end(), event)); }
        std::vector<std::string> events;
    };

    CallLog log;
    SessionCourse seen;
    // The options of each case's bridge; a suite may change them in its SetUpTestSuite.
    static inline FakeConferenceServer::Options s_bridgeOptions;
    FakeConferenceServer server{s_bridgeOptions};
    std::shared_ptr<FakeMeetingController> controller = std::make_shared<FakeMeetingController>(log);
    std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>(log);

private:
    struct JoinWatch : rz::SessionNotificationsNullDelegate {
        void sessionJoined() override { joined = true; }
        bool joined = false;
    };

    static inline boost::shared_ptr<rz::meeting::MeetingClient> s_client;
    static inline std::unique_ptr<cvn::mainloop::TestMainLoop> s_loop;
};

}  // namespace cvn::testing
