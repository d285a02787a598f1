#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/enable_shared_from_this.hpp>

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace rz {

class IScreenSharingNotificationsDelegate;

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
    // Announces the flag to the watchers as the screen-blocks stream property and stores it.
    void enableDesktopSharing(bool enable);
    // 2 while an attendee is promoted, else 1 while a promotion the local client asked for is pending, else 0.
    unsigned getPresenterTransferState() const;
    // The first attendee of the room, in the store's order, that presents its screen and is not in `skip`; else 0.
    types::SessionId getScreenSharingPresenter(int room, const std::vector<types::SessionId>& skip) const;
    RefObj::Ptr<WhiteBoard::Painter> currentPainter() const;
    // The screen-blocks flags the presenter announced; they go with every decoded screen.
    uint8_t getScreenStateFlags() const;
    void setScreenStateFlags(uint8_t flags);

    // Sharing starts enabled. True when the flag changed; the application is told.
    bool setScreenSharingEnabled(bool enabled);
    void enableScreenSharing();
    void disableScreenSharing();
    // False when the controller's own state refuses a start.
    bool startScreenSharing(bool force);
    // Asks for the presenter medium; the conference's start notification then runs the presenting sequence.
    bool startBroadcasting(bool force);
    // Ends the presenting or the watching; false when nobody presents or a stop is under way. After a watcher stop
    // with grace the application hears that sharing ended only when no new medium starts within the grace period.
    bool stopScreenSharing(bool startGrace);
    void stopCapturing();
    void requestDisplayConfigurationUpdate(bool) {}

    // Presenter hand-over and the local presenter's controls, asked for by the application.
    // Remembers the local client as the promoter of a pending promotion of the attendee.
    void promoteAsPresenter(types::SessionId id, bool takeControl);
    // Proposes the target as presenter; a requester other than 0 asks to become its director.
    void promoteBroadcasting(types::SessionId target, types::SessionId requester);
    // Rejects a broadcast at the conference; target 0 is the local attendee. Nothing for the local attendee's own
    // "Normal" stop.
    void stopBroadcasting(types::SessionId target, unsigned reason);
    // Sends one of the four broadcast commands for the target with its response handler; any other is not sent.
    void sendSharingCommand(const std::string& command, types::SessionId target, const std::string& parameters);
    // The reject reason's word; empty for an unknown reason.
    static std::string getBroadcastRejectReason(unsigned reason);
    // The conference's answers to the broadcast commands.
    void onPromoteBroadcastingResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onStartBroadcastingResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onUpdateBroadcastingResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onRejectSelfBroadcastingResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onRejectOtherBroadcastingResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    // Ends any pending promotion and presents, unless the local attendee presents already.
    bool initiateTakeBackSequence();
    // Each does nothing unless the conference announced a promoted attendee; they reject it as cancelled or
    // stopped.
    void cancelBroadcastPromotion();
    void stopBroadcastPromotion();
    // Sent even when the bridge will refuse it; the refusal's reason is logged here.
    void stopPresenter();
    // Only for the local presenter while it shares; the screen-sharing delegate is told.
    void togglePaused();
    void toggleSuspended();

    // Media and broadcast reports of the VoIP client, through the meeting client.
    void handleScreenSharingMediaStarted();
    void handleScreenSharingMediaStopped();
    void onBroadcastStateChanged(bool broadcasting, bool presenter);
    // Starts receiving the sharing of another presenter.
    void performStartSharingSequence(types::SessionId presenter);
    void performStopSharingSequence(bool startGrace);
    void performStopPresentingSequence();
    void performStartPresentingSequence();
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

    // Whiteboard and sharing mode. SDK thread; the getters any thread.
    enum SharingMode : int32_t { SharingModeScreen = 0, SharingModeWhiteboard = 1 };
    // Selects what the engine broadcasts; watchers learn the mode at the next stream start.
    void setWhiteboardMode(SharingMode mode);
    // The mode the presenter announced, not the local one.
    SharingMode getWhiteboardMode() const;
    void setWhiteboardSize(int width, int height);
    std::pair<int, int> getWhiteboardSize() const;
    void setRemoteWhiteboardAllowed(bool allowed);
    // Drawing allowed, as the presenter announced it.
    bool isWhiteboardAllowed() const;
    void requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action);

    // Remote control. SDK thread.
    void directorRequest(types::SessionId presenter);
    // The application calls this only after its user agreed to be controlled by the attendee.
    void directorPromote(types::SessionId id);
    void directorCancelRemoteControl(types::SessionId id);
    void directorPromoteStatus(types::SessionId recipient, unsigned status);
    // recipient 0: every node. Also on an engine thread, where the send is handed to the SDK thread.
    void promoteDirectorStatus(types::SessionId recipient, types::SessionId director, unsigned status);
    void directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                              bool autorepeat, unsigned modifiers);
    void directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y, unsigned modifiers);
    void directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers);
    // Sends the application's clipboard only when it changed since the last content sent or delivered.
    void directorClipboardData(types::SessionId id);
    void presenterTakeControl(types::SessionId id);
    void presenterReleaseControl(types::SessionId id);

    // Pause state to the watchers, as a stream property; only with the medium. SDK thread.
    void sendSessionStatus(VZSessionStatusPkt::SessionStatus status);
    // Restarts the cursor capture; false unless presenting with the medium (or forced) and capture is allowed.
    bool startScreenEncoder(bool force);

    // The sharing engine's events, on its stream threads (onVZStreamStarted hands its work to the SDK thread).
    void onVZStreamStarted(unsigned presenterSessionId) override;
    void onRemotePainterID(unsigned painterId) override;
    void onVZStreamStopped(unsigned presenterSessionId) override;
    void onVZDataAvailable(const char* data, int length, unsigned sender) override;
    void onVZPropertyChanged(unsigned propertyId, const char* data, int length) override;
    void onCursor(const std::vector<std::pair<int, int>>& positions) override;
    void onNewScreenDecoded(Viziano::Decoder::Image& image) override;
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) override;
    void onWhiteBoardImageChanged() override;
    void onDrawInfoReceived(const WhiteBoard::Painter::DrawInfo& info) override;

    // The cursor tick's period; 20 ms unless a test shortens the wait it drives.
    static constexpr uint32_t kCursorTimerPeriodMs = 20;

