#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/CallLink.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/VoIPClientDelegate.h"
#include "cvn_meetingclient/rz/capture/CaptureHandler.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/types/ConferenceMode.h"
#include "cvn_meetingclient/rz/types/ScreenSharingStats.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voe/VoETypes.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip/VoIPClient.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace boost::system {
class error_code;
}

namespace rz {

class AttendeesController;
class AttendeesManager;
class ChatController;
class ConferenceDescriptor;
class ConferenceTimersController;
class GroupDescriptor;
class IMeetingAttendeePrivate;
class PresentationBroadcastController;
class RawRTMessagesController;
class RecordingBroadcastController;
class RTNotificationsController;
class ScreenSharingController;
class SPCRecordingController;
class TimerAction;
class VideoController;
class VideoRenderer;
class VoIPClientProxy;
struct GroupState;
class VoIPController;

class ISessionNotificationsDelegate;
class IAttendeeNotificationsDelegate;
class IBundledAttendeeNotificationsDelegate;
class IChatNotificationsDelegate;
class IRawRTMessageNotificationsDelegate;
class IBroadcasterRecordingNotificationsDelegate;
class IBroadcasterPresentationNotificationsDelegate;
class IVoIPNotificationsDelegate;
class IActiveSpeakerNotificationsDelegate;
class IScreenSharingNotificationsDelegate;
class ISPCRecordingNotificationsDelegate;
class IVideoNotificationsDelegate;

// The reason given to the session delegate when the transport ended the session, and when the ending call is kept.
extern const char* const SESSION_TERMINATE_REASON_TRANSPORT;
extern const char* const SESSION_TERMINATE_REASON_ACTIVE_RETAINED;

// The core of one meeting session: places the call, turns the transport's events into the session's state and the
// application's notifications, holds video and screen sharing until the welcome prompt has played, and owns the
// call's controllers. Always held by a boost::shared_ptr; it lives on the SDK io thread, and its getters may be
// called from any thread (they take the locks below).
class MeetingClient : public VoIPClientDelegate,
                      public cvn::incall::CallLink,
                      public boost::enable_shared_from_this<MeetingClient> {
public:
    // io runs the SDK thread and outlives this object.
    explicit MeetingClient(boost::asio::io_context* ioService);
    ~MeetingClient() override;
    MeetingClient(const MeetingClient&) = delete;
    MeetingClient& operator=(const MeetingClient&) = delete;

    // Transport callbacks, on the SDK io thread.
    void onTransportCallStarted(vz::VoIPClient::ErrorCode code) override;
    void onTransportCallHungUp(vz::VoIPClient::ErrorCode code) override;
    void onTransportCallHungUpWithId(vz::VoIPClient::ErrorCode code, int callId) override;
    void onTransportCallMuted(vz::VoIPClient::ErrorCode code) override;
    void onTransportCallHeld(vz::VoIPClient::ErrorCode code) override;
    void onTransportDTMFSent(vz::VoIPClient::ErrorCode code) override;
    void onTransportMessageSent(vz::VoIPClient::ErrorCode code) override;
    void onTransportMessage(const std::string& text) override;
    void onTransportCallStateChanged(vz::VoIPClient::State state) override;
    void onTransportRetainedCallStateChanged(vz::VoIPClient::State state, int callId) override;
    void onTransportMediaStateChanged(vz::VoIPClient::MediaType type, vz::VoIPClient::State state) override;
    void onBroadcastStateChanged(vz::VoIPClient::MediaType type, bool broadcasting, bool presenter) override;

    // Call start and teardown; SDK io thread.
    // The call id, or 0 when refused (a call is active, a delegate is missing, the parameters are not valid).
    types::CallId startCall(const MeetingSessionParameters& parameters);
    bool isReadyToStart() const;
    // Replaces the descriptors and the controllers with new ones.
    void createMeetingObjects();
    // The called address; forLog: with the host PIN masked, for log lines.
    std::string getDstNumber(bool forLog = false) const;
    bool stopActiveCall();
    void stopRinging();
    bool stopClient();
    void hangupCalls();
    void hangupCall(types::CallId callId);
    void cleanUp();
    void cleanupSessionState();
    void destroyMeetingObjects();
    // Releases the VoIP client and forgets the delegates: this object starts no further call.
    void cleanupClient();
    void resetMeetingProperties();

    // Set by the in-call protocol as the conference reports them.
    void setPin(const std::string& pin);
    void setGUID(const std::string& guid);
    std::string getGUID() const;

    bool toggleMute();
    bool toggleHold();
    bool startAudio();
    bool stopAudio();
    bool sendDTMFCommand(const std::string& digits);
    uint32_t nextRtCommandId() override;

    // Any thread.
    types::SessionId getClientId() const;
    std::string getMeetingId() const;
    uint32_t getConferenceId() const;
    uint64_t getConferenceNumber() const;
    uint32_t getSessionCreationDateTime() const;
    boost::shared_ptr<IMeetingAttendeePrivate> getOwnMeetingAttendee() const;
    std::string getCallingName() const;
    uint32_t getClientExtraRole() const;
    unsigned getClientMedias() const;
    types::CallRole getClientRole() const;
    bool isClientMuted() const;
    bool isClientOnHold() const;
    bool hasAudio() const;
    bool hasScreenSharing() const;
    bool hasVideo() const;
    bool isVideoPresenter() const;
    boost::asio::io_context* ioService() const;
    types::CallId getPrimaryCallID() const;
    std::vector<types::CallId> retainedCallIDs2() const;
    types::ConferenceMode conferenceMode() const;
    boost::shared_ptr<GroupDescriptor> getGroupDescriptor() const;
    boost::shared_ptr<ConferenceDescriptor> getConferenceDescriptor() const;

    // Delegates: any thread. The setters store the pointer (null included); the getters never return null, an
    // unset delegate reads as its null delegate.
    void setSessionNotificationsDelegate(ISessionNotificationsDelegate* delegate);
    void setAttendeeNotificationsDelegate(IAttendeeNotificationsDelegate* delegate);
    void setBundledAttendeeNotificationsDelegate(IBundledAttendeeNotificationsDelegate* delegate);
    void setChatNotificationsDelegate(IChatNotificationsDelegate* delegate);
    void setRawRTMessageNotificationsDelegate(IRawRTMessageNotificationsDelegate* delegate);
    void setBroadcasterRecordingNotificationsDelegate(IBroadcasterRecordingNotificationsDelegate* delegate);
    void setBroadcasterPresentationNotificationsDelegate(IBroadcasterPresentationNotificationsDelegate* delegate);
    void setVoIPNotificationsDelegate(IVoIPNotificationsDelegate* delegate);
    void setSpeakerNotificationsDelegate(IActiveSpeakerNotificationsDelegate* delegate);
    void setScreenSharingNotificationsDelegate(IScreenSharingNotificationsDelegate* delegate);
    void setSPCRecordingNotificationsDelegate(ISPCRecordingNotificationsDelegate* delegate);
    void setVideoNotificationsDelegate(IVideoNotificationsDelegate* delegate);

    ISessionNotificationsDelegate* getSessionNotificationsDelegate() const override;
    IAttendeeNotificationsDelegate* getAttendeeNotificationsDelegate() const;
    IBundledAttendeeNotificationsDelegate* getBundledAttendeeNotificationsDelegate() const;
    IChatNotificationsDelegate* getChatNotificationsDelegate() const;
    IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() const override;
    IBroadcasterRecordingNotificationsDelegate* getRecordingBroadcasterNotificationsDelegate() const;
    IBroadcasterPresentationNotificationsDelegate* getPresentationBroadcasterNotificationsDelegate() const;
    IVoIPNotificationsDelegate* getVoIPNotificationsDelegate() const;
    IScreenSharingNotificationsDelegate* getScreenSharingNotificationsDelegate() const;
    IVideoNotificationsDelegate* getVideoNotificationsDelegate() const;

    // Controllers: any thread; null before createMeetingObjects and after destroyMeetingObjects.
    boost::shared_ptr<AttendeesManager> getAttendeesManager() const;
    boost::shared_ptr<AttendeesController> getAttendeesController() const;
    boost::shared_ptr<ChatController> getChatController() const;
    boost::shared_ptr<ScreenSharingController> getScreenSharingController() const;
    boost::shared_ptr<ConferenceTimersController> getTimersController() const;
    boost::shared_ptr<VideoController> getVideoController() const;
    boost::shared_ptr<RTNotificationsController> getRTNotificationsController() const override;
    boost::shared_ptr<RawRTMessagesController> getRawRTMessagesController() const;
    boost::shared_ptr<RecordingBroadcastController> getRecordingBroadcastController() const;
    boost::shared_ptr<PresentationBroadcastController> getPresentationBroadcastController() const;
    boost::shared_ptr<SPCRecordingController> getSPCRecordingController() const;
    boost::shared_ptr<VoIPController> getVoIPController() const;

    // Session state reported by the in-call protocol and the attendee store; SDK io thread.
    void onSessionStarted();
    void onSessionRestarted();
    void onSessionTerminated();
    void startRinging(unsigned int durationMs, bool busy);
    void onRingingTimer(const boost::system::error_code& error);
    void onRingingFinished();
    void onAttendeeJoined(const types::SessionId& id);
    void onAttendeeLeft(const types::SessionId& id);
    bool isRetained(types::CallId callId) const;
    // Records that the program has been told of the call's end; false when it already had been.
    bool noteCallEnded(types::CallId callId);
    void enableSpeechLevelsAnnounce(bool enable, VoIPController* controller = nullptr);
    void enableVolumeLevelsAnnounce(bool enable, VoIPController* controller = nullptr);
    // Writes one in-call text unchanged.
    void sendRTMessage(const std::string& text) override;

    // Media; SDK io thread.
    void onClientMediaFlagsChanged(unsigned int previous);
    bool startScreenSharingMedia(bool bPresenter, bool bForce);
    bool stopScreenSharingMedia();
    bool isScreenSharingMediaTerminating() const;
    bool isScreenSharingMediaStarted() const;
    void startScreenSharingAgent();
    bool startVideo(bool bPresenter, bool bForce);
    bool startVideo();
    bool stopVideo(bool demote);
    void promoteVideoGroup(types::CallRole role, bool enable);
    void setWelcomePlayed(bool played);
    void startDelayedMedias();
    void setWelcomePromptEnable(bool enable);
    void onClientRoleChanged(types::CallRole role);
    void onClientCustomNameChanged(const std::string& name, bool own);

    // Conference attributes; SDK io thread except getCachedAttribute (any thread).
    void conferenceAttributeSet(const std::string& name, const std::string& value);
    // Keeps the last attribute of each type and tells the session delegate when its text changed.
    void cacheAttribute(const meeting::Attribute& attribute);
    // The cached numeric value, 0xFFFFFFFF for a type never reported.
    uint32_t getCachedAttribute(types::ConferenceAttributeType type) const;
    // Breakout rooms, timers, application data and bundles; SDK io thread.
    void createSubConferenceRooms(int count);
    void closeSubConferenceRooms();
    // Rooms travel one digit each; a set with a room outside 0-9 sends nothing.
    void updateSubConferenceRooms(const std::set<int>& rooms);
    void setSubConferenceRoomTimeout(int room, unsigned int timeout, bool close);
    void setConferenceTimer(boost::shared_ptr<TimerAction> action);
    void deleteConferenceTimer(unsigned long long timerId);
    void setAppData(const std::string& data);
    void saveBundle();
    void restoreBundle(const std::string& bundle);
    // Any thread. Always true: the VoIP client's own answer is not awaited.
    bool retainCall(types::CallId callId);

    // The VoIP client of this meeting, null after cleanupClient; for the controllers and tests.
    boost::shared_ptr<VoIPClientProxy> voipClient() const;
    // Starts of video and screen sharing held back until the welcome prompt has played.
    size_t delayedMediaCountForTesting() const;
    // The local attendee's id as the conference gave it, for a test that runs the controllers without a call.
    void setClientIdForTesting(types::SessionId id);
    // The call the transport's reports are about, for a test that drives them without a call; SDK io thread.
    void setPrimaryCallIdForTesting(types::CallId id);

    // Conference commands; SDK io thread. Each needs an active call: without one it sends nothing and answers false.
    // The conference's answers reach the session delegate, failures only.
    bool toggleRecording();
    bool toggleLock();
    // The first three texts joined by blanks, then the fourth when it is not empty.
    bool dialout(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& fourth);
    bool dialoutDrop(types::SessionId id);
    bool stopConference();
    // Refused for a client that is a moderator already.
    bool setModerator(const std::string& text);
    void onToggleRecordingResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onToggleLockResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onDialoutResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onDialoutDropResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onStopConferenceResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onSetModeratorResult(unsigned id, types::RTResponseCodes code, const std::string& text);

    // Any thread.
    bool isRecordingActive() const;
    bool isLocked() const;
    bool isScreenSharingMode() const;
    bool isWhiteboardSharingMode() const;
    bool isWhiteboardAllowed() const;

    // Forwards to the screen-sharing controller; SDK io thread. False without an active call.
    bool setScreenSharingMode();
    bool setWhiteboardSharingMode();
    bool setWhiteboardSize(int width, int height);
    bool setRemoteWhiteboardAllowed(bool allowed);
    // Refused for the empty session id.
    bool requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action);
    bool startScreenSharing(bool force);
    bool stopScreenSharing();
    // Refused for the empty session id.
    bool directorRequest(types::SessionId id);
    bool directorPromote(types::SessionId id);
    bool directorCancelRemoteControl(types::SessionId id);
    bool directorPromoteStatus(types::SessionId id, unsigned status);
    bool directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                              bool autorepeat, unsigned modifiers);
    bool directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y, unsigned modifiers);
    bool directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers);
    bool directorClibpoardData(types::SessionId id);
    bool presenterTakeControl(types::SessionId id);
    bool presenterReleaseControl(types::SessionId id);

    // Dumps of captured video frames; the outcome reaches the video delegate.
    void configureVideoDump(const DumpWriter::Parameters& parameters);
    void setVideoDumpMetadata(const std::string& text);
    void startVideoDumpWrite();
    void stopVideoDumpWrite();

    // The voice engine of this meeting's VoIP client, and the process's VoIP service; on the caller's thread. Without
    // a VoIP client (after cleanupClient) an engine request does nothing and answers false, 0 or an empty list.
    void setVoiceEngineActivated(bool activated);
    bool getVoiceEngineActivated() const;
    void stopPlayingFile();
    bool playoutEnabled() const;
    void enablePlayout(bool enable);
    bool recordingEnabled() const;
    void enableRecording(bool enable);
    int playoutVolume() const;
    void setPlayoutVolume(int volume);
    int recordVolume() const;
    void setRecordVolume(int volume);
    int playoutDevice() const;
    // The VoIP delegate hears of the request whatever the engine made of it.
    void setPlayoutDevice(int index);
    int defaultPlayoutDevice() const;
    int recordDevice() const;
    void setRecordDevice(int index);
    int defaultRecordDevice() const;
    std::vector<vz::VoE::Device> availablePlayoutDevices();
    std::vector<vz::VoE::Device> availableRecordDevices();
    void checkPlayoutDevice(int index);
    void checkRecordDevice(int index);
    void stopPlayoutDevicesCheck();
    void stopRecordDevicesCheck();
    void restartAudioDevices();
    void setSoundSharingDeviceName(const std::string& name);
    bool setSoundSharingEnabled(bool enabled);
    bool isSoundSharingEnabled() const;
    bool setSoundSharingPaused(bool paused);
    bool isSoundSharingPaused() const;
    bool setSoftMuteMode(unsigned mode);
    unsigned getSoftMuteMode();
    void playFile(const std::string& file, int device, bool loop, float volume);
    void getNsStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level);
    void setNsStatus(bool enabled, vz::VoE::VQEConfig::NsLevel level);
    void getAgcStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode);
    void setAgcStatus(bool enabled, vz::VoE::VQEConfig::AgcMode mode);
    void getEcStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode);
    void setEcStatus(bool enabled, vz::VoE::VQEConfig::EcMode mode);

    // The video engine of this meeting's VoIP client. Setters that answer bool answer whether there is a client.
    bool setRenderFormat(vz::ViE::RawFormat::Type format);
    void setCaptureCallback(vz::ViE::CaptureCallback* callback);
    // Sets the remembered render format first, so a newly opened device renders in it.
    bool setCaptureDevice(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability);
    std::vector<vz::ViE::Device> getCaptureDevices() const;
    vz::ViE::Device getCaptureDevice() const;
    vz::ViE::DevCapability getCaptureCapability() const;
    std::vector<vz::ViE::DevCapability> getCaptureCapabilities(const vz::ViE::Device& device) const;
    bool forceCaptureOveruse(bool force);
    bool enableRenderOveruse(bool enable);
    bool updateVideoEngine();
    void enableSelfView(bool enable);
    void enableSelfMirroring(bool enable);
    void selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality);
    // One update after all; an empty map makes no call at all.
    void selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities);
    void resetSourcesQuality();
    void rewindVideoSlots(vz::ViE::RewindDirection direction, unsigned count);
    void suspendFeed(bool suspend);
    uint32_t presentersStackSize(vz::ViE::ViewLayout& layout);
    std::vector<uint32_t> presentersStack(int first, unsigned count);
    void enableExternalCapture(bool enable);
    vz::ViE::DevCapability externalDevCapability() const;
    void setExternalDevCapability(const vz::ViE::DevCapability& capability);
    bool onExternalCaptureFrame(unsigned char* data, unsigned size, vz::ViE::RawFormat::Type format, unsigned width,
                                unsigned height);
    std::shared_ptr<vz::ViE::Frame> lockRenderFrame(unsigned id);
    void unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame);
    void setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary);
    void setViewLayoutFlags(int flags);
    bool isVideoEngineStarted() const;
    bool isAudioEngineStarted() const;
    vz::ScreenSharingEngine* screenSharingEngine();
    // False, and nothing done, without a video controller (a session from the pre-lobby).
    bool setRenderer(VideoRenderer* renderer);
    void removeRenderer(unsigned id);
    vz::VideoEngine::Statistics getVideoStatistics() const;
    ScreenSharingStats getScreenSharingStatistics();
    bool isQASession() const;
    GroupState getGroupState(types::CallRole role) const;
    // Throws the engine's VoIPException for a receive-stream count outside 1 to 25; the mode is stored by then.
    void setConferenceMode(const types::ConferenceMode& mode);
    // Pins the attendee as the presenter of that source type; 0 releases the pin. The video delegate is told.
    void selectPresenter(unsigned sourceType, types::SessionId sessionId);
    // Pins the presenter shown now, or releases the pin.
    void lockVideoPresenter(unsigned sourceType, bool lock);

