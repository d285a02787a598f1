/*
 * Checks the text parsers and layer rules of WindowProperties.h on bytes and names built in
 * memory, so no window or monitor is needed. readTitle, readWmClass and readEdidName get raw
 * property bytes, while layerForWindowTypes and layerForWindow get lists of type and state names.
 * Most tests walk a local table and name the failing row through SCOPED_TRACE; they share no
 * state, and edid builds the monitor blocks for the last one.
 */
#include "cvn_platform_screencapture/WindowProperties.h"

#include "cvn_platform_screencapture/ScreenSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvn::screencapture {
namespace {

TEST(WindowPropertiesTest, ReadsTitles) {
    struct Case {
        std::string raw;
        bool utf8;
        std::string title;
    };
    // Only bytes that break the encoding turn into U+FFFD: C3 announces a continuation byte, the
    // bracket after it is none, so C3 alone is replaced and the bracket stays. A title ends at its
    // first NUL even when more bytes follow.
    const Case cases[] = {
        {"Report \xE2\x80\x93 Editor", true, "Report \xE2\x80\x93 Editor"},
        {"caf\xE9", false, "caf\xC3\xA9"},                 // Latin-1 becomes UTF-8
        {"bad \xC3( end", true, "bad \xEF\xBF\xBD( end"},  // broken sequence
        // Beyond U+10FFFF: every byte of it is replaced.
        {"over\xF4\x90\x80\x80long", true, "over\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDlong"},
        {std::string("two\0parts", 9), true, "two"},
        {"\xED\xA0\x80", true, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no character
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(readTitle(reinterpret_cast<const uint8_t*>(c.raw.data()), c.raw.size(), c.utf8), c.title);
    }
}

TEST(WindowPropertiesTest, LongTitlesAreCutOnACharacterBoundary) {
    std::string raw;
    while (raw.size() < kMaxNameBytes + 10) raw += "\xE2\x82\xAC";  // three bytes each
    const std::string title = readTitle(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), true);
    EXPECT_LE(title.size(), kMaxNameBytes);
    // A remainder would mean a split character. With the next check this leaves one valid length,
    // the largest multiple of three within the limit: for a limit of 100 that would be 99, and 96
    // would fail.
    EXPECT_EQ(title.size() % 3, 0u);
    EXPECT_GT(title.size(), kMaxNameBytes - 3);
}

TEST(WindowPropertiesTest, ReadsTheClassOfWmClass) {
    struct Case {
        std::string raw;
        std::string owner;
    };
    // The bytes hold the instance, then the class, each ended by a NUL. Lengths are spelled out
    // because a std::string built from a bare literal stops at the first NUL, which would cut the
    // first case to "gedit".
    const Case cases[] = {
        {std::string("gedit\0Gedit\0", 12), "Gedit"}, {std::string("gedit\0\0", 7), "gedit"},  // no class: the instance
        {std::string("gedit", 5), "gedit"},                                                    // no terminator
        {std::string("\0Term\0", 6), "Term"},         {std::string("\0\0", 2), ""},           {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.raw));
        EXPECT_EQ(readWmClass(reinterpret_cast<const uint8_t*>(c.raw.data()), c.raw.size()), c.owner);
    }
}

