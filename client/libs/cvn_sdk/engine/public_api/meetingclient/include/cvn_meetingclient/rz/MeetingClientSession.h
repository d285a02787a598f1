#pragma once

#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/call/sync.h"
#include "cvn_meetingclient/rz/types/ConferenceMode.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_vie/ViETypes.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/chrono/duration.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rz {

class IDelegatesGetter;
class IMeetingAttendeePrivate;
class MeetingAttendee;
struct GroupState;
class MeetingClient;
class ScreenSharingController;
class VideoController;
class VideoEngineProxy;
class VoiceEngineProxy;
namespace meeting {
class Attribute;
}
namespace types {
struct AttendeeQueryParams;
enum class ConferenceAttributeType : int32_t;
}  // namespace types
namespace VideoProcessing {
class CaptureHandlerAbstract;
}

// The facade between the SDK's public session objects, on the application's threads, and the meeting client on
// the SDK io thread. Each call reads directly, waits for work on the SDK thread at most the wait limit, posts work
// there, or refuses when no meeting client is configured; none throws. Any thread, unless marked otherwise.
// Posting needs the session to be owned by a boost::shared_ptr (the lobby takes it right after init).
class MeetingClientSession : public boost::enable_shared_from_this<MeetingClientSession> {
public:
    static constexpr boost::chrono::seconds kWaitLimit{3600};
    static constexpr boost::chrono::seconds kCleanUpLimit{5};

    // The limits bound every wait for the SDK thread, and the destructor's wait for the clean-up.
    explicit MeetingClientSession(boost::chrono::seconds waitLimit = kWaitLimit,
                                  boost::chrono::seconds cleanUpLimit = kCleanUpLimit);
    // Waits at most the clean-up limit for onCleanUp; a clean-up still queued then releases the client later, on
    // the SDK thread, without touching this object.
    ~MeetingClientSession();
    MeetingClientSession(const MeetingClientSession&) = delete;
    MeetingClientSession& operator=(const MeetingClientSession&) = delete;

    // Lifecycle and configuration. The io context outlives the session; set once, before anything else.
    void setIOService(boost::asio::io_context* io);
    boost::asio::io_context* ioService() const;
    // Not owned; the application keeps it alive while the session may use it.
    void setDelegatesProvider(IDelegatesGetter* provider);
    // Hands the provider's delegates to the meeting client; nothing without either.
    void configureDelegates();
    // True when the configuration completed in time and a meeting client exists.
    bool init();
    // SDK thread only: a new meeting client (replacing one before), its objects, its delegates, the proxies.
    void configureClient();
    // The call id; 0 when the client refused the start, -1 on an exception, a time-out or without io context.
    types::CallId beginMeetingSession(const MeetingSessionParameters& parameters);
    void provideSessionPassword(const std::string& password);
    void hangupCalls();
    void stopMeetingSession();
    void stopConference();
    // Called by the destructor; waits at most the clean-up limit.
    void cleanUp();
    // SDK thread only: releases the video proxy, the voice proxy, then the meeting client after its clean-up.
    void onCleanUp();
    bool isSessionActive() const;
    types::SessionId getClientId() const;
    // The current meeting client, for tests that look behind the facade; null when not configured.
    boost::shared_ptr<MeetingClient> meetingClientForTesting() const { return meetingClient(); }
    // The engine proxies of the current meeting client, read atomically against the clean-up: the caller's copy
    // stays usable for its call whatever the SDK thread drops meanwhile. Null before configureClient and after
    // the clean-up.
    boost::shared_ptr<VoiceEngineProxy> voiceEngineProxy() const;
    boost::shared_ptr<VideoEngineProxy> videoEngineProxy() const;

