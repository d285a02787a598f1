#pragma once

#include <cstdint>

namespace mediakit {

// What a remote source's last sender report said: its RTP time stamp at one instant of its clock. Every source of one
// sender reports on the same clock, which is what keeps its voice and video in step.
struct RtpNtpMapping {
    uint32_t ntp_seconds = 0;   // since 1900
    uint32_t ntp_fraction = 0;  // of a second, in 2^-32 s
    uint32_t rtp_timestamp = 0;
    int64_t received_us = 0;  // on the call's clock
};

}  // namespace mediakit
