#pragma once

#include "cvn_vie/Capturer.h"
#include "cvn_vie/Renderer.h"
#include "cvn_vie/ViETypes.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/RefCounted.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoFrame.h"

#include <boost/asio/ts/netfwd.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace mediakit {
class Call;
class VideoSendStream;
}  // namespace mediakit

namespace vz::ViE {

class Engine;

// The sending half of a video channel: the camera (or the application's frames) through the self view into the
// kit's send stream, one simulcast layer per enabled flow, each under its own SSRC, with a watchdog that falls back
// to other capture settings when a freshly opened camera shows nothing. Held by a shared pointer (posted encoder
// reconfigurations keep it alive).
//
// Engine thread: construction, start, stop, configureFlows, setSpectatorMode, getStats, onTimerEvent and
// updateQuality. The capturer's thread: OnFrame. The capture module's thread: onSourceFrameCaptured. The kit's
// threads: SendRtp and SendRtcp. onExternalCaptureFrame: any thread.
class SendStream final : public RenderStream,
                         public mediakit::Transport,
                         public Capturer::Owner,
                         public std::enable_shared_from_this<SendStream> {
public:
    // What the send stream needs of its channel, called on the engine thread.
    class Host : public RenderHost {
    public:
        // For log lines.
        virtual uint32_t id() const = 0;
        // -1 none, 0 best, 1, 2 lowest.
        virtual void onSendQualityChanged(int32_t quality) = 0;
        // The camera could not be made to show pictures; the watchdog has given up.
        virtual void onStartSendStreamFailure(const Device& device, const DevCapability& capability, bool flag) = 0;
    };

    struct Config {
        bool operator==(const Config& other) const = default;

        Device device;
        DevCapability captureCapability;
        // Its low 28 bits are the source id in every SSRC of the stream.
        uint32_t sessionId = 0;
        // Both not owned.
        mediakit::Call* call = nullptr;
        mediakit::Transport* transport = nullptr;
        DevCapability externalCapability;
        FrameBuffer externalFrame;
        bool externalCapture = false;
        ViewLayout viewLayout = VL_Default;
        // Not owned.
        CaptureCallback* captureCallback = nullptr;
        float captureScaleFactor = 1.0f;
        bool selfView = true;
        bool p2p = false;
    };

    // The process's engine must exist; host outlives the stream.
    explicit SendStream(Host& host);
    ~SendStream() override;

    const Config& config() const;
    // Throws VoIPException after stopping the stream.
    void start(const Config& config);
    void stop();
    // Bit t: the flow of FlowQuality type t goes out.
    void configureFlows(int32_t mask);
    void setSpectatorMode(bool on);
    void updateQuality(uint32_t width, uint32_t height, uint32_t fps);
    // streams is indexed by FlowQuality type.
    void getStats(std::array<StreamStats, 3>& streams, CaptureStats& capture);
    // The one-second watchdog tick.
    void onTimerEvent();
    // False without an external capture module.
    bool onExternalCaptureFrame(const uint8_t* data, uint64_t size, RawFormat::Type format, uint32_t width,
                                uint32_t height);

    void onSourceFrameCaptured(const Size& source, const Size& scaled) override;
    void OnFrame(const mediakit::VideoFrame& frame) override;

    // Both always answer true; packets before a transport is set are dropped.
    bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions& options) override;
    bool SendRtcp(const uint8_t* packet, size_t length) override;

    // The SSRC a layer of FlowQuality type t carries, in the kit's (network) byte order.
    static uint32_t layerSsrc(uint32_t sessionId, FlowQuality::Type type);

