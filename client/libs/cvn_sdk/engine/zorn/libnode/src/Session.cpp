/*
 * Keeps DP sessions and gives callers one entry point for conferences, streams, node data and
 * connections. SessionMgr holds released sessions in a free list keyed by name, and
 * retainSession() takes one from there before it builds a new one. SessionImpl owns the client and
 * the managers and passes most calls on to them, after checking that the connection, conference or
 * stream exists. Work that must run on the io_context is handed over by start(), stop() and
 * releaseSession(); start() and stop() take an internal reference first so that the session
 * outlives the handler.
 */
#include "cvn_libnode/DP/Session.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/VZStream.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

namespace DP {

NetworkManager::~NetworkManager() = default;

SessionMgr* SessionMgr::s_instance = Utils::registerStaticObject(&SessionMgr::s_instance, 25);

SessionMgr::SessionMgr() {
    LOGF(Log::MA1, "DP::SessionMgr::SessionMgr()");
    // The callback looks s_instance up on each call instead of capturing this, so a flush that
    // comes when there is no manager does nothing.
    Session::setCacheFlusher([] {
        if (SessionMgr::s_instance) SessionMgr::s_instance->flushCache();
    });
}

SessionMgr::~SessionMgr() {
    // The callback is removed before the list is emptied, so no flush can be started through it
    // while the manager is being destroyed.
    Session::setCacheFlusher(nullptr);
    flushCache();
    LOGF(Log::MA1, "DP::SessionMgr::~SessionMgr()");
}

// A cached session leaves the list under the lock, so two callers asking for the same name cannot
// get the same object. It keeps the io_context it was built with; io is used only when a new
// session is made.
SessionImpl* SessionMgr::retainSession(const std::string& name, boost::asio::io_context& io) {
    {
        Utils::LockGuard guard(m_lock);
        const auto it = m_free.find(name);
        if (it != m_free.end()) {
            SessionImpl* session = it->second;
            m_free.erase(it);
            LOGF(Log::DBG, "Get DP Session '%s' from free list", name.c_str());
            return session;
        }
    }
    return new SessionImpl(name, io);
}

// Takes over the caller's hold on the session: it is either dropped or kept by the free list. The
// session must already be stopped, which SessionImpl::releaseSession() sees to.
void SessionMgr::releaseSession(SessionImpl* session, bool destroy) {
    session->setNetworkManager(nullptr);
    if (destroy) {
        LOGF(Log::DBG, "Destroy DP Session '%s'", session->name().c_str());
        session->releaseInternalRef();
        return;
    }
    LOGF(Log::DBG, "Move DP Session '%s' into free list", session->name().c_str());
    SessionImpl* old = nullptr;
    {
        Utils::LockGuard guard(m_lock);
        // The list keeps one session per name, and operator[] yields null for a new name. If one
        // session "a" is waiting and a second "a" is released, the second takes the slot and the
        // first ends up in old.
        auto& slot = m_free[session->name()];
        old = slot;
        slot = session;
    }
    // Dropping the reference may delete the session, so it is done after m_lock has been given up.
    if (old) {
        LOGF(Log::DBG, "Remove old free DP Session '%s'", old->name().c_str());
        old->releaseInternalRef();
    }
}

void SessionMgr::flushCache() {
    std::map<std::string, SessionImpl*> taken;
    {
        Utils::LockGuard guard(m_lock);
        // The whole map is swapped out under the lock and the references are dropped outside it,
        // so session destructors do not run with m_lock held.
        taken.swap(m_free);
    }
    for (auto& [name, session] : taken) session->releaseInternalRef();
}

size_t SessionMgr::cachedCount() {
    Utils::LockGuard guard(m_lock);
    return m_free.size();
}

SessionImpl* SessionImpl::retainSession(const std::string& name, boost::asio::io_context& io, NetworkManager* manager) {
    SessionImpl* session =
        SessionMgr::s_instance ? SessionMgr::s_instance->retainSession(name, io) : new SessionImpl(name, io);
    session->setNetworkManager(manager);
    return session;
}

// Runs on the session's io_context and not in the caller. When stop() really stops something, it
// posts a further handler with its own reference, so the session lives until iosStop() has run
// even if the reference is dropped here first.
void SessionImpl::releaseSession(SessionImpl* session, bool destroy) {
    boost::asio::post(session->ioService(), [session, destroy] {
        session->stop();
        if (SessionMgr::s_instance)
            SessionMgr::s_instance->releaseSession(session, destroy);
        else
            session->releaseInternalRef();
    });
}

// The client and the managers get a pointer to a session that is still being constructed, and each
// can rely only on the members created before it.
SessionImpl::SessionImpl(std::string name, boost::asio::io_context& io) : Session(io), m_name(std::move(name)) {
    m_client = std::make_unique<Client>(this);
    m_limits = std::make_unique<Limits>(this, 20);
    m_cnfManager = std::make_unique<CnfManager>(this);
    m_p2pManager = std::make_unique<P2PConManager>(this);
    m_pathFinder = std::make_unique<PathFinder>(this);
    LOGF(Log::MA1, "DP::Session::Session(%s)", m_name.c_str());
}

// Tears the parts down in reverse order of creation, while the session they point to still has its
// other members.
SessionImpl::~SessionImpl() {
    m_pathFinder.reset();
    m_p2pManager.reset();
    m_cnfManager.reset();
    m_limits.reset();
    m_client.reset();
    LOGF(Log::MA1, "DP::Session::~Session(%s)", m_name.c_str());
}

// Returns a new wrapper object on each call, or null if there is no server connection, no such
// stream, or the stream is not of type 2, the type for which Stream::createSDM() makes a
// CVizianoSDM.
VZStream* SessionImpl::vzStream(uint32_t conferenceId, uint32_t streamId) {
    if (!isConnected()) return nullptr;
    RefObj::Ptr<Stream> stream = m_cnfManager->getStream(conferenceId, streamId);
    if (!stream) {
        LOGF(Log::WRN, "DP::Stream %u:%u not found", conferenceId, streamId);
        return nullptr;
    }
    if (stream->type() != 2) {
        LOGF(Log::PNC, "DP::Stream %u:%u is not a Viziano stream (stream type is %u)", conferenceId, streamId,
             stream->type());
        return nullptr;
    }
    return new VZStreamImpl(this, stream.get());
}

// A clock set in m_clock takes precedence over the system one. Streams measure their age with this
// value, so it must count milliseconds.
uint64_t SessionImpl::nowMs() const { return m_clock ? m_clock() : Utils::HRClock::msec64(); }

// The session deletes itself here, so nobody may touch it after giving up the last reference.
void SessionImpl::onLastRefReleased() {
    m_events.reset();
    delete this;
}

// Reads an atomic copy of m_started, which start() and stop() update under m_lock, so callers need
// not take the lock.
bool SessionImpl::isStarted() { return m_startedFlag.load(std::memory_order_acquire); }

// A second call without stop() in between returns Already and leaves the present listener in
// place; the new one is not taken over.
int SessionImpl::start(IEventListener* listener) {
    {
        Utils::LockGuard guard(m_lock);
        if (m_started) return Already;
        m_started = true;
        m_startedFlag.store(true, std::memory_order_release);
    }
    // The listener is set before iosStart() is dispatched, so it is in place for the first events.
    // The one it replaces is destroyed here.
    if (IEventListener* old = m_events.setListener(listener)) old->detstroyEventListener();
    addInternalRef();
    // dispatch() may run the handler at once when called on the io thread, so iosStart() can be
    // finished before start() returns. From another thread it runs later, and the reference keeps
    // the session until then.
    boost::asio::dispatch(ioService(), [this] {
        m_client->iosStart();
        releaseInternalRef();
    });
    return Done;
}

int SessionImpl::stop() {
    {
        Utils::LockGuard guard(m_lock);
        if (!m_started) return NotNow;
        m_started = false;
        m_startedFlag.store(false, std::memory_order_release);
    }
    LOGF(Log::EVT, "DP::Session::stop() ...");
    m_events.reset();
    m_client->disconnect();
    addInternalRef();
    // Always posted, even from the io thread, so iosStop() runs after the current handler has
    // returned and not in the middle of it.
    boost::asio::post(ioService(), [this] {
        LOGF(Log::DBG, "DP::SessionImpl[%p]::iosStop()", static_cast<void*>(this));
        m_client->iosStop();
        m_p2pManager->onSessionStoped();
        releaseInternalRef();
    });
    return Done;
}

int SessionImpl::connectToServer(std::string host, int port, const char* nodeName, uint32_t timeoutSec) {
    return m_client->connectToServer(host, port, nodeName, timeoutSec);
}

void SessionImpl::replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream) {
    m_client->replaceServerConnection(oldStream, newStream);
}

