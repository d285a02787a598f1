/*
 * Wraps libvpx as a VP8 and VP9 encoder and decoder behind the VideoEncoder and VideoDecoder
 * interfaces, and picks an implementation by codec type. An encoder opens its codec in InitEncode,
 * so that call must succeed before Encode gives output or SetRates has an effect; a decoder opens
 * its codec in the constructor. In both classes m_open tells whether the libvpx context exists,
 * and it guards each use and the destroy call. Pixels go into the encoder without a copy, while
 * decoded pictures are copied out into buffers of their own. H.264 requests go on to the OpenH264
 * factories.
 */
#include "cvn_platform_mediakit/VideoCodecs.h"

#include "OpenH264Codecs.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstring>

namespace mediakit {

namespace {

class VpxEncoder final : public VideoEncoder {
public:
    explicit VpxEncoder(bool vp9) : m_vp9(vp9) {}
    ~VpxEncoder() override { release(); }

    // Can be called again to change size or codec settings: the old context is destroyed first.
    // After a failure m_open stays false, so Encode returns nullopt until a later call succeeds.
    bool InitEncode(const VideoEncoderSettings& settings) override {
        release();
        if (settings.width <= 0 || settings.height <= 0 || settings.max_framerate <= 0 || settings.target_kbps <= 0)
            return false;
        vpx_codec_iface_t* iface = m_vp9 ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
        vpx_codec_enc_cfg_t cfg;
        if (vpx_codec_enc_config_default(iface, &cfg, 0) != VPX_CODEC_OK) return false;
        cfg.g_w = unsigned(settings.width);
        cfg.g_h = unsigned(settings.height);
        // One tick is 1/90000 s, the RTP video clock, so Encode can pass RTP time stamps as
        // presentation times unconverted.
        cfg.g_timebase.num = 1;
        cfg.g_timebase.den = 90000;
        cfg.g_threads = unsigned(settings.threads > 0 ? settings.threads : 1);
        // With no lookahead the encoder gives a frame's data in the same Encode call. A larger
        // value would hold frames back, and Encode would return nullopt for them.
        cfg.g_lag_in_frames = 0;
        cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
        cfg.rc_end_usage = VPX_CBR;
        cfg.rc_target_bitrate = unsigned(settings.target_kbps);
        // Zero turns frame dropping off, so the rate control has to meet the target through the
        // quantizer alone, within the 2 to 56 range below.
        cfg.rc_dropframe_thresh = 0;
        cfg.rc_resize_allowed = 0;
        cfg.rc_min_quantizer = 2;
        cfg.rc_max_quantizer = 56;
        cfg.rc_undershoot_pct = 100;
        cfg.rc_overshoot_pct = 15;
        // The three buffer values are milliseconds of data at the target rate, so they scale when
        // SetRates changes it: at 500 kbps, 1000 ms is 500 kbit.
        cfg.rc_buf_initial_sz = 500;
        cfg.rc_buf_optimal_sz = 600;
        cfg.rc_buf_sz = 1000;
        cfg.kf_mode = VPX_KF_AUTO;
        cfg.kf_min_dist = 0;
        cfg.kf_max_dist = unsigned(settings.key_frame_interval);
        if (vpx_codec_enc_init(&m_codec, iface, &cfg, 0) != VPX_CODEC_OK) return false;
        m_open = true;
        // Kept because vpx_codec_enc_config_set takes a whole configuration: SetRates edits the
        // bitrate in this copy and hands everything back unchanged otherwise.
        m_cfg = cfg;
        m_framerate = settings.max_framerate;
        if (m_vp9) {
            vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, 7);
            // Mode 3 is cyclic refresh, which spends extra bits on a moving part of the picture
            // instead of relying on large key frames.
            vpx_codec_control(&m_codec, VP9E_SET_AQ_MODE, 3);
            vpx_codec_control(&m_codec, VP9E_SET_ROW_MT, 0);
        } else {
            // For VP8 in realtime mode a negative value fixes the speed at its magnitude; a
            // positive one would let the encoder adapt it to the processor load.
            vpx_codec_control(&m_codec, VP8E_SET_CPUUSED, -6);
            vpx_codec_control(&m_codec, VP8E_SET_NOISE_SENSITIVITY, 0);
            vpx_codec_control(&m_codec, VP8E_SET_TOKEN_PARTITIONS, VP8_ONE_TOKENPARTITION);
        }
        vpx_codec_control(&m_codec, VP8E_SET_STATIC_THRESHOLD, 1);
        // Limits a key frame to 300 percent of the average frame: 600 kbps at 30 fps is 20 kbit a
        // frame, so a key frame may take about 60 kbit.
        vpx_codec_control(&m_codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300);
        m_width = settings.width;
        m_height = settings.height;
        return true;
    }

