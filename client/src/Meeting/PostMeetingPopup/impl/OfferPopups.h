#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Meeting {

struct PostMeetingPopupServices;

// After a free account's meeting was cut off at its time limit: an invitation to upgrade or to sign up, worded for
// the host, a signed-in participant or a participant without an account. Main thread only.
class LimitedUpgradePopup final : public IPostMeetingPopup, public std::enable_shared_from_this<LimitedUpgradePopup> {
public:
    LimitedUpgradePopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                        std::shared_ptr<const PostMeetingPopupServices> services);

    bool calcShouldDisplay(const MeetingCompleteInfo& info) override;
    void display() override;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
    bool m_isHost;
    bool m_loggedIn;
};

// The low-revenue plan's offer; it never applies, its box is shown only when displayed directly.
class LowARPUPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<LowARPUPopup> {
public:
    LowARPUPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                 std::shared_ptr<const PostMeetingPopupServices> services);

    bool calcShouldDisplay(const MeetingCompleteInfo& info) override;
    void display() override;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
    bool m_isHost;
};

// For users without an account: a contribution offer and a sign-up offer in turn (the sign-up one only for a
// plan with the pay-what-you-can product). It never applies; its box is shown only when displayed directly.
class UnloggedPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<UnloggedPopup> {
public:
    UnloggedPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                  std::shared_ptr<const PostMeetingPopupServices> services);

    bool calcShouldDisplay(const MeetingCompleteInfo& info) override;
    void display() override;

    uint32_t conferenceId = 0;
    uint64_t conferenceNumber = 0;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
    bool m_isHost;
};

}  // namespace Meeting
