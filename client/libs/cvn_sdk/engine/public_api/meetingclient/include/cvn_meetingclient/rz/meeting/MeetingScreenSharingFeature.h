#pragma once

#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>
#include <vector>

namespace rz::meeting {

// Screen sharing, the shared whiteboard and remote control of a meeting session. Any thread. Actions are handed to
// the SDK thread and answered through the screen-sharing delegate; once the session has gone every operation does
// nothing and answers false, 0 or an empty painter.
class MeetingScreenSharingFeature : public MeetingFeature {
public:
    virtual void setScreenMode() = 0;
    virtual void setWhiteboardMode() = 0;
    virtual bool isScreenMode() = 0;
    virtual bool isWhiteboardMode() = 0;
    virtual void setWhiteboardSize(int width, int height) = 0;
    virtual void setRemoteWhiteboardAllowed(bool allowed) = 0;
    virtual bool isWhiteboardAllowed() = 0;
    virtual void requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) = 0;
    virtual void requestPainter(unsigned painterId) = 0;
    // Waits for the SDK thread.
    virtual RefObj::Ptr<WhiteBoard::Painter> getPainter() = 0;
    // True once the session took the request, whatever becomes of it.
    virtual bool startPresenting(bool force) = 0;
    virtual void startWatching() = 0;
    virtual bool isPresenter() const = 0;
    virtual bool isWatching() = 0;
    // As stop.
    virtual bool stopWatching() = 0;
    // Ends the own presentation when presenting, else stops watching another's; true once the session was reached.
    virtual bool stop() = 0;
    virtual bool isActive() const = 0;
    virtual types::SessionId getPresenterId() const = 0;
    // The first presenter of the room that is not in `skip`.
    virtual types::SessionId getPresenterId(int room, const std::vector<types::SessionId>& skip) const = 0;
    virtual void togglePause() = 0;
    virtual bool isPaused() const = 0;
    virtual void toggleSuspended() = 0;
    virtual void setDesktopSharingEnabled(bool enabled) = 0;
    virtual bool isDesktopSharingEnabled() const = 0;
    virtual void updateDisplayConfiguration() = 0;
    virtual void setCapturingEnabled(bool enabled) = 0;
    virtual bool isCapturingEnabled() const = 0;
    virtual void promoteAsPresenter(types::SessionId id) = 0;
    virtual void promoteAsPresenterAndTakeControl(types::SessionId id) = 0;
    // 0 none, 1 a promotion asked for is pending, 2 an attendee is promoted.
    virtual unsigned getPromotionState() const = 0;
    virtual void cancelPresenterPromotion() = 0;
    virtual void stopPresenterPromotion() = 0;
    virtual void takeBackPresenting() = 0;
    virtual void stopPresenter() = 0;
    virtual types::SessionId getPromotedId() const = 0;
    virtual void directorRequest(types::SessionId id) = 0;
    virtual bool isDirector() const = 0;
    virtual types::SessionId getDirectorId() const = 0;
    virtual void directorPromote(types::SessionId id) = 0;
    virtual void directorPromoteStatus(types::SessionId id, unsigned status) = 0;
    // Remote-control input is never traced: it may carry what the director types.
    virtual void directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                                      bool autorepeat, unsigned modifiers) = 0;
    virtual void directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                                   unsigned modifiers) = 0;
    virtual void directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) = 0;
    virtual void directorClipboardData(types::SessionId id) = 0;
    virtual void directorCancelRemoteControl(types::SessionId id) = 0;
    virtual void presenterTakeControl(types::SessionId id) = 0;
    virtual void presenterReleaseControl(types::SessionId id) = 0;
    virtual bool isBroadcaster(types::SessionId id) const = 0;
    virtual ~MeetingScreenSharingFeature() = default;
};

}  // namespace rz::meeting
