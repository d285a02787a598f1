// The highlight frame under a private X server over a known desktop picture: the main window's script opens it while
// the share windows are to be shown, its page lays it over the area the capture reported, and everything inside the
// frame is still the desktop.
#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XDesktop.h"

#include "cvn_platform_mainloop/MainThread.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace cvn::testing {
// Defined outside this file: the page archive that the fixture's constructor takes, together with
// its size in bytes.
extern const unsigned char highlightPages[];
extern const size_t highlightPages_size;
}  // namespace cvn::testing

namespace highlight_pages_test {

using namespace cvn::testing;
using sciter::value;

// `meeting.screenSharing.shareWindows` under the keys its script object publishes.
class ShareWindowsState : public sciter::om::asset<ShareWindowsState> {
public:
    // Builds a new map on each call from the fields as they stand, so a change to them reaches the
    // script only when it asks again. The local map hides the field of the same name, hence
    // this->area for the numbers.
    value getState() {
        value area = value::make_map();
        area.set_item("left", value(this->area[0]));
        area.set_item("top", value(this->area[1]));
        area.set_item("right", value(this->area[2]));
        area.set_item("bottom", value(this->area[3]));
        value v = value::make_map();
        v.set_item("shareWindowsShown", value(shown));
        v.set_item("shareWindowsMonitorIdx", value(0));
        v.set_item("shareWindowsArea", area);
        v.set_item("whiteboardWindowShown", value(false));
        return v;
    }
    som_passport_t* asset_get_passport() const override {
        // A function-local static: made on the first call and shared by all instances, so the
        // pointer handed out stays valid after the call returns.
        static sciter::om::passport_def def("ShareWindowsState",
                                            {sciter::om::method<&ShareWindowsState::getState>("getState")}, {});
        return def.get();
    }
    bool shown = false;
    // Left, top, right, bottom in screen pixels. Right and bottom lie just outside the area, as
    // differences() counts them.
    std::array<int, 4> area{};
};

// A link in the path the script follows from the root: meeting, screenSharing, shareWindows. Each
// link holds the next, so the root keeps the whole chain alive.
class Sharing : public sciter::om::asset<Sharing> {
public:
    Sharing() : shareWindows(new ShareWindowsState()) {}
    value get_shareWindows() { return value::wrap_asset(shareWindows.ptr()); }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Sharing", {},
                                            {sciter::om::ro_property<&Sharing::get_shareWindows>("shareWindows")});
        return def.get();
    }
    sciter::om::hasset<ShareWindowsState> shareWindows;
};

class MeetingObject : public sciter::om::asset<MeetingObject> {
public:
    MeetingObject() : sharing(new Sharing()) {}
    value get_screenSharing() { return value::wrap_asset(sharing.ptr()); }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def(
            "MeetingObject", {}, {sciter::om::ro_property<&MeetingObject::get_screenSharing>("screenSharing")});
        return def.get();
    }
    sciter::om::hasset<Sharing> sharing;
};

class HighlightRoot : public sciter::om::asset<HighlightRoot> {
public:
    HighlightRoot() : probe(new Probe()), meeting(new MeetingObject()) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_meeting() { return value::wrap_asset(meeting.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&HighlightRoot::get_probe>("probe"), ro_property<&HighlightRoot::get_meeting>("meeting")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<MeetingObject> meeting;
};

constexpr int kSquare = 16;
constexpr uint32_t kLight = 0xd8d0c0;
constexpr uint32_t kDark = 0x405060;
constexpr uint32_t kFrame = 0x3fb950;
// The frame takes its width from the inside of the area, so nothing outside the area may change.
constexpr int kFrameWidth = 4;

// Must give the same chequerboard as xTileDesktop draws from these constants. Pixel 20,5 gives 1 +
// 0, odd, so dark; pixel 20,20 gives 1 + 1, even, so light. Holds for coordinates from zero up.
uint32_t desktopAt(int x, int y) { return (x / kSquare + y / kSquare) % 2 == 0 ? kLight : kDark; }

// Compares red, green and blue one by one and allows each to be off by up to 8: 3f against 47
// still matches, 3f against 48 does not. The frame and the dark square have almost the same red
// and are told apart by green, b9 against 50.
bool close(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8) return false;
    }
    return true;
}

