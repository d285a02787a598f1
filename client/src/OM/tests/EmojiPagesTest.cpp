// The emoji library in a real page: an element made before the sheet loads paints its cell once the
// "emoji-map-initialized" event arrives.
#include "WebKitFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;

class EmojiPagesTest : public WebKitFixture {
protected:
    EmojiPagesTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}
};

TEST_F(EmojiPagesTest, ElementMadeBeforeTheMapPaintsItsCell) {
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-emoji.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    const Probe& probe = *root->probe;
    std::string all;
    // The notes are read just once below, so the wait for "ready" has to come first.
    ASSERT_TRUE(runUntil([&] { return probe.has("ready"); }, kColourWaitSeconds));
    for (const auto& n : probe.notes) all += n + "\n";
    for (const char* name :
         {"an element made before the map paints after it", "cells 0 and 87 are at (0, 0) and (32, 32)",
          "tones are listed under their base", "conversions"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << all;
    }

    int x = 0, y = 0, w = 0, h = 0;
    // A note that doesn't start with "box:" fails on the literal text and leaves the four values
    // alone, so the box may stand anywhere among the notes.
    for (const auto& n : probe.notes) std::sscanf(n.c_str(), "box:%d,%d,%d,%d", &x, &y, &w, &h);
    // Without a box note the sizes are still 0, and the test stops here instead of sampling an
    // empty area.
    ASSERT_GE(w, 32);
    ASSERT_GE(h, 32);
    // The grinning face: a yellow disc with dark features on the white page.
    EXPECT_TRUE(runUntil(
        [&] {
            // Captured anew on each poll, as the paint may come later than the page's notes.
            const auto shot = kit->captureWindowForTesting(hwnd);
            const Rgb centre = pixelAt(shot, x + w / 2, y + h / 4);
            std::set<int> colours;
            for (int py = y; py < y + h; py += 2)
                for (int px = x; px < x + w; px += 2) {
                    const Rgb p = pixelAt(shot, px, py);
                    // Keeps the top three bits of each channel, so near shades count as one: (255,
                    // 200, 0) gives 7, 6, 0, packed as 496.
                    colours.insert((p.r >> 5) << 6 | (p.g >> 5) << 3 | (p.b >> 5));
                }
            // A flat yellow box would pass the centre check but yield a single colour, hence the
            // count.
            return centre.r > 200 && centre.g > 140 && centre.b < 120 && colours.size() > 4;
        },
        kColourWaitSeconds))
        << all;
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace
