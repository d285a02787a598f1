#pragma once

#include "cvn_voip/DetachedWorker.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vz {

class MediaDispatcher;
class VoIPClient;
class VoIPSession;

// The process-wide registry of VoIP clients, their sessions and each session's media dispatcher, and of the
// detached workers still stopping media engines. Any thread; instance() is first called at service start-up.
class OLCManager {
public:
    using Session = std::shared_ptr<VoIPSession>;
    // Keyed by owner, so that any shared pointer to the same session finds its entry.
    using SessionSet = std::set<Session, std::owner_less<Session>>;
    using Worker = std::shared_ptr<DetachedWorker<MediaEngineSet>>;

    static OLCManager* instance();
    static void cleanup();

    OLCManager();
    OLCManager(const OLCManager&) = delete;
    OLCManager& operator=(const OLCManager&) = delete;
    virtual ~OLCManager();

    // A new session with its own dispatcher.
    Session registerClientSession(VoIPClient* client);
    // An empty session means all of the client's sessions. Raises VoIPException for an unknown client.
    void unregisterClientSession(VoIPClient* client, const Session& session);
    // A copy; raises VoIPException for an unknown client.
    SessionSet clientSessions(VoIPClient* client) const;
    VoIPClient* clientBySession(const Session& session) const;
    std::shared_ptr<MediaDispatcher> mediaDispatcherBySession(const Session& session) const;

    void registerMediaEngineDetachedWorker(const Worker& worker);
    // On the VoIP io context: joins the worker and drops it; nothing when it is no longer registered.
    void unregisterMediaEngineDetachedWorker(const MediaEngineDetachedWorker* worker);
    // Joins every registered worker and forgets them.
    void stopAllWorkers();

private:
    std::map<VoIPClient*, SessionSet> sessionsByClient GUARDED_BY(registryLock);
    std::map<Session, std::shared_ptr<MediaDispatcher>, std::owner_less<Session>> dispatchersBySession
        GUARDED_BY(registryLock);
    std::set<Worker> workers GUARDED_BY(workersLock);
    mutable Utils::Mutex registryLock;
    Utils::Mutex workersLock;
};

}  // namespace vz