TEST(WindowPropertiesTest, MapsWindowTypesOntoLayers) {
    struct Case {
        std::vector<std::string_view> types;
        bool overrideRedirect;
        int32_t layer;
    };
    // The override-redirect flag counts only when no known type is listed: true then gives the
    // pop-up layer, false the normal one.
    const Case cases[] = {
        {{"_NET_WM_WINDOW_TYPE_DOCK"}, false, kLayerDock},
        {{"_NET_WM_WINDOW_TYPE_DESKTOP"}, false, kLayerDesktop},
        {{"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, false, kLayerNotification},
        {{"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, true, kLayerPopUp},
        {{"_NET_WM_WINDOW_TYPE_TOOLTIP"}, false, kLayerPopUp},
        {{"_NET_WM_WINDOW_TYPE_NORMAL"}, false, kLayerNormal},
        {{"_NET_WM_WINDOW_TYPE_NORMAL"}, true, kLayerNormal},  // a typed override-redirect window keeps its type
        {{}, true, kLayerPopUp},
        {{}, false, kLayerNormal},
        // The first known type decides; unknown ones are passed over.
        {{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_NORMAL"},
         false,
         kLayerDock},
        {{"_NET_WM_WINDOW_TYPE_"}, true, kLayerPopUp},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the untyped cases need a label of their own.
        SCOPED_TRACE(c.types.empty() ? std::string("(none)") : std::string(c.types.front()));
        EXPECT_EQ(layerForWindowTypes(c.types, c.overrideRedirect), c.layer);
    }
}

TEST(WindowPropertiesTest, ModalAndKeptAboveStatesRaiseOnlyOrdinaryWindows) {
    struct Case {
        const char* name;
        std::vector<std::string_view> types;
        std::vector<std::string_view> states;
        bool overrideRedirect;
        int32_t layer;
    };
    // Modal wins over kept above whatever the order of the states: the second case lists the above
    // state first and still expects the modal layer.
    const Case cases[] = {
        {"modal dialog", {"_NET_WM_WINDOW_TYPE_DIALOG"}, {"_NET_WM_STATE_MODAL"}, false, kLayerModalPanel},
        {"modal and above", {}, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL"}, false, kLayerModalPanel},
        {"kept above",
         {"_NET_WM_WINDOW_TYPE_NORMAL"},
         {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_ABOVE"},
         false,
         kLayerFloating},
        {"other states", {}, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_BELOW"}, false, kLayerNormal},
        {"a dock kept above stays a dock", {"_NET_WM_WINDOW_TYPE_DOCK"}, {"_NET_WM_STATE_ABOVE"}, false, kLayerDock},
        {"a menu marked modal stays a menu", {}, {"_NET_WM_STATE_MODAL"}, true, kLayerPopUp},
        {"a prefix alone", {}, {"_NET_WM_STATE_"}, false, kLayerNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layerForWindow(c.types, c.states, c.overrideRedirect), c.layer);
    }
}

// Builds a 128-byte EDID base block from pairs of descriptor tag and text. Descriptors take 18
// bytes each from byte 54, so they land at 54, 72, 90 and 108; a fifth would run past the block.
// The checksum in the last byte is left at zero.
std::string edid(const std::vector<std::pair<int, std::string>>& descriptors) {
    std::string block(128, '\0');
    const char header[] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    block.replace(0, 8, header, 8);
    int at = 54;
    for (const auto& [tag, text] : descriptors) {
        block[size_t(at + 3)] = char(tag);
        std::string body = text.substr(0, 13);
        // Text shorter than the 13-byte field ends in a newline and is padded with spaces: "X"
        // becomes X, a newline and eleven spaces. Text of 13 characters fills the field without a
        // terminator.
        if (body.size() < 13) body += '\n';
        body.resize(13, ' ');
        block.replace(size_t(at + 5), 13, body);
        at += 18;
    }
    return block;
}

TEST(WindowPropertiesTest, ReadsTheEdidMonitorName) {
    struct Case {
        const char* what;
        std::string block;
        std::optional<std::string> name;
    };
    std::string badHeader = edid({{0xFC, "DELL U2415"}});
    badHeader[1] = 0;
    std::string timing = edid({{0xFC, "Later"}});
    timing[54] = 1;  // a detailed timing, not a descriptor
    // The short case keeps 100 bytes, which still hold the whole first descriptor (bytes 54 to
    // 71), so the length alone must cause the rejection. The control byte literal is split because
    // \x01B would be read as one escape.
    const Case cases[] = {
        {"name", edid({{0xFC, "DELL U2415"}}), "DELL U2415"},
        {"after serial", edid({{0xFF, "12345"}, {0xFC, "LG HDR 4K"}}), "LG HDR 4K"},
        {"full width", edid({{0xFC, "ABCDEFGHIJKLM"}}), "ABCDEFGHIJKLM"},
        {"no name", edid({{0xFF, "12345"}}), std::nullopt},
        {"bad header", badHeader, std::nullopt},
        {"timing block", timing, std::nullopt},
        {"short", edid({{0xFC, "X"}}).substr(0, 100), std::nullopt},
        {"control bytes",
         edid({{0xFC,
                "A\x01"
                "B"}}),
         "A?B"},
        {"blank", edid({{0xFC, "   "}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readEdidName(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size()), c.name);
    }
}

}  // namespace
}  // namespace cvn::screencapture
