#include "cvn_testing/call/MeetingCall.h"

#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient_testing/RecordedMeetingClient.h"

namespace cvn::testing {

struct MeetingCall::Impl {
    RecordedMeetingClient call;
    FakeConferenceServer server;

    explicit Impl(FakeConferenceServer::Options options) : server(std::move(options)) {}
};

MeetingCall::MeetingCall() : MeetingCall(FakeConferenceServer::Options{}) {}

MeetingCall::MeetingCall(FakeConferenceServer::Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

// The client and the VoIP service go before the bridge they called.
MeetingCall::~MeetingCall() { m_impl->call.stop(); }

bool MeetingCall::join(bool moderator) {
    rz::MeetingSessionParameters parameters;
    parameters.phoneNumber = "8005550100";
    parameters.callingName = "Tester";
    parameters.wsURL = m_impl->server.wsURL();
    if (moderator) {
        parameters.isModerator = true;
        parameters.hostPin = FakeConferenceServer::Options().hostPin;
    }
    m_impl->call.startCall(parameters);
    if (!runUntil([this] { return rawReceived("NOTIFY-ENDOFJOINING"); })) return false;
    // The client answers the end of the join by asking for the attributes. Its commands go out one at a time, so
    // the call counts as joined once that request is answered and a test's own commands don't queue behind it.
    std::string id;
    const auto requested = [this, &id] {
        for (const std::string& line : m_impl->server.clientLines()) {
            if (line.rfind("ATTRIBUTE-GET ", 0) != 0) continue;
            id = line.substr(14, line.find(' ', 14) - 14);
            return true;
        }
        return false;
    };
    return runUntil(requested) && runUntil([this, &id] { return rawReceived("RESPONSE " + id + " "); });
}

bool MeetingCall::runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return m_impl->call.runUntil(done, bound);
}

bool MeetingCall::rawReceived(const std::string& text) const { return m_impl->call.rawReceived(text); }

const boost::shared_ptr<rz::MeetingClient>& MeetingCall::client() const { return m_impl->call.client(); }

boost::shared_ptr<rz::RTNotificationsController> MeetingCall::rtController() const {
    return m_impl->call.rtController();
}

FakeConferenceServer& MeetingCall::server() { return m_impl->server; }

RecordingDelegates& MeetingCall::delegates() { return m_impl->call.delegates(); }

}  // namespace cvn::testing
