#pragma once

#include <cstdint>

namespace vz::VoE {

// The voice engine's audio codec identifier; its values belong to the voice engine.
enum CodecType : int32_t;

}  // namespace vz::VoE
