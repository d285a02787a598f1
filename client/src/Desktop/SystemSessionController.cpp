#include "Desktop/SystemSessionController.h"

#include "Desktop/SleepGuard.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/IMeeting.h"
#include "Meeting/IMeetingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Controllers {

SystemSessionController::SystemSessionController(Environment environment) : m_env(std::move(environment)) {}

SystemSessionController::~SystemSessionController() { attendeeConnection.disconnect(); }

void SystemSessionController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    auto meeting = m_env.meeting ? m_env.meeting() : nullptr;
    if (!meeting) return;
    // Not kept: it lasts as long as the meeting controller. The weak reference lets the controller go first.
    meeting->connectMeetingStatus([weak = weak_from_this()](bool started) {
        if (auto self = weak.lock()) self->onMeetingStateChanged(started);
    });
}

void SystemSessionController::start() {
    CVN_DCHECK_MAIN_THREAD();
    sleepGuard = m_env.createSleepGuard ? m_env.createSleepGuard() : nullptr;
}

void SystemSessionController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // The guard's destruction ends a running guard.
    sleepGuard.reset();
    attendeeConnection.disconnect();
}

void SystemSessionController::onMeetingStateChanged(bool started) {
    CVN_DCHECK_MAIN_THREAD();
    if (started) {
        auto meeting = m_env.meeting ? m_env.meeting() : nullptr;
        if (meeting && meeting->isInConference()) {
            if (auto attendees = m_env.attendees ? m_env.attendees() : nullptr) {
                attendeeConnection.disconnect();
                attendeeConnection = attendees->connectAttendeeChanged(
                    [weak = weak_from_this()](rz::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
                        if (auto self = weak.lock()) self->onAttendeeChanged(id, reason);
                    });
            }
        }
    } else {
        attendeeConnection.disconnect();
    }
    updateSleepGuardState();
}

void SystemSessionController::onAttendeeChanged(rz::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (reason != Meeting::Attendee::MediaFlags) return;
    auto controller = m_env.meeting ? m_env.meeting() : nullptr;
    auto meeting = controller ? controller->getMeeting() : nullptr;
    if (!meeting || meeting->getSessionId() != id) return;
    updateSleepGuardState();
}

void SystemSessionController::updateSleepGuardState() {
    auto controller = m_env.meeting ? m_env.meeting() : nullptr;
    if (controller && controller->getMeetingState() == Meeting::InMeeting) {
        auto meeting = controller->getMeeting();
        if (meeting && meeting->getMediaFlags() != 0) {
            enableSleepGuard();
            return;
        }
    }
    disableSleepGuard();
}

void SystemSessionController::enableSleepGuard() {
    if (!sleepGuard) return;
    LOGS(Log::INF, "[system session] enable sleep guard");
    sleepGuard->enable();
}

void SystemSessionController::disableSleepGuard() {
    if (!sleepGuard) return;
    LOGS(Log::INF, "[system session] disable sleep guard");
    sleepGuard->disable();
}

}  // namespace Controllers
