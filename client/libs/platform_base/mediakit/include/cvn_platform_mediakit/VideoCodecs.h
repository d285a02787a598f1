#pragma once

#include "cvn_platform_mediakit/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mediakit {

enum class VideoCodecType : int { kVideoCodecGeneric = 0, kVideoCodecVP8 = 1, kVideoCodecVP9 = 2, kVideoCodecH264 = 3 };

// One encoded picture.
struct EncodedImage {
    std::vector<uint8_t> data;
    uint32_t rtp_timestamp = 0;
    int64_t capture_time_us = 0;
    bool key_frame = false;
    int width = 0;
    int height = 0;
};

// Real-time encoder settings: constant bit rate, no look-ahead, one thread unless told otherwise.
struct VideoEncoderSettings {
    int width = 0;
    int height = 0;
    int max_framerate = 30;
    int target_kbps = 0;
    int threads = 1;
    // The longest distance between key frames, in frames.
    int key_frame_interval = 3000;
};

class VideoEncoder {
public:
    virtual ~VideoEncoder();
    // False when the codec refuses the settings.
    virtual bool InitEncode(const VideoEncoderSettings& settings) = 0;
    // The picture must have the configured size. Empty when the encoder dropped the frame or failed.
    virtual std::optional<EncodedImage> Encode(const VideoFrame& frame, bool forceKeyFrame) = 0;
    virtual void SetRates(int targetKbps, int framerate) = 0;
};

class VideoDecoder {
public:
    virtual ~VideoDecoder();
    // The decoded picture, or null when the bytes do not decode (the next key frame recovers).
    virtual std::shared_ptr<I420Buffer> Decode(const uint8_t* data, size_t size) = 0;
};

// The built-in codecs: VP8 and VP9 over libvpx, H.264 over openh264. Null for a type that is not built in.
std::unique_ptr<VideoEncoder> CreateBuiltinVideoEncoder(VideoCodecType type);
std::unique_ptr<VideoDecoder> CreateBuiltinVideoDecoder(VideoCodecType type);

}  // namespace mediakit
