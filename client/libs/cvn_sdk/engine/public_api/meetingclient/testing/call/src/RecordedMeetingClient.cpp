/*
 * Drives a real MeetingClient from a test and records the callbacks its delegates receive. The
 * constructor connects the delegates before startCall can cause any callback; the test then waits
 * in runUntil and reads the results through delegates() or rawReceived. In this code only runUntil
 * runs the io_context, so a test that waits in some other way gives the client's queued handlers
 * no turn here. stop() ends the client before the environment.
 */
#include "cvn_meetingclient_testing/RecordedMeetingClient.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

namespace cvn::testing {

// Members are destroyed in reverse order, so the client goes first and the delegates and
// io_context it holds raw pointers to outlive it.
struct RecordedMeetingClient::Impl {
    boost::asio::io_context io;
    VoIPServiceEnvironment environment{io};
    RecordingDelegates delegates;
    boost::shared_ptr<rz::MeetingClient> client;
};

RecordedMeetingClient::RecordedMeetingClient() : m_impl(std::make_unique<Impl>()) {
    auto& client = m_impl->client;
    RecordingDelegates& rec = m_impl->delegates;
    client = boost::make_shared<rz::MeetingClient>(&m_impl->io);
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

RecordedMeetingClient::~RecordedMeetingClient() { stop(); }

void RecordedMeetingClient::startCall(const rz::MeetingSessionParameters& parameters) {
    m_impl->client->startCall(parameters);
}

// May be called again, as the destructor does after an explicit stop: the client is then null and
// its cleanup is skipped. Callers of startCall must come before this, since it dereferences the
// client without a check.
void RecordedMeetingClient::stop() {
    if (m_impl->client) m_impl->client->cleanUp();
    m_impl->client.reset();
    m_impl->environment.stop();
}

bool RecordedMeetingClient::runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // An io_context that ran out of work stays stopped, and run_one_for would then return at
        // once without running later handlers.
        m_impl->io.restart();
        // The 5 ms slice bounds how long a condition changed by another thread goes unnoticed.
        m_impl->io.run_one_for(std::chrono::milliseconds(5));
    }
    // Tested once more because the last handler may have met the condition just as the time ran
    // out.
    return done();
}

bool RecordedMeetingClient::rawReceived(const std::string& text) const {
    for (const auto& call : m_impl->delegates.callsNamed("onRawRTMessageReceived"))
        if (!call.args.empty() && call.args[0].find(text) != std::string::npos) return true;
    return false;
}

const boost::shared_ptr<rz::MeetingClient>& RecordedMeetingClient::client() const { return m_impl->client; }

boost::shared_ptr<rz::RTNotificationsController> RecordedMeetingClient::rtController() const {
    return m_impl->client ? m_impl->client->getRTNotificationsController() : nullptr;
}

RecordingDelegates& RecordedMeetingClient::delegates() { return m_impl->delegates; }

}  // namespace cvn::testing
