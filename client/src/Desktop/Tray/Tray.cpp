/*
 * Turns meeting status changes into one of three icon states. start() links to the controller's
 * status signal; a status change then updates the attendee link and the stored own session id, and
 * ends in refreshIcon(). That id is the shared state: inMeeting() reads it, so it has to be
 * settled before the icon is chosen.
 */
#include "Desktop/Tray/Tray.h"

#include "Meeting/IMeeting.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace Screen {
namespace {

constexpr int kMediaChanged = 2;

}  // namespace

Tray::Tray(MenuServices menuServices, TrayServices trayServices)
    : MenuProvider(std::move(menuServices)), m_trayServices(std::move(trayServices)) {}

Tray::~Tray() {
    m_meetingStatusConnection.disconnect();
    m_attendeeConnection.disconnect();
}

Meeting::IMeetingController* Tray::meeting() const {
    return m_trayServices.meeting ? m_trayServices.meeting() : nullptr;
}

void Tray::start() {
    CVN_DCHECK_MAIN_THREAD();
    auto* controller = meeting();
    if (!controller) return;
    // The tray is owned by the application object, which stops it before the controllers go.
    m_meetingStatusConnection =
        controller->connectMeetingStatus([this](bool current) { onMeetingStateChanged(current); });
}

void Tray::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_meetingStatusConnection.disconnect();
    m_attendeeConnection.disconnect();
}

void Tray::onMeetingStateChanged(bool current) {
    CVN_DCHECK_MAIN_THREAD();
    if (current) {
        if (m_trayServices.isInConference && m_trayServices.isInConference() && m_trayServices.connectAttendeeChanged) {
            // A second conference start without an end in between must not leave two links behind.
            m_attendeeConnection.disconnect();
            m_attendeeConnection = m_trayServices.connectAttendeeChanged(
                [this](int sessionId, int reason) { onAttendeeChanged(sessionId, reason); });
        }
        // An id of 0 makes inMeeting() false, so refreshIcon() below shows NoMeeting even though
        // the status says a meeting is current.
        m_ownSessionId = m_trayServices.ownSessionId ? m_trayServices.ownSessionId() : 0;
    } else {
        m_attendeeConnection.disconnect();
        m_ownSessionId = 0;
    }
    refreshIcon();
}

void Tray::onAttendeeChanged(int sessionId, int reason) {
    CVN_DCHECK_MAIN_THREAD();
    // With own id 7, the pair (7, 2) refreshes the icon, while (8, 2) and (7, 1) are ignored.
    if (sessionId == m_ownSessionId && reason == kMediaChanged) refreshIcon();
}

void Tray::refreshIcon() {
    CVN_DCHECK_MAIN_THREAD();
    if (!inMeeting()) {
        setIcon(NoMeeting);
        return;
    }
    // Stays 0 when there is no controller or no current meeting, which then shows
    // MeetingWithoutMedia.
    uint32_t flags = 0;
    if (auto* controller = meeting()) {
        if (auto current = controller->getMeeting()) flags = current->getMediaFlags();
    }
    setIcon(flags != 0 ? MeetingWithMedia : MeetingWithoutMedia);
}

}  // namespace Screen
