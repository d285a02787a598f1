#pragma once

#include "Meeting/IScreenSharingController.h"

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {

namespace Attendee {
class AttendeeManager;
}

// The meeting's screen sharing. This build shows no shared screen; it keeps the stream that ran when it started.
// Main thread only.
class ScreenSharingController final : public IScreenSharingController {
public:
    // A non-zero presenter (and painter) is a stream already running.
    void startup(std::shared_ptr<web::Subscription> subscription, std::shared_ptr<Attendee::AttendeeManager> attendees,
                 rz::types::SessionId presenter, uint32_t painter) {
        CVN_DCHECK_MAIN_THREAD();
        m_subscription = std::move(subscription);
        m_attendees = std::move(attendees);
        m_presenter = presenter;
        m_painter = painter;
        m_started = true;
    }
    void shutdown() {
        CVN_DCHECK_MAIN_THREAD();
        m_started = false;
    }

    std::shared_ptr<IWhiteboardController> getWhiteboardController() override {
        CVN_DCHECK_MAIN_THREAD();
        return nullptr;
    }

    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }
    rz::types::SessionId getPresenter() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_presenter;
    }
    uint32_t getPainter() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_painter;
    }

private:
    std::shared_ptr<web::Subscription> m_subscription;
    std::shared_ptr<Attendee::AttendeeManager> m_attendees;
    rz::types::SessionId m_presenter{};
    uint32_t m_painter = 0;
    bool m_started = false;
};

}  // namespace Meeting
