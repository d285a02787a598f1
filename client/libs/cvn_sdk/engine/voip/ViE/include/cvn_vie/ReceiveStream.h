#pragma once

#include "cvn_vie/Renderer.h"
#include "cvn_vie/ViETypes.h"

#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoFrame.h"

#include <cstdint>

namespace mediakit {
class Call;
class Transport;
class VideoReceiveStream;
}  // namespace mediakit

namespace vz::ViE {

// One receive slot's decoding: a kit receive stream whose pictures go to this render stream. An inactive one makes
// no kit stream and shows the empty picture. Engine thread; OnFrame on the kit's decoding thread. The owner stops
// it before releasing it.
class ReceiveStream final : public mediakit::VideoSinkInterface<mediakit::VideoFrame>, public RenderStream {
public:
    struct Config {
        uint32_t type = 0;
        mediakit::Call* call = nullptr;
        mediakit::Transport* transport = nullptr;
        uint32_t localSsrc = 0;
        uint32_t remoteSsrc = 0;
        bool inactive = false;
        bool p2p = false;
    };

    // channelId names the channel in log lines.
    ReceiveStream(RenderHost& host, uint32_t channelId, const StreamSource& source);
    ~ReceiveStream() override;

    // Restarts a started stream. On failure the stream is stopped and a plain std::exception thrown.
    void start(const Config& config);
    void stop();
    // Leaves stats untouched unless a kit stream runs.
    void getStats(StreamStats& stats);
    bool isStarted() const { return m_started; }
    const Config& config() const { return m_config; }

    void OnFrame(const mediakit::VideoFrame& frame) override;

private:
    const uint32_t m_channelId;
    Config m_config;
    mediakit::VideoReceiveStream* m_stream = nullptr;
    bool m_started = false;
};

}  // namespace vz::ViE
