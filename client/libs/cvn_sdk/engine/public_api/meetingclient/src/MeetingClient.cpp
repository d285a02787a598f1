/*
 * Runs the life of one meeting call: it starts the call through the VoIP client proxy, creates the
 * controllers that serve it, translates transport events into delegate calls and takes everything
 * down at the end. startCall stores the parameters, checks them, builds the meeting objects and
 * only then dials; transport events move the session state; cleanUp releases the objects. Flags,
 * controllers, delegates and the VoIP client each have their own mutex, and methods often copy
 * what they need under a lock and act after releasing it. Most call handling has to run on the I/O
 * thread, which CVN_DCHECK_IO_THREAD checks. Delegate getters replace an unset delegate with a
 * null object, so events can be sent without a test.
 */
#include "MeetingClient.h"

#include "GroupDescriptor.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ChatController.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/ConferenceTimersController.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/PresentationBroadcastController.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/RawRTMessagesController.h"
#include "cvn_meetingclient/rz/RecordingBroadcastController.h"
#include "cvn_meetingclient/rz/SPCRecordingController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/VoIPController.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VideoEngine.h"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <ostream>
#include <vector>

namespace rz {

// Reason passed to sessionTerminatedWithReason for an ordinary end or a failure of the call.
const char* const SESSION_TERMINATE_REASON_TRANSPORT = "";
// Reason used by onSessionTerminated when the call that ended for this session is still in the
// client's list of retained calls.
const char* const SESSION_TERMINATE_REASON_ACTIVE_RETAINED = "retained";

namespace {

using ReadLock = Utils::ReadLock;
using WriteLock = Utils::WriteLock;

// What a getter hands out for an unset delegate: the interface's null delegate, one per process.
template <class I>
I* nullDelegate() {
    // A function-local static is created on first use, once for each interface type, and C++ makes
    // that creation thread-safe.
    static null_impl<I> instance;
    return &instance;
}

}  // namespace

// The io_context is not owned and must outlive this object. The proxy receives a plain pointer to
// the client, which the destructor has to take back. Controllers are not built here because they
// need shared_from_this, which does not work until a shared pointer owns the object.
MeetingClient::MeetingClient(boost::asio::io_context* ioService) : m_pIOService(ioService) {
    m_xRingingTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(*ioService));
    m_pVoIPClient = boost::shared_ptr<VoIPClientProxy>(new VoIPClientProxy(this));
    // Checks for the I/O thread, so the client has to be constructed there too.
    resetMeetingProperties();
    LOGF(Log::INF, "MeetingClient::MeetingClient %p", static_cast<void*>(this));
}

MeetingClient::~MeetingClient() {
    LOGF(Log::INF, "MeetingClient::~MeetingClient %p", static_cast<void*>(this));
    m_xRingingTimer->stop();
    // Others may still hold the proxy, so its pointer to this object must be cleared. The proxy is
    // already null if cleanupClient has run.
    if (m_pVoIPClient) m_pVoIPClient->clearDelegate();
}

// --- call start and teardown -------------------------------------------------------------------------------------

types::CallId MeetingClient::startCall(const MeetingSessionParameters& parameters) {
    // Returns the id of the new call, or 0 when nothing was started. A refused start still leaves
    // its parameters stored in the client.
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (callActiveFlag()) {
        LOGF(Log::WRN, "There is active call already");
        return 0;
    }
    {
        WriteLock lock(m_xStateMutex);
        // Cleared for the new call; otherwise onSessionStarted would ignore its start because the
        // previous session had ended.
        m_bSessionTerminated = false;
        // Stored before the check below, since isReadyToStart and getDstNumber look at the stored
        // copy and not at the argument.
        m_xMeetingSessionParameters = parameters;
    }
    if (!isReadyToStart()) {
        LOGF(Log::WRN, "New call was not started due to invalid startup parameters");
        return 0;
    }
    // Has to come before dialing, so that the controllers and the engines' agents are in place
    // when the first transport events arrive.
    createMeetingObjects();

    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    // cleanupClient drops the proxy and this method does not make a new one, so a client that was
    // fully cleaned up cannot start a call again.
    if (!client) return 0;
    client->setCallingNumber(parameters.email);
    client->setCallingName(parameters.callingName);

    const auto audioSettings = [&] {
        vz::AudioEngine* audio = client->audioEngine();
        // A missing audio engine does not stop the call; its settings are skipped, and the video
        // settings below treat a missing engine the same way.
        if (!audio) return;
        audio->enableActiveSpeakerAnnounce(true);
        audio->enableWelcomePrompt(parameters.enableWelcomePrompt);
        audio->enableSpeechLevelsAnnounce(parameters.enableSpeechLevelsAnnounce);
        audio->enableRingingTone(parameters.enableRingingTone, parameters.ringingTimeoutSec);
        audio->enableBusyTone(parameters.enableBusyTone, parameters.busyTimeoutSec);
    };
    audioSettings();
    const auto videoSettings = [&] {
        vz::VideoEngine* video = client->videoEngine();
        if (!video) return;
        types::ConferenceMode mode;
        bool selfView, selfMirroring;
        vz::ViE::RawFormat::Type format;
        {
            // The settings are copied together under the lock and applied after it, so the engine
            // is not called with the state lock held.
            ReadLock lock(m_xStateMutex);
            mode = m_xConferenceMode;
            selfView = m_bSelfView;
            selfMirroring = m_bSelfMirroring;
            format = m_eRenderFormat;
        }
        video->setRenderFormat(format);
        video->setConferenceMode(mode.layout, mode.recvStreams, mode.discardPrimaryStream, mode.force);
        video->enableSelfView(selfView);
        video->enableSelfMirroring(selfMirroring);
        // Called once, after all the settings have been made.
        video->update();
    };
    videoSettings();

    client->setSBCURL(parameters.wsURL);
    vz::VoIPClient::CallInfo info;
    info.ToNumber = getDstNumber();
    // The same number with the host pin masked, meant for logs; only ToNumber carries the real
    // pin.
    info.LogNumber = getDstNumber(true);
    info.ChatMode = parameters.enableChatMode3 ? 3 : 2;
    info.SessionId = parameters.sessionId;
    info.SessionKey = parameters.sessionKey;
    info.UserToken = parameters.userToken;
    info.UserNumber = parameters.userPhoneNumber;
    // Kept as the primary call: later events without an id of their own are taken to be about this
    // one.
    m_iPrimaryCallId = client->startCall(info, parameters.tag);
    LOGF(Log::INF, "[rz] started call callId = %d", m_iPrimaryCallId.value());

    // A mask of 0 adds no media here, and the call itself goes on.
    if (parameters.mediaMask != 0) {
        vz::VoIPClient::MediaSet medias;
        const auto wantAudio = [&] {
            vz::AudioEngine* audio = client->audioEngine();
            // Audio needs more than its bit in the mask: the engine must exist and be started.
            // Screen sharing and video are requested by their bits alone.
            return (parameters.mediaMask & vz::VoIPClient::MT_Audio) != 0 && audio && audio->isStarted();
        };
        const auto wantScreenSharing = [&] { return (parameters.mediaMask & vz::VoIPClient::MT_ScreenSharing) != 0; };
        const auto wantVideo = [&] { return (parameters.mediaMask & vz::VoIPClient::MT_Video) != 0; };
        if (wantAudio()) medias.insert(vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Audio, -1));
        if (wantScreenSharing()) medias.insert(vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_ScreenSharing, -1));
        if (wantVideo()) medias.insert(vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Video, -1));
        // All wanted media go out in one request, and an empty set sends none.
        if (!medias.empty()) client->addMedia(medias);
    }
    return m_iPrimaryCallId;
}

