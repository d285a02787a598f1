#pragma once

#include "cvn_meetingclient/WhiteBoard/Painter.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <boost/enable_shared_from_this.hpp>

#include <shared_mutex>

namespace rz {

// The call's screen-sharing and whiteboard controller, and the screen-sharing engine's agent. SDK io thread; the
// getters may be read from any thread.
class ScreenSharingController : public MeetingControllerBase,
                                public vz::ScreenSharingEngine::Agent,
                                public boost::enable_shared_from_this<ScreenSharingController> {
public:
    explicit ScreenSharingController(const boost::shared_ptr<MeetingClient>& client);
    ~ScreenSharingController() override;

    // The local attendee has the screen-sharing medium.
    bool isActive() const;
    types::SessionId getPresenterId() const;
    void setPresenterId(types::SessionId id);
    types::SessionId getDirectorId() const;
    void setDirectorId(const types::SessionId& id);
    types::SessionId getPromotedAttendeeId() const;
    bool isPresenter() const;
    bool isDirector() const;
    bool isPaused() const;
    bool isScreenSharingEnabled() const;
    bool isDesktopSharingEnabled() const;
    bool getCaptureAllowed() const;
    void setCaptureAllowed(bool allowed);
    RefObj::Ptr<WhiteBoard::Painter> currentPainter() const;

    void enableScreenSharing();
    void disableScreenSharing();
    // False when the controller's own state refuses a start.
    bool startScreenSharing(bool force);
    bool stopScreenSharing(bool force);
    void stopCapturing();
    void requestDisplayConfigurationUpdate(bool) {}

    // Media and broadcast reports of the VoIP client, through the meeting client.
    void handleScreenSharingMediaStarted();
    void handleScreenSharingMediaStopped();
    void onBroadcastStateChanged(bool broadcasting, bool presenter);
    // Starts receiving the sharing of another presenter.
    void performStartSharingSequence(types::SessionId presenter);
    void handleHoldStateChanged(bool) {}

    // Presenter promotion as the conference reports it.
    void onBroadcastPromoted(types::SessionId id, const types::ProposalParams& params);
    void onAttendeeBroadcastStarted(types::SessionId id);
    void onAttendeeBroadcastStopped(types::SessionId id);
    void onAttendeeBroadcastCanceled(types::SessionId id);
    void onAttendeeBroadcastDenied(types::SessionId id);
    void onAttendeeBroadcastTimeout(types::SessionId id);
    void onAttendeeBroadcastHangup(types::SessionId id);
    void onAttendeeBroadcastRevoked(types::SessionId id);
    void onAttendeeSubConferenceEnter(types::SessionId id, int room);
    void onAttendeeSubConferenceLeave(types::SessionId id);
    void handleAttendeeDropped(types::SessionId id);
    void handleAttendeeMediaChanged(types::SessionId id, unsigned newFlags, unsigned oldFlags);

private:
    bool clearPromotion(types::SessionId id);

    mutable std::shared_mutex m_xMutex;
    types::SessionId m_xPresenterId;
    types::SessionId m_xDirectorId;
    types::SessionId m_xPromotedId;
    bool m_bActive = false;
    bool m_bPaused = false;
    bool m_bScreenSharingEnabled = false;
    bool m_bDesktopSharingEnabled = false;
    bool m_bCaptureAllowed = true;
    bool m_bCapturing = false;
    bool m_bBroadcasting = false;
    RefObj::Ptr<WhiteBoard::Painter> m_pPainter;
};

}  // namespace rz
