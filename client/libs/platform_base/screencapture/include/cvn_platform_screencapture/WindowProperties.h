#pragma once

// Readers of what other clients put on their windows and of display identification blocks: outside input, taken as
// it comes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::screencapture {

// Longest title or name kept, in bytes.
inline constexpr size_t kMaxNameBytes = 4095;

// A title property: UTF-8 (invalid sequences become U+FFFD) or Latin-1, up to the first NUL, cut at kMaxNameBytes
// on a character boundary.
std::string readTitle(const uint8_t* data, size_t size, bool utf8);
// The class name of a WM_CLASS value ("instance\0class\0"): the class, else the instance; empty when neither.
std::string readWmClass(const uint8_t* data, size_t size);
// The layer for a window's type names, the preferred first; override-redirect windows without a type are pop-ups.
int32_t layerForWindowTypes(const std::vector<std::string_view>& types, bool overrideRedirect);
// The layer from the window's types and its states (_NET_WM_STATE): an ordinary window that is modal sits at the
// modal-panel layer, one kept above the others at the floating layer.
int32_t layerForWindow(const std::vector<std::string_view>& types, const std::vector<std::string_view>& states,
                       bool overrideRedirect);
// The monitor name of an EDID block; nothing without a valid header or a name descriptor.
std::optional<std::string> readEdidName(const uint8_t* data, size_t size);

}  // namespace cvn::screencapture
