#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"

#include <string>
#include <vector>

namespace rz::meeting {

// The session object's screen-sharing and whiteboard feature: each call is forwarded to the SDK session while it lives.
class MeetingScreenSharingFeatureImpl : public MeetingTaggedFeatureImpl<MeetingScreenSharingFeature> {
public:
    MeetingScreenSharingFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingScreenSharingFeatureImpl() override;

    void setScreenMode() override;
    void setWhiteboardMode() override;
    bool isScreenMode() override;
    bool isWhiteboardMode() override;
    void setWhiteboardSize(int width, int height) override;
    void setRemoteWhiteboardAllowed(bool allowed) override;
    bool isWhiteboardAllowed() override;
    void requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) override;
    void requestPainter(unsigned painterId) override;
    RefObj::Ptr<WhiteBoard::Painter> getPainter() override;
    bool startPresenting(bool force) override;
    void startWatching() override;
    bool isPresenter() const override;
    bool isWatching() override;
    bool stopWatching() override;
    bool stop() override;
    bool isActive() const override;
    types::SessionId getPresenterId() const override;
    types::SessionId getPresenterId(int room, const std::vector<types::SessionId>& skip) const override;
    void togglePause() override;
    bool isPaused() const override;
    void toggleSuspended() override;
    void setDesktopSharingEnabled(bool enabled) override;
    bool isDesktopSharingEnabled() const override;
    void updateDisplayConfiguration() override;
    void setCapturingEnabled(bool enabled) override;
    bool isCapturingEnabled() const override;
    void promoteAsPresenter(types::SessionId id) override;
    void promoteAsPresenterAndTakeControl(types::SessionId id) override;
    unsigned getPromotionState() const override;
    void cancelPresenterPromotion() override;
    void stopPresenterPromotion() override;
    void takeBackPresenting() override;
    void stopPresenter() override;
    types::SessionId getPromotedId() const override;
    void directorRequest(types::SessionId id) override;
    bool isDirector() const override;
    types::SessionId getDirectorId() const override;
    void directorPromote(types::SessionId id) override;
    void directorPromoteStatus(types::SessionId id, unsigned status) override;
    void directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                              bool autorepeat, unsigned modifiers) override;
    void directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                           unsigned modifiers) override;
    void directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) override;
    void directorClipboardData(types::SessionId id) override;
    void directorCancelRemoteControl(types::SessionId id) override;
    void presenterTakeControl(types::SessionId id) override;
    void presenterReleaseControl(types::SessionId id) override;
    bool isBroadcaster(types::SessionId id) const override;
};

}  // namespace rz::meeting
