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
    // The remote control's answers.
    bool director = false;
    rz::types::SessionId directorId;
    bool paused = false;
    RefObj::Ptr<WhiteBoard::Painter> painter;
    // What setDesktopSharingEnabled was handed, in order.
    std::vector<bool> desktopSharing;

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
    bool isPaused() const override { return paused; }
    void toggleSuspended() override {}
    void setDesktopSharingEnabled(bool on) override { desktopSharing.push_back(on); }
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
    void directorRequest(rz::types::SessionId id) override { m_log.record("directorRequest " + id_(id)); }
    bool isDirector() const override { return director; }
    rz::types::SessionId getDirectorId() const override { return directorId; }
    void directorPromote(rz::types::SessionId id) override { m_log.record("directorPromote " + id_(id)); }
    void directorPromoteStatus(rz::types::SessionId id, unsigned status) override {
        m_log.record("directorPromoteStatus " + id_(id) + " " + std::to_string(status));
    }
    void directorKeyboardData(rz::types::SessionId id, const std::string& text, int code, bool down, bool repeat,
                              unsigned modifiers) override {
        m_log.record("directorKeyboardData " + id_(id) + " \"" + text + "\" " + std::to_string(code) + " " +
                     (down ? "down" : "up") + (repeat ? " repeat " : " ") + std::to_string(modifiers));
    }
    void directorMouseData(rz::types::SessionId id, int type, int button, int clicks, int x, int y,
                           unsigned modifiers) override {
        m_log.record("directorMouseData " + id_(id) + " " + std::to_string(type) + " " + std::to_string(button) + " " +
                     std::to_string(clicks) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(modifiers));
    }
    void directorScrollWheelData(rz::types::SessionId id, int dx, int dy, unsigned modifiers) override {
        m_log.record("directorScrollWheelData " + id_(id) + " " + std::to_string(dx) + " " + std::to_string(dy) + " " +
                     std::to_string(modifiers));
    }
    void directorClipboardData(rz::types::SessionId id) override { m_log.record("directorClipboardData " + id_(id)); }
    void directorCancelRemoteControl(rz::types::SessionId) override {}
    void presenterTakeControl(rz::types::SessionId id) override { m_log.record("presenterTakeControl " + id_(id)); }
    void presenterReleaseControl(rz::types::SessionId id) override {
        m_log.record("presenterReleaseControl " + id_(id));
    }
    bool isBroadcaster(rz::types::SessionId) const override { return false; }

private:
    static std::string id_(rz::types::SessionId id) { return std::to_string(id.value()); }

    CallLog& m_log;
};

}  // namespace cvn::testing
