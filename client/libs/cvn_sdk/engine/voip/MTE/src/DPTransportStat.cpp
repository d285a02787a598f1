/*
 * Scores how well direct routes work for two connection types, which decides whether they are
 * tried again. startMonitoring() puts a connection in its type's slot and arms a timer. A failure
 * before the timer fires changes the scores, and so does a direct connection that lasts until
 * then. forget() empties the slot and returns true only for the connection found there, so one
 * registration is scored at most once.
 */
#include "cvn_mte/DPTransportStat.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/RTPStats.h"

#include <boost/weak_ptr.hpp>

#include <algorithm>

namespace vz {

// ---- DPTransportStat

DPTransportStat::DPTransportStat() : m_tcpStats(new MTE::TCPStats()) {
    LOGF(Log::MA1, "DPTransportStat::DPTransportStat(%p)", static_cast<void*>(this));
}

DPTransportStat::~DPTransportStat() {
    LOGF(Log::MA1, "DPTransportStat::~DPTransportStat(%p)", static_cast<void*>(this));
}

// Both scores move, whatever type the connection had. The second rises by 2 but falls by 1, so
// within the limits one success makes up for two failures: from -2 it returns to 0, while the
// first only reaches -1.
void DPTransportStat::incDirectBalance() {
    m_directBalance1 = std::min(m_directBalance1 + 1, kBalanceMax);
    m_directBalance2 = std::min(m_directBalance2 + 2, kBalanceMax);
    LOGF(Log::INF, "DPTransportStat[%p] updated (+) to %i, %i", static_cast<void*>(this), m_directBalance1,
         m_directBalance2);
}

void DPTransportStat::decDirectBalance() {
    m_directBalance1 = std::max(m_directBalance1 - 1, kBalanceMin);
    m_directBalance2 = std::max(m_directBalance2 - 1, kBalanceMin);
    LOGF(Log::INF, "DPTransportStat[%p] updated (-) to %i, %i", static_cast<void*>(this), m_directBalance1,
         m_directBalance2);
}

// Lifts negative scores to 0, which allows direct routes again, and keeps positive ones: -2
// becomes 0, 3 stays 3. Connections monitored so far no longer count.
void DPTransportStat::reset() {
    m_connection1 = m_connection2 = nullptr;
    m_directBalance1 = std::max(m_directBalance1, 0);
    m_directBalance2 = std::max(m_directBalance2, 0);
    LOGF(Log::INF, "DPTransportStat[%p] reset to %i, %i", static_cast<void*>(this), m_directBalance1, m_directBalance2);
}

// The slots are plain pointers without ownership, so a connection must call forget() before it
// dies. A newer connection of the same type takes the slot, and the older one is no longer scored.
void DPTransportStat::assignConnection(DPConnection* connection) {
    switch (connection->monitoredType()) {
        case 1:
            m_connection1 = connection;
            break;
        case 2:
            m_connection2 = connection;
            break;
        default:
            LOGF(Log::PNC, "DPTransportStat[%p] can't assign connection %p with type %u", static_cast<void*>(this),
                 static_cast<void*>(connection), connection->monitoredType());
    }
}

bool DPTransportStat::forget(DPConnection* connection) {
    if (connection == nullptr) return false;
    if (m_connection1 == connection) {
        m_connection1 = nullptr;
        return true;
    }
    if (m_connection2 == connection) {
        m_connection2 = nullptr;
        return true;
    }
    return false;
}

// A failed gateway counts in favour of direct routes, a failed direct connection against them.
// Once forgotten, a connection can fail without effect.
void DPTransportStat::onConnectionFailed(DPConnection* connection) {
    if (!forget(connection)) return;
    if (connection->isGateway())
        incDirectBalance();
    else
        decDirectBalance();
}

// Only a negative score blocks direct routes; 0 still allows them.
bool DPTransportStat::isDirectoAllowed(uint32_t type) {
    if (type == 2) return m_directBalance2 >= 0;
    if (type == 1) return m_directBalance1 >= 0;
    LOGF(Log::PNC, "DPTransportStat[%p]:isDirectoAllowed(%u) - unknown connection type", static_cast<void*>(this),
         type);
    return true;
}

DPConnection* DPTransportStat::monitored(uint32_t type) const {
    if (type == 1) return m_connection1;
    if (type == 2) return m_connection2;
    return nullptr;
}

// ---- DPConnection

DPConnection::DPConnection(MTE::TCPStats* stats, bool gateway, boost::asio::io_context& io,
                           Protocols::IProtocol* protocol)
    : MTE::MediaClientConnection(stats, io, protocol, "DPConnection"),
      m_gateway(gateway),
      m_approveTimer(new ASIO::Timer(io)) {}

DPConnection::~DPConnection() {
    m_approveTimer->stop();
    if (m_stat) m_stat->forget(this);
}

void DPConnection::reportFailure() {
    if (m_stat) m_stat->onConnectionFailed(this);
}

void DPConnection::onErrorInProtocol(unsigned op, const ASIO::Error& error) {
    // Reported before the base class acts, because close() forgets the connection and the failure
    // would then go uncounted.
    reportFailure();
    MTE::MediaClientConnection::onErrorInProtocol(op, error);
}

void DPConnection::onIOError(unsigned op, const ASIO::Error& error) {
    reportFailure();
    MTE::MediaClientConnection::onIOError(op, error);
}

void DPConnection::close() {
    if (m_stat) {
        m_stat->forget(this);
        m_approveTimer->stop();
    }
    MTE::MediaClientConnection::close();
}

void DPConnection::startMonitoring(DPTransportStat* stat, uint32_t type) {
    m_stat = RefObj::Ptr<DPTransportStat>(stat, true);
    // Must be set before assignConnection(), which picks the slot by monitoredType().
    m_type = type;
    if (m_stat) m_stat->assignConnection(this);
    m_approveTimer->stop();
    // The timer holds the connection weakly: an approval never keeps a dead connection alive.
    boost::weak_ptr<ASIO::IOStream> weak = shared_from_this();
    m_approveTimer->oneShot(kApproveMs, [weak] {
        if (auto self = weak.lock()) static_cast<DPConnection*>(self.get())->onApproveTimer();
    });
}

void DPConnection::onApproveTimer() {
    if (!m_stat) return;
    LOGF(Log::DBG, "Try approve DPConnection[%p]", static_cast<void*>(this));
    // A gateway that lasts is forgotten too, but says nothing about direct routes, so the scores
    // stay.
    if (m_stat->forget(this) && !m_gateway) m_stat->incDirectBalance();
}

}  // namespace vz
