/*
 * Runs the life of a meeting session by keeping a meeting client and its voice and video engine
 * proxies in one locked block and sending work on them to the SDK's io_context. Some commands wait
 * for their work up to a limit, while others queue it and return. Waiting work shares the block
 * and not the session, so it can finish after a caller has given up or the session has gone. The
 * io_context must be set before init or any command, and beginMeetingSession builds the client
 * again if a clean-up has removed it.
 */
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/VideoEngineProxy.h"
#include "cvn_meetingclient/rz/VoiceEngineProxy.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <exception>
#include <sstream>
#include <utility>

namespace rz {

// Kept apart from the session in shared ownership so that queued work can hold it. The mutex
// guards the three slots, not the objects in them: a getter returns a counted copy, which stays
// alive after its slot is cleared. Slots change one at a time, so a reader can briefly see a new
// client beside an old engine proxy.
struct MeetingClientSession::Pointers {
    mutable Utils::Mutex mutex;
    boost::shared_ptr<MeetingClient> m_pMeetingClient GUARDED_BY(mutex);
    boost::shared_ptr<VoiceEngineProxy> m_pVoiceEngineProxy GUARDED_BY(mutex);
    boost::shared_ptr<VideoEngineProxy> m_pVideoEngineProxy GUARDED_BY(mutex);

    // Each reads one slot under the lock.
    boost::shared_ptr<MeetingClient> client() const {
        Utils::LockGuard lock(mutex);
        return m_pMeetingClient;
    }
    boost::shared_ptr<VoiceEngineProxy> voice() const {
        Utils::LockGuard lock(mutex);
        return m_pVoiceEngineProxy;
    }
    boost::shared_ptr<VideoEngineProxy> video() const {
        Utils::LockGuard lock(mutex);
        return m_pVideoEngineProxy;
    }
    // Each swaps its slot's pointer out under the lock; the old one is released by the caller, outside it.
    boost::shared_ptr<MeetingClient> replaceClient(boost::shared_ptr<MeetingClient> value) {
        Utils::LockGuard lock(mutex);
        // After the swap `value` holds the previous pointer: with A in the slot and B passed in,
        // the slot keeps B and A is returned. Passing an empty pointer clears the slot.
        m_pMeetingClient.swap(value);
        return value;
    }
    boost::shared_ptr<VoiceEngineProxy> replaceVoice(boost::shared_ptr<VoiceEngineProxy> value) {
        Utils::LockGuard lock(mutex);
        m_pVoiceEngineProxy.swap(value);
        return value;
    }
    boost::shared_ptr<VideoEngineProxy> replaceVideo(boost::shared_ptr<VideoEngineProxy> value) {
        Utils::LockGuard lock(mutex);
        m_pVideoEngineProxy.swap(value);
        return value;
    }
};

MeetingClientSession::MeetingClientSession(boost::chrono::seconds waitLimit, boost::chrono::seconds cleanUpLimit)
    : m_pPointers(std::make_shared<Pointers>()), m_xWaitLimit(waitLimit), m_xCleanUpLimit(cleanUpLimit) {
    LOGF(Log::DBG, "MeetingClientSession::MeetingClientSession %p", static_cast<void*>(this));
}

// An exception leaving a destructor would end the process, so it is logged here. Weak pointers to
// this object have already expired, which is why cleanUp works through the shared block and not
// through dispatchWork.
MeetingClientSession::~MeetingClientSession() {
    LOGF(Log::DBG, "MeetingClientSession::~MeetingClientSession %p", static_cast<void*>(this));
    try {
        cleanUp();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "MeetingClientSession::~MeetingClientSession exception: %s", e.what());
    }
}

// --- helpers ------------------------------------------------------------------------------------------------------

boost::shared_ptr<MeetingClient> MeetingClientSession::clientOf(const Pointers& pointers) { return pointers.client(); }

boost::shared_ptr<MeetingClient> MeetingClientSession::meetingClient() const { return clientOf(*m_pPointers); }

boost::shared_ptr<VoiceEngineProxy> MeetingClientSession::voiceEngineProxy() const { return m_pPointers->voice(); }

boost::shared_ptr<VideoEngineProxy> MeetingClientSession::videoEngineProxy() const { return m_pPointers->video(); }

// The method name serves only the warning. The result can still be empty, and the caller must test
// it.
boost::shared_ptr<MeetingClient> MeetingClientSession::configuredClient(const char* method) const {
    boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client) LOGF(Log::WRN, "%s: meeting client is not configured", method);
    return client;
}

// False means the work was not done within m_xWaitLimit, not that it was cancelled. It may still
// run later, so it must own everything it touches and hold no references to the caller's locals.
bool MeetingClientSession::waitForVoid(boost::function<void()> work) const {
    return call::sync<void>(m_pIOService, std::move(work), m_xWaitLimit).done;
}