bool SessionImpl::isConnected() { return m_client->hasServerConnection(); }

int SessionImpl::disconnect() { return m_client->disconnect(); }

uint32_t SessionImpl::myNodeDid() { return m_client->did(); }

int SessionImpl::join2Conference(const char* name) { return m_client->join2Conference(name ? name : ""); }

int SessionImpl::leaveConference(uint32_t conferenceId) {
    if (!m_cnfManager->get(conferenceId)) return Unknown;
    m_client->cnfLeave(conferenceId);
    return Done;
}

int SessionImpl::startStream(uint32_t conferenceId, uint32_t type, const char* name) {
    if (!isConnected()) return NotNow;
    if (!m_cnfManager->get(conferenceId)) return Unknown;
    m_client->startStream(conferenceId, type, name ? name : "");
    return Done;
}

// The checks go from general to specific: NotNow without a server, Unknown for a missing stream,
// NotMine if another node is its source. The request goes out only for our own streams.
int SessionImpl::stopStream(uint32_t conferenceId, uint32_t streamId) {
    if (!isConnected()) return NotNow;
    RefObj::Ptr<Stream> stream = m_cnfManager->getStream(conferenceId, streamId);
    if (!stream) return Unknown;
    if (stream->n0Did() != myNodeDid()) return NotMine;
    m_client->stopStream(conferenceId, streamId);
    return Done;
}

