// Camera frame to encoded RTP packets: 1280x720 YUYV frames of a synthetic camera through the capture module's
// conversion, the video send stream's encoder (real time, one thread) and packetiser; beside the codec library
// called directly, with the same settings and time stamps, on the same frames already converted to I420: VP8 next to
// libvpx, H.264 next to openh264. Both sides are timed per frame in the same run; the ratio is the send path's
// frames per second over the library's (goal: at least 0.85).
#include "BenchSupport.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/VideoCapture.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A function-local name elsewhere, but here it is built during static initialisation, before main
// runs, so its text exists before the first benchmark starts.
const cvn::bench::Peer kPeer(
    "the codec library called directly (libvpx for VP8, openh264 for H.264) with the same "
    "settings and time stamps, on the same frames already converted to I420");

constexpr int kW = 1280;
constexpr int kH = 720;
// Kilobits per second. libvpx takes the figure as it stands, while openh264 wants bits per second,
// so RawH264 multiplies it by 1000 to 1500000.
constexpr int kKbps = 1500;
constexpr int kFps = 30;
constexpr size_t kFrames = 60;

// The two vectors run in parallel: entry i of each holds the same picture, so a single index gives
// both sides of the comparison the same content.
struct Frames {
    std::vector<std::vector<uint8_t>> yuyv;
    std::vector<std::shared_ptr<mediakit::I420Buffer>> i420;
};

// Two seconds of the moving scene, as the camera delivers it and as I420 for libvpx.
const Frames& frames() {
    // Built once, on the first call, and then shared by both benchmarks. The YUYV copies alone
    // take 60 x 1280 x 720 x 2 bytes, about 110 MB.
    static const Frames f = [] {
        Frames out;
        camera::synthetic::SyntheticScene scene(kW, kH, 0x5EED);
        for (size_t i = 0; i < kFrames; ++i) {
            const auto picture = scene.Draw(uint32_t(i));
            out.yuyv.push_back(camera::synthetic::SyntheticScene::ToYuyv(*picture));
            auto converted = mediakit::I420Buffer::Create(kW, kH);
            // YUYV packs two bytes per pixel, hence a source stride of 2560 bytes for a row of
            // 1280.
            libyuv::YUY2ToI420(out.yuyv.back().data(), kW * 2, converted->MutableDataY(), converted->StrideY(),
                               converted->MutableDataU(), converted->StrideU(), converted->MutableDataV(),
                               converted->StrideV(), kW, kH);
            out.i420.push_back(std::move(converted));
        }
        return out;
    }();
    return f;
}

