#pragma once

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <optional>

namespace web {
struct Subscription;
}

namespace Meeting::Attendee {

// The host's admit and reject of attendees waiting in the conference's lobby. Admission runs through the session's
// attendee feature; this build keeps only what it was made with. Main thread only.
class ConferenceLobbyController {
public:
    ConferenceLobbyController(const std::shared_ptr<web::Subscription>& subscription, bool host,
                              std::optional<rz::types::LobbyMode> mode)
        : m_subscription(subscription), m_host(host), m_mode(mode) {}

    const std::shared_ptr<web::Subscription>& getSubscription() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_subscription;
    }
    bool isHost() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_host;
    }
    std::optional<rz::types::LobbyMode> getLobbyMode() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_mode;
    }

private:
    std::shared_ptr<web::Subscription> m_subscription;
    bool m_host;
    std::optional<rz::types::LobbyMode> m_mode;
};

}  // namespace Meeting::Attendee
