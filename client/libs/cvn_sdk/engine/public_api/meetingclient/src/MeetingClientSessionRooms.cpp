// Breakout rooms, conference timers, bundles and retained calls of the session facade.
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/TimerAction.h"

#include <boost/make_shared.hpp>

#include <exception>
#include <set>
#include <string>
#include <vector>

namespace rz {

void MeetingClientSession::createSubConferenceRooms(uint64_t count) {
    if (!configuredClient("createSubConferenceRooms")) return;
    // The count travels as a signed 32-bit number.
    const int rooms = static_cast<int>(static_cast<uint32_t>(count));
    dispatchWithClient([rooms](MeetingClient& client) { client.createSubConferenceRooms(rooms); });
}

void MeetingClientSession::closeSubConferenceRooms() {
    if (!configuredClient("closeSubConferenceRooms")) return;
    dispatchWithClient([](MeetingClient& client) { client.closeSubConferenceRooms(); });
}

void MeetingClientSession::updateSubConferenceRooms(const std::set<int>& rooms) {
    if (!configuredClient("updateSubConferenceRooms")) return;
    dispatchWithClient([rooms](MeetingClient& client) { client.updateSubConferenceRooms(rooms); });
}

void MeetingClientSession::setSubConferenceRoomTimeout(int room, uint32_t timeout, bool close) {
    if (!configuredClient("setSubConferenceRoomTimeout")) return;
    dispatchWithClient(
        [room, timeout, close](MeetingClient& client) { client.setSubConferenceRoomTimeout(room, timeout, close); });
}

// The timer actions are made on the SDK thread, only when a client is there to take them.
void MeetingClientSession::setCallDropTimer(uint32_t delay, types::SessionId id) {
    if (!configuredClient("setCallDropTimer")) return;
    dispatchWithClient([delay, id](MeetingClient& client) {
        client.setConferenceTimer(boost::make_shared<DropCallTimerAction>(delay, id.value()));
    });
}

void MeetingClientSession::setConferenceDropTimer(uint32_t delay) {
    if (!configuredClient("setConferenceDropTimer")) return;
    dispatchWithClient([delay](MeetingClient& client) {
        client.setConferenceTimer(boost::make_shared<DropConferenceTimerAction>(delay));
    });
}

void MeetingClientSession::deleteConferenceTimer(uint64_t timerId) {
    if (!configuredClient("deleteConferenceTimer")) return;
    dispatchWithClient([timerId](MeetingClient& client) { client.deleteConferenceTimer(timerId); });
}

void MeetingClientSession::saveBundle() {
    if (!configuredClient("saveBundle")) return;
    dispatchWithClient([](MeetingClient& client) { client.saveBundle(); });
}

void MeetingClientSession::restoreBundle(const std::string& bundle) {
    if (!configuredClient("restoreBundle")) return;
    dispatchWithClient([bundle](MeetingClient& client) { client.restoreBundle(bundle); });
}

std::vector<types::CallId> MeetingClientSession::retainedCalls() const {
    if (!configuredClient("retainedCalls")) return {};
    return waitFor<std::vector<types::CallId>>(
        clientWork<std::vector<types::CallId>>([](MeetingClient& client) { return client.retainedCallIDs2(); }));
}

// The VoIP client lives on the SDK thread alone, so the retain runs there rather than on the caller's thread; the
// meeting client's answer is always true, so nothing is lost by not waiting for it.
bool MeetingClientSession::retainCall(types::CallId id) {
    if (!configuredClient("retainCall")) return false;
    dispatchWithClient([id](MeetingClient& client) {
        try {
            client.retainCall(id);
        } catch (const std::exception& e) {
            // A call that is not the active one cannot be retained; the caller's thread never sees the refusal.
            LOGF(Log::WRN, "retainCall cid=%d refused: %s", id.value(), e.what());
        }
    });
    return m_pIOService != nullptr;
}

void MeetingClientSession::hangupCall(types::CallId id) {
    if (!configuredClient("hangupCall")) return;
    dispatchWithClient([id](MeetingClient& client) { client.hangupCall(id); });
}

}  // namespace rz
