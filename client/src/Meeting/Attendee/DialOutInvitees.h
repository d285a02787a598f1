#pragma once

#include "Meeting/Attendee/IDialOutAttendeeManager.h"

#include <memory>
#include <string>
#include <vector>

class DialOutAttendeeManager;

namespace Meeting {

// The current conference's dial-out invitees as the invitation reaches them; the manager is the attendee model's.
class DialOutInvitees final : public Attendee::IDialOutAttendeeManager {
public:
    explicit DialOutInvitees(std::shared_ptr<::DialOutAttendeeManager> manager);
    ~DialOutInvitees();
    DialOutInvitees(const DialOutInvitees&) = delete;
    DialOutInvitees& operator=(const DialOutInvitees&) = delete;

    void dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload) override;

private:
    std::shared_ptr<::DialOutAttendeeManager> m_manager;
};

}  // namespace Meeting
