#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_testing/app/CallLog.h"

#include <string>
#include <vector>

namespace cvn::testing {

// The screen-sharing feature as the whiteboard uses it: the answers and the painter the test sets, the commands
// recorded.
class RecordingScreenFeature final : public rz::meeting::MeetingScreenSharingFeature {
public:
    explicit RecordingScreenFeature(CallLog& log) : m_log(log) {}

    bool presenter = false;
    bool whiteboardAllowed = false;
    rz::types::SessionId presenterId{7};
    RefObj::Ptr<WhiteBoard::Painter> painter;

    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    void setScreenMode() override {}
    void setWhiteboardMode() override {}
    bool isScreenMode() override { return false; }
    bool isWhiteboardMode() override { return false; }
    void setWhiteboardSize(int width, int height) override {
        m_log.record("setWhiteboardSize " + std::to_string(width) + " " + std::to_string(height));
    }
    void setRemoteWhiteboardAllowed(bool allowed) override {
        m_log.record(std::string("setRemoteWhiteboardAllowed ") + (allowed ? "true" : "false"));
    }
    bool isWhiteboardAllowed() override { return whiteboardAllowed; }
    void requestWhiteboardAction(rz::types::SessionId id, rz::types::WhiteboardAction action) override {
        m_log.record("requestWhiteboardAction " + std::to_string(id.value()) + " " + std::to_string(int32_t(action)));
    }
    void requestPainter(unsigned painterId) override { m_log.record("requestPainter " + std::to_string(painterId)); }
    RefObj::Ptr<WhiteBoard::Painter> getPainter() override { return painter; }
    bool startPresenting(bool) override { return false; }
    void startWatching() override {}
    bool isPresenter() const override { return presenter; }
    bool isWatching() override { return !presenter; }
    bool stopWatching() override { return false; }
    bool stop() override { return false; }
    bool isActive() const override { return true; }
    rz::types::SessionId getPresenterId() const override { return presenterId; }
    rz::types::SessionId getPresenterId(int, const std::vector<rz::types::SessionId>&) const override {
        return presenterId;
    }
    void togglePause() override {}
    bool isPaused() const override { return false; }
    void toggleSuspended() override {}
    void setDesktopSharingEnabled(bool) override {}
    bool isDesktopSharingEnabled() const override { return false; }
    void updateDisplayConfiguration() override {}
    void setCapturingEnabled(bool) override {}
    bool isCapturingEnabled() const override { return false; }
    void promoteAsPresenter(rz::types::SessionId) override {}
    void promoteAsPresenterAndTakeControl(rz::types::SessionId) override {}
    unsigned getPromotionState() const override { return 0; }
    void cancelPresenterPromotion() override {}
    void stopPresenterPromotion() override {}
    void takeBackPresenting() override {}
    void stopPresenter() override {}
    rz::types::SessionId getPromotedId() const override { return {}; }
    void directorRequest(rz::types::SessionId) override {}
    bool isDirector() const override { return false; }
    rz::types::SessionId getDirectorId() const override { return {}; }
    void directorPromote(rz::types::SessionId) override {}
    void directorPromoteStatus(rz::types::SessionId, unsigned) override {}
    void directorKeyboardData(rz::types::SessionId, const std::string&, int, bool, bool, unsigned) override {}
    void directorMouseData(rz::types::SessionId, int, int, int, int, int, unsigned) override {}
    void directorScrollWheelData(rz::types::SessionId, int, int, unsigned) override {}
    void directorClipboardData(rz::types::SessionId) override {}
    void directorCancelRemoteControl(rz::types::SessionId) override {}
    void presenterTakeControl(rz::types::SessionId) override {}
    void presenterReleaseControl(rz::types::SessionId) override {}
    bool isBroadcaster(rz::types::SessionId) const override { return false; }

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
