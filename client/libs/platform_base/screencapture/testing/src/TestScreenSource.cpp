/*
 * Draws a scripted stack of one-colour windows into the caller's pixel buffer. compose() either
 * paints just the requested windows over transparent pixels, or paints the root colour and the
 * on-screen stack and then covers the places of hidden windows again. Both ways go through fill(),
 * which takes screen coordinates and shifts them to the area's corner. Lookups and listings read
 * the same stack, which a test may change between calls.
 */
#include "cvn_platform_screencapture/TestScreenSource.h"

#include <algorithm>
#include <cstring>

namespace cvn::screencapture {
namespace {

// Paints r, cut to clip, into the buffer that holds area: over what is there, or in its place.
void fill(const Rect& area, const Rect& clip, const Rect& r, uint32_t colour, uint8_t* pixels, int32_t stride,
          bool over = false) {
    // Cutting to area as well as clip keeps the row and column offsets below inside the buffer.
    const Rect part = r.intersected(clip).intersected(area);
    uint8_t c[4];
    std::memcpy(c, &colour, 4);
    for (int32_t y = part.top; y < part.bottom; ++y) {
        uint8_t* row = pixels + size_t(y - area.top) * stride;
        for (int32_t x = part.left; x < part.right; ++x) {
            uint8_t* p = row + size_t(x - area.left) * 4;
            if (over) {
                blendOver(p, c);
            } else {
                std::memcpy(p, c, 4);
            }
        }
    }
}

uint32_t shown(const TestScreenSource::Window& w) { return w.alpha ? w.colour : (w.colour | 0xFF000000u); }

std::vector<Rect> partsOf(const TestScreenSource::Window& w) {
    if (w.shape.empty()) return {w.info.bounds};
    std::vector<Rect> out;
    for (const Rect& r : w.shape) out.push_back(r.intersected(w.info.bounds));
    return out;
}

}  // namespace

std::vector<WindowInfo> TestScreenSource::windows() {
    std::vector<WindowInfo> out;
    for (const Window& w : stack) out.push_back(w.info);
    return out;
}

TestScreenSource::Window* TestScreenSource::find(uint32_t id) {
    // The pointer leads into stack, so adding or removing windows can leave it dangling.
    const auto it = std::find_if(stack.begin(), stack.end(), [id](const Window& w) { return w.info.id == id; });
    return it == stack.end() ? nullptr : &*it;
}

bool TestScreenSource::compose(const ComposeRequest& request, uint8_t* pixels, int32_t stride) {
    ++composeCalls;
    const Rect& area = request.area;
    if (failCompose || area.empty() || !pixels) return false;
    const auto paint = [&](const std::vector<uint32_t>& ids, const Rect& clip) {
        for (uint32_t id : ids) {
            if (const Window* w = find(id); w && w->info.onScreen)
                fill(area, clip, w->info.bounds, shown(*w), pixels, stride, true);
        }
    };
    if (!request.desktop) {
        fill(area, area, area, 0, pixels, stride);
        paint(request.windows, area);
        return true;
    }
    fill(area, area, area, rootColour | 0xFF000000u, pixels, stride);
    // The stack is kept front to back, so walking it in reverse lets nearer windows cover farther
    // ones.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!it->info.onScreen) continue;
        for (const Rect& part : partsOf(*it)) fill(area, area, part, shown(*it), pixels, stride, true);
    }
    for (uint32_t id : request.hidden) {
        const Window* w = find(id);
        if (!w) continue;
        for (const Rect& part : partsOf(*w)) {
            const Rect clip = part.intersected(area);
            if (clip.empty()) continue;
            // Opaque black replaces the hidden window's pixels first; where no requested window
            // lies, black is what remains.
            fill(area, clip, clip, 0xFF000000u, pixels, stride);
            paint(request.windows, clip);
        }
    }
    return true;
}

}  // namespace cvn::screencapture
