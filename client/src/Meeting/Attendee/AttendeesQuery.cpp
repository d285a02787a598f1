/*
 * Walks the attendees of the active session through the SDK with one fixed set of filters. The
 * three list getters differ just in the test they hand to a shared collector, which gathers the
 * ids that pass.
 */
#include "Meeting/Attendee/AttendeesQuery.h"

#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

bool queryAttendees(const std::function<bool(const rz::MeetingAttendeeReadonly&)>& predicate) {
    const auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return false;
    auto* feature = session->attendees();
    if (!feature) return false;
    rz::types::AttendeeQueryParams params;
    params.room = -2;
    params.includeModeratorConsole = false;
    params.includeBroadcasters = true;
    params.includePrivateAsd = true;
    // A null entry answers true, so it is skipped without reaching the predicate and without
    // ending the walk.
    return feature->queryAttendees(params, [&](const rz::MeetingAttendeeReadonly* attendee) {
        return attendee == nullptr || predicate(*attendee);
    });
}

namespace {

// The tests capture nothing, so a plain function pointer is enough. The walk's own result is
// dropped: with no active session nothing is visited and the list stays empty.
std::vector<rz::types::SessionId> collect(bool (*included)(const rz::MeetingAttendeeReadonly&)) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<rz::types::SessionId> ids;
    ids.reserve(100);
    queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
        if (included(a)) ids.push_back(a.getId());
        // True for those left out too; returning the test's answer would end the walk at the first
        // attendee who fails it.
        return true;
    });
    return ids;
}

}  // namespace

namespace AttendeesQuery {

std::vector<rz::types::SessionId> getQAQueueAttendees() {
    return collect([](const rz::MeetingAttendeeReadonly& a) { return a.hasQARequest(); });
}

std::vector<rz::types::SessionId> getAttendeesForBreakoutRooms() {
    return collect([](const rz::MeetingAttendeeReadonly& a) {
        return a.getRole() != rz::types::CallRole::Moderator && !a.isInLobby();
    });
}

std::vector<rz::types::SessionId> getInLobbyAttendees() {
    return collect([](const rz::MeetingAttendeeReadonly& a) { return a.isInLobby(); });
}

}  // namespace AttendeesQuery
}  // namespace Meeting::Attendee