// Checks that all twelve delegates are set and that the stored parameters are valid. Although the
// getters would replace a missing delegate with a null object, a call is not started without the
// real ones. The delegates lock ends with its block before the state lock is taken.
bool MeetingClient::isReadyToStart() const {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    {
        ReadLock lock(m_xDelegatesMutex);
        // The pointers have different interface types, so they are held as const void*, which is
        // enough for a null test. The name beside each one is for the log.
        const std::pair<const void*, const char*> delegates[] = {
            {m_pSessionNotificationsDelegate, "m_pSessionNotificationsDelegate"},
            {m_pScreenSharingNotificationsDelegate, "m_pScreenSharingNotificationsDelegate"},
            {m_pVoIPNotificationsDelegate, "m_pVoIPNotificationsDelegate"},
            {m_pAttendeeNotificationsDelegate, "m_pAttendeeNotificationsDelegate"},
            {m_pBundledAttendeeNotificationsDelegate, "m_pBundledAttendeeNotificationsDelegate"},
            {m_pChatNotificationsDelegate, "m_pChatNotificationsDelegate"},
            {m_pRawRTMessageNotificationsDelegate, "m_pRawRTMessageNotificationsDelegate"},
            {m_pSpeakerNotificationsDelegate, "m_pSpeakerNotificationsDelegate"},
            {m_pRecordingBroadcasterNotificationsDelegate, "m_pRecordingBroadcasterNotificationsDelegate"},
            {m_pPresentationBroadcasterNotificationsDelegate, "m_pPresentationBroadcasterNotificationsDelegate"},
            {m_pSPCRecordingNotificationsDelegate, "m_pSPCRecordingNotificationsDelegate"},
            {m_pVideoNotificationsDelegate, "m_pVideoNotificationsDelegate"},
        };
        for (const auto& [pointer, name] : delegates) {
            if (pointer == nullptr) {
                LOGF(Log::FLT, "%s should not be equal to %d", name, 0);
                // Stops at the first missing delegate, so the log names one at a time.
                return false;
            }
        }
    }
    ReadLock lock(m_xStateMutex);
    if (!m_xMeetingSessionParameters.areValidForStart()) {
        LOGF(Log::FLT, "%s should not be equal to %d", "m_xMeetingSessionParameters.areValidForStart()", 0);
        return false;
    }
    return true;
}

// Builds a fresh set of descriptors and controllers for the call about to start and gives the
// engines their agents. Objects left from an earlier call are replaced here even if cleanUp was
// not called in between.
void MeetingClient::createMeetingObjects() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto conference = boost::shared_ptr<ConferenceDescriptor>(new ConferenceDescriptor());
    const auto groups = boost::shared_ptr<GroupDescriptor>(new GroupDescriptor());
    bool fromPreLobby;
    {
        WriteLock lock(m_xStateMutex);
        m_pConferenceDescriptor = conference;
        m_pGroupDescriptor = groups;
        // Read under the state lock now, because it is needed below while the controllers lock is
        // held.
        fromPreLobby = m_xMeetingSessionParameters.fromPreLobby;
    }
    // Throws if no shared pointer owns the client, so a MeetingClient must be created into one.
    const boost::shared_ptr<MeetingClient> self = shared_from_this();
    boost::shared_ptr<VoIPController> voip;
    boost::shared_ptr<VideoController> video;
    // The objects of an earlier call end after the lock, in the order they are replaced: their destructors take locks
    // of their own (the attendee store's among them), which are taken before this one elsewhere.
    std::vector<boost::shared_ptr<void>> previous;
    {
        WriteLock lock(m_xControllersMutex);
        // These copies keep the old objects alive through the resets below, so no destructor runs
        // under the lock. shared_ptr<void> can hold the different types together and still
        // destroys each one correctly. On a first call the entries are null.
        previous = {m_pAttendeesManager,
                    m_pAttendeesController,
                    m_pChatController,
                    m_pScreenSharingController,
                    m_pVideoController,
                    m_pRTNotificationsController,
                    m_pRawRTMessagesController,
                    m_pRecordingBroadcastController,
                    m_pPresentationBroadcastController,
                    m_pSPCRecordingController,
                    m_pVoIPController,
                    m_pTimersController};
        m_pAttendeesManager.reset(new AttendeesManager(self));
        m_pAttendeesController.reset(new AttendeesController(self));
        m_pChatController.reset(new ChatController(self));
        m_pScreenSharingController.reset(new ScreenSharingController(self));
        // A call from the pre-lobby keeps the video controller it had there (the camera's state goes on).
        if (!fromPreLobby) m_pVideoController.reset(new VideoController(self));
        m_pRTNotificationsController.reset(new RTNotificationsController(self, conference, groups));
        m_pRawRTMessagesController.reset(new RawRTMessagesController(self));
        m_pRecordingBroadcastController.reset(new RecordingBroadcastController(self));
        m_pPresentationBroadcastController.reset(new PresentationBroadcastController(self));
        m_pSPCRecordingController.reset(new SPCRecordingController(self));
        m_pVoIPController.reset(new VoIPController(self));
        m_pTimersController.reset(new ConferenceTimersController(self));
        // Copied under the lock because the engines are given their agents after it has been
        // released.
        voip = m_pVoIPController;
        video = m_pVideoController;
    }
    // Drops the last references held here, now that the controllers lock is free.
    previous.clear();
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    if (!client) return;
    // The engine receives a plain pointer and does not share ownership, which is why
    // destroyMeetingObjects clears the agent before it lets the controller go.
    if (vz::AudioEngine* audio = client->audioEngine()) audio->setAgent(voip.get());
    if (vz::VideoEngine* engine = client->videoEngine()) engine->setAgent(video.get());
}

// Joins the parts of the dial string with underscores and leaves out the empty ones. For phone
// 100, meeting 55, a moderator with pin 9999 and locale en the result is 100_55_9999_en, or
// 100_55_***_en for the log. A participant with neither meeting id nor locale gets just 100.
std::string MeetingClient::getDstNumber(bool forLog) const {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Works on a copy, so the parts come from the same parameters and no lock is held while the
    // string is built.
    const MeetingSessionParameters p = stateOf(&MeetingClient::m_xMeetingSessionParameters);
    std::string number = p.phoneNumber;
    if (!p.meetingId.empty()) number += "_" + p.meetingId;
    if (p.isModerator) number += "_" + (forLog ? std::string("***") : p.hostPin);
    if (!p.locale.empty()) number += "_" + p.locale;
    return number;
}

// Marks the call as inactive at once, without waiting for the transport, so getClientId,
// isClientMuted and similar getters answer as if there were no call. The hang-up is sent only if
// the VoIP client holds no retained calls. The result is true in every case.
bool MeetingClient::stopActiveCall() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::EVT, "stopActiveCall");
    stopRinging();
    {
        WriteLock lock(m_xStateMutex);
        if (m_bCallActive) {
            m_bCallActive = false;
            m_bScreenSharingTerminating = true;
        }
    }
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    if (!client || client->retainedCallIDs().empty()) stopClient();
    return true;
}

void MeetingClient::stopRinging() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // The timeout doubles as the sign that a ringing window is open: 0 means there is none, and
    // stopping again changes nothing.
    if (m_iRingingTimeout == 0) return;
    m_xRingingTimer->stop();
    // The stopped wait never completes: account for it now, as its cancellation would.
    onRingingTimer(boost::asio::error::operation_aborted);
}

bool MeetingClient::stopClient() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::EVT, "stopClient");
    hangupCalls();
    return true;
}

// Hangs up the primary call first and then the retained ones. The ids are a copied list, so a
// hang-up that alters the client's own list does not disturb the loop.
void MeetingClient::hangupCalls() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    hangupCall(m_iPrimaryCallId);
    for (const types::CallId id : retainedCallIDs2()) hangupCall(id);
}

void MeetingClient::hangupCall(types::CallId callId) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGS(Log::INF, "[rz][advanced] hangupCall cid = " + std::to_string(callId));
    ReadLock lock(m_xVoIPClientMutex);
    // The empty id means there is no call, so hanging up with no call only writes the log line.
    if (m_pVoIPClient && callId != types::EMPTY_CALL_ID) m_pVoIPClient->hangUpCall(callId);
}

void MeetingClient::cleanUp() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    cleanupSessionState();
}

// Order matters: the ringing window and the queued starts go first, then the objects they would
// use, then the VoIP client, and last the session flags.
void MeetingClient::cleanupSessionState() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::DBG, "[rz][meetingclient] cleanupSessionState");
    // A pending window holds this object; nobody is left to hear its end.
    stopRinging();
    clearDelayedMedias();
    destroyMeetingObjects();
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    // While a call is retained, the VoIP client and the delegates stay, because the end of that
    // call still has to be received and reported.
    if (!client || client->retainedCallIDs().empty()) cleanupClient();
    resetMeetingProperties();
}