    // Audio, video and layout
    // Without a meeting client the logged ones write "<method>: meeting client is not configured" at WRN; all
    // answer their defaults. Video-controller work does nothing on a client without one (a pre-lobby session).
    // One received stream, the primary kept, layout 0, not forced, without a client.
    types::ConferenceMode getConferenceMode() const;
    // Waits; a mode the video engine refuses ends the wait without a value.
    void setConferenceMode(const types::ConferenceMode& mode);
    void setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary);
    void setViewLayoutFlags(int flags);
    // Through the video-engine proxy without a client guard: nothing, 0 or empty while the session has no proxy.
    void rewindVideoSlots(bool forward, unsigned count);
    unsigned presentersStackSize(vz::ViE::ViewLayout& layout);
    std::vector<unsigned> presentersStack(int position, unsigned count);
    void startAudioCall();
    // Also resets the local attendee's speaker level to 0.
    void stopAudioCall();
    void toggleClientMute();
    void sendDTMFCommand(const std::string& digits);
    void enableAutoVideoReceive(bool enable);
    bool isAutoVideoReceiveEnabled() const;
    void startVideoCall(bool presenter, bool force);
    void stopVideoCall();
    // The video bit of the local attendee's media.
    bool isVideoCallActive() const;
    bool isVideoEnabled() const;
    void enableVideo();
    void disableVideo(bool force);
    bool isVideoPresenter() const;
    void promoteVideoGroup(types::CallRole role, bool enable);
    // Never log: checked on the caller's thread for a client with a video controller.
    void enableBlackFrames(bool enable);
    bool blackFramesEnabled() const;
    bool isVideoAllowed() const;
    // The attendee shown in the slot; 0 none.
    types::SessionId videoPresenter(unsigned slot) const;
    void rejectVideo();

    // Screen sharing, whiteboard and remote control
    // Posted and not answered, except the mode reads and the painter; the screen-sharing delegate tells the outcome.
    void setScreenSharingMode();
    void setWhiteboardSharingMode();
    bool isScreenSharingMode() const;
    bool isWhiteboardSharingMode() const;
    void setWhiteboardSize(int width, int height);
    void setRemoteWhiteboardAllowed(bool allowed);
    bool isWhiteboardAllowed() const;
    void requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action);
    void requestPainter(unsigned painterId);
    // Waits; null without a controller, a painter, or after the wait limit.
    RefObj::Ptr<WhiteBoard::Painter> getWhiteboardPainter();
    void startScreenSharing(bool force);
    void enableScreenSharing();
    void disableScreenSharing();
    void stopScreenSharing();
    void toggleScreenSharingPause();
    void toggleScreenSharingSuspended();
    void promoteAsPresenter(types::SessionId id, bool takeControl);
    void initiateTakeBackSequence();
    void cancelBroadcastPromotion();
    void stopBroadcastPromotion();
    void stopPresenter();
    // Remote control. Input events of one thread reach the meeting client in the order posted.
    void directorRequest(types::SessionId id);
    void directorPromote(types::SessionId id);
    void directorPromoteStatus(types::SessionId id, unsigned status);
    void directorCancelRemoteControl(types::SessionId id);
    void directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                              bool autorepeat, unsigned modifiers);
    void directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y, unsigned modifiers);
    void directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers);
    void directorClipboardData(types::SessionId id);
    void presenterTakeControl(types::SessionId id);
    void presenterReleaseControl(types::SessionId id);

    // Conference control, state queries, messages, broadcasts, rooms, timers and retained calls

    // Recording, lock, the local client's mute and hold. The toggles post without looking for a meeting client and
    // answer whether an io context took the work.
    bool toggleRecording();
    bool isRecordingActive() const;
    // True when any attendee has media, else whether recording runs.
    bool isRecordingAllowed() const;
    bool toggleLock();
    bool isLocked() const;
    bool isClientMuted() const;
    bool toggleClientHold();
    bool isClientOnHold() const;
    // The local client id is read when the work runs.
    bool holdSelfAttendee(bool hold, bool noVoice);

    // Dial-out and attendee names; the on* forms run on the SDK thread only.
    void dialout(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& fourth);
    void onDialout(const std::string& first, const std::string& second, const std::string& third,
                   const std::string& fourth);
    void dialoutDrop(types::SessionId id);
    void onDialoutDrop(types::SessionId id);
    void setAttendeeCustomName(types::SessionId id, const std::string& name, const std::string& sipAddress,
                               bool withSipAddress);
    void onSetAttendeeCustomName(types::SessionId id, const std::string& name, const std::string& sipAddress,
                                 bool withSipAddress);

    // Groups, Q&A, lobby, application data and moderator. The bool posts answer whether an io context took the work.
    bool muteGroup(types::MutePolicy policy, types::CallRole role);
    bool holdGroup(bool hold, types::CallRole role);
    // All zero without a meeting client.
    GroupState getGroupState(types::CallRole role) const;
    bool qaMode(bool on);
    bool isQAMode() const;
    bool qaTalkNext();
    bool qaClearQueue();
    bool qaRequest(types::SessionId id, bool request);
    // The attendee's line; for the own line noVoice spares the conference's prompt.
    bool muteAttendee(types::SessionId id, types::MutePolicy policy);
    bool muteSelf(types::SessionId id, types::MutePolicy policy, bool noVoice);
    bool qaAllowTalk(types::SessionId id, bool allow);
    bool lobbyMode(types::LobbyMode mode);
    // Admits (or rejects) an attendee waiting in the lobby.
    bool lobbyDecision(types::SessionId id, bool admit);
    bool setAppData(const std::string& data);
    void setModerator(const std::string& text);

    // Screen-sharing switches, welcome prompt, attributes and external capture.
    void setCapturingEnable(bool enable);
    bool getCapturingEnable() const;
    void enableDesktopSharing(bool enable);
    bool isDesktopSharingEnabled() const;
    void updateDisplayConfiguration();
    void setWelcomePromtEnabled(bool enable);
    void conferenceAttributeSet(const std::string& name, const std::string& value);
    void setConferenceAttribute(const meeting::Attribute& attribute);
    // The cached value; 0xFFFFFFFF for a type never reported.
    uint32_t getConferenceAttribute(types::ConferenceAttributeType type) const;
    void enableExternalCapture(bool enable);
    vz::ViE::DevCapability externalDevCapability() const;
    void setExternalDevCapability(const vz::ViE::DevCapability& capability);
    // On the capturing thread, for every frame: neither posts nor waits.
    bool onExternalCaptureFrame(unsigned char* data, unsigned int size, vz::ViE::RawFormat::Type format,
                                unsigned int width, unsigned int height);
    // Null clears the meeting client's capture callback. Not owned.
    void setCaptureHandler(VideoProcessing::CaptureHandlerAbstract* handler);

    // State queries, read on the caller's thread.
    std::string getMeetingId() const;
    uint32_t getConferenceId() const;
    uint64_t getConferenceNumber() const;
    uint32_t getCreationDateTime() const;
    std::string getGUID() const;
    std::string getCallingName() const;
    types::CallRole getClientRole() const;
    uint32_t getClientExtraRole() const;
    unsigned getClientMedias() const;
    bool hasMedia() const;
    bool isVoIPCallActive() const;
    bool isVoIPCallMuted() const;
    bool isOnHold() const;
    types::SessionId getPresenterId() const;
    // The first presenting attendee of the room whose id is not in `skip`.
    types::SessionId getPresenterId(int room, const std::vector<types::SessionId>& skip) const;
    bool isPresenter() const;
    bool isDirector() const;
    types::SessionId getPromotedId() const;
    types::SessionId getDirectorId() const;
    bool isScreenSharingActive() const;
    bool isScreenSharingPaused() const;
    bool isScreenSharingEnabled() const;
    // 0, 1 or 2.
    unsigned getPresenterTransferState() const;
    // The attendee's record; null when unknown.
    boost::shared_ptr<MeetingAttendee> getAttendee(types::SessionId id) const;
    // The attendee's legs that share its non-zero audio key are one participant: true for two or more.
    bool hasBundling(types::SessionId id) const;
    // The attendee as the store shows it; null when unknown.
    boost::shared_ptr<IMeetingAttendeePrivate> getAbstractAttendee(types::SessionId id) const;
    // A room below -1 counts every attendee.
    uint32_t getAttendeesCount(int room) const;
    // Runs the predicate over the selected attendees on the caller's thread.
    void queryAbstractAttendees(
        const boost::function<bool(const boost::shared_ptr<IMeetingAttendeePrivate>&)>& predicate,
        const types::AttendeeQueryParams& params) const;
    uint32_t getSpeakerLevel(types::SessionId id) const;
    bool isBroadcaster(types::SessionId id) const;
    types::SessionId getActiveSpeakerAttendee() const;
    // Three empty ids without a meeting client.
    std::list<types::SessionId> getActiveSpeakers(int count) const;
    void announceActiveSpeaker(bool on, bool levels);
    // 0xFFFFFFFF when the attendee has no video.
    uint32_t getVideoSource(types::SessionId id) const;

    // Messages, broadcasts and call recording. A chat send returns its command id (0 without a meeting client),
    // which the chat delegate's report of the result carries.
    uint32_t sendPrivateMessage(types::SessionId recipient, const std::string& text);
    uint32_t sendRoomMessage(int room, const std::string& text);
    uint32_t sendBroadcastMessage(uint32_t groups, const std::string& text);
    void startRecordingBroadcast(const std::string& url, bool flag, const std::string& second,
                                 const std::string& third);
    void stopRecordingBroadcast();
    void pauseRecordingBroadcast();
    void playRecordingBroadcast();
    void seekRecordingBroadcast(uint32_t position);
    uint32_t getRecordingBroadcastDuration();
    uint32_t getRecordingBroadcastProgress();
    std::string getBroadcastResourceAudioUrl();
    std::string getBroadcastResourceVizianoUrl();
    void startPresentationBroadcast(const std::string& first, const std::string& second);
    void stopPresentationBroadcast();
    void showPresentationPage(const std::string& page);
    std::string getPresentationUrl();
    std::string getPresentationPageUrl();
    // The recording broadcast's state unless idle, else the presentation's.
    types::BroadcasterState getBroadcastingState();
    types::SessionId getBroadcasterOwnerId() const;
    void sendRawRTMessage(const std::string& message);
    void toggleSpcRecording();
    void startSpcRecording(const std::string& first, const std::string& second, const std::string& third);
    void stopSpcRecording();
    bool isSpcRecordingActive(types::SessionId id);
    // The local client id is read when the work runs, 0 included.
    void reactWithEmoji(types::ReactionType reaction);

    // Rooms, timers, bundles and retained calls.
    // The count reaches the meeting client as its low 32 bits, read as a signed int.
    void createSubConferenceRooms(uint64_t count);
    void closeSubConferenceRooms();
    void updateSubConferenceRooms(const std::set<int>& rooms);
    void setSubConferenceRoomTimeout(int room, uint32_t timeout, bool close);
    void setCallDropTimer(uint32_t delay, types::SessionId id);
    void setConferenceDropTimer(uint32_t delay);
    void deleteConferenceTimer(uint64_t timerId);
    void saveBundle();
    void restoreBundle(const std::string& bundle);
    // Waits for the SDK thread (inline on it); empty on time-out.
    std::vector<types::CallId> retainedCalls() const;
    // Runs on the SDK thread; true when the request was handed over (a call that is not the active one is refused
    // there, with a warning).
    bool retainCall(types::CallId id);
    void hangupCall(types::CallId id);