// Counts each packet and drops it, so no socket cost enters the send path's time. Reporting
// success tells the stream that the packet went out.
struct CountingTransport final : mediakit::Transport {
    size_t packets = 0;
    size_t bytes = 0;
    bool SendRtp(const uint8_t*, size_t length, const mediakit::PacketOptions&) override {
        ++packets;
        bytes += length;
        return true;
    }
    bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

// libvpx as the send stream's encoder sets it up: constant bit rate, no lag, one thread, real time.
struct RawVp8 {
    vpx_codec_ctx_t codec{};
    // Turns true only at the end of a complete set-up. The destructor relies on it to destroy only
    // a context that was initialised.
    bool ok = false;
    RawVp8() {
        vpx_codec_enc_cfg_t cfg;
        if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return;
        cfg.g_w = kW;
        cfg.g_h = kH;
        // Time stamps count in 1/90000 s, the usual RTP video clock, so a frame at 30 per second
        // lasts 3000 ticks.
        cfg.g_timebase.num = 1;
        cfg.g_timebase.den = 90000;
        cfg.g_threads = 1;
        // With no look-ahead, a frame's packet can be fetched right after the call that encoded
        // it; encode() counts on this when it drains the output at once.
        cfg.g_lag_in_frames = 0;
        cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
        cfg.rc_end_usage = VPX_CBR;
        cfg.rc_target_bitrate = kKbps;
        // Zero turns frame dropping off. A dropped frame would cost almost no time and flatter the
        // library's frame rate.
        cfg.rc_dropframe_thresh = 0;
        cfg.rc_resize_allowed = 0;
        cfg.rc_min_quantizer = 2;
        cfg.rc_max_quantizer = 56;
        cfg.rc_undershoot_pct = 100;
        cfg.rc_overshoot_pct = 15;
        // The three buffer figures are in milliseconds of data at the target rate: 1000 ms at 1500
        // kbit/s is 1.5 Mbit.
        cfg.rc_buf_initial_sz = 500;
        cfg.rc_buf_optimal_sz = 600;
        cfg.rc_buf_sz = 1000;
        cfg.kf_mode = VPX_KF_AUTO;
        cfg.kf_min_dist = 0;
        cfg.kf_max_dist = 3000;
        if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return;
        // The controls need an initialised context, so they follow vpx_codec_enc_init. In
        // real-time mode a negative value fixes the speed level, where a positive one lets libvpx
        // adapt it to the time encoding takes.
        vpx_codec_control(&codec, VP8E_SET_CPUUSED, -6);
        vpx_codec_control(&codec, VP8E_SET_NOISE_SENSITIVITY, 0);
        vpx_codec_control(&codec, VP8E_SET_TOKEN_PARTITIONS, VP8_ONE_TOKENPARTITION);
        vpx_codec_control(&codec, VP8E_SET_STATIC_THRESHOLD, 1);
        // A percentage of the average frame's budget: 1500 kbit/s over 30 frames is 50 kbit, so a
        // key frame may take up to about 150 kbit.
        vpx_codec_control(&codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, 300);
        ok = true;
    }
    ~RawVp8() {
        if (ok) vpx_codec_destroy(&codec);
    }
    size_t encode(mediakit::I420Buffer& picture, vpx_codec_pts_t pts) {
        vpx_image_t image;
        std::memset(&image, 0, sizeof image);
        // Wrapping copies no pixels. It derives the chroma planes as if they followed luma in one
        // block, so the lines below replace planes and strides with the buffer's own. The picture
        // must stay alive until the encode call returns.
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, kW, kH, 1, picture.MutableDataY());
        image.planes[VPX_PLANE_U] = picture.MutableDataU();
        image.planes[VPX_PLANE_V] = picture.MutableDataV();
        image.stride[VPX_PLANE_Y] = picture.StrideY();
        image.stride[VPX_PLANE_U] = picture.StrideU();
        image.stride[VPX_PLANE_V] = picture.StrideV();
        if (vpx_codec_encode(&codec, &image, pts, 90000 / kFps, 0, VPX_DL_REALTIME) != VPX_CODEC_OK) return 0;
        size_t bytes = 0;
        vpx_codec_iter_t iter = nullptr;
        // The iterator starts at null and the loop runs until libvpx has no more packets. Packets
        // of other kinds carry no frame data and are not counted.
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter))
            if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) bytes += pkt->data.frame.sz;
        return bytes;
    }
};