// Detaches the engines, empties the controller members under the lock and destroys the objects
// after it. From then on the controller getters return null, which their callers have to expect.
void MeetingClient::destroyMeetingObjects() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Runs while the other controllers are still in place, before anything is released.
    if (const boost::shared_ptr<RTNotificationsController> rt = getRTNotificationsController()) rt->cleanup();
    // Released outside the lock: their destructors may call back into the getters.
    std::vector<boost::shared_ptr<void>> released;
    boost::shared_ptr<AttendeesManager> attendees;
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    {
        WriteLock lock(m_xControllersMutex);
        if (client) {
            // The engines hold plain pointers to the controllers, so the agents are cleared before
            // the controllers can be destroyed.
            if (vz::AudioEngine* audio = client->audioEngine()) audio->setAgent(nullptr);
            if (vz::ScreenSharingEngine* sharing = client->screenSharingEngine()) sharing->setAgent(nullptr, 0);
        }
        // Moving leaves the member null and adds no reference, so clearing the vector below can
        // end the object.
        released.push_back(std::move(m_pVoIPController));
        released.push_back(std::move(m_pRTNotificationsController));
        released.push_back(std::move(m_pChatController));
        released.push_back(std::move(m_pAttendeesController));
        released.push_back(std::move(m_pScreenSharingController));
        released.push_back(std::move(m_pRawRTMessagesController));
        released.push_back(std::move(m_pRecordingBroadcastController));
        released.push_back(std::move(m_pPresentationBroadcastController));
        released.push_back(std::move(m_pSPCRecordingController));
        released.push_back(std::move(m_pTimersController));
        // The same rule for video: its agent is cleared before the video controller is given up.
        if (client)
            if (vz::VideoEngine* video = client->videoEngine()) video->setAgent(nullptr);
        released.push_back(std::move(m_pVideoController));
        // Kept apart from the others because the manager is needed once more after the controllers
        // have gone.
        attendees = std::move(m_pAttendeesManager);
    }
    released.clear();
    // Ends the active speaker announcements before the manager itself is released.
    if (attendees) attendees->announceActiveSpeaker(false, false);
    attendees.reset();
    // Taken only now, after the controllers lock has been released, so the two are not nested.
    WriteLock lock(m_xStateMutex);
    m_pConferenceDescriptor.reset();
    m_pGroupDescriptor.reset();
}

// Gives up the VoIP client and forgets the delegates. Events sent afterwards end in the null
// delegates, and isReadyToStart fails until the delegates are set again.
void MeetingClient::cleanupClient() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    boost::shared_ptr<VoIPClientProxy> client;
    {
        WriteLock lock(m_xVoIPClientMutex);
        // The swap empties the member under the lock; the proxy is detached and released outside
        // it. Other threads see either the old proxy or null.
        client.swap(m_pVoIPClient);
    }
    if (client) client->clearDelegate();
    client.reset();
    WriteLock lock(m_xDelegatesMutex);
    m_pSessionNotificationsDelegate = nullptr;
    m_pAttendeeNotificationsDelegate = nullptr;
    m_pBundledAttendeeNotificationsDelegate = nullptr;
    m_pChatNotificationsDelegate = nullptr;
    m_pRawRTMessageNotificationsDelegate = nullptr;
    m_pRecordingBroadcasterNotificationsDelegate = nullptr;
    m_pPresentationBroadcasterNotificationsDelegate = nullptr;
    m_pVoIPNotificationsDelegate = nullptr;
    m_pSpeakerNotificationsDelegate = nullptr;
    m_pScreenSharingNotificationsDelegate = nullptr;
    m_pSPCRecordingNotificationsDelegate = nullptr;
    m_pVideoNotificationsDelegate = nullptr;
}

// Returns the per-call state to its starting values. The primary call id, the session parameters,
// the GUID and the terminated flag are left alone: onSessionTerminated still reports the primary
// id after calling this.
void MeetingClient::resetMeetingProperties() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    WriteLock lock(m_xStateMutex);
    m_xAttributesCache.clear();
    m_xClientId = types::SessionId();
    m_sPin.clear();
    m_bMuted = false;
    m_bOnHold = false;
    m_bCallActive = false;
    m_bScreenSharingTerminating = false;
    m_bScreenSharingStarted = false;
    m_bAudioActive = false;
    m_bVideoActive = false;
    m_xSelectedPresenters.clear();
    m_bVideoPresenter = false;
}

void MeetingClient::setPin(const std::string& pin) {
    WriteLock lock(m_xStateMutex);
    m_sPin = pin;
}

void MeetingClient::setGUID(const std::string& guid) {
    WriteLock lock(m_xStateMutex);
    m_sGUID = guid;
}

std::string MeetingClient::getGUID() const {
    ReadLock lock(m_xStateMutex);
    return m_sGUID;
}

// Asks for the opposite of the last confirmed state. m_bMuted changes only when
// onTransportCallMuted reports success, so two quick calls before that both ask for the same
// thing. True means that a call is active, not that the mute has taken effect.
bool MeetingClient::toggleMute() {
    if (!callActiveFlag()) return false;
    if (const auto client = voipClient()) client->muteCall(!stateOf(&MeetingClient::m_bMuted));
    return true;
}

// Works like toggleMute: m_bOnHold follows later, in onTransportCallHeld.
bool MeetingClient::toggleHold() {
    if (!callActiveFlag()) return false;
    if (const auto client = voipClient()) client->holdCall(!stateOf(&MeetingClient::m_bOnHold));
    return true;
}

bool MeetingClient::startAudio() {
    if (!callActiveFlag()) return false;
    const auto client = voipClient();
    vz::AudioEngine* audio = client ? client->audioEngine() : nullptr;
    // Audio can be added only while the engine exists and is started; otherwise nothing is sent
    // and the result is false.
    if (!audio || !audio->isStarted()) return false;
    client->addMedia({vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Audio, -1)});
    return true;
}

// Mirrors startAudio with the same conditions and removes the audio media. The audio flags change
// later, when the media events arrive.
bool MeetingClient::stopAudio() {
    if (!callActiveFlag()) return false;
    const auto client = voipClient();
    vz::AudioEngine* audio = client ? client->audioEngine() : nullptr;
    if (!audio || !audio->isStarted()) return false;
    client->delMedia({vz::VoIPClient::MediaInfo(vz::VoIPClient::MT_Audio, -1)});
    return true;
}

bool MeetingClient::sendDTMFCommand(const std::string& digits) {
    const auto client = voipClient();
    if (!callActiveFlag() || !client) return false;
    client->sendDTMF(digits);
    return true;
}

// Returns 0 when there is no VoIP client; the numbers come from the client, so this object keeps
// no counter.
uint32_t MeetingClient::nextRtCommandId() {
    ReadLock lock(m_xVoIPClientMutex);
    return m_pVoIPClient ? uint32_t(m_pVoIPClient->nextRTCommandId()) : 0;
}

// --- getters -----------------------------------------------------------------------------------------------------

types::SessionId MeetingClient::getClientId() const {
    // Gives a default id unless the call is active, so an id from an ended call is not handed out.
    ReadLock lock(m_xStateMutex);
    return m_bCallActive ? m_xClientId : types::SessionId();
}

std::string MeetingClient::getMeetingId() const {
    ReadLock lock(m_xStateMutex);
    return m_bCallActive ? m_xMeetingSessionParameters.meetingId : types::EMPTY_MEETING_ID;
}

// Depends on the descriptor alone and not on the active flag: it can answer from the creation of
// the meeting objects until they are destroyed, and gives 0 outside that time.
uint32_t MeetingClient::getConferenceId() const {
    ReadLock lock(m_xStateMutex);
    return m_pConferenceDescriptor ? m_pConferenceDescriptor->getConferenceId() : 0;
}

uint64_t MeetingClient::getConferenceNumber() const {
    ReadLock lock(m_xStateMutex);
    return m_pConferenceDescriptor ? m_pConferenceDescriptor->getConferenceNumber() : 0;
}

uint32_t MeetingClient::getSessionCreationDateTime() const {
    // Looked up before the state lock is taken, so the VoIP client's mutex is not locked inside
    // it.
    const bool hasClient = bool(voipClient());
    ReadLock lock(m_xStateMutex);
    if (!m_bCallActive || !hasClient || !m_pConferenceDescriptor) return 0;
    return m_pConferenceDescriptor->getCreationDateTime();
}

// Finds the attendee that stands for this client; many getters below build on it. The result is
// null before the call is active, while the id is still the default one, and after the attendee
// store has been released, so callers must test it.
boost::shared_ptr<IMeetingAttendeePrivate> MeetingClient::getOwnMeetingAttendee() const {
    types::SessionId own;
    {
        ReadLock lock(m_xStateMutex);
        if (!m_bCallActive || m_xClientId == types::SessionId()) return {};
        own = m_xClientId;
    }
    boost::shared_ptr<AttendeesManager> attendees;
    {
        ReadLock controllers(m_xControllersMutex);
        // The copy keeps the store alive for the lookup even if the controllers are destroyed on
        // the way.
        attendees = m_pAttendeesManager;
    }
    // Asked without the state lock: the store calls back into the client's state while it holds its own lock.
    return attendees ? attendees->getAttendee(own) : nullptr;
}