int SessionImpl::sendNodeData(uint32_t conferenceId, uint32_t did, const void* data, uint32_t length) {
    RefObj::Ptr<Conference> conference = m_cnfManager->get(conferenceId);
    RefObj::Ptr<Node> node = m_pathFinder->getNode(did, false);
    if (!conference || !node) return Unknown;
    return conference->sendData2Node(node.get(), data, length) ? Done : NotNow;
}

int SessionImpl::sendDCNodeData(uint32_t conferenceId, const char* target, const void* data, uint32_t length) {
    RefObj::Ptr<Conference> conference = m_cnfManager->get(conferenceId);
    if (!conference) return Unknown;
    return conference->sendDCNodeData(target, data, length) ? Done : NotNow;
}

// A network manager, when set, decides how the connection is made. Otherwise a ClientConnection is
// opened here on the session's io_context, and connect() has already been called on it when it is
// returned.
boost::shared_ptr<ASIO::IOStream> SessionImpl::createConnection(const std::string& host, uint32_t port,
                                                                const std::string& fingerprint,
                                                                const std::string& tlsName, uint32_t timeoutSec,
                                                                uint32_t kind, Protocols::IProtocol* protocol) {
    if (m_networkManager)
        return m_networkManager->createConnection(host, port, fingerprint, tlsName, timeoutSec, kind, ioService(),
                                                  protocol);
    LOGF(Log::DBG, "Open ClientConnection to %s:%u", host.c_str(), port);
    auto connection = boost::make_shared<ASIO::ClientConnection>(ioService(), protocol, "ClientConnection");
    connection->connect(host, int(port), timeoutSec);
    return connection;
}

// Without a network manager the address comes from the lowest stream of the stack. The result is 0
// for a null stream or when that lowest stream is not an ASIO::Connection.
uint32_t SessionImpl::getLocalIP(ASIO::IOStream* stream) {
    if (m_networkManager) return m_networkManager->getLocalIp(stream);
    auto* connection = stream ? dynamic_cast<ASIO::Connection*>(stream->llIOStream()) : nullptr;
    return connection ? connection->localIp4() : 0;
}

}  // namespace DP
