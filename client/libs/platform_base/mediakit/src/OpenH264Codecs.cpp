/*
 * Wraps openh264's encoder and decoder behind VideoEncoder and VideoDecoder for I420 pictures.
 * InitEncode() has to succeed before Encode() or SetRates() does anything, while the decoder is
 * set up in its constructor and Decode() returns null if that failed. In both classes a null
 * library handle marks the unusable state, and later calls test for it. Output is copied into
 * buffers of our own, because the library reuses its memory at the next call.
 */
#include "OpenH264Codecs.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>

namespace mediakit {

namespace {

class OpenH264Encoder final : public VideoEncoder {
public:
    ~OpenH264Encoder() override { release(); }

    bool InitEncode(const VideoEncoderSettings& settings) override {
        // Starting from nothing lets InitEncode() be called again, for instance for a new size. It
        // comes before the checks, so bad settings also end a running encoder and Encode() then
        // yields nothing.
        release();
        if (settings.width <= 0 || settings.height <= 0 || settings.max_framerate <= 0 || settings.target_kbps <= 0)
            return false;
        if (WelsCreateSVCEncoder(&m_encoder) != 0 || m_encoder == nullptr) return false;
        // Its notes (such as that frames are never skipped, which we want) go nowhere.
        int quiet = WELS_LOG_QUIET;
        m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
        SEncParamExt param;
        m_encoder->GetDefaultParams(&param);
        param.iUsageType = CAMERA_VIDEO_REAL_TIME;
        param.iPicWidth = settings.width;
        param.iPicHeight = settings.height;
        param.iTargetBitrate = settings.target_kbps * 1000;
        param.iMaxBitrate = settings.target_kbps * 1000;
        param.iRCMode = RC_BITRATE_MODE;
        param.fMaxFrameRate = float(settings.max_framerate);
        param.bEnableFrameSkip = false;
        param.uiIntraPeriod = unsigned(settings.key_frame_interval);
        // A count of 0 would let the library choose the number of threads, so anything below 1
        // becomes 1.
        param.iMultipleThreadIdc = settings.threads > 0 ? settings.threads : 1;
        param.iSpatialLayerNum = 1;
        param.iTemporalLayerNum = 1;
        param.iEntropyCodingModeFlag = 0;  // baseline: CAVLC
        param.eSpsPpsIdStrategy = CONSTANT_ID;
        SSpatialLayerConfig& layer = param.sSpatialLayers[0];
        layer.iVideoWidth = settings.width;
        layer.iVideoHeight = settings.height;
        layer.fFrameRate = float(settings.max_framerate);
        layer.iSpatialBitrate = param.iTargetBitrate;
        layer.iMaxSpatialBitrate = param.iMaxBitrate;
        layer.uiProfileIdc = PRO_BASELINE;
        layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
        if (m_encoder->InitializeExt(&param) != 0) {
            // Puts m_encoder back to null, so Encode() never sees an encoder that failed to
            // initialize.
            release();
            return false;
        }
        int format = videoFormatI420;
        m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        m_width = settings.width;
        m_height = settings.height;
        m_framerate = settings.max_framerate;
        return true;
    }

    std::optional<EncodedImage> Encode(const VideoFrame& frame, bool forceKeyFrame) override {
        if (m_encoder == nullptr || !frame.buffer) return std::nullopt;
        I420Buffer* i420 = frame.buffer->GetI420();
        // A frame of another size is refused, not scaled; the caller has to run InitEncode() again
        // with the new size.
        if (i420 == nullptr || i420->width() != m_width || i420->height() != m_height) return std::nullopt;
        if (forceKeyFrame) m_encoder->ForceIntraFrame(true);
        SSourcePicture picture;
        std::memset(&picture, 0, sizeof picture);
        picture.iColorFormat = videoFormatI420;
        picture.iPicWidth = m_width;
        picture.iPicHeight = m_height;
        picture.iStride[0] = i420->StrideY();
        picture.iStride[1] = i420->StrideU();
        picture.iStride[2] = i420->StrideV();
        picture.pData[0] = i420->MutableDataY();
        picture.pData[1] = i420->MutableDataU();
        picture.pData[2] = i420->MutableDataV();
        // The RTP video clock ticks 90 times a millisecond and the library wants milliseconds:
        // 180000 becomes 2000.
        picture.uiTimeStamp = (long long)(frame.rtp_timestamp / 90);
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        if (m_encoder->EncodeFrame(&picture, &info) != cmResultSuccess) return std::nullopt;
        if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return std::nullopt;
        EncodedImage out;
        for (int l = 0; l < info.iLayerNum; ++l) {
            // A layer's NAL units lie one after another in pBsBuf, so the sum of their lengths is
            // the number of bytes to take: 15 and 8 copy 23. Going through the layers in order
            // keeps a key frame's parameter sets ahead of its slice.
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            size_t size = 0;
            for (int n = 0; n < layer.iNalCount; ++n) size += size_t(layer.pNalLengthInByte[n]);
            out.data.insert(out.data.end(), layer.pBsBuf, layer.pBsBuf + size);
        }
        if (out.data.empty()) return std::nullopt;
        // Taken from the result and not from forceKeyFrame, as uiIntraPeriod brings key frames of
        // its own.
        out.key_frame = info.eFrameType == videoFrameTypeIDR;
        out.rtp_timestamp = frame.rtp_timestamp;
        out.capture_time_us = frame.timestamp_us;
        out.width = m_width;
        out.height = m_height;
        return out;
    }

