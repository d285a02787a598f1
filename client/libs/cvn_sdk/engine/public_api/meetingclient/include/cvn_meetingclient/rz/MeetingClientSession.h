#pragma once

#include "cvn_meetingclient/WhiteBoard/Painter.h"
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rz {

class IDelegatesGetter;
class MeetingAttendee;
class MeetingClient;
class ScreenSharingController;
class VideoController;
class VideoEngineProxy;
class VoiceEngineProxy;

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

    // Audio, video and layout

    // Screen sharing, whiteboard and remote control

private:
    struct Pointers;

    // The meeting client and the engine proxies, read and replaced atomically: a reader holds the one it read
    // alive for its call, whatever another thread replaces meanwhile. Null when not configured.
    boost::shared_ptr<MeetingClient> meetingClient() const;
    boost::shared_ptr<VoiceEngineProxy> voiceEngineProxy() const;
    boost::shared_ptr<VideoEngineProxy> videoEngineProxy() const;

    // The meeting client, or null after the line "<method>: meeting client is not configured" at WRN.
    boost::shared_ptr<MeetingClient> configuredClient(const char* method) const;

    // Runs work on the SDK thread and waits at most the wait limit; the fallback on time-out or without io context.
    // Work that outlives the wait must hold what it touches (clientWork does).
    template <class T>
    T waitFor(boost::function<T()> work, T fallback = T()) const {
        return call::sync<T>(m_pIOService, std::move(work), m_xWaitLimit, std::move(fallback)).result;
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
    static void configureInto(Pointers& pointers, boost::asio::io_context* io, IDelegatesGetter* provider);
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