std::string MeetingClient::getCallingName() const {
    const auto own = getOwnMeetingAttendee();
    return own ? own->getName() : std::string();
}

uint32_t MeetingClient::getClientExtraRole() const {
    const auto own = getOwnMeetingAttendee();
    // Without an own attendee the answer is 0, as it is for the media flags in the next getter.
    return own ? uint32_t(own->getExtraRole()) : 0;
}

unsigned MeetingClient::getClientMedias() const {
    const auto own = getOwnMeetingAttendee();
    return own ? unsigned(own->getMediaFlags()) : 0;
}

types::CallRole MeetingClient::getClientRole() const {
    if (const auto own = getOwnMeetingAttendee()) return own->getRole();
    // Until the own attendee is known, the role is taken from what the call was started with:
    // Moderator if the parameters ask for it, otherwise None.
    ReadLock lock(m_xStateMutex);
    return m_xMeetingSessionParameters.isModerator ? types::CallRole::Moderator : types::CallRole::None;
}

bool MeetingClient::isClientMuted() const {
    ReadLock lock(m_xStateMutex);
    // Both flags are read under one lock, and a mute counts only while the call is active.
    return m_bCallActive && m_bMuted;
}

bool MeetingClient::isClientOnHold() const {
    ReadLock lock(m_xStateMutex);
    return m_bCallActive && m_bOnHold;
}

bool MeetingClient::hasAudio() const {
    const auto own = getOwnMeetingAttendee();
    return own && own->hasAudio();
}

bool MeetingClient::hasScreenSharing() const {
    const auto own = getOwnMeetingAttendee();
    return own && own->hasScreenSharing();
}

bool MeetingClient::hasVideo() const {
    const auto own = getOwnMeetingAttendee();
    return own && own->hasVideo();
}

bool MeetingClient::isVideoPresenter() const {
    const auto own = getOwnMeetingAttendee();
    return own && own->isVideoPresenter();
}

boost::asio::io_context* MeetingClient::ioService() const { return m_pIOService; }

types::CallId MeetingClient::getPrimaryCallID() const { return m_iPrimaryCallId; }

// Converts the client's plain integer ids into a list of its own, which callers can go through
// while calls end. Without a VoIP client the list is empty.
std::vector<types::CallId> MeetingClient::retainedCallIDs2() const {
    const auto client = voipClient();
    if (!client) return {};
    std::vector<types::CallId> ids;
    for (const int id : client->retainedCallIDs()) ids.push_back(types::CallId(id));
    return ids;
}

types::ConferenceMode MeetingClient::conferenceMode() const {
    ReadLock lock(m_xStateMutex);
    return m_xConferenceMode;
}

boost::shared_ptr<GroupDescriptor> MeetingClient::getGroupDescriptor() const {
    ReadLock lock(m_xStateMutex);
    return m_pGroupDescriptor;
}

boost::shared_ptr<ConferenceDescriptor> MeetingClient::getConferenceDescriptor() const {
    ReadLock lock(m_xStateMutex);
    return m_pConferenceDescriptor;
}

// Returns a shared copy, so a caller can use the proxy after the lock is released even if
// cleanupClient drops the member meanwhile. It may be null.
boost::shared_ptr<VoIPClientProxy> MeetingClient::voipClient() const {
    ReadLock lock(m_xVoIPClientMutex);
    return m_pVoIPClient;
}

void MeetingClient::setClientIdForTesting(types::SessionId id) {
    WriteLock lock(m_xStateMutex);
    m_xClientId = id;
}

void MeetingClient::setPrimaryCallIdForTesting(types::CallId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    m_iPrimaryCallId = id;
}

// Counts the video and screen sharing starts that are waiting for the welcome prompt.
size_t MeetingClient::delayedMediaCountForTesting() const {
    return m_xDelayedVideoCommands.size() + m_xDelayedScreenSharingCommands.size();
}

// --- delegates ---------------------------------------------------------------------------------------------------

#define RZ_DELEGATE_SETTER(setter, Interface, field)  \
    void MeetingClient::setter(Interface* delegate) { \
        WriteLock lock(m_xDelegatesMutex);            \
        field = delegate;                             \
    }
// Delegates are stored as plain pointers and not owned, so each must stay alive until it is
// replaced, set to null, or forgotten by cleanupClient. Null is accepted here, but a call cannot
// start with it.
RZ_DELEGATE_SETTER(setSessionNotificationsDelegate, ISessionNotificationsDelegate, m_pSessionNotificationsDelegate)
RZ_DELEGATE_SETTER(setAttendeeNotificationsDelegate, IAttendeeNotificationsDelegate, m_pAttendeeNotificationsDelegate)
RZ_DELEGATE_SETTER(setBundledAttendeeNotificationsDelegate, IBundledAttendeeNotificationsDelegate,
                   m_pBundledAttendeeNotificationsDelegate)
RZ_DELEGATE_SETTER(setChatNotificationsDelegate, IChatNotificationsDelegate, m_pChatNotificationsDelegate)
RZ_DELEGATE_SETTER(setRawRTMessageNotificationsDelegate, IRawRTMessageNotificationsDelegate,
                   m_pRawRTMessageNotificationsDelegate)
RZ_DELEGATE_SETTER(setBroadcasterRecordingNotificationsDelegate, IBroadcasterRecordingNotificationsDelegate,
                   m_pRecordingBroadcasterNotificationsDelegate)
RZ_DELEGATE_SETTER(setBroadcasterPresentationNotificationsDelegate, IBroadcasterPresentationNotificationsDelegate,
                   m_pPresentationBroadcasterNotificationsDelegate)
RZ_DELEGATE_SETTER(setVoIPNotificationsDelegate, IVoIPNotificationsDelegate, m_pVoIPNotificationsDelegate)
RZ_DELEGATE_SETTER(setSpeakerNotificationsDelegate, IActiveSpeakerNotificationsDelegate,
                   m_pSpeakerNotificationsDelegate)
RZ_DELEGATE_SETTER(setScreenSharingNotificationsDelegate, IScreenSharingNotificationsDelegate,
                   m_pScreenSharingNotificationsDelegate)
RZ_DELEGATE_SETTER(setSPCRecordingNotificationsDelegate, ISPCRecordingNotificationsDelegate,
                   m_pSPCRecordingNotificationsDelegate)
RZ_DELEGATE_SETTER(setVideoNotificationsDelegate, IVideoNotificationsDelegate, m_pVideoNotificationsDelegate)
#undef RZ_DELEGATE_SETTER

template <class T>
T* MeetingClient::delegateOf(T* MeetingClient::*field) const {
    // The lock covers only the reading of the pointer. The delegate is called after it, so its
    // callbacks may set delegates without meeting this lock.
    T* delegate;
    {
        ReadLock lock(m_xDelegatesMutex);
        delegate = this->*field;
    }
    // The result is not null: an unset field gives the shared null object of that interface.
    return delegate ? delegate : nullDelegate<T>();
}

#define RZ_DELEGATE_GETTER(getter, Interface, field) \
    Interface* MeetingClient::getter() const { return delegateOf(&MeetingClient::field); }
// The returned pointer carries no ownership and may be the null object, so it does not tell
// whether a delegate was set.
RZ_DELEGATE_GETTER(getSessionNotificationsDelegate, ISessionNotificationsDelegate, m_pSessionNotificationsDelegate)
RZ_DELEGATE_GETTER(getAttendeeNotificationsDelegate, IAttendeeNotificationsDelegate, m_pAttendeeNotificationsDelegate)
RZ_DELEGATE_GETTER(getBundledAttendeeNotificationsDelegate, IBundledAttendeeNotificationsDelegate,
                   m_pBundledAttendeeNotificationsDelegate)
RZ_DELEGATE_GETTER(getChatNotificationsDelegate, IChatNotificationsDelegate, m_pChatNotificationsDelegate)
RZ_DELEGATE_GETTER(getRawRTMessageNotificationsDelegate, IRawRTMessageNotificationsDelegate,
                   m_pRawRTMessageNotificationsDelegate)
RZ_DELEGATE_GETTER(getRecordingBroadcasterNotificationsDelegate, IBroadcasterRecordingNotificationsDelegate,
                   m_pRecordingBroadcasterNotificationsDelegate)
RZ_DELEGATE_GETTER(getPresentationBroadcasterNotificationsDelegate, IBroadcasterPresentationNotificationsDelegate,
                   m_pPresentationBroadcasterNotificationsDelegate)