private:
    void enqueueScreenSharingMediaStart(bool bPresenter, bool bForce);
    // Stops the medium only when the local client asked for the stop; otherwise it stays up for the next presenter.
    void handleScreenSharingTermination();
    void startStreamTimer();
    void stopStreamTimer();
    void onStreamStopped();
    IScreenSharingNotificationsDelegate* delegate() const;
    types::SessionId ownId() const;
    bool hasMedium() const;
    // Packets out through the engine; recipient 0 is every node. Stream properties reach later watchers too.
    void sendPacket(const VZPacket& packet, unsigned recipient);
    void setVZStreamProperty(const VZPacket& packet, unsigned type);
    void streamStartedWork(types::SessionId presenter);
    void sendRemoteWhiteboardAllowed();
    void sendWhiteboardMode();
    void setBroadcastSource();
    void startCursorCapturingTimer();
    void stopCursorCapturingTimer();
    void onCursorCapturingTimer();
    void captureCursor(bool force);
    void presenterCursor(const std::vector<unsigned char>& image, int hotSpotX, int hotSpotY);

    bool clearPromotion(types::SessionId id);
    // The local attendee now sits in that room (-1: the main conference): watch the room's presenter, if any.
    void followOwnRoom(int room);

    // Control packets from other clients, on the engine's thread that delivered them: data carries its sending
    // node, a stream property sender 0. Bad bytes and refused senders are logged and dropped.
    void handlePacket(const char* data, int length, unsigned sender);
    void onSessionStatus(const VZSessionStatusPkt& packet);
    void onDirectorKeyboardData(const VZDirectorKeyboardEventPkt& packet);
    void onDirectorMouseData(const VZDirectorMouseEventPkt& packet);
    void onDirectorScrollWheelData(const VZDirectorScrollWheelEventPkt& packet);
    // A status packet moves control of the presenter's mouse and keyboard: checked against its sender first.
    void onDirectorClipboardData(const VZDirectorClipboardContentPkt& packet);
    void onDirectorStatusPacket(const VZDirectorPromoteStatusPkt& packet, unsigned sender);
    void onDirectorPromoteStatus(types::SessionId who, types::SessionId director, unsigned status);
    void onDirectorRequest(types::SessionId who, types::SessionId toWhom);
    void onDirectorPromote(types::SessionId who, types::SessionId toWhom);
    void onPresenterControl(bool take);
    void onPresenterCursor(const VZPresenterCursorPkt& packet);
    void onRemoteWhiteBoardAllowed(bool allowed);
    void onWhiteBoardMode(int mode);
    void onWhiteBoardAction(int action);

    mutable Utils::SharedMutex m_xMutex;
    types::SessionId m_xPresenterId GUARDED_BY(m_xMutex);
    types::SessionId m_xDirectorId GUARDED_BY(m_xMutex);
    types::SessionId m_xPromotedId GUARDED_BY(m_xMutex);
    // Read by the packet handlers on the engine's threads without the lock.
    std::atomic<bool> m_bPaused{false};
    // Hash of the clipboard content last sent or delivered: content that just arrived is not sent back.
    std::atomic<uint64_t> m_clipboardHash{0};
    uint8_t m_screenStateFlags = 1;
    bool m_bScreenSharingEnabled = true;
    bool m_bDesktopSharingEnabled = true;
    bool m_bCaptureAllowed = true;
    bool m_bSuspended = false;
    types::SessionId m_xPromoterId;  // the local client while its promotion is pending
    // The attendee the local presenter's user let take control; only it may name itself director.
    types::SessionId m_xGrantedDirectorId;
    RefObj::Ptr<WhiteBoard::Painter> m_pPainter;
    // The sequences run on the SDK thread only.
    types::SessionId m_lastPresenterId;  // kept after a watcher stop for the drop and media checks
    bool m_bStartPending = false;        // a start waits for the screen-sharing medium
    bool m_bStopping = false;            // a stop was asked for and the medium is still to be stopped
    bool m_bMediaBroadcastEnabled = false;
    bool m_bMediaBroadcastPresenter = false;
    RefObj::Ptr<ASIO::Timer> m_streamTimer;
    uint32_t m_streamTimerPeriodMs = 2000;

    SharingMode m_sharingMode = SharingModeScreen;  // the local mode; SDK thread only
    int m_announcedSharingMode = 0;
    std::pair<int, int> m_xWhiteboardSize{800, 600};
    bool m_bRemoteWhiteboardAllowed = false;
    bool m_bWhiteboardAllowed = false;
    types::SessionId m_proposedDirectorId;  // made director when the local stream starts
    types::SessionId m_lastBroadcasterId;
    // Cursor capture (SDK thread): five samples sent as one group.
    RefObj::Ptr<ASIO::Timer> m_cursorTimer;
    std::pair<int, int> m_cursorSamples[5]{};
    int m_cursorSampleIndex = 0;
    std::atomic<bool> m_bForceCursorCapture{false};
};

}  // namespace rz
