#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>

namespace DP {

class P2PBaseProtocol;

namespace Packets {
class P2PStrmPong;
class P2PStrmStat;
class P2PStrmRData;
class P2PStrmRDataAck;
}  // namespace Packets

// What a peer-to-peer connection asks of a stream it carries. Runs on the session's io thread.
class BaseStream : public RefObj {
public:
    // The seeder side: measures the delay of the pong and answers with a stat on the same connection.
    virtual void onPong(P2PBaseProtocol* protocol, const Packets::P2PStrmPong& pong) = 0;
    // The subscriber side: the seeder's measured delay.
    virtual void onStat(P2PBaseProtocol* protocol, const Packets::P2PStrmStat& stat) = 0;
    virtual void onRData(P2PBaseProtocol* protocol, Packets::P2PStrmRData* data) = 0;
    virtual void onRDataAck(P2PBaseProtocol* protocol, const Packets::P2PStrmRDataAck& ack) = 0;
    // The connection of a subscriber has written everything queued.
    virtual void onSubscriberAllBuffersWriten(P2PBaseProtocol* protocol) = 0;
    // Ends the subscription of the connection's peer; notify false: without calling the connection back.
    virtual void unSubscribe(P2PBaseProtocol* protocol, bool notify) = 0;
};

}  // namespace DP
