/*
 * Passes team-chat invitations on to the shared dial-out manager, which must not be null, and
 * drops the count of new entries it returns.
 */
#include "Meeting/Attendee/DialOutInvitees.h"

#include "Meeting/Attendee/DialOutAttendeeManager.h"

#include <utility>

namespace Meeting {

DialOutInvitees::DialOutInvitees(std::shared_ptr<::DialOutAttendeeManager> manager) : m_manager(std::move(manager)) {}

DialOutInvitees::~DialOutInvitees() = default;

void DialOutInvitees::dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload) {
    m_manager->dialOut(userIds, payload);
}

}  // namespace Meeting
