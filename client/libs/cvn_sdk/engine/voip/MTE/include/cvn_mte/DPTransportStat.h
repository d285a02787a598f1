#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_mte/MediaClientConnection.h"

#include <cstdint>

namespace ASIO {
class Timer;
}

namespace vz {

class DPConnection;

// How the winning data-protocol connections of one screen-sharing engine fared in their first minute: decides
// whether connectors may still try direct channels. Io thread of the engine's connections.
class DPTransportStat : public RefObj {
public:
    static constexpr int32_t kBalanceMin = -5;
    static constexpr int32_t kBalanceMax = 5;

    DPTransportStat();
    ~DPTransportStat() override;

    void incDirectBalance();
    void decDirectBalance();
    // Forgets the monitored connections and lifts negative balances to 0.
    void reset();
    void assignConnection(DPConnection* connection);
    void onConnectionFailed(DPConnection* connection);
    // Spelled as the engine has always spelled it.
    bool isDirectoAllowed(uint32_t type);

    MTE::TCPStats* tcpStats() const { return m_tcpStats.get(); }
    int32_t directBalance1() const { return m_directBalance1; }
    int32_t directBalance2() const { return m_directBalance2; }
    DPConnection* monitored(uint32_t type) const;

private:
    friend class DPConnection;
    // Clears the slot that holds the connection; true when one did.
    bool forget(DPConnection* connection);

    RefObj::Ptr<MTE::TCPStats> m_tcpStats;
    DPConnection* m_connection1 = nullptr;
    DPConnection* m_connection2 = nullptr;
    int32_t m_directBalance1 = 1;
    int32_t m_directBalance2 = 1;
};

// The TCP connection of one connector channel; once its channel won it is watched for its first minute.
class DPConnection : public MTE::MediaClientConnection {
public:
    static constexpr uint32_t kApproveMs = 60000;

    DPConnection(MTE::TCPStats* stats, bool gateway, boost::asio::io_context& io, Protocols::IProtocol* protocol);
    ~DPConnection() override;

    void onErrorInProtocol(unsigned op, const ASIO::Error& error) override;
    void onIOError(unsigned op, const ASIO::Error& error) override;
    void close() override;

    void startMonitoring(DPTransportStat* stat, uint32_t type);

    bool isGateway() const { return m_gateway; }
    uint32_t monitoredType() const { return m_type; }

private:
    void onApproveTimer();
    void reportFailure();

    const bool m_gateway;
    RefObj::Ptr<DPTransportStat> m_stat;
    uint32_t m_type = 0;
    RefObj::Ptr<ASIO::Timer> m_approveTimer;
};

}  // namespace vz
