/*
 * Keeps the tray icon in step with the meeting. start subscribes to the meeting's status, and
 * while a conference runs a second subscription follows attendee changes; both end in refreshIcon,
 * which reads the media flags afresh. The callbacks hold a bare this, so stop and the destructor
 * cut both links.
 */
#include "Platform/Tray/Tray.h"

#include "Meeting/IMeeting.h"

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

// Without a controller nothing is connected, and the icon follows no meeting until start is called
// again.
void Tray::start() {
    auto* controller = meeting();
    if (!controller) return;
    // The tray is owned by the application object, which stops it before the controllers go.
    m_meetingStatusConnection =
        controller->connectMeetingStatus([this](bool current) { onMeetingStateChanged(current); });
}

void Tray::stop() {
    m_meetingStatusConnection.disconnect();
    m_attendeeConnection.disconnect();
}

void Tray::onMeetingStateChanged(bool current) {
    if (current) {
        if (m_trayServices.isInConference && m_trayServices.isInConference() && m_trayServices.connectAttendeeChanged) {
            // A second conference start without an end in between must not leave two links behind.
            m_attendeeConnection.disconnect();
            m_attendeeConnection = m_trayServices.connectAttendeeChanged(
                [this](int sessionId, int reason) { onAttendeeChanged(sessionId, reason); });
        }
        m_ownSessionId = m_trayServices.ownSessionId ? m_trayServices.ownSessionId() : 0;
    } else {
        m_attendeeConnection.disconnect();
        m_ownSessionId = 0;
    }
    refreshIcon();
}

void Tray::onAttendeeChanged(int sessionId, int reason) {
    // Other attendees and other reasons cannot change this icon, so they cost no refresh.
    if (sessionId == m_ownSessionId && reason == kMediaChanged) refreshIcon();
}

void Tray::refreshIcon() {
    if (!inMeeting()) {
        setIcon(NoMeeting);
        return;
    }
    // Stays 0 when the controller or the meeting is already gone, which gives the icon without
    // media.
    uint32_t flags = 0;
    if (auto* controller = meeting()) {
        if (auto current = controller->getMeeting()) flags = current->getMediaFlags();
    }
    setIcon(flags != 0 ? MeetingWithMedia : MeetingWithoutMedia);
}

}  // namespace Screen
