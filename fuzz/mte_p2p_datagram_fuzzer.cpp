// Feeds arbitrary datagrams to a started peer-to-peer channel that knows its peer: PING, PONG, STUN answers and
// media.
#include "cvn_mte/P2P/DirectRTPTransport.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/SBCInfo.h"

#include <srtp2/srtp.h>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stops the run when a delivered length falls outside 0 to 1500; both ends of the range are
// accepted and the bytes are ignored.
class CountingAgent : public vz::MTE::RTPAgent {
public:
    void onIncomingRTP(const uint8_t*, int length) override {
        if (length < 0 || length > 1500) std::abort();
    }
    void onIncomingRTCP(const uint8_t*, int length) override {
        if (length < 0 || length > 1500) std::abort();
    }
};

// Brings a transport to the state where it knows its peer: session values first, then start, then
// the peer's info and its two candidates.
struct Fixture {
    Fixture() {
        vz::srtpInitOnce();
        {
            vz::SBCInfo& sbc = *session->sbcInfo();
            // The guard ends with the inner block, so this lock is no longer held while the
            // transport is built and started.
            Utils::LockGuard guard(sbc.lock);
            sbc.sessionId = 1;
            sbc.rtpKey = 2;
        }
        transport = new vz::MTE::P2P::DirectRTPTransport(io, session.get(), &agent, 1);
        transport->start(nullptr);
        // The sec text is 40 characters long, the base64 length of 30 bytes.
        transport->setPeerInfo(Utils::EString("id:3,key:4,strm:5,sec:" + std::string(40, 'A')));
        // 7F000001 is the IPv4 loopback address in hexadecimal. Both candidates share it and the
        // port; they differ in type, id and priority.
        transport->addPeerICECandidate(Utils::EString("type:1,id:6,priority:80000,ip4:7F000001,port:9"));
        transport->addPeerICECandidate(Utils::EString("type:2,id:7,priority:60000,ip4:7F000001,port:9"));
    }
    boost::asio::io_context io;
    std::shared_ptr<vz::VoIPSession> session = std::make_shared<vz::VoIPSession>();
    CountingAgent agent;
    RefObj::Ptr<vz::MTE::P2P::DirectRTPTransport> transport;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // One started transport serves all inputs, so an earlier datagram can change how a later one
    // is taken. A failure may need the inputs before it to show again.
    static Fixture* fixture = new Fixture();
    if (size < 1 || size > 4000) return 0;
    const std::vector<uint8_t> packet(bytes + 1, bytes + size);
    // The lowest bit of the first byte picks the channel: 0x04 takes entry 0, 0x05 entry 1. The
    // list must therefore hold at least two, each a DirectRTPChannel, as the cast checks nothing.
    auto* channel = static_cast<vz::MTE::P2P::DirectRTPChannel*>(fixture->transport->channelList()[bytes[0] & 1].get());
    channel->onPacket(packet.data(), unsigned(packet.size()));
    return 0;
}
