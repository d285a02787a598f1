#pragma once

#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_libdp/DP/Packets.h"

#include <cstdint>
#include <memory>

namespace DP {

// Round trips over a sliding window; reports when the average moved by more than a fifth of the mean of the
// reported and the current average (and by 6 ms at least).
class PingStat {
public:
    explicit PingStat(uint32_t window);

    // True when the average counts as changed (always for the first value).
    bool putVal(uint32_t value, bool detectChange);

    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t sum = 0;
    uint32_t avg = 0;
    uint32_t count = 0;
    uint32_t last = 0;
    uint32_t reported = 0;
    const uint32_t window;

private:
    std::unique_ptr<uint32_t[]> m_values;
};

// The protocol of every data-protocol connection: makes packet objects of received headers, verifies and applies
// them, answers pings, sends keep-alives and handles Bye. Everything runs on the connection's io thread.
class BaseProtocol : public Protocols::LPProtocol {
public:
    BaseProtocol();
    ~BaseProtocol() override;

    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    void onConnected(ASIO::IOStream* stream) override;
    Protocols::LPPacket* createPacket(const uint8_t* header) override;
    Protocols::LPPacket* createPacketIn(Protocols::ReadBlock* block, uint8_t* bytes) override;
    bool onGetPacket(Protocols::LPPacket* packet) override;

    // True only for the first round trip ever.
    virtual bool onPong(uint32_t roundTrip);
    // The packet class of a type; null for a type this protocol does not receive. size is the whole packet.
    virtual Packets::BasePacket* createPacket(uint32_t type, uint32_t size);
    // The packet of a type over its bytes in the read block; null for a type that is copied (the default).
    virtual Packets::BasePacket* createPacketIn(uint32_t type, uint32_t size, Protocols::ReadBlock* block,
                                                uint8_t* bytes);
    virtual void applyPacket(Packets::BasePacket* packet);

    // Sends a Ping when none is outstanding.
    void ping();
    // Sends Bye, which closes the connection once written.
    void bye();
    // Takes over the creator's reference.
    void send(Packets::BasePacket* packet);

    const char* protocolName() const { return m_name; }
    const PingStat& pingStat() const { return m_pingStat; }
    int pingsOutstanding() const { return m_pingsOutstanding; }
    uint32_t peerVersion() const { return m_peerVersion; }

protected:
    const char* m_name = "DP::BaseProtocol";
    uint32_t m_peerVersion = 0;
    PingStat m_pingStat{10};
    // 1 until the derived protocol's handshake lets pings go.
    int m_pingsOutstanding = 1;
};

// The client-server protocol's packet factory.
class ControlProtocol : public BaseProtocol {
public:
    ControlProtocol();
    Packets::BasePacket* createPacket(uint32_t type, uint32_t size) override;
    using BaseProtocol::createPacket;
};

}  // namespace DP
