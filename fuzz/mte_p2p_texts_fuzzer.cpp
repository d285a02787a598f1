// Reads arbitrary text as a peer info and as a peer candidate, the way the conference relays them.
#include "cvn_mte/P2P/DirectRTPTransport.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/RTFilterPlugin.h"

#include <srtp2/srtp.h>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Takes media and drops it; here the texts are under test, not packets.
class NullAgent : public vz::MTE::RTPAgent {
public:
    void onIncomingRTP(const uint8_t*, int) override {}
    void onIncomingRTCP(const uint8_t*, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    vz::srtpInitOnce();
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    const vz::MTE::P2P::ICECandidate candidate{Utils::EString(text)};
    const std::string written = candidate.toString();
    // The comparison starts from the written form, not from the input, because reading may drop or
    // normalise parts of arbitrary text. What was written once has to come back unchanged.
    const vz::MTE::P2P::ICECandidate again{Utils::EString(written)};
    if (again.toString() != written) std::abort();
    const std::string masked = vz::MTE::maskPeerInfo(text);
    // Masking may keep or remove a "sec:" that was there, but must not produce one that the input
    // lacked.
    if (masked.find("sec:") != std::string::npos && text.find("sec:") == std::string::npos) std::abort();

    boost::asio::io_context io;
    auto session = std::make_shared<vz::VoIPSession>();
    NullAgent agent;
    // Made anew for each input, so no peer info is left from the last one. Being declared last,
    // this reference is released before the agent, session and io that the transport was given.
    RefObj::Ptr<vz::MTE::P2P::DirectRTPTransport> transport(
        new vz::MTE::P2P::DirectRTPTransport(io, session.get(), &agent, 1));
    transport->start(nullptr);
    transport->setPeerInfo(Utils::EString(text));
    transport->addPeerICECandidate(Utils::EString(text));
    // An empty info after the arbitrary one covers replacing a peer that may already be set.
    transport->setPeerInfo(Utils::EString());
    transport->stop();
    transport->close();
    return 0;
}
