#pragma once

#include "cvn_platform_effects/AddonServer.h"

#include <string>

namespace cvn::effects {

// The largest face OpenCV's frontal Haar cascade finds; empty when the cascade file can't be loaded.
FaceFinder frontalFaceFinder(const std::string& cascadePath);

}  // namespace cvn::effects
