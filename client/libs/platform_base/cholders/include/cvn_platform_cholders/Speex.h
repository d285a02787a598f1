#pragma once

// Holders for the speexdsp states.

#include "cvn_platform_cholders/Handle.h"

#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

namespace cvn::cholders {

using SpeexPreprocessPtr = Unique<SpeexPreprocessState, speex_preprocess_state_destroy>;
using SpeexResamplerPtr = Unique<SpeexResamplerState, speex_resampler_destroy>;

}  // namespace cvn::cholders
