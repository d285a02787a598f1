// Feeds arbitrary datagrams to a bridge channel: pings of every size, media, and SRTP that fails or passes.
#include "cvn_mte/P2B/BridgeRTPTransport.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/TextUtils.h"

#include <srtp2/srtp.h>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Judges the lengths the channel hands up: each has to lie in 0 to 1500, so a size that wrapped
// below zero during unpacking ends the run at once. The packet bytes themselves are not looked at.
class CountingAgent : public vz::MTE::RTPAgent {
public:
    void onIncomingRTP(const uint8_t*, int length) override {
        if (length < 0 || length > 1500) std::abort();
    }
    void onIncomingRTCP(const uint8_t*, int length) override {
        if (length < 0 || length > 1500) std::abort();
    }
};

// Holds one channel's surroundings. The transport is given plain pointers to the session and the
// agent, so both have to live as long as it does.
struct Fixture {
    Fixture() {
        // libsrtp has to be initialised before a session is made from a key, so this stays first.
        vz::srtpInitOnce();
        transport = new vz::MTE::P2B::BridgeRTPTransport(io, session.get(), &agent, 1);
        // AES-CM-128 takes a 16-byte master key and a 14-byte salt, 30 bytes together, which
        // base64 writes as 40 characters. The same suite serves both directions.
        const vz::CryptoSuite key(vz::base64_encode(std::vector<uint8_t>(30, 7)),
                                  vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
        encryption = std::make_shared<vz::MediaEncryption>(key, key);
    }
    boost::asio::io_context io;
    std::shared_ptr<vz::VoIPSession> session = std::make_shared<vz::VoIPSession>();
    CountingAgent agent;
    RefObj::Ptr<vz::MTE::P2B::BridgeRTPTransport> transport;
    std::shared_ptr<vz::MediaEncryption> encryption;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // Built on the first call and kept for the whole process, so what the channel remembers
    // carries over from one input to the next.
    static Fixture* fixture = new Fixture();
    if (size < 1 || size > 40000) return 0;
    const uint8_t mode = bytes[0];
    const std::vector<uint8_t> packet(bytes + 1, bytes + size);
    // Set on every run, or the choice of the previous input would still hold. Mode 2 sets the
    // encryption and passes false to onPacket; mode 1 clears it and passes true.
    fixture->transport->setMediaEncryption(mode & 2 ? fixture->encryption : nullptr);
    auto* channel = static_cast<vz::MTE::P2B::BridgeRTPChannel*>(fixture->transport->channelList()[0].get());
    channel->onPacket(packet.data(), unsigned(packet.size()), mode & 1);
    return 0;
}
