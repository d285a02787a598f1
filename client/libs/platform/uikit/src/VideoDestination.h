#pragma once

// The video destination of an element of a WebKit page: its frames go into a frame slot (FrameSlot.h) in a memfd
// whose descriptor the page's web process asks for; the page's canvas loop paints the newest one. start_streaming
// sizes the slot (a larger size makes a new one), render_frame copies into the writer's buffer and publishes it.
// The page tells the element's box, so that its sources send no picture larger than the element shows it.

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_uikit/Kit.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cvn::uikit {

class WebVideoDestination final : public sciter::video_destination {
public:
    WebVideoDestination() = default;
    WebVideoDestination(const WebVideoDestination&) = delete;
    WebVideoDestination& operator=(const WebVideoDestination&) = delete;

    long add_ref() override { return m_refs.fetch_add(1) + 1; }
    long release() override;
    bool is_alive() override { return m_alive; }
    bool start_streaming(int width, int height, int colorSpace, sciter::video_source* source) override;
    bool stop_streaming() override;
    bool render_frame(const uint8_t* data, unsigned size) override;
    bool render_frame(const uint8_t* data, unsigned size, unsigned stride) override;
    void fitted_size(unsigned& width, unsigned& height) override;

    // Main thread: the element's box in device pixels and whether its picture covers it (cropped) or is contained
    // in it (letterboxed); an empty box: the element's size is not known.
    void setBox(uint32_t width, uint32_t height, bool cover);
    // Main thread: its element or page is gone; the web process lets go of the slot.
    void end();
    // A new descriptor of the current slot for the web process, or -1 before the first start.
    int duplicateSlot();

private:
    ~WebVideoDestination() override;
    bool copy(const uint8_t* data, size_t size, size_t stride);
    void unmap() REQUIRES(m_lock);

    std::atomic<long> m_refs{1};
    std::atomic<bool> m_alive{true};
    // The box's width, height and cover flag, packed (see setBox): written by the page's calls, read by frames.
    std::atomic<uint64_t> m_box{0};
    Utils::Mutex m_lock;
    int m_fd GUARDED_BY(m_lock) = -1;
    void* m_base GUARDED_BY(m_lock) = nullptr;
    uint32_t m_capacity GUARDED_BY(m_lock) = 0;
    uint32_t m_back GUARDED_BY(m_lock) = 0;
    uint32_t m_width GUARDED_BY(m_lock) = 0;
    uint32_t m_height GUARDED_BY(m_lock) = 0;
    uint32_t m_starts GUARDED_BY(m_lock) = 0;
};

// The size a picture of width x height is shown at in a box of boxWidth x boxHeight, scaled in proportion to cover
// the box or to fit inside it; never larger than the picture. An empty box or picture leaves the size as it is.
void fitToBox(uint32_t& width, uint32_t& height, uint32_t boxWidth, uint32_t boxHeight, bool cover);

}  // namespace cvn::uikit
