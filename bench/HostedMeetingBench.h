#pragma once

// A host's meeting of many guests at the fake bridge under a private X server, for the benchmarks that drive the
// attendee panel from page script: the real SDK store, attendee manager and list controller, a GLib main loop with
// the program's scheduler beat and a WebKit kit over the benchmark's packed pages.
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/HeadlessSession.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace cvn::bench {

class HostedMeeting {
public:
    // Starts everything and waits until the list controller shows `guests` guests; error() tells what did not come
    // up. The pages archive is opened for the page windows the benchmark makes.
    HostedMeeting(int guests, const unsigned char* pages, size_t pagesSize);
    ~HostedMeeting();
    HostedMeeting(const HostedMeeting&) = delete;
    HostedMeeting& operator=(const HostedMeeting&) = delete;

    // The process's one meeting, made on first use with these arguments: the meeting SDK starts once per process,
    // so the repetitions share it.
    static HostedMeeting& shared(int guests, const unsigned char* pages, size_t pagesSize);
    // Ends the shared meeting, before the process's statics go.
    static void releaseShared();

    bool up() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Runs the main loop until the condition holds or the time is up.
    bool runUntil(const std::function<bool()>& condition, int seconds);
    // Runs a script in the page windows and waits for the first window's text (empty when none came).
    std::string evaluate(const std::string& script, int seconds);

    std::shared_ptr<cvn::testing::FakeMeetingController> meetings() const { return m_meetings; }
    cvn::mainloop::MainLoop& loop() { return *m_loop; }

private:
    std::string m_error;
    std::unique_ptr<cvn::mainloop::MainLoop> m_loop;
    cvn::mainloop::TimerId m_beat{};
    std::unique_ptr<cvn::uikit::WebKitKit> m_kit;
    cvn::testing::FakeConferenceServer m_bridge;
    Meeting::SuiteMeetingClient m_sdk;
    bool m_sdkUp = false;
    boost::shared_ptr<rz::meeting::MeetingSession> m_session;
    cvn::testing::CallLog m_log;
    std::shared_ptr<cvn::testing::FakeMeetingController> m_meetings;
    std::shared_ptr<cvn::testing::FakeConference> m_conference;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> m_manager;
    std::shared_ptr<Meeting::Attendee::AttendeeListController> m_list;
};

}  // namespace cvn::bench
