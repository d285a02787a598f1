#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/MMALVal.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vz::MTE {

enum TransportState : int32_t { OFF = 0, PROBE = 100, ESTABLISHED = 200, ACTIVE = 201, FAIL = 400 };

// Ping packet blocks as the bridge exchanges them (little-endian on the wire).
struct RTPPing4Ext {
    struct Stats {
        uint32_t received = 0;
        uint32_t sendFailed = 0;
        uint32_t sent = 0;
        uint32_t receiveFailed = 0;
        uint32_t lost = 0;
        uint16_t rttMin = 0;
        uint16_t rttAvg = 0;
        uint16_t rttMax = 0;
        uint16_t rttLast = 0;
    };
};
static_assert(sizeof(RTPPing4Ext::Stats) == 28);

// The bridge's answer to a ping: its view of the path in `stats`.
struct RTPPing4 {
    uint32_t marker = 0;
    uint32_t id = 0;
    uint32_t key = 0;
    uint32_t flags = 0;
    uint32_t stream = 0;
    uint32_t time = 0;
    RTPPing4Ext::Stats stats;
};
static_assert(sizeof(RTPPing4) == 52);

// Counters of one RTP stream. Sent and send-failure counts may be raised from any thread; everything else is
// written on the transport's io thread and read elsewhere without a lock.
class RTPStats : public RefObj {
public:
    struct Own {
        std::atomic<uint32_t> sent{0};
        std::atomic<uint32_t> sendFailed{0};
        uint32_t pingsSent = 0;
        uint32_t received = 0;
        uint32_t receiveFailed = 0;
        uint32_t lost = 0;
    };
    struct Peer {
        uint32_t sent = 0;
        uint32_t sendFailed = 0;
        uint32_t received = 0;
        uint32_t receiveFailed = 0;
        uint32_t lost = 0;
        bool baselineTaken = false;
        uint32_t baselinePeerSent = 0;
        uint32_t baselineOwnReceived = 0;
    };

    // Process-wide running number of records; starts at the program's start time in seconds.
    static std::atomic<uint32_t> s_maxId;

    RTPStats(int media, int transportType);
    ~RTPStats() override;

    void addRoundTrip(uint32_t milliseconds);
    void onP2BPing(const RTPPing4& ping, bool rtcp);
    // The peer-to-peer ping's counter area at offset 56: own RTP sent, send failures, received, receive failures,
    // lost, then the same five RTCP counts, as little-endian words.
    void saveLocalStats(uint8_t* pingPacket) const;
    // Adds the round trip unless negative, then takes the peer's counters from the same area.
    void onP2PPing(const uint8_t* pingPacket, int roundTrip);
    void fillP2BRTPStat(RTPPing4Ext::Stats& stats) const;
    void fillP2BRTCPStat(RTPPing4Ext::Stats& stats) const;
    // Appends five CR LF lines.
    void dump(std::string& out) const;

    const uint32_t id;
    const int media;
    const int transportType;
    TransportState state = OFF;
    int activeChannelType = 0;
    bool selected = false;
    Own rtp;
    Own rtcp;
    Peer peerRtp;
    Peer peerRtcp;
    Utils::MMALVal<unsigned int> rtt{16};
};

// Byte counts of a TCP connection; any thread.
class TCPStats : public RefObj {
public:
    void onSent(uint64_t bytes) { sent.fetch_add(bytes); }
    void onRecv(uint64_t bytes) { received.fetch_add(bytes); }

    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> received{0};
};

}  // namespace vz::MTE
