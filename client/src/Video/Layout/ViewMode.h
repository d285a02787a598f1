#pragma once

#include <cstdint>

namespace Video {

// How the meeting's video is laid out. Scripts and the other modules see the number; None is no mode.
enum class ViewMode : int32_t { None = 0, ActiveSpeaker = 1, Gallery = 2, Compact = 3 };

}  // namespace Video
