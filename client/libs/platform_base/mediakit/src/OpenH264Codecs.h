#pragma once

#include "cvn_platform_mediakit/VideoCodecs.h"

#include <memory>

namespace mediakit {

// H.264 over openh264: baseline profile, one slice, constant bit rate, real time. Encoded frames are Annex B.
std::unique_ptr<VideoEncoder> CreateOpenH264Encoder();
std::unique_ptr<VideoDecoder> CreateOpenH264Decoder();

}  // namespace mediakit