// openh264 as the send stream's H.264 encoder sets it up: baseline, one slice, constant bit rate, real time.
struct RawH264 {
    ISVCEncoder* encoder = nullptr;
    bool ok = false;
    RawH264() {
        if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) return;
        int quiet = WELS_LOG_QUIET;
        encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
        SEncParamExt param;
        // Fills the whole structure, so it has to come before the fields below, which would
        // otherwise be overwritten.
        encoder->GetDefaultParams(&param);
        param.iUsageType = CAMERA_VIDEO_REAL_TIME;
        param.iPicWidth = kW;
        param.iPicHeight = kH;
        param.iTargetBitrate = kKbps * 1000;
        param.iMaxBitrate = kKbps * 1000;
        param.iRCMode = RC_BITRATE_MODE;
        param.fMaxFrameRate = float(kFps);
        // As with libvpx, no frame may be skipped to hold the bit rate, so each timed call does
        // the work of a full encode.
        param.bEnableFrameSkip = false;
        param.uiIntraPeriod = 3000;
        param.iMultipleThreadIdc = 1;
        param.iSpatialLayerNum = 1;
        param.iTemporalLayerNum = 1;
        param.iEntropyCodingModeFlag = 0;
        param.eSpsPpsIdStrategy = CONSTANT_ID;
        // A reference into param, so these settings must be in place before InitializeExt reads
        // it. The single layer carries the full picture size and the entire bit rate.
        SSpatialLayerConfig& layer = param.sSpatialLayers[0];
        layer.iVideoWidth = kW;
        layer.iVideoHeight = kH;
        layer.fFrameRate = float(kFps);
        layer.iSpatialBitrate = param.iTargetBitrate;
        layer.iMaxSpatialBitrate = param.iMaxBitrate;
        layer.uiProfileIdc = PRO_BASELINE;
        layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
        if (encoder->InitializeExt(&param) != 0) return;
        int format = videoFormatI420;
        encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
        ok = true;
    }
    ~RawH264() {
        // Tests the pointer rather than ok: an encoder that was created but failed to initialise
        // still has to be destroyed.
        if (encoder == nullptr) return;
        encoder->Uninitialize();
        WelsDestroySVCEncoder(encoder);
    }
    size_t encode(mediakit::I420Buffer& picture, vpx_codec_pts_t pts) {
        SSourcePicture source;
        std::memset(&source, 0, sizeof source);
        source.iColorFormat = videoFormatI420;
        source.iPicWidth = kW;
        source.iPicHeight = kH;
        source.iStride[0] = picture.StrideY();
        source.iStride[1] = picture.StrideU();
        source.iStride[2] = picture.StrideV();
        source.pData[0] = picture.MutableDataY();
        source.pData[1] = picture.MutableDataU();
        source.pData[2] = picture.MutableDataV();
        // openh264 wants milliseconds, and 90 ticks make one. The caller's pts is a whole multiple
        // of 90, so nothing is lost: frame 1 has pts 2970 and gets 33.
        source.uiTimeStamp = (long long)(pts / 90);
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        if (encoder->EncodeFrame(&source, &info) != cmResultSuccess) return 0;
        size_t bytes = 0;
        // Adds up all NAL units of all layers, so parameter sets sent with a key frame count as
        // well as the picture data.
        for (int l = 0; l < info.iLayerNum; ++l)
            for (int n = 0; n < info.sLayerInfo[l].iNalCount; ++n)
                bytes += size_t(info.sLayerInfo[l].pNalLengthInByte[n]);
        return bytes;
    }
};

