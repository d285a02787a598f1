/*
 * Runs a real meeting client against a fake conference server inside one test object, with
 * recording delegates noting what the client reports. Joining fills in the call parameters, starts
 * the call and then drives the shared io context until an expected message has been recorded. The
 * context runs only while runUntil() is executing, so a test has to call it for queued work to
 * make progress.
 */
#include "cvn_meetingclient_testing/MeetingCall.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

namespace cvn::testing {

// The member order matters. The environment is built from io, so io comes first; destruction runs
// the other way, so the client goes before the delegates it was given, and io goes last.
struct MeetingCall::Impl {
    boost::asio::io_context io;
    VoIPServiceEnvironment environment{io};
    FakeConferenceServer server;
    RecordingDelegates delegates;
    boost::shared_ptr<rz::MeetingClient> client;
};

MeetingCall::MeetingCall() : m_impl(std::make_unique<Impl>()) {
    auto& client = m_impl->client;
    RecordingDelegates& rec = m_impl->delegates;
    // The client gets the address of the same io context as the environment, so one loop in
    // runUntil() drives both.
    client = boost::make_shared<rz::MeetingClient>(&m_impl->io);
    // The delegates are set here, before joinAs() can start a call, so the notifications of the
    // join itself are recorded too.
    client->setSessionNotificationsDelegate(rec.getSessionDelegate());
    client->setAttendeeNotificationsDelegate(rec.getAttendeeDelegate());
    client->setBundledAttendeeNotificationsDelegate(rec.getBundledAttendeeDelegate());
    client->setChatNotificationsDelegate(rec.getChatDelegate());
    client->setRawRTMessageNotificationsDelegate(rec.getRawRTMessageDelegate());
    client->setBroadcasterRecordingNotificationsDelegate(rec.getRecordingBroadcasterDelegate());
    client->setBroadcasterPresentationNotificationsDelegate(rec.getPresentationBroadcasterDelegate());
    client->setVoIPNotificationsDelegate(rec.getVoIPDelegate());
    client->setSpeakerNotificationsDelegate(rec.getSpeakersDelegate());
    client->setScreenSharingNotificationsDelegate(rec.getScreenDelegate());
    client->setSPCRecordingNotificationsDelegate(rec.getSPCRecordingDelegate());
    client->setVideoNotificationsDelegate(rec.getVideoDelegate());
}

// Cleans the client up while the server, the delegates and the environment still exist, then drops
// this reference to it, and only then stops the environment.
MeetingCall::~MeetingCall() {
    if (m_impl->client) m_impl->client->cleanUp();
    m_impl->client.reset();
    m_impl->environment.stop();
}

bool MeetingCall::join() { return joinAs(false); }

bool MeetingCall::joinAsModerator() { return joinAs(true); }

// Both kinds of join use the same parameters; a moderator adds the flag and the host PIN. Returns
// false if the end-of-joining message isn't recorded within the default bound of runUntil().
bool MeetingCall::joinAs(bool moderator) {
    rz::MeetingSessionParameters parameters;
    parameters.phoneNumber = "8005550100";
    parameters.callingName = "Tester";
    parameters.wsURL = m_impl->server.wsURL();
    if (moderator) {
        parameters.isModerator = true;
        parameters.hostPin = "4321";
    }
    m_impl->client->startCall(parameters);
    return runUntil([this] { return rawReceived("NOTIFY-ENDOFJOINING"); });
}

// Tests the condition before running anything, so one that already holds returns true without
// touching the io context.
bool MeetingCall::runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // An io context that has run out of work counts as stopped, and run_one_for() would then
        // return at once; restart() lets it take new work.
        m_impl->io.restart();
        // Runs at most one handler and waits no longer than 5 ms for it, so the condition and the
        // deadline are looked at again soon even when nothing arrives.
        m_impl->io.run_one_for(std::chrono::milliseconds(5));
    }
    // Asks once more, so a condition that came true in the last step still counts although the
    // time is up.
    return done();
}

// Searches all recorded raw messages for the text as a substring of the first argument, so an
// earlier message matches as well as the newest one. Calls recorded without arguments are skipped.
bool MeetingCall::rawReceived(const std::string& text) const {
    for (const auto& call : m_impl->delegates.callsNamed("onRawRTMessageReceived"))
        if (!call.args.empty() && call.args[0].find(text) != std::string::npos) return true;
    return false;
}

const boost::shared_ptr<rz::MeetingClient>& MeetingCall::client() const { return m_impl->client; }

boost::shared_ptr<rz::RTNotificationsController> MeetingCall::rtController() const {
    // Gives an empty pointer when there is no client, so callers need to test it.
    return m_impl->client ? m_impl->client->getRTNotificationsController() : nullptr;
}

FakeConferenceServer& MeetingCall::server() { return m_impl->server; }

RecordingDelegates& MeetingCall::delegates() { return m_impl->delegates; }

}  // namespace cvn::testing
