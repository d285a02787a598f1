/*
 * Passes screen sharing calls on to an SSE::Engine session client and keeps a Record of them that
 * tests can copy out. A call such as start() or onBroadcasterChanged() first writes its arguments
 * to the record under the lock, then lets go of the lock and calls the client, which
 * Impl::client() makes on demand. Teardown, stop() and the reading of byte counts do without a
 * client if none was made. The agent and this object point at each other, so setAgent() and the
 * destructor clear the agent's side first. Payload bytes and cursor positions are recorded only
 * while a switch shared by all instances is on.
 */
#include "cvn_voip/ScreenSharingEngine.h"

#include "SSE/Engine.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/DPTransportStat.h"
#include "cvn_mte/RTPStats.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <mutex>
#include <sstream>

namespace vz {

namespace screen_sharing_engine_detail {

std::string endpointText(const ScreenSharingEngine::Endpoint& endpoint) {
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

}  // namespace screen_sharing_engine_detail

using screen_sharing_engine_detail::endpointText;

// The record is read by tests on their own threads; its lock keeps it whole. The rest is the io thread's.
struct ScreenSharingEngine::Impl {
    // A VoIP client makes its session, and so this facade, before the VoIP service may have its io context: the
    // session client is made on first use, always on that io thread.
    SSE::Engine& client() {
        if (!engine) engine = RefObj::Ptr<SSE::Engine>(new SSE::Engine(session));
        return *engine;
    }

    std::shared_ptr<VoIPSession> session;
    RefObj::Ptr<SSE::Engine> engine;
    // Not owned. The agent points back through its engine field, so the two pointers have to
    // change together.
    Agent* agent = nullptr;
    mutable Utils::Mutex lock;
    Record record GUARDED_BY(lock);