    // Tests.
    const Codec& codecForTesting();
    const DevCapability& activeCapabilityForTesting() const { return m_activeCapability; }
    bool hasCaptureModuleForTesting() const { return bool(m_captureModule); }
    bool hasKitStreamForTesting();

private:
    void onSetupCapturer(const Config& config);
    Codec composeCodecSettings(const DevCapability& capability, bool fromFrame);
    void createCaptureModule();
    void createExternalCapturer();
    void destroyCaptureModule(bool notify);
    void resetCapturingCounters();
    void createStream();
    void createStreamLocked() REQUIRES(m_streamLock);
    void destroyStream();
    void reconfigureEncoder(int width, int height, mediakit::VideoRotation rotation);
    void onReconfigureEncoder(int width, int height, mediakit::VideoRotation rotation);
    void onSinkFrame(const mediakit::VideoFrame& frame, float scale, const Size& expected) REQUIRES(m_streamLock);
    void onPreEncodingFrameCaptured();
    void onCaptureFailback();
    void onNoPictureAlarm();
    bool mayCreateStream() const;

    Host& m_host;
    const std::shared_ptr<Engine> m_engine;
    boost::asio::io_context& m_io;

    // Engine thread.
    Config m_config;
    Capturer m_capturer;
    mediakit::scoped_refptr<mediakit::VideoCaptureModule> m_captureModule;
    DevCapability m_activeCapability;
    bool m_engineFailbackTried = false;
    bool m_capabilityFailbackTried = false;
    int32_t m_failbackFromEngine = -1;
    int32_t m_flowsMask = 0;
    int32_t m_timerTicks = 0;
    int32_t m_sendQuality = -1;
    // The kit call and transport as last applied; the transport path reads its own copies below.
    mediakit::Call* m_call = nullptr;
    mediakit::Transport* m_transport = nullptr;
    // Cleared on the engine thread, set on the capturer's.
    std::atomic<bool> m_captureConfirmed{false};

    // The stream lock: the kit stream, codec settings, capture engine and format, the frame counters and the hand-over
    // of each frame. Taken before the counters lock, never with another.
    mutable Utils::Mutex m_streamLock;
    mediakit::VideoSendStream* m_sendStream GUARDED_BY(m_streamLock) = nullptr;
    Codec m_codec GUARDED_BY(m_streamLock);
    int32_t m_captureEngine GUARDED_BY(m_streamLock) = -1;
    RawFormat::Type m_captureFormat GUARDED_BY(m_streamLock) = RawFormat::Unknown;
    bool m_reconfigurePending GUARDED_BY(m_streamLock) = false;
    bool m_spectatorMode GUARDED_BY(m_streamLock) = false;
    bool m_stopped GUARDED_BY(m_streamLock) = false;
    uint32_t m_capturedFrames GUARDED_BY(m_streamLock) = 0;
    uint32_t m_skippedFrames GUARDED_BY(m_streamLock) = 0;

    // The config lock: what the transport path needs.
    Utils::Mutex m_configLock;
    mediakit::Transport* m_wireTransport GUARDED_BY(m_configLock) = nullptr;
    uint32_t m_wireSessionId GUARDED_BY(m_configLock) = 0;

    // The counters lock.
    Utils::Mutex m_countersLock;
    Size m_sourceSize GUARDED_BY(m_countersLock);
    Size m_scaledSize GUARDED_BY(m_countersLock);
    Size m_sinkSize GUARDED_BY(m_countersLock);
    ValueRate m_sourceRate GUARDED_BY(m_countersLock){10};
    ValueRate m_preEncodingRate GUARDED_BY(m_countersLock){10};

    // The capturer lock: the capture callback and scale factor, held while the callback runs.
    Utils::Mutex m_capturerLock;
    CaptureCallback* m_captureCallback GUARDED_BY(m_capturerLock) = nullptr;
    float m_captureScaleFactor GUARDED_BY(m_capturerLock) = 1.0f;

    // The external module's input, for the application's frames from any thread.
    Utils::Mutex m_externalLock;
    mediakit::scoped_refptr<mediakit::VideoCaptureModule> m_externalModule GUARDED_BY(m_externalLock);
    mediakit::VideoCaptureExternal* m_externalCapturer GUARDED_BY(m_externalLock) = nullptr;
};

}  // namespace vz::ViE
