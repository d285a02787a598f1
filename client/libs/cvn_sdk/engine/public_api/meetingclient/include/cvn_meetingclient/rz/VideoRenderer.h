#pragma once

#include <cstdint>
#include <memory>

namespace vz::ViE {
struct Frame;
}

namespace rz {

// The application's sink for the frames of one video stream, keyed by the stream id it carries from its
// construction. The SDK never owns it.
class VideoRenderer {
public:
    explicit VideoRenderer(uint32_t streamId) : m_iStreamId(streamId) {}
    virtual ~VideoRenderer();

    // A new frame of the stream, on the SDK's video delivery thread.
    virtual void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>& frame) = 0;

    uint32_t streamId() const { return m_iStreamId; }

private:
    const uint32_t m_iStreamId;
};

}  // namespace rz
