/*
 * Keeps two process-wide registries: the sessions of each client, with one MediaDispatcher per
 * session, and the detached media workers not yet released. Session and dispatcher are made
 * together and closed together under registryLock, while the workers have a lock of their own. A
 * finished worker posts its own removal to the service's io loop, where it is waited for and then
 * released. The single manager appears on first use and lives until cleanup().
 */
#include "cvn_voip/OLCManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/VoIPException.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <string>

namespace vz {

namespace {

OLCManager* g_instance = nullptr;

std::string pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

}  // namespace

OLCManager* OLCManager::instance() {
    // After cleanup() the next call builds a fresh manager with empty registries, so a pointer
    // kept from before must not be used again.
    if (!g_instance) g_instance = new OLCManager();
    return g_instance;
}

void OLCManager::cleanup() {
    delete g_instance;
    g_instance = nullptr;
}

OLCManager::OLCManager() { LOGF(Log::MA1, "OLCManager::OLCManager(%p)", static_cast<void*>(this)); }

OLCManager::~OLCManager() { LOGF(Log::MA1, "OLCManager::~OLCManager(%p)", static_cast<void*>(this)); }

OLCManager::Session OLCManager::registerClientSession(VoIPClient* client) {
    Utils::LockGuard guard(registryLock);
    // operator[] adds the client on its first session; there is no separate step for registering a
    // client.
    SessionSet& sessions = sessionsByClient[client];
    auto session = std::make_shared<VoIPSession>();
    sessions.insert(session);
    dispatchersBySession.emplace(session, std::make_shared<MediaDispatcher>(session));
    return session;
}

// An unknown client throws, but an unknown session of a known client is passed over without an
// error.
void OLCManager::unregisterClientSession(VoIPClient* client, const Session& session) {
    Utils::LockGuard guard(registryLock);
    const auto entry = sessionsByClient.find(client);
    if (entry == sessionsByClient.end())
        throw VoIPException("VoIPClient(" + pointerText(client) + ") can't unregister session(" +
                            pointerText(session.get()) + "): not found");
    SessionSet& sessions = entry->second;
    for (auto it = sessions.begin(); it != sessions.end();) {
        // An empty session matches every entry, so passing null closes all sessions of the client.
        // Otherwise two pointers match when neither orders before the other, which means that they
        // share one owner.
        const bool match = !session || (!it->owner_before(session) && !session.owner_before(*it));
        if (!match) {
            ++it;
            continue;
        }
        // This copy keeps the session alive past both erase calls, so its destructor can't run
        // while a container is being changed.
        const Session current = *it;
        const auto dispatcher = dispatchersBySession.find(current);
        if (dispatcher != dispatchersBySession.end()) {
            dispatcher->second->close();
            dispatchersBySession.erase(dispatcher);
        }
        current->close();
        it = sessions.erase(it);
    }
    // Once the last session goes, the client goes too, and clientSessions() throws for it from
    // then on.
    if (sessions.empty()) sessionsByClient.erase(entry);
}

OLCManager::SessionSet OLCManager::clientSessions(VoIPClient* client) const {
    Utils::LockGuard guard(registryLock);
    const auto entry = sessionsByClient.find(client);
    if (entry == sessionsByClient.end())
        throw VoIPException("VoIPSessions haven't been found: VoIPClient(" + pointerText(client) + ") doesn't exist");
    // Returns a copy made under the lock, so the caller can walk it while other threads register
    // or unregister.
    return entry->second;
}

// Searches client by client, and gives null for a session that nobody has registered.
VoIPClient* OLCManager::clientBySession(const Session& session) const {
    Utils::LockGuard guard(registryLock);
    for (const auto& [client, sessions] : sessionsByClient)
        if (sessions.count(session) != 0) return client;
    return nullptr;
}

std::shared_ptr<MediaDispatcher> OLCManager::mediaDispatcherBySession(const Session& session) const {
    Utils::LockGuard guard(registryLock);
    const auto it = dispatchersBySession.find(session);
    return it == dispatchersBySession.end() ? nullptr : it->second;
}

void OLCManager::registerMediaEngineDetachedWorker(const Worker& worker) {
    Utils::LockGuard guard(workersLock);
    workers.insert(worker);
}

void OLCManager::unregisterMediaEngineDetachedWorker(const MediaEngineDetachedWorker* worker) {
    Worker found;
    {
        Utils::LockGuard guard(workersLock);
        for (auto it = workers.begin(); it != workers.end(); ++it) {
            if (it->get() != worker) continue;
            (*it)->wait();
            // This second reference keeps the worker alive through the erase and until the lock is
            // released.
            found = *it;
            workers.erase(it);
            break;
        }
    }
    // Dropped outside the lock: the last references to the engines may go with it.
}

void OLCManager::stopAllWorkers() {
    // Declared outside the locked block, so the swapped-out workers are destroyed only after
    // workersLock is free.
    std::set<Worker> done;
    {
        Utils::LockGuard guard(workersLock);
        for (const Worker& worker : workers) worker->wait();
        done.swap(workers);
    }
}

void MediaEngineDetachedWorker::onDone() {
    // Weak: a worker that stopAllWorkers already dropped must not be confused with a later one at its address.
    std::weak_ptr<DetachedWorker<MediaEngineSet>> weak = weak_from_this();
    boost::asio::post(VoIPService::instance()->ioService(), [weak] {
        // The locked pointer holds the worker for the whole call, so the raw address passed on
        // stays valid.
        const auto worker = weak.lock();
        if (!worker) return;
        OLCManager::instance()->unregisterMediaEngineDetachedWorker(
            static_cast<const MediaEngineDetachedWorker*>(worker.get()));
    });
}

}  // namespace vz
