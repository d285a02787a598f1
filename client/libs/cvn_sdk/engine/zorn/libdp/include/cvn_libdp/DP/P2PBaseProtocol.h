#pragma once

#include "cvn_libdp/DP/BaseProtocol.h"

#include "cvn_common/RefObj.h"

#include <cstdint>
#include <set>

namespace DP {

class BaseStream;

// The protocol between two nodes: the peer-to-peer packet factory, stream pings and stats, reliable data to its
// stream, and the streams whose data go to this connection's peer. The handshake and the stream lookup belong to
// the derived node-to-node protocol. Everything runs on the session's io thread.
class P2PBaseProtocol : public BaseProtocol {
public:
    P2PBaseProtocol();
    ~P2PBaseProtocol() override;

    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    void onAllBuffersWriten(ASIO::IOStream* stream) override;
    void onClose(ASIO::IOStream* stream) override;
    Packets::BasePacket* createPacket(uint32_t type, uint32_t size) override;
    using BaseProtocol::createPacket;
    // Stream data is cut from the read block.
    Packets::BasePacket* createPacketIn(uint32_t type, uint32_t size, Protocols::ReadBlock* block,
                                        uint8_t* bytes) override;
    using BaseProtocol::createPacketIn;
    void applyPacket(Packets::BasePacket* packet) override;

    // Empty when this side has no such stream.
    virtual void getStream(uint32_t conferenceId, uint32_t streamId, RefObj::Ptr<BaseStream>& stream) = 0;

    void subscribe(uint32_t conferenceId, uint32_t streamId, uint32_t lastIndex);
    void unSubscribe(uint32_t conferenceId, uint32_t streamId);
    // The peer became (or stopped being) a subscriber of the stream.
    void onSubscribed(BaseStream* stream);
    void onUnsubscribed(BaseStream* stream);

    size_t subscribedCount() const { return m_streams.size(); }

private:
    void unSubscribeAll();

    std::set<BaseStream*> m_streams;
};

}  // namespace DP