    // Adjusts the running encoder in place. The library counts in bits per second, so 500 kbps is
    // passed as 500000. A zero or negative argument leaves both rates as they were.
    void SetRates(int targetKbps, int framerate) override {
        if (m_encoder == nullptr || targetKbps <= 0 || framerate <= 0) return;
        SBitrateInfo bitrate;
        bitrate.iLayer = SPATIAL_LAYER_ALL;
        bitrate.iBitrate = targetKbps * 1000;
        m_encoder->SetOption(ENCODER_OPTION_BITRATE, &bitrate);
        float fps = float(framerate);
        m_encoder->SetOption(ENCODER_OPTION_FRAME_RATE, &fps);
    }

private:
    // Uninitialize() has to come before the destroy call. Nulling the pointer makes a second call
    // do nothing, as when the destructor follows a failed InitEncode().
    void release() {
        if (m_encoder == nullptr) return;
        m_encoder->Uninitialize();
        WelsDestroySVCEncoder(m_encoder);
        m_encoder = nullptr;
    }

    ISVCEncoder* m_encoder = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_framerate = 30;
};

class OpenH264Decoder final : public VideoDecoder {
public:
    OpenH264Decoder() {
        if (WelsCreateDecoder(&m_decoder) != 0 || m_decoder == nullptr) {
            m_decoder = nullptr;
            return;
        }
        SDecodingParam param;
        std::memset(&param, 0, sizeof param);
        param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
        if (m_decoder->Initialize(&param) != 0) {
            WelsDestroyDecoder(m_decoder);
            m_decoder = nullptr;
        }
    }
    ~OpenH264Decoder() override {
        if (m_decoder == nullptr) return;
        m_decoder->Uninitialize();
        WelsDestroyDecoder(m_decoder);
    }

    std::shared_ptr<I420Buffer> Decode(const uint8_t* data, size_t size) override {
        // The cap of 1 << 26, 67108864 bytes, keeps the cast to int below in range.
        if (m_decoder == nullptr || data == nullptr || size == 0 || size > (1u << 26)) return nullptr;
        unsigned char* planes[3] = {nullptr, nullptr, nullptr};
        SBufferInfo info;
        std::memset(&info, 0, sizeof info);
        if (m_decoder->DecodeFrameNoDelay(data, int(size), planes, &info) != dsErrorFree) return nullptr;
        // Success without a picture is normal, for instance when the data held only parameter
        // sets. The caller gets null for it, just as for an error.
        if (info.iBufferStatus != 1 || planes[0] == nullptr) return nullptr;
        const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
        if (b.iWidth <= 0 || b.iHeight <= 0) return nullptr;
        auto out = I420Buffer::Create(b.iWidth, b.iHeight);
        // Copied row by row because the decoder's stride can be wider than the picture: at width
        // 640 and stride 704, each row leaves out 64 bytes.
        for (int y = 0; y < b.iHeight; ++y)
            std::memcpy(out->MutableDataY() + y * out->StrideY(), planes[0] + y * b.iStride[0], size_t(b.iWidth));
        // The library gives one stride for both chroma planes, so iStride[1] serves U and V.
        for (int y = 0; y < out->ChromaHeight(); ++y) {
            std::memcpy(out->MutableDataU() + y * out->StrideU(), planes[1] + y * b.iStride[1],
                        size_t(out->ChromaWidth()));
            std::memcpy(out->MutableDataV() + y * out->StrideV(), planes[2] + y * b.iStride[1],
                        size_t(out->ChromaWidth()));
        }
        return out;
    }

private:
    ISVCDecoder* m_decoder = nullptr;
};

}  // namespace

std::unique_ptr<VideoEncoder> CreateOpenH264Encoder() { return std::make_unique<OpenH264Encoder>(); }
std::unique_ptr<VideoDecoder> CreateOpenH264Decoder() { return std::make_unique<OpenH264Decoder>(); }

}  // namespace mediakit