RZ_DELEGATE_GETTER(getVoIPNotificationsDelegate, IVoIPNotificationsDelegate, m_pVoIPNotificationsDelegate)
RZ_DELEGATE_GETTER(getScreenSharingNotificationsDelegate, IScreenSharingNotificationsDelegate,
                   m_pScreenSharingNotificationsDelegate)
RZ_DELEGATE_GETTER(getVideoNotificationsDelegate, IVideoNotificationsDelegate, m_pVideoNotificationsDelegate)
#undef RZ_DELEGATE_GETTER

#define RZ_CONTROLLER_GETTER(getter, Type, field)           \
    boost::shared_ptr<Type> MeetingClient::getter() const { \
        ReadLock lock(m_xControllersMutex);                 \
        return field;                                       \
    }
RZ_CONTROLLER_GETTER(getAttendeesManager, AttendeesManager, m_pAttendeesManager)
RZ_CONTROLLER_GETTER(getAttendeesController, AttendeesController, m_pAttendeesController)
RZ_CONTROLLER_GETTER(getChatController, ChatController, m_pChatController)
RZ_CONTROLLER_GETTER(getScreenSharingController, ScreenSharingController, m_pScreenSharingController)
RZ_CONTROLLER_GETTER(getTimersController, ConferenceTimersController, m_pTimersController)
RZ_CONTROLLER_GETTER(getVideoController, VideoController, m_pVideoController)
RZ_CONTROLLER_GETTER(getRTNotificationsController, RTNotificationsController, m_pRTNotificationsController)
RZ_CONTROLLER_GETTER(getRawRTMessagesController, RawRTMessagesController, m_pRawRTMessagesController)
RZ_CONTROLLER_GETTER(getRecordingBroadcastController, RecordingBroadcastController, m_pRecordingBroadcastController)
RZ_CONTROLLER_GETTER(getPresentationBroadcastController, PresentationBroadcastController,
                     m_pPresentationBroadcastController)
RZ_CONTROLLER_GETTER(getSPCRecordingController, SPCRecordingController, m_pSPCRecordingController)
RZ_CONTROLLER_GETTER(getVoIPController, VoIPController, m_pVoIPController)
#undef RZ_CONTROLLER_GETTER

// --- transport events --------------------------------------------------------------------------------------------

void MeetingClient::onTransportCallStarted(vz::VoIPClient::ErrorCode code) {
    // Handles the transport's answer to startCall. Code 1 tells the delegate that the start is
    // under way, 2 needs no reaction, and 5, 10 and 11 end the attempt. Other codes are only
    // logged.
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::DBG, "MeetingClient::onTransportCallStarted callId=%d, iCode=%d", m_iPrimaryCallId.value(), int(code));
    switch (int(code)) {
        case 1:
            getSessionNotificationsDelegate()->sessionStartInitiated();
            return;
        case 2:
            return;
        case 5:
        case 10:
        case 11: {
            // Fetched once, so the three calls below reach the same delegate even if one of them
            // changes the delegates.
            ISessionNotificationsDelegate* session = getSessionNotificationsDelegate();
            // Recorded before the delegate hears of it, so a later report about the same call is
            // recognised as a repeat.
            noteCallEnded(m_iPrimaryCallId);
            // The program hears first why the start failed, then that the session is over, and
            // last that it has to clean up.
            session->sessionStartFailed(int(code));
            session->sessionTerminatedWithReason(m_iPrimaryCallId, SESSION_TERMINATE_REASON_TRANSPORT);
            session->sessionCleanUpRequired();
            return;
        }
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportCallStarted(iCode): unexpected iCode = %d", int(code));
    }
}

void MeetingClient::onTransportCallHungUp(vz::VoIPClient::ErrorCode code) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // This report names no call, so the empty id is passed on in its place.
    onTransportCallHungUpWithId(code, types::EMPTY_CALL_ID);
}

// Decides which call a hang-up report belongs to and whether the program still needs to hear of
// it. With 7 as the primary call, a report for 5 concerns an earlier call, while a negative id is
// taken as 7.
void MeetingClient::onTransportCallHungUpWithId(vz::VoIPClient::ErrorCode code, int callId) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // A hang-up's report can come after the next call has begun: it names the call it ended when it is known.
    const types::CallId ended = callId >= 0 ? types::CallId(callId) : m_iPrimaryCallId;
    LOGF(Log::DBG, "MeetingClient::onTransportCallHungUp callId = %d, iCode = %d, retainRequest=%d", ended.value(),
         int(code), m_iRetainedCallId.value());
    // For an earlier call the program is told only if its end was not noted before. For the
    // current call a successful hang-up is reported even when the id has been noted already.
    const bool earlier = ended != m_iPrimaryCallId;
    switch (int(code)) {
        case 1:
            // While a retained call id is set, a successful hang-up is not announced as the end of
            // the session.
            if (m_iRetainedCallId != types::EMPTY_CALL_ID) return;
            // The earlier call's end may have reached the program by its state already.
            if (noteCallEnded(ended) || !earlier) getSessionNotificationsDelegate()->sessionEnded(ended);
            return;
        case 3:
        case 11: {
            // A failed hang-up of an earlier call ends that call only: the running one needs no clean-up.
            if (earlier) {
                // noteCallEnded is true only for the first report of the id, so a repeated one
                // stays silent.
                if (noteCallEnded(ended))
                    getSessionNotificationsDelegate()->sessionTerminatedWithReason(ended,
                                                                                   SESSION_TERMINATE_REASON_TRANSPORT);
                return;
            }
            ISessionNotificationsDelegate* session = getSessionNotificationsDelegate();
            ReadLock lock(m_xStateMutex);
            if (m_bCallActive && !m_bSessionTerminated) {
                noteCallEnded(m_iPrimaryCallId);
                session->sessionTerminatedWithReason(m_iPrimaryCallId, SESSION_TERMINATE_REASON_TRANSPORT);
                session->sessionCleanUpRequired();
            }
            return;
        }
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportCallHungUp(iCode): unexpected iCode = %d", int(code));
    }
}

void MeetingClient::onTransportCallMuted(vz::VoIPClient::ErrorCode code) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    switch (int(code)) {
        case 1: {
            // Success arrives without the new state, so the flag is flipped: false becomes true
            // and the delegate gets voipMuted, and the next success gives voipUnmuted. The flag
            // therefore relies on one success report for each change.
            bool muted;
            {
                WriteLock lock(m_xStateMutex);
                m_bMuted = !m_bMuted;
                muted = m_bMuted;
            }
            // The delegate is called after the lock has ended, so it can ask isClientMuted from
            // inside the callback.
            IVoIPNotificationsDelegate* voip = getVoIPNotificationsDelegate();
            if (muted)
                voip->voipMuted();
            else
                voip->voipUnmuted();
            return;
        }
        // With these codes the change did not happen: the flag stays as it was and the program
        // receives the code.
        case 3:
        case 4:
        case 6:
        case 9:
        case 11:
            getVoIPNotificationsDelegate()->voipMuteChangeFailed(int(code));
            return;
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportCallMuted(iCode): unexpected iCode = %d", int(code));
    }
}

void MeetingClient::onTransportCallHeld(vz::VoIPClient::ErrorCode code) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    switch (int(code)) {
        case 1: {
            // The hold flag is flipped in the same way as the mute flag, and the copy decides
            // which callback is sent.
            bool held;
            {
                WriteLock lock(m_xStateMutex);
                m_bOnHold = !m_bOnHold;
                held = m_bOnHold;
            }
            IVoIPNotificationsDelegate* voip = getVoIPNotificationsDelegate();
            if (held)
                voip->voipPutOnHold();
            else
                voip->voipPutOffHold();
            return;
        }
        // The hold state remains unchanged on a failure, so toggleHold will ask for the same
        // change again.
        case 3:
        case 4:
        case 7:
        case 9:
        case 11:
            getVoIPNotificationsDelegate()->voipHoldChangeFailed(int(code));
            return;
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportCallHeld(iCode): unexpected iCode = %d", int(code));
    }
}

void MeetingClient::onTransportDTMFSent(vz::VoIPClient::ErrorCode code) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Nothing is stored about sent digits; the result is only passed on as success or as a failure
    // with its code.
    switch (int(code)) {
        case 1:
            getVoIPNotificationsDelegate()->voipDTMFSent();
            return;
        case 3:
        case 4:
        case 8:
        case 9:
        case 11:
            getVoIPNotificationsDelegate()->voipDTMFSendFailed(int(code));
            return;
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportDTMFSent(iCode): unexpected iCode = %d", int(code));
    }
}