// Queues work without waiting for it. The work is dropped when no io_context is set or when no
// shared pointer owns the session, as during construction and destruction. The captured `self`
// keeps the session alive until the work has run.
void MeetingClientSession::dispatchWork(std::function<void()> work) {
    if (m_pIOService == nullptr) return;
    boost::shared_ptr<MeetingClientSession> self = weak_from_this().lock();
    if (!self) return;
    auto unit = [self = std::move(self), work = std::move(work)] { work(); };
    // On the SDK thread the work runs at once and is finished when this returns; from another
    // thread it is only queued.
    if (call::detail::runsInThisThread(*m_pIOService)) {
        unit();
        return;
    }
    call::detail::post(*m_pIOService, std::move(unit));
}

// The client is looked up when the work runs, not when it is queued. Work whose client has been
// cleaned up in between is skipped, and after a replacement it acts on the new client.
void MeetingClientSession::dispatchWithClient(std::function<void(MeetingClient&)> work) {
    dispatchWork([pointers = m_pPointers, work = std::move(work)] {
        if (const boost::shared_ptr<MeetingClient> client = clientOf(*pointers)) work(*client);
    });
}

// Sets every delegate on each call, so a later provider fully replaces an earlier one, including
// with a null where it returns one.
void MeetingClientSession::configureDelegatesOf(MeetingClient& client, IDelegatesGetter& provider) {
    client.setSessionNotificationsDelegate(provider.getSessionDelegate());
    client.setAttendeeNotificationsDelegate(provider.getAttendeeDelegate());
    client.setBundledAttendeeNotificationsDelegate(provider.getBundledAttendeeDelegate());
    client.setChatNotificationsDelegate(provider.getChatDelegate());
    client.setRawRTMessageNotificationsDelegate(provider.getRawRTMessageDelegate());
    client.setBroadcasterRecordingNotificationsDelegate(provider.getRecordingBroadcasterDelegate());
    client.setBroadcasterPresentationNotificationsDelegate(provider.getPresentationBroadcasterDelegate());
    client.setVoIPNotificationsDelegate(provider.getVoIPDelegate());
    client.setVideoNotificationsDelegate(provider.getVideoDelegate());
    client.setSpeakerNotificationsDelegate(provider.getSpeakersDelegate());
    client.setScreenSharingNotificationsDelegate(provider.getScreenDelegate());
    client.setSPCRecordingNotificationsDelegate(provider.getSPCRecordingDelegate());
}

// Takes all it needs as arguments and never touches a session, so it can run after the session has
// gone. The client comes first because both engine proxies are constructed from it.
void MeetingClientSession::configureInto(Pointers& pointers, boost::asio::io_context* io, IDelegatesGetter* provider,
                                         boost::chrono::seconds waitLimit) {
    const auto client = boost::make_shared<MeetingClient>(io);
    const boost::shared_ptr<MeetingClient> previous = pointers.replaceClient(client);
    // A replaced client is cleaned up as onCleanUp would: its controllers hold it, so dropping it alone would keep
    // it, and its call, alive for ever.
    if (previous) previous->cleanUp();
    // Runs after the old client's clean-up, so the previous call is dealt with before the new
    // client's objects exist.
    client->createMeetingObjects();
    if (provider != nullptr) configureDelegatesOf(*client, *provider);
    const auto voice = boost::make_shared<VoiceEngineProxy>(client, waitLimit);
    // The replaced proxy comes back as a temporary and is released at the end of this statement,
    // outside the lock.
    pointers.replaceVoice(voice);
    const auto video = boost::make_shared<VideoEngineProxy>(client, waitLimit);
    pointers.replaceVideo(video);
}

// Empties the slots in the reverse of the order in which configureInto fills them. The client
// leaves its slot before its own clean-up, so other threads can no longer fetch it, while the
// local pointer keeps it alive meanwhile. A second call finds empty slots and does nothing.
void MeetingClientSession::cleanUpIn(Pointers& pointers) {
    pointers.replaceVideo({});
    pointers.replaceVoice({});
    const boost::shared_ptr<MeetingClient> client = pointers.replaceClient({});
    if (client) client->cleanUp();
}

// --- lifecycle and configuration ----------------------------------------------------------------------------------

void MeetingClientSession::setIOService(boost::asio::io_context* io) { m_pIOService = io; }

boost::asio::io_context* MeetingClientSession::ioService() const { return m_pIOService; }

// The provider is stored before it is applied, so the order of calls is free: an existing client
// gets it now, and one built later picks it up in configureInto.
void MeetingClientSession::setDelegatesProvider(IDelegatesGetter* provider) {
    m_pDelegatesProvider = provider;
    configureDelegates();
}

void MeetingClientSession::configureDelegates() {
    IDelegatesGetter* const provider = m_pDelegatesProvider;
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client || provider == nullptr) return;
    configureDelegatesOf(*client, *provider);
}