// Where the screen differs from the desktop picture with the frame drawn along the inside of `area` (left, top,
// right, bottom; none: no frame at all): the count and the first pixel; empty when every pixel is as expected.
std::string differences(const ScreenPicture& picture, std::optional<std::array<int, 4>> area) {
    // An empty capture has to count as a difference, because an empty result means a match to the
    // caller.
    if (picture.pixels.empty()) return "no picture of the screen";
    int count = 0;
    std::string first;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            bool inFrame = false;
            if (area) {
                const auto [l, t, r, b] = *area;
                // For 120,90,620,470 the frame covers columns 120 to 123 and 616 to 619 and rows
                // 90 to 93 and 466 to 469. Pixel 124,94 is already desktop again.
                const bool inside = x >= l && x < r && y >= t && y < b;
                inFrame = inside &&
                          (x < l + kFrameWidth || x >= r - kFrameWidth || y < t + kFrameWidth || y >= b - kFrameWidth);
            }
            const uint32_t want = inFrame ? kFrame : desktopAt(x, y);
            if (close(picture.at(x, y), want)) continue;
            // Only the first miss is put into words. Rows are scanned from the top, so it is the
            // topmost one, and the leftmost in its row.
            if (count++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at %d,%d: %06x, expected %06x", x, y, picture.at(x, y), want);
                first = text;
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first;
}

// The event is sent later, from the main thread, and only the pointer to the name is captured. The
// name must therefore outlive this call, as a string literal does.
void fireEvent(const char16_t* name) {
    post_to_main_thread([name] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = name;
        SciterFireEvent(&evt, true, nullptr);
    });
}

class HighlightPagesTest : public WebKitFixture {
protected:
    HighlightPagesTest() : WebKitFixture(highlightPages, highlightPages_size) {}

    // Waits until the screen shows the desktop with that frame; the last differences otherwise.
    std::string screenBecomes(std::optional<std::array<int, 4>> area) {
        // Overwritten on each try, so after a timeout it tells how the screen looked last.
        std::string seen;
        runUntil(
            [&] {
                seen = differences(xScreenPicture(xvfb.display()), area);
                return seen.empty();
            },
            kColourWaitSeconds);
        return seen;
    }
};

TEST_F(HighlightPagesTest, TheFrameOutlinesTheSharedAreaFollowsItAndLeavesTheDesktopVisibleInside) {
    // Has to come first, since every later comparison takes this picture as the background.
    ASSERT_TRUE(xTileDesktop(xvfb.display(), kSquare, kLight, kDark));
    sciter::om::hasset<HighlightRoot> root(new HighlightRoot());
    ShareWindowsState& state = *root->meeting->sharing->shareWindows;
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    // The opener is never shown: all the screen shows is the desktop and the frame.
    sciter::om::hasset<PageWindow> opener(new PageWindow(u"this://app/meeting/checked-highlight.htm"));
    // No state is changed and no event fired until the page has left this note.
    ASSERT_TRUE(runUntil([&] { return root->probe->has("watching"); }, kColourWaitSeconds));
    EXPECT_EQ("", screenBecomes(std::nullopt)) << "nothing over the desktop before the share windows are shown";

    struct Step {
        const char* what;
        bool shown;
        std::array<int, 4> area;
        std::optional<std::array<int, 4>> frame;
    };
    // The order matters, as each step starts from the screen the last one left. The third keeps
    // the area and changes only the flag, so the frame can only go because of the flag.
    const Step steps[] = {
        {"the area reported: the frame lies along its inside", true, {120, 90, 620, 470}, {{120, 90, 620, 470}}},
        {"the area moved and grew: the frame follows, the old place is desktop again",
         true,
         {400, 300, 1024, 768},
         {{400, 300, 1024, 768}}},
        {"the share windows closed: the frame is gone", false, {400, 300, 1024, 768}, std::nullopt},
        {"shown again: the frame comes back", true, {10, 20, 300, 200}, {{10, 20, 300, 200}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Both fields are set before the event is posted, so a page that asks for the state on
        // that event gets the new pair.
        state.shown = step.shown;
        state.area = step.area;
        fireEvent(u"share-windows-change");
        EXPECT_EQ("", screenBecomes(step.frame));
    }

    // The window goes before the global asset, so its script does not lose the root while it still
    // runs.
    opener = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

}  // namespace highlight_pages_test