    // The record lives as long as the call: it keeps only the latest entries.
    static constexpr size_t kRecordKept = 256;
    template <typename T>
    static void keep(std::vector<T>& list, T entry) {
        // At 256 entries the oldest goes before the new one is added, so entry 257 pushes out
        // entry 1. The erase shifts the other 255 down by one.
        if (list.size() >= kRecordKept) list.erase(list.begin());
        list.push_back(std::move(entry));
    }
    // Relaxed order is enough because the flag publishes no other data; the record it switches has
    // its own lock.
    static inline std::atomic<bool> keepSends{false};
    // Records a send or, with property set, a stream property, whose id then takes the target
    // slot. The entry is built before the lock is taken, so copying the bytes does not hold up a
    // reader.
    void note(bool property, unsigned target, const char* data, int length) {
        if (!keepSends.load(std::memory_order_relaxed)) return;
        Record::Sent sent{property, target, {}};
        // Null data, a length of 0 or less, or one above 65536 leaves bytes empty, yet the entry
        // is still kept: a send of 70000 bytes shows up with its target and no data.
        if (data && length > 0 && length <= 65536) sent.bytes.assign(data, data + length);
        Utils::LockGuard guard(lock);
        keep(record.sent, std::move(sent));
    }
};

ScreenSharingEngine::Agent::~Agent() = default;

void ScreenSharingEngine::Agent::onDrawInfoReceived(const WhiteBoard::Painter::DrawInfo& info) {
    LOGF(Log::DBG, "SSE: Draw info received for %ix%i, owner: %u, distance: %u", info.x, info.y, info.userId,
         info.distance);
}

ScreenSharingEngine::ScreenSharingEngine(std::shared_ptr<VoIPSession> session) : m_impl(std::make_unique<Impl>()) {
    LOGF(Log::EVT, "SSE: ScreenSharingEngine::ScreenSharingEngine()");
    m_impl->session = std::move(session);
}

ScreenSharingEngine::ScreenSharingEngine(std::shared_ptr<VoIPSession> session, boost::asio::io_context& io,
                                         std::function<uint64_t()> clock)
    : m_impl(std::make_unique<Impl>()) {
    LOGF(Log::EVT, "SSE: ScreenSharingEngine::ScreenSharingEngine()");
    // Copied, not moved, because the next line moves session into the client; moving it here would
    // hand the client a null session.
    m_impl->session = session;
    m_impl->engine = RefObj::Ptr<SSE::Engine>(new SSE::Engine(std::move(session), io, std::move(clock)));
}

// Without a client only the agent's pointer back has to be cleared. With one, the agent is taken
// off first, so the client's stop() runs with no agent set, and the reference is dropped last.
ScreenSharingEngine::~ScreenSharingEngine() {
    LOGF(Log::EVT, "SSE: ScreenSharingEngine::~ScreenSharingEngine()");
    if (!m_impl->engine) {
        if (m_impl->agent) m_impl->agent->engine = nullptr;
        return;
    }
    setAgent(nullptr, 0);
    m_impl->engine->stop();
    m_impl->engine = nullptr;
}

void ScreenSharingEngine::setAgent(Agent* agent, uint64_t id) {
    // The log shows the id cut to unsigned, while the record and the client get all 64 bits:
    // 4294967297 is logged as 1.
    LOGF(Log::EVT, "SSE: setAgent(%p, %u)", static_cast<void*>(agent), unsigned(id));
    // The old agent is let go before the new one is linked at the end. If both are the same
    // object, the last line restores the pointer cleared here; the reverse order would leave it
    // null.
    if (m_impl->agent) m_impl->agent->engine = nullptr;
    m_impl->agent = agent;
    {
        Utils::LockGuard guard(m_impl->lock);
        m_impl->record.agent = agent;
        m_impl->record.agentId = id;
    }
    // Without a session client there is nothing to take an agent off.
    if (agent || m_impl->engine) m_impl->client().setAgent(agent, id);
    if (agent) agent->engine = this;
}

ScreenSharingEngine::Agent* ScreenSharingEngine::agent() const { return m_impl->agent; }

// Safe to read as three steps: record, configure, start. The return value is true whatever the
// client does, so it says nothing about a connection.
bool ScreenSharingEngine::start(uint32_t sessionId, const Endpoint& external, const Endpoint& internal,
                                const std::string& fingerprint, const std::string& certName) {
    // The text form serves the record and the log, so it is made even when logging is off. The
    // client gets address and port separately.
    const std::string externalText = endpointText(external);
    const std::string internalText = endpointText(internal);
    if (Log::enabled(Log::EVT)) {
        LOGF(Log::EVT, "SSE: OnStart uSessionID: %u, rxEndpoint: %s, intAddr: %s, crt fp: %s, crt cname: %s", sessionId,
             externalText.c_str(), internalText.c_str(), fingerprint.c_str(), certName.c_str());
    }
    {
        Utils::LockGuard guard(m_impl->lock);
        Record& r = m_impl->record;
        r.started = true;
        r.sessionId = sessionId;
        r.external = externalText;
        r.internal = internalText;
        r.fingerprint = fingerprint;
        r.certName = certName;
        ++r.starts;
    }
    SSE::Engine& engine = m_impl->client();
    // The address and the session id are set before the client starts, so that it has both from
    // the outset.
    engine.setServerAddr(external.address().to_string(), external.port(), internal.address().to_string(),
                         internal.port(), fingerprint, certName);
    engine.setMySessionID(sessionId);
    engine.start();
    return true;
}

void ScreenSharingEngine::stop() {
    LOGF(Log::EVT, "SSE: stop ...");
    {
        Utils::LockGuard guard(m_impl->lock);
        m_impl->record.started = false;
        ++m_impl->record.stops;
    }
    // The client is stopped but not released, so a later start() configures and starts the same
    // one again.
    if (m_impl->engine) m_impl->engine->stop();
}

void ScreenSharingEngine::onBroadcasterChanged(uint32_t participantId, uint64_t subConferenceId) {
    LOGF(Log::EVT, "SSE: onBroadcasterChanged to %u (subconference %lu)", participantId,
         static_cast<unsigned long>(subConferenceId));
    {
        Utils::LockGuard guard(m_impl->lock);
        m_impl->record.broadcaster = participantId;
        m_impl->record.subConferenceId = subConferenceId;
    }
    // Makes the client if there is none yet, so a broadcaster announced ahead of start() still
    // reaches it.
    m_impl->client().setBrodCaster(participantId, subConferenceId);
}

// Repeats the address part of start() for a call in progress. The session id, the started flag and
// the count of starts stay as they are, and the client is not started again.
void ScreenSharingEngine::onEndpointChanged(const Endpoint& external, const Endpoint& internal,
                                            const std::string& fingerprint, const std::string& certName) {
    const std::string externalText = endpointText(external);
    const std::string internalText = endpointText(internal);
    if (Log::enabled(Log::EVT)) {
        LOGF(Log::EVT, "SSE: onEndpointChanged rxEndpoint: %s, intAddr: %s, crt fp: %s, crt cname: %s",
             externalText.c_str(), internalText.c_str(), fingerprint.c_str(), certName.c_str());
    }
    {
        Utils::LockGuard guard(m_impl->lock);
        Record& r = m_impl->record;
        r.external = externalText;
        r.internal = internalText;
        r.fingerprint = fingerprint;
        r.certName = certName;
    }
    m_impl->client().setServerAddr(external.address().to_string(), external.port(), internal.address().to_string(),
                                   internal.port(), fingerprint, certName);
}

void ScreenSharingEngine::setBroadcastSource(unsigned kind, unsigned width, unsigned height) {
    LOGF(Log::EVT, "SSE: setBroadcastSource(%u, %u, %u)", kind, width, height);
    {
        Utils::LockGuard guard(m_impl->lock);
        Impl::keep(m_impl->record.broadcastSources, std::vector<unsigned>{kind, width, height});
    }
    m_impl->client().setBroadcastSource(kind, width, height);
}

bool ScreenSharingEngine::sendVZData(const char* data, int length, unsigned target) {
    // Noted before the send, so the record also holds sends for which the client then returns
    // false.
    m_impl->note(false, target, data, length);
    // Target 0 means everyone and goes out as a broadcast; another value addresses that one
    // receiver.
    if (target != 0) return m_impl->client().sendDataTo(data, length, target);
    return m_impl->client().brodcastData(data, length);
}

bool ScreenSharingEngine::setVZStreamProperty(unsigned propertyId, const char* data, int length) {
    m_impl->note(true, propertyId, data, length);
    return m_impl->client().setStreamProperty(propertyId, data, length);
}

void ScreenSharingEngine::setCursor(const std::vector<std::pair<int, int>>& positions) {
    if (Impl::keepSends.load(std::memory_order_relaxed)) {
        Utils::LockGuard guard(m_impl->lock);
        Impl::keep(m_impl->record.cursors, positions);
    }
    m_impl->client().setCursor(positions);
}

void ScreenSharingEngine::suspendCapture() {
    LOGF(Log::DBG, "SSE:: suspend capture");
    {
        Utils::LockGuard guard(m_impl->lock);
        // Suspends and resumes are counted apart and not paired: two suspends and one resume leave
        // 2 and 1.
        ++m_impl->record.captureSuspends;
    }
    m_impl->client().suspendCapture();
}

void ScreenSharingEngine::resumeCapture() {
    LOGF(Log::DBG, "SSE:: resume capture");
    {
        Utils::LockGuard guard(m_impl->lock);
        ++m_impl->record.captureResumes;
    }
    m_impl->client().resumeCapture();
}

void ScreenSharingEngine::requestPainter(unsigned painterId) {
    LOGF(Log::DBG, "SSE:: request painter");
    {
        Utils::LockGuard guard(m_impl->lock);
        m_impl->record.painterRequests.push_back(painterId);
    }
    m_impl->client().requestPainter(painterId);
}

ScreenSharingEngine::IOStats ScreenSharingEngine::ioStats() const {
    // Asking for statistics does not make a client; before the first use the answer is a
    // value-initialized IOStats.
    if (!m_impl->engine) return {};
    const MTE::TCPStats* tcp = m_impl->engine->transportStat()->tcpStats();
    // The two counters are loaded one after the other, so bytes moved in between may show in one
    // and not in the other.
    return {tcp->sent.load(), tcp->received.load()};
}

void ScreenSharingEngine::setIOStatsForTesting(const IOStats& stats) {
    MTE::TCPStats* tcp = m_impl->client().transportStat()->tcpStats();
    tcp->sent = stats.bytesSent;
    tcp->received = stats.bytesReceived;
}

// Acts on every instance, for sends and cursors from now on. Switching it off leaves the entries
// already kept.
void ScreenSharingEngine::keepSendsForTesting(bool keep) { Impl::keepSends.store(keep); }

ScreenSharingEngine::Record ScreenSharingEngine::recordForTesting() const {
    Utils::LockGuard guard(m_impl->lock);
    // The copy is complete before the guard lets go of the lock, so the caller can read it without
    // locking.
    return m_impl->record;
}

}  // namespace vz