bool MeetingClientSession::init() {
    // Called before a shared pointer owns the session: the work holds the slots, not the session.
    const bool done = waitForVoid([pointers = m_pPointers, io = m_pIOService, provider = m_pDelegatesProvider.load(),
                                   limit = m_xWaitLimit] { configureInto(*pointers, io, provider, limit); });
    // Both parts are needed: the work must have ended in time and a client must be in the slot.
    // After a timeout this is false even if the configuration completes later.
    return done && meetingClient() != nullptr;
}

void MeetingClientSession::configureClient() {
    // Runs directly on the calling thread, without the hop and the wait limit that init uses.
    configureInto(*m_pPointers, m_pIOService, m_pDelegatesProvider, m_xWaitLimit);
}

types::CallId MeetingClientSession::beginMeetingSession(const MeetingSessionParameters& parameters) {
    // The copy is taken now: a start that runs after the caller gave up never reads the caller's object.
    auto work = [pointers = m_pPointers, io = m_pIOService, provider = m_pDelegatesProvider.load(),
                 limit = m_xWaitLimit, copy = parameters]() mutable -> types::CallId {
        boost::shared_ptr<MeetingClient> client = clientOf(*pointers);
        if (!client) {
            // The slots are cleared one by one, so engine proxies of an earlier client could
            // remain without it; they are released before a new set is built.
            cleanUpIn(*pointers);
            configureInto(*pointers, io, provider, limit);
            client = clientOf(*pointers);
        }
        // The URL must end in a slash: "a/b" becomes "a/b/", "a/b/" is unchanged and an empty
        // string becomes "/". The empty test comes first because back() on an empty string is
        // undefined.
        if (copy.wsURL.empty() || copy.wsURL.back() != '/') copy.wsURL += '/';
        if (Log::enabled(Log::INF)) {
            std::ostringstream text;
            text << "MeetingClientSession::beginMeetingSession ";
            copy.printOn(text);
            LOGS(Log::INF, text.str());
        }
        try {
            // A standard exception from startCall is turned into EMPTY_CALL_ID, so the caller
            // recognises a failed start by the id.
            return client->startCall(copy);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "exception: %s", e.what());
            return types::EMPTY_CALL_ID;
        }
    };
    return waitFor<types::CallId>(std::move(work));
}

// Returns before the password is sent. The text is copied into the work because the caller's
// string may be gone by then, and a refusal shows only in the log.
void MeetingClientSession::provideSessionPassword(const std::string& password) {
    if (!meetingClient()) return;
    dispatchWithClient([password](MeetingClient& client) {
        const boost::shared_ptr<RTNotificationsController> rt = client.getRTNotificationsController();
        if (!rt) return;
        rt->sendRTCommand(RT_SEND_PASSWORD, password, [](uint32_t, types::RTResponseCodes code, const std::string&) {
            if (code != 0) LOGF(Log::WRN, "RT_PASSWORD response code=%d", int(code));
        });
    });
}

void MeetingClientSession::hangupCalls() {
    if (!meetingClient()) return;
    // Unlike the two stop commands below, this waits for the work, up to m_xWaitLimit. The outcome
    // is discarded, so a timeout looks the same to the caller as a completed hang-up.
    waitForVoid(clientWork<bool>([](MeetingClient& client) {
        client.hangupCalls();
        return true;
    }));
}

// The stop goes through the attendees controller; if the client has none, the request is dropped
// silently.
void MeetingClientSession::stopMeetingSession() {
    if (!meetingClient()) return;
    dispatchWithClient([](MeetingClient& client) {
        if (const boost::shared_ptr<AttendeesController> attendees = client.getAttendeesController())
            attendees->stopMeetingSession();
    });
}

void MeetingClientSession::stopConference() {
    if (!meetingClient()) return;
    dispatchWithClient([](MeetingClient& client) { client.stopConference(); });
}

// Uses its own limit, separate from the one for ordinary calls, and the destructor can block here
// for that long.
void MeetingClientSession::cleanUp() {
    // The work holds the slots: when the wait ends first, it still releases the client on the SDK thread later.
    call::sync<void>(
        m_pIOService, [pointers = m_pPointers] { cleanUpIn(*pointers); }, m_xCleanUpLimit);
}

// Does the same release on the calling thread, with no hop or wait.
void MeetingClientSession::onCleanUp() { cleanUpIn(*m_pPointers); }

bool MeetingClientSession::isSessionActive() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    // A configured client is not enough: the session counts as active once the client's id differs
    // from a default SessionId. Testing a local copy keeps the client from vanishing between the
    // two checks.
    return client && client->getClientId() != types::SessionId();
}

// Without a client the result is a default SessionId, the same value isSessionActive treats as
// inactive.
types::SessionId MeetingClientSession::getClientId() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client ? client->getClientId() : types::SessionId();
}

}  // namespace rz
