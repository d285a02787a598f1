#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace cvn::testing {
class LoopbackMediaBridge;
}

namespace video_parties {

// Other attendees' cameras as their own clients send them to the conference's video bridge: VP8 pictures from
// libvpx in RFC 7741 payloads, in RTP whose SSRC carries the sender's session id (least significant byte first) and
// the layer's image code, protected with SRTP under keys of each sender's own that the bridge is told of. Each
// party shows a flat grey of its own. One thread sends every party's pictures at 15 a second, a key frame every
// second (the bridge's picture-loss requests are not answered), bounded by the object's life.
class VideoParties {
public:
    struct Party {
        uint32_t sessionId = 0;
        uint8_t luma = 128;
    };

    VideoParties(cvn::testing::LoopbackMediaBridge& bridge, std::vector<Party> parties, int width = 320,
                 int height = 180);
    ~VideoParties();
    VideoParties(const VideoParties&) = delete;
    VideoParties& operator=(const VideoParties&) = delete;

    // Pictures sent so far, each party's counted.
    size_t picturesSent() const { return m_pictures.load(); }
    // Whether every encoder and SRTP session came up.
    bool ready() const { return m_ready; }

private:
    struct Sender;
    void run();

    std::vector<std::unique_ptr<Sender>> m_senders;
    uint16_t m_bridgePort = 0;
    int m_width;
    int m_height;
    bool m_ready = false;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_pictures{0};
    std::thread m_thread;
};

}  // namespace video_parties
