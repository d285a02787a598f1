// Feeds arbitrary received RTCP datagrams to the video channel's parser of the media server's packets.
#include "cvn_vie/RtcpObserver.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class Observer final : public vz::ViE::RtcpObserver {
public:
    void onKeyFrameRequested(unsigned) override { ++keyFrames; }
    void onFlowControlStatus(int mask) override {
        // Only the three flow qualities exist.
        if (mask < 0 || mask > 0b111) std::abort();
    }
    void onStreamsNumberStatus(unsigned) override {}

    size_t keyFrames = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    // A copy of exactly the datagram's size, so reads beyond it show under the address sanitizer.
    const std::vector<uint8_t> datagram(bytes, bytes + size);
    Observer observer;
    observer.onIncomingData(datagram.data(), datagram.size());
    // Every picture-loss indication takes at least 12 bytes.
    if (observer.keyFrames > size / 12) std::abort();
    return 0;
}
