#pragma once

#include <cstdint>

namespace vz::ViE {

// The video engine's view layout: one main stream with secondary streams, or a gallery.
enum ViewLayout : int32_t { Sidebar = 0, Gallery = 1 };

}  // namespace vz::ViE