void MeetingClient::onTransportMessageSent(vz::VoIPClient::ErrorCode code) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    switch (int(code)) {
        // Neither success nor these failures are passed to the program; listing them keeps them
        // out of the warning below.
        case 1:
        case 3:
        case 4:
        case 9:
        case 11:
            return;
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportMessageSent(iCode): unexpected iCode = %d", int(code));
    }
}

void MeetingClient::onTransportMessage(const std::string& text) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // The raw controller gets the text before the notifications controller handles it. Each is
    // looked up separately, so one still receives the message when the other is missing.
    if (const auto raw = getRawRTMessagesController()) raw->onRawRTMessageReceived(text);
    if (const auto rt = getRTNotificationsController()) rt->onRTMessageReceived(text);
}

void MeetingClient::onTransportCallStateChanged(vz::VoIPClient::State state) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::DBG, "MeetingClient::onTransportCallStateChanged: callID = %d, iState = %d", m_iPrimaryCallId.value(),
         int(state));
    // These are the states of the primary call; retained calls report through the next method.
    switch (state) {
        case vz::VoIPClient::ST_Idle:
        case vz::VoIPClient::ST_Ringing:
        case vz::VoIPClient::ST_Terminating:
            return;
        case vz::VoIPClient::ST_Starting:
            getSessionNotificationsDelegate()->sessionStarting();
            return;
        case vz::VoIPClient::ST_Active: {
            // Fetched before the state lock, so the VoIP client's mutex is not taken while that
            // lock is held.
            const auto client = voipClient();
            {
                WriteLock lock(m_xStateMutex);
                // Both the flag and the id are set before sessionEstablished is sent, so the
                // getters already answer for the new call inside that callback.
                m_bCallActive = true;
                m_xClientId = types::SessionId(client ? client->sessionID() : 0);
                if (Log::enabled(Log::INF))
                    LOGF(Log::INF, "[rz][meetingclient] clientId = %u", client ? client->sessionID() : 0u);
            }
            getSessionNotificationsDelegate()->sessionEstablished();
            return;
        }
        case vz::VoIPClient::ST_Congested:
            getSessionNotificationsDelegate()->sessionCongested();
            return;
        case vz::VoIPClient::ST_Terminated:
            onSessionTerminated();
            return;
        default:
            LOGF(Log::WRN, "MeetingClient::onTransportCallStateChanged(iState): unexpected iState = %d", int(state));
    }
}

// Reports the end of a call that is not the primary one; other states are ignored. A repeated end
// is dropped unless the id is still in the retained list. That exception is needed because a
// call's id may have been noted when its session ended, although the retained call itself went on.
void MeetingClient::onTransportRetainedCallStateChanged(vz::VoIPClient::State state, int callId) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::DBG, "MeetingClient::onTransportRetainedCallStateChanged: callID = %d, iState = %d", callId, int(state));
    if (state != vz::VoIPClient::ST_Terminated) return;
    // An earlier call's end comes this way too, and its hang-up's result may have told the program already.
    if (!noteCallEnded(types::CallId(callId)) && !isRetained(types::CallId(callId))) return;
    getSessionNotificationsDelegate()->sessionTerminatedWithReason(callId, SESSION_TERMINATE_REASON_TRANSPORT);
}

// --- session state -----------------------------------------------------------------------------------------------

void MeetingClient::onSessionTerminated() {
    // Closes the session after the transport has ended it: first it stops what still produces
    // data, then it clears the state, and only then it tells the program.
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    {
        WriteLock lock(m_xStateMutex);
        // From here on a late SESSION_STARTED is ignored until startCall clears the flag.
        m_bSessionTerminated = true;
        m_bScreenSharingTerminating = true;
    }
    enableSpeechLevelsAnnounce(false);
    enableVolumeLevelsAnnounce(false);
    const auto sharing = getScreenSharingController();
    // Capturing stops before the engine loses its agent in the next step.
    if (sharing) sharing->stopCapturing();
    if (const auto client = voipClient())
        if (vz::ScreenSharingEngine* engine = client->screenSharingEngine()) engine->setAgent(nullptr, 0);
    // Worked out once and kept, because the retained id is cleared below while the reason sent to
    // the program still depends on it.
    const bool retained = isRetained(m_iRetainedCallId);
    // An active screen sharing is stopped only when the call is not retained.
    if (sharing && sharing->isActive() && !retained) sharing->stopScreenSharing(false);
    // Marks the call as inactive but keeps the primary call id, which is needed for the report at
    // the end.
    resetMeetingProperties();
    // Nothing held back belongs to the next call.
    clearDelayedMedias();
    // The attendees go now, while the manager itself stays until cleanUp or the next start.
    if (const auto attendees = getAttendeesManager()) attendees->removeAllAttendees();
    if (retained) {
        WriteLock lock(m_xStateMutex);
        m_iRetainedCallId = types::EMPTY_CALL_ID;
    }
    // Noted before the callbacks, so a later hang-up or state report can tell that this end is
    // already known.
    noteCallEnded(m_iPrimaryCallId);
    ISessionNotificationsDelegate* session = getSessionNotificationsDelegate();
    session->sessionTerminatedWithReason(
        m_iPrimaryCallId, retained ? SESSION_TERMINATE_REASON_ACTIVE_RETAINED : SESSION_TERMINATE_REASON_TRANSPORT);
    // Sent last, because the program may answer it by calling cleanUp, which releases the
    // controllers and possibly the delegates.
    session->sessionCleanUpRequired();
}

// Records the end of a call and returns true if it had not been recorded before. The callers use
// this to report an end once although it can arrive by several ways: for id 5 the first call gives
// true and the second false.
bool MeetingClient::noteCallEnded(types::CallId callId) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // An empty id cannot be told apart from another one, so it is not stored and counts as new
    // every time.
    if (callId == types::EMPTY_CALL_ID) return true;
    if (!m_xEndedCalls.insert(callId.value()).second) return false;
    // Late reports trail their call by moments; the oldest ids are of no more use.
    constexpr size_t kKept = 32;
    // The set stays at 32 entries: inserting a 33rd removes the first one in the set's order.
    if (m_xEndedCalls.size() > kKept) m_xEndedCalls.erase(m_xEndedCalls.begin());
    return true;
}

bool MeetingClient::isRetained(types::CallId callId) const {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Without this test an unset id would be searched for in the list; having no id means not
    // retained.
    if (callId == types::EMPTY_CALL_ID) return false;
    for (const types::CallId id : retainedCallIDs2())
        if (id == callId) return true;
    return false;
}

void MeetingClient::onSessionStarted() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // The start can arrive after the session has already ended. Announcing it then would tell the
    // program of a session that is over.
    if (stateOf(&MeetingClient::m_bSessionTerminated)) {
        LOGF(Log::WRN, "Ignore SESSION_STARTED because session was terminated already");
        return;
    }
    ISessionNotificationsDelegate* session = getSessionNotificationsDelegate();
    session->sessionStarting();
    session->sessionStarted();
    unsigned timeoutMs = 0;
    bool ringing = false;
    {
        ReadLock lock(m_xVoIPClientMutex);
        vz::AudioEngine* audio = m_pVoIPClient ? m_pVoIPClient->audioEngine() : nullptr;
        if (audio && audio->ringingToneEnabled()) {
            ringing = true;
            // The engine gives the timeout in seconds and the timer takes milliseconds: 30 becomes
            // 30000.
            timeoutMs = audio->ringingToneTimeout() * 1000;
        }
    }
    // Started outside the lock: a window of 0 ends at once and may call the delegate.
    if (ringing) startRinging(timeoutMs, false);
}

void MeetingClient::onSessionRestarted() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (stateOf(&MeetingClient::m_bSessionTerminated)) {
        LOGF(Log::WRN, "Ignore SESSION_STARTED because session was terminated already");
        return;
    }
    // Unlike a first start, a restart opens no ringing window.
    getSessionNotificationsDelegate()->sessionRestarted();
}

// Opens a window of the given length, for the ringing tone or, with busy set, for the busy tone.
// At most one window is open at a time, so a new one replaces the old without reporting the old
// one's end.
void MeetingClient::startRinging(unsigned int durationMs, bool busy) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    stopRinging();
    // Set after stopRinging, which clears the flag when it closes an earlier window.
    m_bBusyTone = busy;
    if (durationMs == 0) {
        // A length of 0 ends at once. The busy flag is cleared only afterwards, because
        // onRingingFinished passes it to the delegate.
        onRingingFinished();
        m_iRingingTimeout = 0;
        m_bBusyTone = false;
        return;
    }
    m_iRingingTimeout = durationMs;
    // The shared pointer in the callback keeps the client alive until the timer fires or is
    // stopped, so an open window must be closed during clean-up.
    m_xRingingTimer->oneShot(durationMs, [self = shared_from_this()] { self->onRingingTimer({}); });
}