    std::optional<EncodedImage> Encode(const VideoFrame& frame, bool forceKeyFrame) override {
        if (!m_open || !frame.buffer) return std::nullopt;
        I420Buffer* i420 = frame.buffer->GetI420();
        // The codec was opened for one size, and the planes are read with that size below. A frame
        // of other dimensions is refused, not scaled; a new size needs another InitEncode.
        if (i420 == nullptr || i420->width() != m_width || i420->height() != m_height) return std::nullopt;
        vpx_image_t image;
        std::memset(&image, 0, sizeof image);
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(m_width), unsigned(m_height), 1,
                     const_cast<uint8_t*>(i420->DataY()));
        // vpx_img_wrap assumes that the planes follow each other in one block with its own
        // strides. The real pointers and strides replace that guess, so padded rows are read
        // correctly.
        image.planes[VPX_PLANE_Y] = i420->MutableDataY();
        image.planes[VPX_PLANE_U] = i420->MutableDataU();
        image.planes[VPX_PLANE_V] = i420->MutableDataV();
        image.stride[VPX_PLANE_Y] = i420->StrideY();
        image.stride[VPX_PLANE_U] = i420->StrideU();
        image.stride[VPX_PLANE_V] = i420->StrideV();
        // Length of the frame in 90 kHz ticks: 3000 at 30 fps. The divisor is never zero, since
        // InitEncode and SetRates both refuse rates below one.
        const unsigned long duration = 90000ul / unsigned(m_framerate);
        const vpx_enc_frame_flags_t flags = forceKeyFrame ? VPX_EFLAG_FORCE_KF : 0;
        if (vpx_codec_encode(&m_codec, &image, vpx_codec_pts_t(frame.rtp_timestamp), duration, flags,
                             VPX_DL_REALTIME) != VPX_CODEC_OK)
            return std::nullopt;
        EncodedImage out;
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&m_codec, &iter)) {
            // The encoder can also emit packets that carry no picture data, such as statistics;
            // those must not end up in the bitstream.
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
            const auto* bytes = static_cast<const uint8_t*>(pkt->data.frame.buf);
            out.data.insert(out.data.end(), bytes, bytes + pkt->data.frame.sz);
            out.key_frame = out.key_frame || (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
        }
        if (out.data.empty()) return std::nullopt;
        out.rtp_timestamp = frame.rtp_timestamp;
        out.capture_time_us = frame.timestamp_us;
        out.width = m_width;
        out.height = m_height;
        return out;
    }

    // Values that are not positive are ignored and the former rates stay. The frame rate is not
    // part of the libvpx configuration; it takes effect through the duration of the next encoded
    // frame.
    void SetRates(int targetKbps, int framerate) override {
        if (!m_open || targetKbps <= 0 || framerate <= 0) return;
        m_cfg.rc_target_bitrate = unsigned(targetKbps);
        m_framerate = framerate;
        vpx_codec_enc_config_set(&m_codec, &m_cfg);
    }

private:
    void release() {
        if (m_open) vpx_codec_destroy(&m_codec);
        m_open = false;
    }

    bool m_vp9;
    bool m_open = false;
    vpx_codec_ctx_t m_codec{};
    vpx_codec_enc_cfg_t m_cfg{};
    int m_width = 0;
    int m_height = 0;
    int m_framerate = 30;
};

class VpxDecoder final : public VideoDecoder {
public:
    // A constructor cannot return a failure, so a codec that did not open shows up as nullptr from
    // each Decode call.
    explicit VpxDecoder(bool vp9) {
        vpx_codec_dec_cfg_t cfg{};
        cfg.threads = 1;
        m_open = vpx_codec_dec_init(&m_codec, vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx(), &cfg, 0) == VPX_CODEC_OK;
    }
    ~VpxDecoder() override {
        if (m_open) vpx_codec_destroy(&m_codec);
    }

    std::shared_ptr<I420Buffer> Decode(const uint8_t* data, size_t size) override {
        // The size limit also keeps the cast to unsigned below from cutting off high bits.
        if (!m_open || data == nullptr || size == 0 || size > (1u << 30)) return nullptr;
        if (vpx_codec_decode(&m_codec, data, unsigned(size), nullptr, 0) != VPX_CODEC_OK) return nullptr;
        vpx_codec_iter_t iter = nullptr;
        // Takes the first picture of this input. Data that decodes but shows no picture gives
        // nullptr too, so nullptr does not always mean damaged input.
        vpx_image_t* image = vpx_codec_get_frame(&m_codec, &iter);
        if (image == nullptr || image->fmt != VPX_IMG_FMT_I420 || image->d_w == 0 || image->d_h == 0) return nullptr;
        auto out = I420Buffer::Create(int(image->d_w), int(image->d_h));
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? out->width() : out->ChromaWidth();
            const int h = plane == 0 ? out->height() : out->ChromaHeight();
            uint8_t* dst = plane == 0 ? out->MutableDataY() : plane == 1 ? out->MutableDataU() : out->MutableDataV();
            const int dstStride = plane == 0 ? out->StrideY() : plane == 1 ? out->StrideU() : out->StrideV();
            // Copies row by row because the two strides may differ. The copy is needed since the
            // image belongs to the decoder and is valid only until its next call.
            for (int row = 0; row < h; ++row)
                std::memcpy(dst + row * dstStride, image->planes[plane] + row * image->stride[plane], size_t(w));
        }
        return out;
    }

private:
    vpx_codec_ctx_t m_codec{};
    bool m_open = false;
};

}  // namespace

VideoEncoder::~VideoEncoder() = default;
VideoDecoder::~VideoDecoder() = default;

// Returns nullptr for a type without a built-in encoder, so callers must check the result before
// InitEncode.
std::unique_ptr<VideoEncoder> CreateBuiltinVideoEncoder(VideoCodecType type) {
    if (type == VideoCodecType::kVideoCodecVP8) return std::make_unique<VpxEncoder>(false);
    if (type == VideoCodecType::kVideoCodecVP9) return std::make_unique<VpxEncoder>(true);
    if (type == VideoCodecType::kVideoCodecH264) return CreateOpenH264Encoder();
    return nullptr;
}

std::unique_ptr<VideoDecoder> CreateBuiltinVideoDecoder(VideoCodecType type) {
    if (type == VideoCodecType::kVideoCodecVP8) return std::make_unique<VpxDecoder>(false);
    if (type == VideoCodecType::kVideoCodecVP9) return std::make_unique<VpxDecoder>(true);
    if (type == VideoCodecType::kVideoCodecH264) return CreateOpenH264Decoder();
    return nullptr;
}

}  // namespace mediakit
