#pragma once

#include "cvn_common/Utils/Version.h"

// The screen-capture library's version, declared as "Lib Capture".
extern const Utils::Version LibVZCaptureVersion;