void MeetingClient::onRingingTimer(const boost::system::error_code& error) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // A stopped window skips the report and only resets the two fields; a window that ran out
    // reports first, while the busy flag still tells which tone it was.
    if (error != boost::asio::error::operation_aborted) onRingingFinished();
    m_iRingingTimeout = 0;
    m_bBusyTone = false;
}

void MeetingClient::onRingingFinished() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto attendees = getAttendeesManager();
    // The end is reported only if fewer than two attendees are counted. With two or more, somebody
    // has joined and there is nothing to say; without a manager there is nothing to count.
    if (attendees && attendees->getAttendeesCount(-2) < 2)
        getSessionNotificationsDelegate()->sessionRingingTerminated(m_bBusyTone);
}

void MeetingClient::onAttendeeJoined(const types::SessionId& id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // The client's own arrival does not end the ringing; the arrival of another attendee does.
    if (id != getClientId()) stopRinging();
}

void MeetingClient::onAttendeeLeft(const types::SessionId&) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto client = voipClient();
    vz::AudioEngine* audio = client ? client->audioEngine() : nullptr;
    const auto attendees = getAttendeesManager();
    // With the busy tone enabled and fewer than two attendees counted, a busy window opens. Its
    // end comes back through onRingingFinished with the busy flag set. A timeout of 20 seconds
    // gives 20000 milliseconds.
    if (audio && attendees && audio->busyToneEnabled() && attendees->getAttendeesCount(-2) < 2)
        startRinging(audio->busyToneTimeout() * 1000, true);
}

void MeetingClient::enableSpeechLevelsAnnounce(bool enable, VoIPController*) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // The read lock is held during the call, so cleanupClient cannot take the proxy away while its
    // engine is being used.
    ReadLock lock(m_xVoIPClientMutex);
    if (!m_pVoIPClient) return;
    if (vz::AudioEngine* audio = m_pVoIPClient->audioEngine()) audio->enableSpeechLevelsAnnounce(enable);
}

void MeetingClient::enableVolumeLevelsAnnounce(bool enable, VoIPController*) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    ReadLock lock(m_xVoIPClientMutex);
    if (!m_pVoIPClient) return;
    if (vz::AudioEngine* audio = m_pVoIPClient->audioEngine()) audio->enableVolumeLevelsAnnounce(enable);
}

void MeetingClient::sendRTMessage(const std::string& text) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    ReadLock lock(m_xVoIPClientMutex);
    // Without a VoIP client the text is dropped and the caller is not told.
    if (m_pVoIPClient) m_pVoIPClient->sendMessage(text);
}

// --- media -------------------------------------------------------------------------------------------------------

void MeetingClient::onTransportMediaStateChanged(vz::VoIPClient::MediaType type, vz::VoIPClient::State state) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // A held media counts as active, since it still exists. Of the remaining states only
    // Terminated is handled; others are logged and ignored.
    const bool active = state == vz::VoIPClient::ST_Held || state == vz::VoIPClient::ST_Active;
    if (!active && state != vz::VoIPClient::ST_Terminated) {
        LOGF(Log::WRN, "MeetingClient::onTransportMediaStateChanged(iState): unexpected iState = %d", int(state));
        return;
    }
    switch (type) {
        case vz::VoIPClient::MT_Audio:
            if (active) {
                {
                    WriteLock lock(m_xStateMutex);
                    // A change between Active and Held arrives here again, and it must not reset
                    // the mute flag or start the announcements twice.
                    if (m_bAudioActive) return;
                    // Newly started audio begins unmuted, whatever the flag was before.
                    m_bMuted = false;
                    m_bAudioActive = true;
                }
                LOGF(Log::EVT, "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Audio ST_Active");
                // Called after the state lock is released, because these methods lock the VoIP
                // client's mutex.
                enableSpeechLevelsAnnounce(true);
                enableVolumeLevelsAnnounce(true);
            } else {
                LOGF(Log::EVT, "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Audio ST_Terminated");
                {
                    WriteLock lock(m_xStateMutex);
                    m_bAudioActive = false;
                }
                enableSpeechLevelsAnnounce(false);
                enableVolumeLevelsAnnounce(false);
            }
            return;
        case vz::VoIPClient::MT_ScreenSharing:
            if (active) {
                {
                    WriteLock lock(m_xStateMutex);
                    // Only the first active report starts the sharing; a repeat, or a change to
                    // Held, is ignored until the media has ended.
                    if (m_bScreenSharingStarted) return;
                    m_bScreenSharingStarted = true;
                }
                LOGF(Log::EVT, "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_ScreenSharing ST_Active");
                if (const auto sharing = getScreenSharingController()) sharing->handleScreenSharingMediaStarted();
            } else {
                LOGF(Log::EVT, "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_ScreenSharing ST_Terminated");
                {
                    WriteLock lock(m_xStateMutex);
                    m_bScreenSharingStarted = false;
                }
                if (const auto sharing = getScreenSharingController()) {
                    // Capturing stops before the controller handles the end of the media.
                    sharing->stopCapturing();
                    sharing->handleScreenSharingMediaStopped();
                }
                // With the agent cleared, startScreenSharingAgent can set one again for the next
                // sharing, as it does nothing while an agent is present.
                if (const auto client = voipClient())
                    if (vz::ScreenSharingEngine* engine = client->screenSharingEngine()) engine->setAgent(nullptr, 0);
            }
            return;
        case vz::VoIPClient::MT_Video:
            if (active) {
                LOGF(Log::EVT, "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Video ST_Active");
                {
                    WriteLock lock(m_xStateMutex);
                    m_bVideoActive = true;
                }
                // The transport's events give videoStarting and videoStopping; videoStarted and
                // videoStopped are sent by onClientMediaFlagsChanged when the attendee's flags
                // change.
                getVideoNotificationsDelegate()->videoStarting();
            } else {
                LOGF(Log::EVT, "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Video ST_Terminated");
                {
                    WriteLock lock(m_xStateMutex);
                    m_bVideoActive = false;
                }
                getVideoNotificationsDelegate()->videoStopping();
            }
            return;
        default:
            return;
    }
}

void MeetingClient::onBroadcastStateChanged(vz::VoIPClient::MediaType type, bool broadcasting, bool presenter) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Only screen sharing has a handler for this event; changes of other media are ignored.
    if (type != vz::VoIPClient::MT_ScreenSharing) return;
    if (const auto sharing = getScreenSharingController()) sharing->onBroadcastStateChanged(broadcasting, presenter);
}

