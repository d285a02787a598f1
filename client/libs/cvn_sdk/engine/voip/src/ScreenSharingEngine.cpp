#include "cvn_voip/ScreenSharingEngine.h"

#include "cvn_common/Log/Logger.h"

#include <boost/asio/ip/tcp.hpp>

#include <mutex>
#include <sstream>

namespace vz {

namespace {

std::string endpointText(const ScreenSharingEngine::Endpoint& endpoint) {
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

}  // namespace

// The callers run on the VoIP io context, the tests read from theirs; the lock keeps the record whole.
struct ScreenSharingEngine::Impl {
    std::shared_ptr<VoIPSession> session;
    mutable std::mutex lock;
    IOStats io;
    Record record;
};

ScreenSharingEngine::Agent::~Agent() = default;

void ScreenSharingEngine::Agent::onDrawInfoReceived(const WhiteBoard::Painter::DrawInfo& info) {
    LOGF(Log::DBG, "SSE: Draw info received for %ix%i, owner: %u, distance: %u", info.x, info.y, info.userId,
         info.distance);
}

ScreenSharingEngine::ScreenSharingEngine(std::shared_ptr<VoIPSession> session) : m_impl(std::make_unique<Impl>()) {
    m_impl->session = std::move(session);
    LOGF(Log::EVT, "SSE: ScreenSharingEngine::ScreenSharingEngine()");
}

ScreenSharingEngine::~ScreenSharingEngine() = default;

void ScreenSharingEngine::setAgent(Agent* agent, uint64_t id) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (Agent* old = m_impl->record.agent) old->engine = nullptr;
    m_impl->record.agent = agent;
    m_impl->record.agentId = id;
    if (agent) agent->engine = this;
}

bool ScreenSharingEngine::start(uint32_t sessionId, const Endpoint& external, const Endpoint& internal,
                                const std::string& fingerprint, const std::string& certName) {
    const std::string externalText = endpointText(external);
    const std::string internalText = endpointText(internal);
    if (Log::enabled(Log::EVT)) {
        LOGF(Log::EVT, "SSE: OnStart uSessionID: %u external: %s internal: %s fingerprint: %s name: %s", sessionId,
             externalText.c_str(), internalText.c_str(), fingerprint.c_str(), certName.c_str());
    }
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Record& r = m_impl->record;
    r.started = true;
    r.sessionId = sessionId;
    r.external = externalText;
    r.internal = internalText;
    r.fingerprint = fingerprint;
    r.certName = certName;
    ++r.starts;
    return true;
}

void ScreenSharingEngine::stop() {
    LOGF(Log::EVT, "SSE: stop ...");
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->record.started = false;
    ++m_impl->record.stops;
}

void ScreenSharingEngine::onBroadcasterChanged(uint32_t participantId, uint64_t subConferenceId) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->record.broadcaster = participantId;
    m_impl->record.subConferenceId = subConferenceId;
}

void ScreenSharingEngine::onEndpointChanged(const Endpoint& external, const Endpoint& internal,
                                            const std::string& fingerprint, const std::string& certName) {
    const std::string externalText = endpointText(external);
    const std::string internalText = endpointText(internal);
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Record& r = m_impl->record;
    r.external = externalText;
    r.internal = internalText;
    r.fingerprint = fingerprint;
    r.certName = certName;
}

void ScreenSharingEngine::requestPainter(unsigned painterId) {
    LOGF(Log::DBG, "SSE:: request painter");
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->record.painterRequests.push_back(painterId);
}

ScreenSharingEngine::IOStats ScreenSharingEngine::ioStats() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->io;
}

void ScreenSharingEngine::setIOStatsForTesting(const IOStats& stats) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->io = stats;
}

ScreenSharingEngine::Record ScreenSharingEngine::recordForTesting() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->record;
}

}  // namespace vz
