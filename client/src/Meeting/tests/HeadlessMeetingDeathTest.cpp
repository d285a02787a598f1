// A whole meeting without a window, as the application runs it: the SDK's notifications go through the
// application's adaptors and reach their listeners on the main loop. The SDK starts once per process, so the meeting
// runs in a child of its own.
#include "Meeting/Events/MeetingEvents.h"

#include "HeadlessSession.h"
#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingChatFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/FakeConferenceServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace Meeting {
namespace {

using cvn::testing::kSessionBound;
using cvn::testing::pumpUntil;

// What the listeners saw, in the order the main loop delivered it. Main thread only.
using HeadlessSeen = std::vector<std::string>;

// The listeners share one HeadlessSeen by reference, so entries from all three interleave in
// delivery order, and the vector must outlive them. Notifications not overridden here leave no
// entry. The recording flag and the call id are dropped, so a wait matches on the bare name.
class HeadlessSessionListener : public rz::SessionNotificationsNullDelegate {
public:
    explicit HeadlessSessionListener(HeadlessSeen& seen) : m_seen(seen) {}
    void sessionStarted() override { m_seen.push_back("sessionStarted"); }
    void sessionJoined() override { m_seen.push_back("sessionJoined"); }
    void sessionLocked() override { m_seen.push_back("sessionLocked"); }
    void sessionRecordingStarted(unsigned int) override { m_seen.push_back("sessionRecordingStarted"); }
    void sessionEnded(rz::types::CallId) override { m_seen.push_back("sessionEnded"); }

private:
    HeadlessSeen& m_seen;
};

// Entries carry the attendee's numeric id, as in "attendeeJoined 7", so a wait can name one
// person; this client's own arrival is reported the same way under its connection id.
class HeadlessAttendeeListener : public rz::AttendeeNotificationsNullDelegate {
public:
    explicit HeadlessAttendeeListener(HeadlessSeen& seen) : m_seen(seen) {}
    void onAttendeeJoined(const rz::types::SessionId& id) override {
        m_seen.push_back("attendeeJoined " + std::to_string(id.value()));
    }
    void onAttendeeLeft(const rz::types::SessionId& id) override {
        m_seen.push_back("attendeeLeft " + std::to_string(id.value()));
    }

private:
    HeadlessSeen& m_seen;
};

class HeadlessVoIPListener : public rz::VoIPNotificationsNullDelegate {
public:
    explicit HeadlessVoIPListener(HeadlessSeen& seen) : m_seen(seen) {}
    void voipWelcomePlayed() override { m_seen.push_back("voipWelcomePlayed"); }

private:
    HeadlessSeen& m_seen;
};

// Compares whole entries, so "attendeeJoined 7" is not satisfied by "attendeeJoined 70". It looks
// through everything since the start, so an event that came before the wait began still counts.
bool hasSeen(const HeadlessSeen& seen, const std::string& what) {
    return std::find(seen.begin(), seen.end(), what) != seen.end();
}

void runHeadlessApplicationMeeting() {
    // The loop is declared first and so destroyed last, after the server, the delegates and the
    // listeners. The vector likewise precedes the listeners that refer to it.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeConferenceServer server;
    cvn::testing::RecordingDelegates rest;
    MeetingEvents& events = getMeetingEvents();
    HeadlessSeen seen;
    HeadlessSessionListener sessionListener(seen);
    HeadlessAttendeeListener attendeeListener(seen);
    HeadlessVoIPListener voipListener(seen);
    // Registered before the client exists, so that the first notifications of the session find
    // their listeners. The events object outlives this function and is handed bare addresses,
    // hence the removal at the end.
    events.session.addListener(&sessionListener);
    events.attendee.addListener(&attendeeListener);
    events.voip.addListener(&voipListener);

    const boost::shared_ptr<rz::IDelegatesConfiguration> provider = rz::factory::createDelegateProvider();
    // The provider is filled before the client is started with it. The chat's calls arrive in
    // rest, whose records are read further down.
    installApplicationAdaptors(*provider, events, rest);

    CVN_CHILD_CHECK(rz::InitAPI({}));
    const boost::shared_ptr<rz::meeting::MeetingClient> client = Meeting::startHeadlessClient(provider);
    CVN_CHILD_CHECK(client);
    boost::shared_ptr<rz::meeting::MeetingSession> session = client->getSession();
    CVN_CHILD_CHECK(session);

    rz::MeetingSessionParameters p;
    p.phoneNumber = "8005550100";
    p.callingName = "Tester";
    p.wsURL = server.wsURL();
    p.isModerator = true;
    // The PIN comes from the server's default options, and the server above was made without
    // options of its own.
    p.hostPin = cvn::testing::FakeConferenceServer::Options().hostPin;
    session->start(p);
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "sessionJoined"); }, kSessionBound));
    CVN_CHILD_CHECK(hasSeen(seen, "sessionStarted"));
    // Both entries can be searched for again here because the wait has already ended. The
    // iterators compare as positions: 0 before 1 passes, while a missing "sessionStarted" would
    // give end() and fail.
    CVN_CHILD_CHECK(std::find(seen.begin(), seen.end(), "sessionStarted") <
                    std::find(seen.begin(), seen.end(), "sessionJoined"));
    const std::string self = std::to_string(server.connectionId());
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "attendeeJoined " + self); }, kSessionBound));

    // The bridge ends the welcome prompt.
    server.send("NOTIFY-ENDOFWELCOME");
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "voipWelcomePlayed"); }, kSessionBound));

    server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "attendeeJoined 7"); }, kSessionBound));

    // Chat both ways: the attendee's message reaches the chat delegate, ours reaches the bridge addressed to her.
    server.attendeeChats(7, "hello there");
    // None of the three listeners hears chat, so this wait is on the recorded delegate calls and
    // not on the seen list.
    CVN_CHILD_CHECK(rest.waitFor("onMessageReceived"));
    const auto received = rest.callsNamed("onMessageReceived");
    // The counts are checked before the arguments are indexed. The first argument is the sender's
    // id and the third the text; the second is not looked at.
    CVN_CHILD_CHECK(received.size() == 1 && received[0].args.size() == 3);
    CVN_CHILD_CHECK(received[0].args[0] == "7" && received[0].args[2] == "hello there");
    CVN_CHILD_CHECK(session->chat() != nullptr);
    // The returned id ties the request to its confirmation: onMessageSent must carry that same
    // number as its single argument.
    const unsigned requestId = session->chat()->sendPrivateMessage(rz::types::SessionId(7), "hi Ann");
    CVN_CHILD_CHECK(requestId != 0);
    CVN_CHILD_CHECK(rest.waitFor("onMessageSent"));
    CVN_CHILD_CHECK(rest.callsNamed("onMessageSent")[0].args == std::vector<std::string>{std::to_string(requestId)});
    const auto deliveries = server.chatDeliveries();
    CVN_CHILD_CHECK(deliveries.size() == 1 && deliveries[0].to == "7" && deliveries[0].text == "hi Ann");

    server.dropAttendee(7);
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "attendeeLeft 7"); }, kSessionBound));

    session->toggleLock();
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "sessionLocked"); }, kSessionBound));
    session->toggleRecording();
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "sessionRecordingStarted"); }, kSessionBound));

    // The end is awaited before anything is torn down, while the client that runs the session
    // still exists.
    CVN_CHILD_CHECK(session->close());
    CVN_CHILD_CHECK(pumpUntil(
        loop, [&] { return hasSeen(seen, "sessionEnded"); }, kSessionBound));
    // Teardown runs inwards out: this reference to the session goes first, then the client is
    // stopped and released, and the API that was initialised before them is released last.
    session.reset();
    CVN_CHILD_CHECK(client->stop());
    CVN_CHILD_CHECK(client->release());
    CVN_CHILD_CHECK(rz::ReleaseAPI());
    // Whatever the SDK posted on its way out is delivered before the listeners go.
    loop.runPending();
    events.session.removeListener(&sessionListener);
    events.attendee.removeListener(&attendeeListener);
    events.voip.removeListener(&voipListener);
}

TEST(HeadlessMeetingDeathTest, TheApplicationsListenersFollowAMeetingFromInitToRelease) {
    // A death test passes only if the statement ends the child process, so returning normally
    // would fail it; the explicit exit supplies the expected code 0.
    EXPECT_EXIT(
        {
            useHeadlessAudioBackend();
            // The test's peers go before the exit, which runs no destructors of this block.
            runHeadlessApplicationMeeting();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Meeting