private:
    // SDK thread only: the posted halves of the screen-sharing and remote-control requests. Each does nothing when
    // the meeting client is gone by then.
    void onStartScreenSharing(bool force);
    void onEnableScreenSharing();
    void onDisableScreenSharing();
    void onRequestWhiteboardAction(types::SessionId id, types::WhiteboardAction action);
    void onDirectorRequest(types::SessionId id);
    void onDirectorPromote(types::SessionId id);
    void onDirectorPromoteStatus(types::SessionId id, unsigned status);
    void onDirectorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                                bool autorepeat, unsigned modifiers);
    void onDirectorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y, unsigned modifiers);
    void onDirectorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers);
    void onDirectorClipboardData(types::SessionId id);
    void onPresenterTakeControl(types::SessionId id);
    void onPresenterReleaseControl(types::SessionId id);

    struct Pointers;

    // The meeting client, read and replaced atomically like the engine proxies. Null when not configured.
    boost::shared_ptr<MeetingClient> meetingClient() const;

    // The meeting client, or null after the line "<method>: meeting client is not configured" at WRN.
    boost::shared_ptr<MeetingClient> configuredClient(const char* method) const;

    // Runs work on the SDK thread and waits at most the wait limit; the default T on time-out or without io context.
    // Work that outlives the wait must hold what it touches (clientWork does).
    template <class T>
    T waitFor(boost::function<T()> work) const {
        return call::sync<T>(m_pIOService, std::move(work), m_xWaitLimit).result;
    }
    // True when the work completed within the wait limit.
    bool waitForVoid(boost::function<void()> work) const;
    // Work that looks the meeting client up when it runs and answers the fallback when there is none then; it holds
    // only the shared pointer slots, so it may run after the session is gone.
    template <class T>
    boost::function<T()> clientWork(std::function<T(MeetingClient&)> work, T fallback = T()) const {
        return [pointers = m_pPointers, work = std::move(work), fallback]() -> T {
            const boost::shared_ptr<MeetingClient> client = clientOf(*pointers);
            return client ? work(*client) : fallback;
        };
    }

    // Dispatches work to the SDK thread (inline when already there) with the session kept alive until it has run.
    // Nothing without an io context, or before a shared pointer owns the session.
    void dispatchWork(std::function<void()> work);
    // As dispatchWork; the work gets the meeting client current when it runs and is skipped when there is none.
    void dispatchWithClient(std::function<void(MeetingClient&)> work);

    static boost::shared_ptr<MeetingClient> clientOf(const Pointers& pointers);
    // The steps of configureClient and onCleanUp over the slots alone, so that queued work needs no session.
    static void configureInto(Pointers& pointers, boost::asio::io_context* io, IDelegatesGetter* provider,
                              boost::chrono::seconds waitLimit);
    static void cleanUpIn(Pointers& pointers);
    static void configureDelegatesOf(MeetingClient& client, IDelegatesGetter& provider);

    boost::asio::io_context* m_pIOService = nullptr;  // The SDK's; outlives the session.
    std::atomic<IDelegatesGetter*> m_pDelegatesProvider{nullptr};
    // m_pMeetingClient, m_pVoiceEngineProxy and m_pVideoEngineProxy; written on the SDK thread only.
    std::shared_ptr<Pointers> m_pPointers;
    const boost::chrono::seconds m_xWaitLimit;
    const boost::chrono::seconds m_xCleanUpLimit;
};

}  // namespace rz
