#include "Meeting/Attendee/TaskLobbyAdmitReject.h"

#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

namespace {
constexpr int kDone = -1;
constexpr int kFirstPause = 1;
constexpr int kGroupPause = 2;
}  // namespace

TaskLobbyAdmitReject::TaskLobbyAdmitReject(IBatchProcess& sink, bool admit, std::vector<rz::types::SessionId> ids)
    : m_sink(sink), m_admit(admit), m_ids(std::move(ids)) {
    auto session = RURevodore::instance().session();
    if (session && session->isActive()) m_session = std::move(session);
}

int TaskLobbyAdmitReject::run() {
    const uint64_t now = cvn::mainloop::nowMs();
    switch (state) {
        case 0:
            if (!m_session) return kDone;
            m_start = now;
            m_sink.notifyProgress(0);
            m_deadline = now + kPauseMs;
            return kFirstPause;
        case kFirstPause:
        case kGroupPause:
            if (now < m_deadline) return state;
            break;
        default:
            return kDone;
    }
    auto* feature = m_session->attendees();
    for (; m_index < m_ids.size();) {
        if (m_cancelled) return kDone;
        if (const auto attendee = feature ? feature->getAttendee(m_ids[m_index]) : nullptr)
            m_admit ? attendee->lobbyAdmit() : attendee->lobbyReject();
        ++m_index;
        if (++m_sincePause == kGroup) {
            m_sincePause = 0;
            m_sink.notifyProgress(static_cast<unsigned>(m_index));
            m_deadline = cvn::mainloop::nowMs() + kPauseMs;
            return kGroupPause;
        }
    }
    if (!m_cancelled) m_sink.notifyProgress(static_cast<unsigned>(m_ids.size()));
    LOGF(Log::EVT, "[lobby] AdmitReject complete  in %llu ms.",
         static_cast<unsigned long long>(cvn::mainloop::nowMs() - m_start));
    return kDone;
}

void TaskLobbyAdmitReject::cancel() {
    LOGS(Log::EVT, "[lobby] Cancel AdmitReject task");
    m_cancelled = true;
}

}  // namespace Meeting::Attendee
