#pragma once

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/ListenerScreenCapture.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <string>

namespace ShareTestFakes {

using ScreenFeature = cvn::testing::RecordingScreenFeature;
using Capture = cvn::testing::ListenerScreenCapture;

}  // namespace ShareTestFakes