// Peer needs a default constructor that sets ok, and encode(picture, pts) returning the bytes
// produced or 0 on failure. It must wrap the same codec as kCodec, or the ratio compares unlike
// work.
template <class Peer, mediakit::VideoCodecType kCodec>
void BM_CameraFrameToPackets(benchmark::State& state) {
    // Fetched before the timed loop, so drawing and converting the pictures falls on neither side.
    const Frames& input = frames();
    auto audioState = mediakit::AudioState::Create(
        {std::make_shared<mediakit::AudioMixer>(), mediakit::AudioProcessingBuilder().Create(), nullptr});
    // Both encoders see the camera's 30 frames a second in their time stamps, whatever the speed of the run: the
    // call's clock advances one frame each iteration.
    int64_t nowUs = 0;
    mediakit::CallConfig callConfig;
    callConfig.audio_state = audioState;
    // Captures nowUs by reference, so advancing the variable in the loop moves the call's clock.
    // nowUs is declared ahead of call and therefore outlives it.
    callConfig.clock = [&nowUs] { return nowUs; };
    auto call = mediakit::Call::Create(callConfig);
    CountingTransport transport;
    mediakit::VideoSendStream::Config config;
    config.send_transport = &transport;
    config.codec = kCodec;
    config.layers = {{0x1000, kW, kH, kKbps, kFps}};
    mediakit::VideoSendStream* send = call->CreateVideoSendStream(config);
    mediakit::VideoCaptureExternal* external = nullptr;
    // Create sets external through its argument; that is the entry point by which the loop pushes
    // frames in as a camera would.
    const auto capture = mediakit::VideoCaptureFactory::Create(external);
    Peer raw;
    if (send == nullptr || !raw.ok) return state.SkipWithError("encoder set-up failed");
    capture->RegisterCaptureDataCallback(send);
    send->Start();
    mediakit::VideoCaptureCapability capability;
    capability.width = kW;
    capability.height = kH;
    capability.maxFPS = kFps;
    // YUY2 is another name for the YUYV byte order. It makes the capture module convert each
    // frame, work the library's side is spared.
    capability.videoType = mediakit::VideoType::kYUY2;
    std::vector<uint8_t> yuyv;
    std::chrono::nanoseconds pathTime{0};
    std::chrono::nanoseconds rawTime{0};
    size_t index = 0;
    size_t frameCount = 0;
    size_t rawBytes = 0;
    for (auto _ : state) {
        // The camera's buffer is handed over as it is; copying it in is not part of either side.
        state.PauseTiming();
        // A working copy, so the shared pictures stay as drawn whatever happens to the buffer on
        // the path.
        yuyv = input.yuyv[index];
        // Derived from the running frame count, not from index, so time keeps rising when the 60
        // pictures start over. Multiplying before dividing avoids drift: frame 1 is at 33333 us,
        // frame 3 at exactly 100000.
        nowUs = int64_t(frameCount) * 1000000 / kFps;
        // The send stream's time stamp for this frame, given to libvpx too.
        const auto pts = vpx_codec_pts_t(uint32_t(nowUs / 1000 * 90));
        state.ResumeTiming();
        // Both sides run back to back on the same picture, so changes in machine load affect them
        // about equally. The benchmark's own time covers their sum, which is why each side is
        // added up separately.
        const auto start = std::chrono::steady_clock::now();
        external->IncomingFrame(yuyv.data(), yuyv.size(), capability, 0);
        const auto middle = std::chrono::steady_clock::now();
        rawBytes += raw.encode(*input.i420[index], pts);
        const auto end = std::chrono::steady_clock::now();
        pathTime += middle - start;
        rawTime += end - middle;
        ++frameCount;
        index = (index + 1) % kFrames;
    }
    // The capture module holds a pointer to the send stream, so it is detached before the stream
    // is destroyed.
    capture->DeRegisterCaptureDataCallback();
    call->DestroyVideoSendStream(send);
    // Also catches encoders that started but failed on every frame, for which the rates below
    // would mean nothing.
    if (transport.packets == 0 || rawBytes == 0) return state.SkipWithError("nothing was encoded");
    const double pathFps = double(frameCount) / std::chrono::duration<double>(pathTime).count();
    const double rawFps = double(frameCount) / std::chrono::duration<double>(rawTime).count();
    state.counters["path_fps"] = pathFps;
    state.counters["peer_fps"] = rawFps;
    // The frame count cancels out, leaving library time over path time: 4.5 ms against 5 ms per
    // frame gives 0.9.
    state.counters["ratio_to_peer"] = rawFps > 0 ? pathFps / rawFps : 0;
    state.counters["packets_per_frame"] = double(transport.packets) / double(frameCount);
    // Whole RTP packets with their headers, whereas the peer's figure is bare encoder output, so
    // the two differ even for equal encodes.
    state.counters["path_bytes_per_frame"] = double(transport.bytes) / double(frameCount);
    state.counters["peer_bytes_per_frame"] = double(rawBytes) / double(frameCount);
}
// The peer of VP8 is libvpx, the peer of H.264 openh264.
BENCHMARK(BM_CameraFrameToPackets<RawVp8, mediakit::VideoCodecType::kVideoCodecVP8>)
    ->Name("BM_CameraFrameToPackets/VP8_vs_libvpx")
    ->Iterations(cvn::bench::count(600, 3))
    ->UseRealTime();
BENCHMARK(BM_CameraFrameToPackets<RawH264, mediakit::VideoCodecType::kVideoCodecH264>)
    ->Name("BM_CameraFrameToPackets/H264_vs_openh264")
    ->Iterations(cvn::bench::count(600, 3))
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    // These names must match those given at registration, as the figures are looked up by them.
    // The part up to the slash is cut off for the printed label, leaving for example
    // "VP8_vs_libvpx send path/library frame rate".
    for (const char* name : {"BM_CameraFrameToPackets/VP8_vs_libvpx", "BM_CameraFrameToPackets/H264_vs_openh264"})
        cvn::bench::printRatio(
            figures, name,
            std::string(name + std::strlen("BM_CameraFrameToPackets/")) + " send path/library frame rate", "path_fps",
            "peer_fps");
    return 0;
}
