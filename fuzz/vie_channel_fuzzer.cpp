// Feeds arbitrary datagrams to a set-up video channel as the media transport delivers them: the first byte chooses
// the RTP or the RTCP path (bit 0) and the bridge or the peer-to-peer path (bit 1), the rest is the datagram.
#include "cvn_vie/Channel.h"
#include "cvn_vie/Engine.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

namespace {

// One engine and one channel for the whole run, set up once: session 0x0123456, video active, no transport.
std::shared_ptr<vz::ViE::Channel> channel() {
    static const std::shared_ptr<vz::ViE::Channel> made = [] {
        vz::ViE::Engine::create();
        auto c = vz::ViE::Engine::instance()->createChannel();
        vz::ViE::Channel::Config config;
        config.sessionId = 0x0123456;
        config.videoActive = true;
        c->setup(config);
        return c;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const auto c = channel();
    if (!c) std::abort();
    // A copy of exactly the datagram's size, so reads beyond it show under the address sanitizer.
    const std::vector<uint8_t> datagram(bytes + 1, bytes + size);
    const bool rtcp = (bytes[0] & 1) != 0;
    const bool p2p = (bytes[0] & 2) != 0;
    static bool onP2P = false;
    std::promise<void> done;
    boost::asio::post(vz::ViE::Engine::instance()->ioService(), [&] {
        if (p2p != onP2P) {
            c->onTransportSelected(2, p2p);
            onP2P = p2p;
        }
        if (rtcp)
            c->onIncomingRTCP(datagram.data(), int(datagram.size()));
        else
            c->onIncomingRTP(datagram.data(), int(datagram.size()));
        done.set_value();
    });
    done.get_future().wait();
    return 0;
}
