#pragma once

#include "Streams/IStreamsController.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_uikit/Host.h"

#include <cstdint>
#include <vector>

namespace Streams {

// The behaviour "ucc-video-stream": binds its element's video destination to the render stream that the element's
// "src" names and paints that stream's frames into it; the screen share's remote cursor reaches the page as the
// element events "update-cursor-pos" and "update-cursor-image". The kit's calls run on the main thread, frames and
// cursor posts on the thread of the stream that calls them.
class ucc_video_stream : public sciter::om::asset<ucc_video_stream>,
                         public sciter::event_handler,
                         public RenderDestination {
public:
    ucc_video_stream();
    ~ucc_video_stream() override;

    bool subscription(HELEMENT he, unsigned& eventGroups) override;
    void attached(HELEMENT he) override;
    void detached(HELEMENT he) override;
    bool on_event(HELEMENT he, HELEMENT target, unsigned code, uintptr_t reason) override;
    bool handle_timer(HELEMENT he, TIMER_PARAMS& params) override;

    bool is_alive() override;
    bool render_frame(uint32_t width, uint32_t height, const uint8_t* data, uint32_t size) override;
    bool render_frame(uint32_t width, uint32_t height, const uint8_t* data, uint32_t size, uint32_t stride) override;
    void fittedSize(uint32_t& width, uint32_t& height) override;
    void postCursorPosition(int32_t x, int32_t y) override;
    void postCursorImage(const std::vector<uint8_t>& image, int32_t hotSpotX, int32_t hotSpotY) override;

    int32_t streamId() const { return m_streamId; }

private:
    // The held destination with a reference of the caller's own, or null.
    sciter::video_destination* destination();
    // Restarts streaming on the destination when the frame size differs from the last one.
    sciter::video_destination* prepare(uint32_t width, uint32_t height);
    void post(const char* name, const sciter::value& data);

    Utils::Mutex m_lock;
    sciter::video_destination* m_destination GUARDED_BY(m_lock) = nullptr;  // one reference
    HELEMENT m_element GUARDED_BY(m_lock) = nullptr;
    HELEMENT m_target GUARDED_BY(m_lock) = nullptr;
    int32_t m_streamId = -1;
    uint32_t m_lastWidth GUARDED_BY(m_lock) = 0;
    uint32_t m_lastHeight GUARDED_BY(m_lock) = 0;
    // The size of the stream's own frames, which may come scaled to the element: a new one starts streaming anew
    // even when the scaled size stays.
    uint32_t m_sourceWidth GUARDED_BY(m_lock) = 0;
    uint32_t m_sourceHeight GUARDED_BY(m_lock) = 0;
    bool m_restart GUARDED_BY(m_lock) = false;
};

class video_ucc_factory final : public sciter::behavior_factory {
public:
    video_ucc_factory() : behavior_factory("ucc-video-stream") {}
    sciter::event_handler* create(HELEMENT he) override;
};

// Registered with the kit from program start.
extern video_ucc_factory video_generated_stream_factory_instance;

// The stream id that an element's "src" text names: -1 for none or an empty text, else the decimal integer at its
// start (after blanks, with an optional minus sign), 0 when no digit follows.
int32_t parseStreamId(const char16_t* text, size_t length, bool present);

}  // namespace Streams