void MeetingClient::onClientMediaFlagsChanged(unsigned int previous) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto own = getOwnMeetingAttendee();
    if (!own) return;
    // The exclusive or leaves the bits that differ. Going from 1 to 3 gives 2, so only the screen
    // sharing branch runs; going from 5 to 2 gives 7, and all three run. Each branch then reads
    // the current flag to tell a start from a stop.
    const unsigned changed = previous ^ unsigned(own->getMediaFlags());
    if (changed & 1u) {
        if (own->hasAudio()) {
            LOGF(Log::EVT, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Audio Active");
            getVoIPNotificationsDelegate()->voipStarted();
        } else {
            LOGF(Log::EVT, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Audio Inactive");
            {
                WriteLock lock(m_xStateMutex);
                // If audio comes back later, the starts have to wait for the welcome prompt again.
                m_bWelcomePlayed = false;
            }
            getVoIPNotificationsDelegate()->voipStopped();
            // Without audio holdsBackMedia no longer holds anything back, so the queued starts can
            // run now. The flag cleared above does not matter until audio returns.
            startDelayedMedias();
        }
    }
    if (changed & 2u) {
        const auto sharing = getScreenSharingController();
        const types::SessionId presenter = sharing ? sharing->getPresenterId() : types::SessionId();
        if (own->hasScreenSharing()) {
            LOGF(Log::EVT, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_ScreenSharing Active (Presenter: %u)",
                 presenter.value());
            // Started only when a presenter is known; a default id means that nobody is presenting
            // yet.
            if (sharing && presenter != types::SessionId()) sharing->handleScreenSharingMediaStarted();
        } else {
            LOGF(Log::EVT, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_ScreenSharing Inactive");
            {
                WriteLock lock(m_xStateMutex);
                // The stop requested by stopScreenSharingMedia is complete once the attendee's
                // flag has gone.
                m_bScreenSharingTerminating = false;
            }
            // When somebody else is presenting by now, the client goes straight on to that
            // sharing. Its own id is excluded, so it does not start over with the sharing it has
            // just ended.
            if (sharing && presenter != types::SessionId() && presenter != getClientId())
                sharing->performStartSharingSequence(presenter);
        }
    }
    if (changed & 4u) {
        if (own->hasVideo()) {
            LOGF(Log::EVT, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Video Active");
            getVideoNotificationsDelegate()->videoStarted();
        } else {
            LOGF(Log::EVT, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Video Inactive");
            getVideoNotificationsDelegate()->videoStopped();
        }
    }
}

bool MeetingClient::holdsBackMedia() const {
    // Without audio there is no prompt to wait for. This is asked before the state lock is taken,
    // because hasAudio takes that lock itself on its way to the own attendee.
    if (!hasAudio()) return false;
    ReadLock lock(m_xStateMutex);
    return !m_bWelcomePlayed;
}

// Starts screen sharing or queues the start until the welcome prompt has been played. True covers
// both cases, so it does not prove that a request has gone out. The queued command calls this
// method again and goes through the same checks.
bool MeetingClient::startScreenSharingMedia(bool bPresenter, bool bForce) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::EVT, "startScreenSharingMedia bPresenter = %d bForce = %d", int(bPresenter), int(bForce));
    const auto client = voipClient();
    if (!client) return false;
    if (holdsBackMedia()) {
        LOGF(Log::INF, "startScreenSharingMedia will be delayed till Welcome prompt played");
        // Weak: a start still queued must not keep an ended meeting alive.
        m_xDelayedScreenSharingCommands.push(
            [weak = boost::weak_ptr<MeetingClient>(shared_from_this()), bPresenter, bForce] {
                if (const auto self = weak.lock()) self->startScreenSharingMedia(bPresenter, bForce);
            });
        return true;
    }
    client->enableBroadcasting(vz::VoIPClient::MT_ScreenSharing, true, bPresenter, bForce);
    return true;
}

bool MeetingClient::stopScreenSharingMedia() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::EVT, "stopScreenSharingMedia");
    const auto client = voipClient();
    if (!callActiveFlag() || !client) return false;
    client->enableBroadcasting(vz::VoIPClient::MT_ScreenSharing, false, false, false);
    WriteLock lock(m_xStateMutex);
    // Stays set until the attendee's screen sharing flag goes off or the session state is reset;
    // isScreenSharingMediaTerminating reports it meanwhile.
    m_bScreenSharingTerminating = true;
    return true;
}

bool MeetingClient::isScreenSharingMediaTerminating() const {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    ReadLock lock(m_xStateMutex);
    return m_bScreenSharingTerminating;
}

bool MeetingClient::isScreenSharingMediaStarted() const {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    ReadLock lock(m_xStateMutex);
    return m_bScreenSharingStarted;
}

// Connects the screen sharing engine to its controller. It needs a conference number other than 0
// and a controller, and leaves an agent that is already set in place, so it can be called
// repeatedly.
void MeetingClient::startScreenSharingAgent() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto conference = getConferenceDescriptor();
    const uint64_t number = conference ? conference->getConferenceNumber() : 0;
    const auto sharing = getScreenSharingController();
    if (number == 0 || !sharing) return;
    ReadLock lock(m_xVoIPClientMutex);
    vz::ScreenSharingEngine* engine = m_pVoIPClient ? m_pVoIPClient->screenSharingEngine() : nullptr;
    if (!engine || engine->agent() != nullptr) return;
    // The engine keeps a plain pointer, which is cleared when the media ends, when the session
    // ends and when the controllers are destroyed.
    engine->setAgent(sharing.get(), number);
}

bool MeetingClient::startVideo(bool bPresenter, bool bForce) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    LOGF(Log::INF, "startVideo bPresenter = %d bForce = %d", int(bPresenter), int(bForce));
    const auto client = voipClient();
    // Checked again when a queued start runs, so a command left from a call that is no longer
    // active sends nothing.
    if (!callActiveFlag() || !client) return false;
    if (holdsBackMedia()) {
        LOGF(Log::INF, "startVideo will be delayed till Welcome prompt played");
        m_xDelayedVideoCommands.push([weak = boost::weak_ptr<MeetingClient>(shared_from_this()), bPresenter, bForce] {
            if (const auto self = weak.lock()) self->startVideo(bPresenter, bForce);
        });
        return true;
    }
    {
        WriteLock lock(m_xStateMutex);
        // Remembered only when the start is really sent; startVideo without arguments reuses it.
        m_bVideoPresenter = bPresenter;
    }
    client->enableBroadcasting(vz::VoIPClient::MT_Video, true, bPresenter, bForce);
    return true;
}

bool MeetingClient::startVideo() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Restarts video in the role last used. After stopVideo or a reset that is not the presenter.
    return startVideo(stateOf(&MeetingClient::m_bVideoPresenter), false);
}

bool MeetingClient::stopVideo(bool demote) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto client = voipClient();
    if (!callActiveFlag() || !client) return false;
    {
        WriteLock lock(m_xStateMutex);
        m_bVideoPresenter = false;
    }
    client->enableBroadcasting(vz::VoIPClient::MT_Video, false, false, false);
    // Only a moderator's client also turns off the video of the speaker group, and only on
    // request.
    if (demote && getClientRole() == types::CallRole::Moderator) promoteVideoGroup(types::CallRole::Speaker, false);
    return true;
}

void MeetingClient::promoteVideoGroup(types::CallRole role, bool enable) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto groups = getGroupDescriptor();
    const auto video = getVideoController();
    // Both the group state and the video controller are needed; outside a meeting there is
    // neither, and the call does nothing.
    if (!groups || !video) return;
    // Skips the request when the group is already in the wanted state.
    if (groups->getGroupState(role).groupVideo == enable) return;
    video->promoteVideoGroup(types::CallRole::Speaker, enable);
}

// Only changes the flag that holdsBackMedia reads. Starts already queued are not run here; they
// wait for startDelayedMedias.
void MeetingClient::setWelcomePlayed(bool played) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    WriteLock lock(m_xStateMutex);
    m_bWelcomePlayed = played;
}

void MeetingClient::startDelayedMedias() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Each pass runs what was queued when it began: a start that the gate still holds queues itself again and
    // waits for the next pass instead of spinning here.
    std::queue<boost::function<void()>> video;
    // The swap empties the member queue before the first command runs, so a command that queues
    // itself again goes into the member and not into the list being worked through.
    video.swap(m_xDelayedVideoCommands);
    while (!video.empty()) {
        const boost::function<void()> command = std::move(video.front());
        // The command has been moved out and its entry removed before it runs, so each one is run
        // once in this pass. Video starts go before screen sharing, each in the order it was
        // queued.
        video.pop();
        LOGF(Log::INF, "Execute delayed video command");
        command();
    }
    std::queue<boost::function<void()>> sharing;
    sharing.swap(m_xDelayedScreenSharingCommands);
    while (!sharing.empty()) {
        const boost::function<void()> command = std::move(sharing.front());
        sharing.pop();
        LOGF(Log::INF, "Execute delayed screen sharing command");
        command();
    }
}

// Drops the queued starts without running them and clears the prompt flag, so the next call waits
// for its own welcome prompt.
void MeetingClient::clearDelayedMedias() {
    m_xDelayedVideoCommands = {};
    m_xDelayedScreenSharingCommands = {};
    WriteLock lock(m_xStateMutex);
    m_bWelcomePlayed = false;
}

void MeetingClient::setWelcomePromptEnable(bool enable) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    ReadLock lock(m_xVoIPClientMutex);
    if (!m_pVoIPClient) return;
    // Changes the setting on the engine directly, while startCall sets it from the call's
    // parameters. Without a client or an engine the request is dropped and not remembered.
    if (vz::AudioEngine* audio = m_pVoIPClient->audioEngine()) audio->enableWelcomePrompt(enable);
}

// A change of the client's role needs no work here beyond the thread check, and the same holds for
// the custom name below.
void MeetingClient::onClientRoleChanged(types::CallRole) { CVN_DCHECK_IO_THREAD(*m_pIOService); }

void MeetingClient::onClientCustomNameChanged(const std::string&, bool) { CVN_DCHECK_IO_THREAD(*m_pIOService); }

}  // namespace rz
