#include "Meeting/Attendee/TaskAssignParticipantsToRooms.h"

#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <random>
#include <utility>

namespace Meeting::Attendee {

namespace {
constexpr int kAssignDone = -1;
constexpr int kAssignFirstPause = 1;
constexpr int kAssignGroupPause = 2;
}  // namespace

TaskAssignParticipantsToRooms::TaskAssignParticipantsToRooms(IBatchProcess& sink, unsigned rooms,
                                                             std::vector<rz::types::SessionId> ids, uint32_t seed)
    : m_sink(sink), m_ids(std::move(ids)), m_rooms(rooms == 0 ? 1 : rooms) {
    m_larger = static_cast<unsigned>(m_ids.size() % m_rooms);
    m_size = m_ids.size() / m_rooms;
    auto session = RURevodore::instance().session();
    if (session && session->isActive()) m_session = std::move(session);
    std::mt19937 random(seed);
    const size_t k = m_ids.size();
    for (size_t i = 0; i + 1 < k; ++i) {
        std::uniform_int_distribution<size_t> pick(0, k - 1 - i);
        const size_t j = pick(random);
        if (j != 0) std::swap(m_ids[i], m_ids[i + j]);
    }
    LOGF(Log::EVT, "[rooms] Assign %zu participants to %u rooms. ", k, m_rooms);
}

int TaskAssignParticipantsToRooms::roomOf(size_t position) const {
    const size_t inLarger = static_cast<size_t>(m_larger) * (m_size + 1);
    if (position < inLarger) return static_cast<int>(position / (m_size + 1)) + 1;
    return static_cast<int>(m_larger + (position - inLarger) / m_size) + 1;
}

int TaskAssignParticipantsToRooms::run() {
    const uint64_t now = cvn::mainloop::nowMs();
    switch (state) {
        case 0:
            if (!m_session) return kAssignDone;
            m_start = now;
            m_sink.notifyProgress(0);
            m_deadline = now + kPauseMs;
            return kAssignFirstPause;
        case kAssignFirstPause:
        case kAssignGroupPause:
            if (now < m_deadline) return state;
            break;
        default:
            return kAssignDone;
    }
    auto* feature = m_session->attendees();
    while (m_position < m_ids.size()) {
        if (m_cancelled) return kAssignDone;
        if (const auto attendee = feature ? feature->getAttendee(m_ids[m_position]) : nullptr)
            attendee->enterSubconference(roomOf(m_position));
        ++m_position;
        if (++m_sincePause == kGroup) {
            m_sincePause = 0;
            m_sink.notifyProgress(static_cast<unsigned>(m_position));
            m_deadline = cvn::mainloop::nowMs() + kPauseMs;
            return kAssignGroupPause;
        }
    }
    if (!m_cancelled) m_sink.notifyProgress(static_cast<unsigned>(m_ids.size()));
    LOGF(Log::EVT, "[rooms] Assign complete  in %llu ms.",
         static_cast<unsigned long long>(cvn::mainloop::nowMs() - m_start));
    return kAssignDone;
}

void TaskAssignParticipantsToRooms::cancel() {
    LOGS(Log::EVT, "[rooms] Cancel Assign task");
    m_cancelled = true;
}

}  // namespace Meeting::Attendee
