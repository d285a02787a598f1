#pragma once

#include "cvn_vie/ViETypes.h"

#include <array>
#include <cstdint>

namespace vz::ViE {

// The video channel's record of its last one-second tick, as the video facade hands it on; the default record
// stands for "no session".
struct ChannelStatistics {
    bool operator==(const ChannelStatistics& other) const = default;

    CaptureStats capture;
    // As the overuse observer adjusted it: the allowed quality and stream count are its own.
    RenderStats render;
    // By sent layer: 720p, 360p, 180p.
    std::array<StreamStats, 3> outStreams{};
    // By view position.
    std::array<StreamStats, 25> inStreams{};
    // Of the active transport's channel (mteChannelTypeToChannelTransportType).
    uint32_t transportType = 0;
    bool p2pConnected = false;
    bool captureOverused = false;
    bool renderOverused = false;
};

}  // namespace vz::ViE
