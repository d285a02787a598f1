/*
 * Turns raw property bytes, atom names and EDID blocks into clean strings and layer numbers,
 * without any call to the X server. Titles are decoded one code point at a time and written out
 * again as UTF-8, and the class reader goes through the same path as Latin-1. Layers are chosen
 * from the window type first, and the states only refine a window that came out as normal.
 * Rectangle intersection is defined here as well.
 */
#include "cvn_platform_screencapture/WindowProperties.h"

#include "cvn_platform_screencapture/ScreenSource.h"

#include <algorithm>
#include <cstring>

namespace cvn::screencapture {
namespace {

// Writes the code point in the shortest UTF-8 form: U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that
// is C3 A9.
void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// One UTF-8 sequence at data[i]; the code point and its length, or the replacement character over one byte.
std::pair<uint32_t, size_t> decodeUtf8(const uint8_t* data, size_t size, size_t i) {
    const uint8_t b = data[i];
    if (b < 0x80) return {b, 1};
    size_t len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    // The lead byte gives the length and the top bits of the code point; min is the smallest value
    // that needs this length, used below to refuse overlong forms.
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (size - i < len) return {kReplacement, 1};
    for (size_t k = 1; k < len; ++k) {
        const uint8_t c = data[i + k];
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded again by
        // itself: C3 41 gives U+FFFD and then "A".
        if ((c & 0xC0) != 0x80) return {kReplacement, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past the Unicode range are refused; C0 80 decodes to
    // 0, below min 0x80, so no NUL slips into a title this way.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
    return {cp, len};
}

size_t utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

Rect Rect::intersected(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    // Rectangles that are apart or merely touch give the all-zero rectangle, never one with a
    // negative size.
    if (r.empty()) return {};
    return r;
}

std::string readTitle(const uint8_t* data, size_t size, bool utf8) {
    std::string out;
    if (!data) return out;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (nul) size = size_t(nul - data);
    size_t i = 0;
    while (i < size) {
        uint32_t cp = data[i];
        size_t len = 1;
        if (utf8) std::tie(cp, len) = decodeUtf8(data, size, i);
        // The limit is checked on the output, because a Latin-1 byte from 0x80 up grows to two
        // bytes and an invalid UTF-8 byte to three.
        if (out.size() + utf8Length(cp) > kMaxNameBytes) break;
        appendCodePoint(out, cp);
        i += len;
    }
    return out;
}

std::string readWmClass(const uint8_t* data, size_t size) {
    if (!data || size == 0) return {};
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t instanceLen = nul ? size_t(nul - data) : size;
    // For "xterm\0XTerm\0" (12 bytes) instanceLen is 5, so the class is read from offset 6 with 6
    // bytes left. Without a NUL the whole value counts as the instance.
    if (nul && instanceLen + 1 < size) {
        std::string klass = readTitle(data + instanceLen + 1, size - instanceLen - 1, false);
        if (!klass.empty()) return klass;
    }
    return readTitle(data, instanceLen, false);
}

int32_t layerForWindowTypes(const std::vector<std::string_view>& types, bool overrideRedirect) {
    static constexpr std::string_view kPrefix = "_NET_WM_WINDOW_TYPE_";
    for (std::string_view type : types) {
        // Names that are not recognised are passed over, so a client's private type listed first
        // still lets a later standard one decide.
        if (type.substr(0, kPrefix.size()) != kPrefix) continue;
        type.remove_prefix(kPrefix.size());
        if (type == "DOCK") return kLayerDock;
        if (type == "DESKTOP") return kLayerDesktop;
        if (type == "NOTIFICATION") return kLayerNotification;
        if (type == "DROPDOWN_MENU" || type == "POPUP_MENU" || type == "MENU" || type == "TOOLTIP" || type == "COMBO" ||
            type == "DND")
            return kLayerPopUp;
        if (type == "NORMAL" || type == "DIALOG" || type == "UTILITY" || type == "TOOLBAR" || type == "SPLASH")
            return kLayerNormal;
    }
    return overrideRedirect ? kLayerPopUp : kLayerNormal;
}

int32_t layerForWindow(const std::vector<std::string_view>& types, const std::vector<std::string_view>& states,
                       bool overrideRedirect) {
    const int32_t layer = layerForWindowTypes(types, overrideRedirect);
    // Type layers such as dock or pop-up win over any state; among the states, modal is looked at
    // before above.
    if (layer != kLayerNormal) return layer;
    const auto has = [&](std::string_view name) {
        return std::find(states.begin(), states.end(), name) != states.end();
    };
    if (has("_NET_WM_STATE_MODAL")) return kLayerModalPanel;
    if (has("_NET_WM_STATE_ABOVE")) return kLayerFloating;
    return layer;
}

std::optional<std::string> readEdidName(const uint8_t* data, size_t size) {
    static constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (!data || size < 128 || std::memcmp(data, kHeader, sizeof kHeader) != 0) return std::nullopt;
    // Four 18-byte descriptors; a display descriptor (first three bytes 0) of tag 0xFC holds the name.
    for (size_t at = 54; at < 126; at += 18) {
        const uint8_t* d = data + at;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
        std::string name;
        // The text takes bytes 5 to 17, at most 13 characters, and a newline ends a shorter name;
        // bytes outside printable ASCII become '?'.
        for (size_t k = 5; k < 18 && d[k] != 0x0A && d[k] != 0; ++k)
            name += (d[k] >= 0x20 && d[k] < 0x7F) ? char(d[k]) : '?';
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.empty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

}  // namespace cvn::screencapture
