#pragma once

#include "cvn_mte/P2B/BridgeRTPTransport.h"
#include "cvn_mte/P2P/DirectRTPTransport.h"
#include "cvn_voip_core/RTFilterPlugin.h"

#include <atomic>
#include <cstdint>

namespace vz::MTE {

// A stream's bridge transport and, for calls that may go peer to peer, its peer-to-peer transport; the media kit
// sends through whichever is selected. Everything but the adapter runs on the transport's io thread.
class DualRTPTransport : public P2PControl {
public:
    class WEBRTCTransport : public mediakit::Transport {
    public:
        explicit WEBRTCTransport(DualRTPTransport* owner);
        bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions& options) override;
        bool SendRtcp(const uint8_t* packet, size_t length) override;

        std::atomic<uint8_t> sendIndex{0};
        mediakit::Transport* transports[2] = {nullptr, nullptr};
    };

    // media is 1 (audio) or 8 (video); without a peer-to-peer agent there is no peer-to-peer part.
    DualRTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* bridgeAgent, RTPAgent* p2pAgent,
                     int media);
    ~DualRTPTransport() override;

    boost::asio::io_context& controlIO() override { return m_io; }
    void startP2P() override;
    void stopP2P() override;
    void selectP2P(bool p2p) override;
    void setP2PPeerInfo(uint32_t peerId, const std::string& info) override;
    void addP2PICE(const std::string& candidate) override;
    void close();

    mediakit::Transport* webrtcTransport() { return &m_adapter; }
    P2B::BridgeRTPTransport* bridge() const { return m_bridge.get(); }
    P2P::DirectRTPTransport* p2p() const { return m_p2p.get(); }
    bool sendsViaP2P() const { return m_adapter.sendIndex.load() == 1; }
    // Numbered from 1 in order of creation, process-wide.
    const uint32_t number;

private:
    bool closed() const { return m_bridge->isClosed(); }
    RTFilterPlugin* plugin() const;

    boost::asio::io_context& m_io;
    const int m_media;
    std::shared_ptr<MediaSession> m_session;
    RefObj::Ptr<P2B::BridgeRTPTransport> m_bridge;
    RefObj::Ptr<P2P::DirectRTPTransport> m_p2p;
    WEBRTCTransport m_adapter{this};
};

}  // namespace vz::MTE