private:
    template <class T>
    T* delegateOf(T* MeetingClient::*field) const EXCLUDES(m_xDelegatesMutex);
    bool holdsBackMedia() const;
    void clearDelayedMedias();
    bool callActiveLocked() const REQUIRES_SHARED(m_xStateMutex);
    bool callActive() const;
    // The state flags read under the shared lock; the io thread writes them under the exclusive one.
    bool callActiveFlag() const EXCLUDES(m_xStateMutex);
    template <class T>
    T stateOf(const T MeetingClient::*field) const EXCLUDES(m_xStateMutex) {
        Utils::ReadLock lock(m_xStateMutex);
        return this->*field;
    }
    boost::shared_ptr<ScreenSharingController> sharingIfActive() const;
    template <class Result, class Call>
    Result withAudioEngine(Result none, Call call) const;
    template <class Call>
    void withAudioEngine(Call call) const;
    template <class Call>
    void withAudioEngineUnlocked(Call call) const;
    vz::VideoEngine* videoEngineOf(const boost::shared_ptr<VoIPClientProxy>& client) const;

    boost::asio::io_context* m_pIOService;  // The SDK's; outlives this object.
    boost::shared_ptr<VoIPClientProxy> m_pVoIPClient GUARDED_BY(m_xVoIPClientMutex);
    mutable Utils::SharedMutex m_xVoIPClientMutex;

    boost::shared_ptr<AttendeesManager> m_pAttendeesManager GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<RTNotificationsController> m_pRTNotificationsController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<VoIPController> m_pVoIPController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<AttendeesController> m_pAttendeesController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<ChatController> m_pChatController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<ScreenSharingController> m_pScreenSharingController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<RawRTMessagesController> m_pRawRTMessagesController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<RecordingBroadcastController> m_pRecordingBroadcastController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<PresentationBroadcastController> m_pPresentationBroadcastController
        GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<SPCRecordingController> m_pSPCRecordingController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<VideoController> m_pVideoController GUARDED_BY(m_xControllersMutex);
    boost::shared_ptr<ConferenceTimersController> m_pTimersController GUARDED_BY(m_xControllersMutex);
    mutable Utils::SharedMutex m_xControllersMutex;

    boost::shared_ptr<ConferenceDescriptor> m_pConferenceDescriptor GUARDED_BY(m_xStateMutex);
    boost::shared_ptr<GroupDescriptor> m_pGroupDescriptor GUARDED_BY(m_xStateMutex);
    types::SessionId m_xClientId GUARDED_BY(m_xStateMutex);
    std::string m_sPin GUARDED_BY(m_xStateMutex);
    std::string m_sGUID GUARDED_BY(m_xStateMutex);
    bool m_bMuted GUARDED_BY(m_xStateMutex) = false;
    bool m_bOnHold GUARDED_BY(m_xStateMutex) = false;
    bool m_bCallActive GUARDED_BY(m_xStateMutex) = false;
    bool m_bSessionTerminated GUARDED_BY(m_xStateMutex) = false;
    bool m_bScreenSharingTerminating GUARDED_BY(m_xStateMutex) = false;
    bool m_bScreenSharingStarted GUARDED_BY(m_xStateMutex) = false;
    bool m_bAudioActive GUARDED_BY(m_xStateMutex) = false;
    bool m_bVideoActive GUARDED_BY(m_xStateMutex) = false;
    std::map<unsigned, types::SessionId> m_xSelectedPresenters GUARDED_BY(m_xStateMutex);
    bool m_bVideoPresenter GUARDED_BY(m_xStateMutex) = false;
    std::map<types::ConferenceAttributeType, meeting::Attribute> m_xAttributesCache GUARDED_BY(m_xStateMutex);
    types::ConferenceMode m_xConferenceMode GUARDED_BY(m_xStateMutex);
    bool m_bSelfView GUARDED_BY(m_xStateMutex) = true;
    bool m_bSelfMirroring GUARDED_BY(m_xStateMutex) = false;
    bool m_bExternalCapture GUARDED_BY(m_xStateMutex) = false;
    vz::ViE::RawFormat::Type m_eRenderFormat GUARDED_BY(m_xStateMutex) = vz::ViE::RawFormat::Type(7);
    bool m_bWelcomePlayed GUARDED_BY(m_xStateMutex) = false;
    // SDK io thread only.
    std::queue<boost::function<void()>> m_xDelayedVideoCommands;
    std::queue<boost::function<void()>> m_xDelayedScreenSharingCommands;
    unsigned m_iRingingTimeout = 0;
    RefObj::Ptr<ASIO::Timer> m_xRingingTimer;
    bool m_bBusyTone = false;
    types::CallId m_iPrimaryCallId = types::EMPTY_CALL_ID;
    types::CallId m_iRetainedCallId = types::EMPTY_CALL_ID;
    // The latest calls whose end the program has been told of: a late report of an earlier call tells it once.
    std::set<int> m_xEndedCalls;

    // Not owned: the application keeps each one valid until it is replaced or cleared.
    ISessionNotificationsDelegate* m_pSessionNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IAttendeeNotificationsDelegate* m_pAttendeeNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IBundledAttendeeNotificationsDelegate* m_pBundledAttendeeNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) =
        nullptr;
    IChatNotificationsDelegate* m_pChatNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IRawRTMessageNotificationsDelegate* m_pRawRTMessageNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IBroadcasterRecordingNotificationsDelegate* m_pRecordingBroadcasterNotificationsDelegate
        GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IBroadcasterPresentationNotificationsDelegate* m_pPresentationBroadcasterNotificationsDelegate
        GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IVoIPNotificationsDelegate* m_pVoIPNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IActiveSpeakerNotificationsDelegate* m_pSpeakerNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IScreenSharingNotificationsDelegate* m_pScreenSharingNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    ISPCRecordingNotificationsDelegate* m_pSPCRecordingNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    IVideoNotificationsDelegate* m_pVideoNotificationsDelegate GUARDED_BY(m_xDelegatesMutex) = nullptr;
    mutable Utils::SharedMutex m_xDelegatesMutex;

    MeetingSessionParameters m_xMeetingSessionParameters GUARDED_BY(m_xStateMutex);
    mutable Utils::SharedMutex m_xStateMutex;
};

}  // namespace rz
