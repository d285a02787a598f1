#pragma once

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/RecordingMeetingSession.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// The meeting SDK's holder handing out a recording session, and an application whose meeting controller has a
// conference in the meeting. Notifications are raised on the process's meeting events and delivered by deliver().
class MeetingSessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        client->session = session;
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.releaseAPI = [] { return true; };
        sdk.getMeetingClient = [c = client] { return boost::shared_ptr<rz::meeting::MeetingClient>(c); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));

        controller->state = Meeting::InMeeting;
        controller->conference = conference;
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
    }

    void TearDown() override {
        // A started manager lives until it is stopped, as the conference stops it at the session's end.
        if (conference->attendeeManager) conference->attendeeManager->stop();
        conference->attendeeManager.reset();
        Application::resetForTesting();
    }

    // An attendee manager for the conference, following the attendees from now on.
    std::shared_ptr<Meeting::Attendee::AttendeeManager> startAttendees(uint32_t self,
                                                                       std::list<rz::types::SessionId> known) {
        auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(self), known);
        manager->start(false);
        conference->attendeeManager = manager;
        return manager;
    }

    // The calls the session received ("session.start", "session.close", ...), in order.
    std::vector<std::string> sessionCalls() const {
        std::vector<std::string> out;
        for (const auto& call : log.calls())
            if (call.rfind("session.", 0) == 0) out.push_back(call);
        return out;
    }

    void deliver() { loop.runPending(); }
    // One scheduler beat, after the posted notifications.
    void beat() {
        loop.runPending();
        async::heartbit();
    }

    cvn::mainloop::TestMainLoop loop;
    CallLog log;
    boost::shared_ptr<RecordingMeetingSession> session = boost::make_shared<RecordingMeetingSession>(log);
    boost::shared_ptr<FakeMeetingClient> client = boost::make_shared<FakeMeetingClient>(log);
    std::shared_ptr<FakeMeetingController> controller = std::make_shared<FakeMeetingController>(log);
    std::shared_ptr<FakeConference> conference = std::make_shared<FakeConference>(log);
    Meeting::SessionAdaptor& events = Meeting::getMeetingEvents().session;
};

}  // namespace cvn::testing
