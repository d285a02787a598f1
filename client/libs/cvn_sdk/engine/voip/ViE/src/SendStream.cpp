/*
 * Captures video from a camera or an external source and sends it as up to three layers of one
 * video stream. On the io thread, start and stop build and tear down the capture module and the
 * kit's send stream. OnFrame renders captured pictures and passes them to that stream, whose
 * packets come back through SendRtp on their way to the transport. A picture of unexpected size
 * makes OnFrame post an encoder rebuild to the io thread, and onTimerEvent looks for cameras that
 * deliver nothing. m_streamLock may be held while taking m_countersLock, but not the other way
 * round.
 */
#include "cvn_vie/SendStream.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/VideoStreams.h"
#include "cvn_vie/DeviceManager.h"
#include "cvn_vie/Engine.h"
#include "cvn_vie/OveruseObserver.h"
#include "cvn_vie/Profile.h"
#include "cvn_voip_core/EventsBroadcaster.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace vz::ViE {

namespace {

// Where the image size code ends up in an SSRC after layerSsrc has swapped the bytes.
constexpr uint32_t kImageCodeMask = 0x000000F0;
constexpr uint32_t kMaxEncoderArea = 1280 * 720;

uint32_t byteSwap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24); }

bool rotatedSideways(int32_t rotation) { return rotation == 90 || rotation == 270; }

// Throws without an engine, so a constructed stream has a non-null m_engine and the other methods
// use it unchecked.
boost::asio::io_context& engineIo(const std::shared_ptr<Engine>& engine) {
    if (!engine) throw VoIPException("Video engine doesn't exist");
    return engine->ioService();
}

std::string text(const DevCapability& capability) { return capability.toString(); }

}  // namespace

SendStream::SendStream(Host& host)
    : RenderStream(host, StreamSource()),
      m_host(host),
      m_engine(Engine::instance()),
      m_io(engineIo(m_engine)),
      m_capturer(this) {}

SendStream::~SendStream() {
    // The owner stops the stream first; this only makes sure no thread is left calling into a dead object.
    if (m_captureModule) {
        // Frames are cut off at the source before the send stream goes away, so OnFrame is not fed
        // while the stream is being destroyed.
        m_captureModule->DeRegisterCaptureDataCallback();
        if (m_captureModule->CaptureStarted()) m_captureModule->StopCapture();
    }
    m_capturer.stop();
    Utils::LockGuard lock(m_streamLock);
    if (m_sendStream && m_call) {
        m_sendStream->Stop();
        m_call->DestroyVideoSendStream(m_sendStream);
    }
}

// Puts the image size code above the 28 low bits of the session id and swaps the bytes. Session
// 0x00123456 with code 9 gives 0x90123456 and then 0x56341290, where the code sits in bits 4 to 7.
// The session id has to stay below 2^28, or it would mix with the code.
uint32_t SendStream::layerSsrc(uint32_t sessionId, FlowQuality::Type type) {
    const uint32_t value = (uint32_t(FlowQuality::typeToImageSize(type)) << 28) | sessionId;
    return byteSwap(value);
}

const SendStream::Config& SendStream::config() const {
    CVN_DCHECK_IO_THREAD(m_io);
    return m_config;
}

const Codec& SendStream::codecForTesting() {
    Utils::LockGuard lock(m_streamLock);
    return m_codec;
}

bool SendStream::hasKitStreamForTesting() {
    Utils::LockGuard lock(m_streamLock);
    return m_sendStream != nullptr;
}

// Applies the difference between config and m_config, in the order capturer, capture module, send
// stream. On failure everything is torn down through stop and the exception goes on to the caller.
void SendStream::start(const Config& config) {
    CVN_DCHECK_IO_THREAD(m_io);
    try {
        if (config == m_config) return;
        if (config.captureCallback != m_config.captureCallback ||
            !(config.captureScaleFactor == m_config.captureScaleFactor))
            onSetupCapturer(config);

        bool restartStream = false;
        const bool captureChanged = !(config.device == m_config.device) ||
                                    config.captureCapability != m_config.captureCapability ||
                                    config.externalCapture != m_config.externalCapture ||
                                    config.externalCapability != m_config.externalCapability ||
                                    config.externalFrame != m_config.externalFrame || config.p2p != m_config.p2p;
        if (captureChanged) {
            const Device oldDevice = m_config.device;
            const DevCapability oldActive = m_activeCapability;
            // The stream survives one kind of capture change: a new capability for the source that
            // is not in use. With external capture on, for instance, a different camera capability
            // leaves relevantEqual true and restartStream false. Other capture changes, such as a
            // new still frame, rebuild the stream.
            const bool sameSource =
                config.device == m_config.device && config.externalCapture == m_config.externalCapture;
            const bool capabilityChanged = config.captureCapability != m_config.captureCapability ||
                                           config.externalCapability != m_config.externalCapability;
            const bool relevantEqual = m_config.externalCapture
                                           ? config.externalCapability == m_config.externalCapability
                                           : config.captureCapability == m_config.captureCapability;
            restartStream = !(sameSource && capabilityChanged && relevantEqual);
            // These fields are stored ahead of the full copy at the end, because
            // composeCodecSettings and the two create methods read them from m_config.
            m_config.device = config.device;
            m_config.captureCapability = config.captureCapability;
            m_config.externalCapture = config.externalCapture;
            m_config.externalCapability = config.externalCapability;
            m_config.externalFrame = config.externalFrame;
            m_config.p2p = config.p2p;

            if ((!config.device.empty() && config.captureCapability != DevCapability()) || config.externalCapture) {
                m_activeCapability = config.captureCapability;
                Codec::Type p2pType = Codec::VP8;
                uint32_t p2pWidth = 0;
                uint32_t p2pHeight = 0;
                if (config.p2p && p2pCodecSettings(p2pType, p2pWidth, p2pHeight)) {
                    // In a peer-to-peer call the camera size follows the p2p codec settings. An
                    // exact match wins at once; otherwise it is the largest area below the wanted
                    // one. For 640x360, a camera offering 320x240, 480x270 and 1280x720 is opened
                    // at 480x270.
                    Size best;
                    bool exact = false;
                    const auto manager = m_engine->deviceManager();
                    const uint32_t count = manager ? manager->numberOfDevCapabilities(config.device) : 0;
                    const uint64_t wanted = uint64_t(p2pWidth) * p2pHeight;
                    for (uint32_t i = 0; i < count && !exact; ++i) {
                        DevCapability c;
                        if (!manager->devCapability(i, config.device, c)) continue;
                        const uint64_t area = uint64_t(c.size.width) * c.size.height;
                        if (c.size.width == p2pWidth && c.size.height == p2pHeight) {
                            best = c.size;
                            exact = true;
                        } else if (area < wanted && area > uint64_t(best.width) * best.height) {
                            best = c.size;
                        }
                    }
                    if (!exact)
                        LOGF(Log::WRN, "Can't find exact capability(%ux%u) for P2P, closest found is %ux%u", p2pWidth,
                             p2pHeight, best.width, best.height);
                    m_activeCapability.size = best;
                }
                const Codec codec = composeCodecSettings(
                    config.externalCapture ? config.externalCapability : m_activeCapability, false);
                {
                    // OnFrame compares picture sizes against m_codec on another thread, so the new
                    // codec is put in place under the lock.
                    Utils::LockGuard lock(m_streamLock);
                    m_codec = codec;
                }
                // A new capture setup gets its full round of failback attempts again.
                m_engineFailbackTried = false;
                m_capabilityFailbackTried = false;
                m_failbackFromEngine = -1;
                // A camera closed by an earlier empty device opens again even when device and capability are
                // the ones it had.
                if (!(config.device == oldDevice) || m_activeCapability != oldActive || config.externalCapture ||
                    !m_captureModule) {
                    // Has to come first, as createCaptureModule refuses to run while a module
                    // exists.
                    destroyCaptureModule(true);
                    if (config.externalCapture)
                        createExternalCapturer();
                    else
                        createCaptureModule();
                }
            } else if (config.device.empty()) {
                destroyCaptureModule(true);
            }
        }

        if (restartStream || config.call != m_call || config.transport != m_transport ||
            config.sessionId != m_config.sessionId) {
            // Runs while m_call is still the old call, since the stream must be destroyed by the
            // call that created it.
            destroyStream();
            m_call = config.call;
            m_transport = config.transport;
            {
                // SendRtp and SendRtcp work from these copies under m_configLock, so they need
                // neither m_config nor m_streamLock.
                Utils::LockGuard lock(m_configLock);
                m_wireTransport = config.transport;
                m_wireSessionId = config.sessionId;
            }
            // Needed before createStream, which derives the layers' SSRCs from the session id in
            // m_config.
            m_config.sessionId = config.sessionId;
            // With no flows requested yet, the stream waits for configureFlows to create it.
            if (mayCreateStream() && m_flowsMask > 0) createStream();
        }
        m_config = config;
    } catch (...) {
        // Also resets m_config to the defaults, so that a retry with the same config is not taken
        // for an unchanged one and skipped.
        stop();
        throw;
    }
}

// Takes over the callback and the scale factor under m_capturerLock. OnFrame holds that lock while
// it calls the callback, so the old callback is no longer in use once this block is done.
void SendStream::onSetupCapturer(const Config& config) {
    m_config.captureCallback = config.captureCallback;
    m_config.captureScaleFactor = config.captureScaleFactor;
    const float factor = config.captureScaleFactor;
    {
        Utils::LockGuard lock(m_capturerLock);
        m_captureCallback = config.captureCallback;
        m_captureScaleFactor = factor;
    }
    // At the smallest factor the capturer works at one step above it; onSinkFrame halves once more.
    m_capturer.setScaleFactor(factor <= OveruseObserver::captureMinScaleFactor()
                                  ? factor + OveruseObserver::captureScaleFactorStep()
                                  : factor);
}

// Derives size, bitrates and frame rate from the profile that matches the capability. With
// fromFrame set, the size is taken from the capability as it stands and the profile supplies just
// the rates. Reads device, p2p and externalCapture from m_config, which must be up to date.
Codec SendStream::composeCodecSettings(const DevCapability& capability, bool fromFrame) {
    Codec codec;
    const uint32_t width = capability.size.width;
    const uint32_t height = capability.size.height;
    Profile profile = Profile::find(width, height, capability.maxFPS, FlowQuality::Q720p, m_config.p2p);
    if (m_config.p2p) {
        Codec::Type type = Codec::VP8;
        uint32_t w = 0;
        uint32_t h = 0;
        if (p2pCodecSettings(type, w, h)) codec.type = type;
    } else if (uint64_t(width) * height > kMaxEncoderArea) {
        // Larger pictures are encoded with the 720p profile: 1920x1080 has 2073600 pixels, more
        // than the 921600 allowed, and becomes 1280x720 unless fromFrame is set.
        profile = Profile::find(1280, 720, capability.maxFPS, FlowQuality::Q720p, false);
    }
    const bool rotated = rotatedSideways(capability.rotation);
    const uint32_t w = fromFrame ? width : profile.width();
    const uint32_t h = fromFrame ? height : profile.height();
    // The codec size describes the upright picture, so a 1280x720 capture turned by 90 degrees
    // gives a 720x1280 codec.
    codec.width = rotated ? h : w;
    codec.height = rotated ? w : h;
    codec.minBitrate = int32_t(profile.minBitrate());
    codec.maxBitrate = int32_t(profile.maxBitrate());
    codec.framerate = profile.framerate();
    codec.rawFormat = capability.rawType;
    codec.rotation = capability.rotation;
    // Both cases below replace the profile's bitrates, in kbit/s, with a fixed range; the size and
    // the frame rate stay. External sources keep the profile's values.
    if (!m_config.externalCapture) {
        if (m_config.device.useMaxQuality) {
            LOGF(Log::EVT, "Improving bitrate for selected NDI camera(%s)", m_config.device.name.c_str());
            codec.minBitrate = 1200;
            codec.maxBitrate = 1500;
        }
        if (m_config.device.name.find("NDI") != std::string::npos) {
            LOGF(Log::EVT, "Improving bitrate for selected NDI camera(%s)", m_config.device.name.c_str());
            codec.minBitrate = 1200;
            codec.maxBitrate = 1500;
        }
    }
    return codec;
}

// Opens the configured camera with a native capability that depends on the failback state: the
// first attempt, the retry with another capability, or the retry on another engine. Throws on
// failure, which start answers with stop and onCaptureFailback with onNoPictureAlarm.
void SendStream::createCaptureModule() {
    const Device& device = m_config.device;
    LOGF(Log::INF, " Starting capture module (device=%s, caps=%s) for channel(id=%u) ...", device.name.c_str(),
         text(m_activeCapability).c_str(), m_host.id());
    if (m_captureModule) throw VoIPException("Video capture module already exists");
    {
        Utils::LockGuard lock(m_streamLock);
        // Holds -1 until the new module's engine is known, so that settings of the previous camera
        // are not reported as confirmed.
        m_captureEngine = -1;
        m_captureFormat = RawFormat::Unknown;
    }
    resetCapturingCounters();

    const auto noCapability = [&] {
        return VoIPException("Video device (" + device.name + ") has no capability" + text(m_activeCapability));
    };
    std::shared_ptr<DeviceManager> manager = m_engine->deviceManager();
    if (!manager) throw noCapability();
    std::unique_ptr<mediakit::VideoCaptureCapability> native;
    if (m_engineFailbackTried) {
        bool found = false;
        for (uint32_t i = 0; i < manager->numberOfDevCapabilities(device) && !found; ++i) {
            DevCapability c;
            // After a change of engine the capabilities are matched by size alone, and the first
            // one that fits is taken.
            if (!manager->devCapability(i, device, c) || c.size != m_activeCapability.size) continue;
            LOGF(Log::EVT, "Found Capture Engine failback capability%s", text(c).c_str());
            native = manager->deviceNativeCapability(device, c, true);
            found = true;
        }
        if (!found) throw noCapability();
    } else {
        // An empty capability list leads to a rebuild of the device manager. The pointer is
        // fetched again afterwards, and the wanted capability is replaced by the closest one in
        // the new list.
        if (manager->numberOfDevCapabilities(device) == 0) {
            m_engine->resetDeviceManager();
            manager = m_engine->deviceManager();
            if (!manager) throw noCapability();
            m_activeCapability = manager->closestDevCapability(device, m_activeCapability);
        }
        // The last argument is true on the first attempt and false on the capability retry; this
        // is what sets the two attempts apart.
        native = manager->deviceNativeCapability(device, m_activeCapability, !m_capabilityFailbackTried);
    }
    if (!native) throw noCapability();

    uint32_t codecRate = 0;
    int32_t codecRotation = 0;
    {
        Utils::LockGuard lock(m_streamLock);
        codecRate = m_codec.framerate;
        codecRotation = m_codec.rotation;
    }
    if (!m_capabilityFailbackTried) m_activeCapability.rawType = RawFormat::convertFromNative(int(native->videoType));
    // Asks the camera for the encoder's frame rate in place of the capability's own.
    native->maxFPS = int32_t(codecRate);

    // The device may be listed under another id than the configured one, and the listed id is then
    // opened. If the lookup fails, the configured device is tried as it is.
    Device target = device;
    Device found;
    if (manager->findDeviceByDeviceID(device, found)) {
        if (found.id != device.id) {
            LOGF(Log::EVT, "Mapped device(%s,%s) to device(%s,%s)", device.name.c_str(), device.id.c_str(),
                 found.name.c_str(), found.id.c_str());
            target = found;
        }
    } else {
        LOGF(Log::FLT, "Failed to find device for uniqueID=[%s]", device.uniqueId.c_str());
    }

    {
        Utils::LockGuard lock(m_streamLock);
        // OnFrame reports this pair to the engine as confirmed when the first accepted picture
        // arrives.
        m_captureEngine = Factory::platformCaptureEngine();
        m_captureFormat = RawFormat::convertFromNative(int(native->videoType));
    }
    init();
    m_captureModule = manager->createCaptureModule(target);
    if (!m_captureModule)
        throw VoIPException("Failed to create capture module for device [" + target.name + "," + target.id + "]");
    m_captureModule->SetCaptureRotation(
        mediakit::VideoRotation(CaptureRotation::convertToNative(CaptureRotation::Type(codecRotation))));
    // Registered before the capture starts, so that no early callback is missed.
    m_captureModule->RegisterCaptureDataCallback(&m_capturer);

    LOGF(Log::INF, " Starting capture module with native capability: w=%d, h=%d, fps=%d, videoType=%s, interlaced=%d",
         native->width, native->height, native->maxFPS,
         RawFormat::toString(RawFormat::convertFromNative(int(native->videoType))), native->interlaced ? 1 : 0);
    if (m_captureModule->StartCapture(*native) != 0) {
        // No notification here, because observers have not been told yet that the camera is on.
        destroyCaptureModule(false);
        throw VoIPException("Failed to start capture module for device [" + target.name + "," + target.id + "]");
    }
    LOGF(Log::INF, " Capture module for channel(id=%u) has been started", m_host.id());
    m_capturer.start();
    updateQuality(uint32_t(native->width), uint32_t(native->height), uint32_t(native->maxFPS));
    EventsBroadcaster::onCameraStateChanged(true);
}

// Sets up a module that is fed through onExternalCaptureFrame instead of by a camera. It keeps two
// views of the same object: the module for the callback and the rotation, and the external
// interface for pushing pictures in.
void SendStream::createExternalCapturer() {
    init();
    mediakit::VideoCaptureExternal* external = nullptr;
    auto module = Factory::createExternalCaptureModule(external);
    if (!module) throw VoIPException("Failed to create external capture module");
    if (external == nullptr) throw VoIPException("Failed to create external capturer");
    int32_t codecRotation = 0;
    {
        Utils::LockGuard lock(m_streamLock);
        codecRotation = m_codec.rotation;
    }
    module->SetCaptureRotation(
        mediakit::VideoRotation(CaptureRotation::convertToNative(CaptureRotation::Type(codecRotation))));
    module->RegisterCaptureDataCallback(&m_capturer);
    m_captureModule = module;
    {
        // Set under the lock because onExternalCaptureFrame checks the pointer to learn whether
        // external capture is on.
        Utils::LockGuard lock(m_externalLock);
        m_externalModule = module;
        m_externalCapturer = external;
    }
    // The capturer is not running yet and drops this one; the watchdog tick sends the still frame again.
    const FrameBuffer& still = m_config.externalFrame;
    if (still.data() != nullptr)
        onExternalCaptureFrame(still.data(), still.size(), still.rawFormat(), still.width(), still.height());
    LOGF(Log::INF, " External capture module for channel(id=%u) has been created", m_host.id());
    m_capturer.start();
    updateQuality(m_config.externalCapability.size.width, m_config.externalCapability.size.height,
                  m_config.externalCapability.maxFPS);
}

// Returns false when no external capturer is set or the module rejects the picture. The lock is
// held during the whole call, so destroyCaptureModule cannot drop the module while a picture is
// going in.
bool SendStream::onExternalCaptureFrame(const uint8_t* data, uint64_t size, RawFormat::Type format, uint32_t width,
                                        uint32_t height) {
    Utils::LockGuard lock(m_externalLock);
    if (m_externalCapturer == nullptr) return false;
    mediakit::VideoCaptureCapability capability;
    capability.width = int32_t(width);
    capability.height = int32_t(height);
    capability.maxFPS = 0;
    capability.videoType = mediakit::VideoType(RawFormat::convertToNative(format));
    capability.interlaced = false;
    // The module only reads the bytes.
    return m_externalCapturer->IncomingFrame(const_cast<uint8_t*>(data), size_t(size), capability, 0) == 0;
}

// Closes a camera or an external source; without a module it does nothing. The notify flag is
// false for a camera that failed to start and was not announced.
void SendStream::destroyCaptureModule(bool notify) {
    if (!m_captureModule) return;
    {
        Utils::LockGuard lock(m_streamLock);
        m_captureEngine = -1;
        m_captureFormat = RawFormat::Unknown;
    }
    bool external = false;
    {
        // The external pointer is cleared under its lock before the module is released, so a
        // picture arriving late finds null and is refused.
        Utils::LockGuard lock(m_externalLock);
        external = m_externalCapturer != nullptr;
        m_externalCapturer = nullptr;
        m_externalModule = nullptr;
    }
    // A closing camera takes its send quality along, also when the configuration has just dropped the device.
    if ((!m_config.device.empty() || !external) && m_sendQuality != -1) {
        m_sendQuality = -1;
        m_host.onSendQualityChanged(-1);
    }
    if (external) {
        LOGS(Log::INF, " Stopping external capture module ...");
    } else {
        LOGF(Log::INF, " Stopping capture module (device=%s, caps=%s) for channel(id=%u) ...",
             m_config.device.name.c_str(), text(m_activeCapability).c_str(), m_host.id());
        // The capture is stopped first and the callback removed after that; the capturer itself
        // stops last.
        if (m_captureModule->CaptureStarted()) m_captureModule->StopCapture();
    }
    m_captureModule->DeRegisterCaptureDataCallback();
    m_captureModule = nullptr;
    LOGF(Log::INF, " Capture module for channel(id=%u) has been stopped", m_host.id());
    m_capturer.stop();
    reset();
    if (notify) EventsBroadcaster::onCameraStateChanged(false);
    resetCapturingCounters();
}

// Starts a new observation period for a module. Clearing m_timerTicks gives the next camera five
// fresh ticks to show a picture, and clearing m_captureConfirmed lets it confirm its own settings.
void SendStream::resetCapturingCounters() {
    m_captureConfirmed = false;
    {
        // This lock is released before m_streamLock is taken below. Nesting them in this order
        // could deadlock with OnFrame, which takes m_countersLock while holding m_streamLock.
        Utils::LockGuard lock(m_countersLock);
        m_sourceSize = Size();
        m_scaledSize = Size();
        m_sinkSize = Size();
        m_sourceRate.reset();
        m_preEncodingRate.reset();
    }
    m_timerTicks = 0;
    Utils::LockGuard lock(m_streamLock);
    m_capturedFrames = 0;
    m_skippedFrames = 0;
}

// The three parts may arrive in separate start calls; the flow mask is checked by the callers.
bool SendStream::mayCreateStream() const { return m_captureModule && m_call != nullptr && m_transport != nullptr; }

void SendStream::createStream() {
    Utils::LockGuard lock(m_streamLock);
    createStreamLocked();
}

// The caller must hold m_streamLock. Builds one layer for each flow in the mask, from the smallest
// to the largest, and throws if a stream exists already or the kit returns none.
void SendStream::createStreamLocked() {
    LOGF(Log::INF, " Starting send stream for channel(id=%u): flows_mask=%d ...", m_host.id(), m_flowsMask);
    if (m_sendStream) throw VoIPException("Video send stream already exists");
    mediakit::VideoSendStream::Config kit;
    // The kit hands its packets back to SendRtp and SendRtcp of this object, which therefore has
    // to outlive the stream.
    kit.send_transport = this;
    kit.payload_type = uint8_t(m_codec.plType());
    kit.codec = mediakit::VideoCodecType(Codec::convertTypeToNative(m_codec.type));
    kit.nack_history_ms = 5000;
    const bool rotated = rotatedSideways(m_codec.rotation);
    for (const FlowQuality::Type type : {FlowQuality::Q180p, FlowQuality::Q360p, FlowQuality::Q720p}) {
        if ((m_flowsMask & (1 << type)) == 0) continue;
        mediakit::VideoStreamLayer layer;
        layer.ssrc = layerSsrc(m_config.sessionId, type);
        if (type == FlowQuality::Q720p) {
            layer.width = int(m_codec.width);
            layer.height = int(m_codec.height);
            layer.max_framerate = int(m_codec.framerate);
            layer.target_kbps = m_codec.maxBitrate;
        } else {
            // Profiles are looked up in landscape form, so a rotated codec is turned first and the
            // result turned back. A 720x1280 codec is looked up as 1280x720, and a 640x360 profile
            // then yields a 360x640 layer.
            uint32_t w = rotated ? m_codec.height : m_codec.width;
            uint32_t h = rotated ? m_codec.width : m_codec.height;
            const Profile profile = Profile::find(w, h, m_codec.framerate, type, false);
            // A codec picture smaller than the profile keeps its own size, so that a layer is not
            // scaled up.
            if (uint64_t(m_codec.width) * m_codec.height >= uint64_t(profile.width()) * profile.height()) {
                w = profile.width();
                h = profile.height();
            }
            layer.width = int(rotated ? h : w);
            layer.height = int(rotated ? w : h);
            layer.max_framerate = int(profile.framerate());
            layer.target_kbps = int(profile.maxBitrate());
        }
        kit.layers.push_back(layer);
    }
    if (m_call != nullptr) m_sendStream = m_call->CreateVideoSendStream(kit);
    if (!m_sendStream) throw VoIPException("Failed to create send stream");
    m_sendStream->Start();
    LOGF(Log::INF, " Send stream for channel(id=%u) has been started", m_host.id());
    // The new stream was built from the current codec, so OnFrame may compare and send again.
    m_reconfigurePending = false;
}

// Does nothing without a stream, so callers need not check. The lock makes it wait for a picture
// that OnFrame is just sending.
void SendStream::destroyStream() {
    Utils::LockGuard lock(m_streamLock);
    if (!m_sendStream) return;
    LOGF(Log::INF, " Stopping send stream for channel(id=%u) ...", m_host.id());
    m_sendStream->Stop();
    if (m_call != nullptr) m_call->DestroyVideoSendStream(m_sendStream);
    m_sendStream = nullptr;
    LOGF(Log::INF, " Send stream for channel(id=%u) has been stopped", m_host.id());
}

// Returns to the state before the first start, except for the flow mask and the spectator mode,
// which are kept.
void SendStream::stop() {
    CVN_DCHECK_IO_THREAD(m_io);
    {
        Utils::LockGuard lock(m_streamLock);
        // Set first, so that a reconfigure still waiting in the io queue gives up instead of
        // building a new stream.
        m_stopped = true;
    }
    destroyStream();
    destroyCaptureModule(true);
    // destroyCaptureModule leaves the quality alone when there is no module, or for an external
    // source without a device, so it is reset here as well.
    if (m_sendQuality != -1) {
        m_sendQuality = -1;
        m_host.onSendQualityChanged(-1);
    }
    m_config = Config();
    // Cleared after destroyStream, which needs the call to release the stream.
    m_call = nullptr;
    m_transport = nullptr;
    {
        Utils::LockGuard lock(m_configLock);
        // Packets the kit still delivers after this point are dropped in SendRtp and SendRtcp.
        m_wireTransport = nullptr;
        m_wireSessionId = 0;
    }
    Utils::LockGuard lock(m_capturerLock);
    m_captureCallback = nullptr;
    m_captureScaleFactor = 1.0f;
}

// The layers are fixed when the stream is created, so a new mask means a new stream. The mask is
// stored even if no stream can exist yet, and start picks it up later.
void SendStream::configureFlows(int32_t mask) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (mask == m_flowsMask) return;
    m_flowsMask = mask;
    destroyStream();
    if (mayCreateStream() && mask > 0) createStream();
}

// Pictures are still captured and rendered locally in this mode; OnFrame just stops passing them
// to the send stream.
void SendStream::setSpectatorMode(bool on) {
    CVN_DCHECK_IO_THREAD(m_io);
    Utils::LockGuard lock(m_streamLock);
    m_spectatorMode = on;
}

// Maps the picture size to the quality levels of the host: 0 for the 720p and 1080p profiles, 1
// for 360p, 2 for anything else and -1 for an empty size. The host hears about changes, not
// repeats.
void SendStream::updateQuality(uint32_t width, uint32_t height, uint32_t fps) {
    CVN_DCHECK_IO_THREAD(m_io);
    int32_t quality = -1;
    if (width != 0 && height != 0) {
        const Profile::Type type = Profile::find(width, height, fps, FlowQuality::Q720p, false).type();
        quality = (type == Profile::P720 || type == Profile::P1080) ? 0 : type == Profile::P360 ? 1 : 2;
    }
    if (quality == m_sendQuality) return;
    m_sendQuality = quality;
    m_host.onSendQualityChanged(quality);
}

// The scaled size is more than a statistic: OnFrame reads it to recognise pictures that must be
// halved once more.
void SendStream::onSourceFrameCaptured(const Size& source, const Size& scaled) {
    Utils::LockGuard lock(m_countersLock);
    m_sourceSize = source;
    m_scaledSize = scaled;
    m_sourceRate.update(1);
}

void SendStream::onPreEncodingFrameCaptured() {
    Utils::LockGuard lock(m_countersLock);
    m_preEncodingRate.update(1);
}

// Takes one captured picture, compares its size with the codec's and then renders and sends it, or
// asks for a rebuild of the encoder. State is copied out under short locks first, so m_streamLock
// is not held while the capture callback runs.
void SendStream::OnFrame(const mediakit::VideoFrame& input) {
    float scale = 1.0f;
    Size expected;
    uint32_t codecWidth = 0;
    uint32_t codecHeight = 0;
    int32_t captureEngine = -1;
    RawFormat::Type captureFormat = RawFormat::Unknown;
    bool pending = false;
    {
        Utils::LockGuard lock(m_streamLock);
        codecWidth = m_codec.width;
        codecHeight = m_codec.height;
        captureEngine = m_captureEngine;
        captureFormat = m_captureFormat;
        pending = m_reconfigurePending;
    }
    bool skipped = false;
    {
        Utils::LockGuard lock(m_capturerLock);
        if (m_captureCallback != nullptr) {
            // A callback that returns false drops the picture. It still counts as captured below,
            // so a camera whose pictures are being dropped does not set off the no picture alarm.
            if (m_captureCallback->onCapturedVideoFrame(input.buffer.get(), uint64_t(input.timestamp_us)))
                scale = m_captureScaleFactor;
            else
                skipped = true;
        } else {
            scale = m_captureScaleFactor;
        }
    }
    // At full scale expected stays 0x0, which matches no real picture in the area tests.
    if (scale < 1.0f) {
        Utils::LockGuard lock(m_countersLock);
        expected = m_scaledSize;
    }
    if (!skipped) {
        // The codec size is for the upright picture, but this one is not turned yet. With a
        // 720x1280 codec, a picture rotated by 90 degrees is expected to arrive as 1280x720.
        const bool sideways = rotatedSideways(input.rotation);
        const uint32_t expectedWidth = sideways ? codecHeight : codecWidth;
        const uint32_t expectedHeight = sideways ? codecWidth : codecHeight;
        // The exchange lets one picture per capture module through, so the settings are confirmed
        // a single time.
        if (!m_captureConfirmed.exchange(true)) m_engine->setConfirmedCaptureSettings(captureEngine, captureFormat);
        uint32_t w = uint32_t(input.width());
        uint32_t h = uint32_t(input.height());
        // Computes the size onSinkFrame will send, halving 640x360 to 320x180. Both places must
        // use the same test and the same rounding, or each picture would look like a mismatch.
        if (scale <= OveruseObserver::captureMinScaleFactor() &&
            uint64_t(expected.width) * expected.height == uint64_t(w) * h) {
            w = uint32_t(0.25 * 2 * w);
            h = uint32_t(0.25 * 2 * h);
        }
        // While a rebuild is pending, pictures are counted but neither rendered nor sent.
        if (!pending) {
            if (w != expectedWidth || h != expectedHeight) {
                LOGF(Log::FLT, "Found capturing mismatch: got(%i,%i) instead of (%i,%i)", int(w), int(h),
                     int(expectedWidth), int(expectedHeight));
                {
                    Utils::LockGuard lock(m_streamLock);
                    // Set before the handler is posted, so the pictures that follow do not queue
                    // further rebuilds.
                    m_reconfigurePending = true;
                }
                reconfigureEncoder(int(w), int(h), input.rotation);
            } else {
                // Held until the picture is through, so destroyStream on the io thread cannot
                // remove the stream in the middle of a send.
                Utils::LockGuard lock(m_streamLock);
                mediakit::VideoFrame frame = input;
                // The kit's stream carries no rotation on the wire: it always gets upright pictures.
                mediakit::I420Buffer* i420 = input.buffer ? input.buffer->GetI420() : nullptr;
                if (input.rotation != mediakit::kVideoRotation_0 && i420 != nullptr) {
                    frame.buffer = mediakit::I420Buffer::Rotate(*i420, input.rotation);
                    frame.rotation = mediakit::kVideoRotation_0;
                }
                RenderFrame(frame);
                if (m_sendStream && !m_spectatorMode) onSinkFrame(frame, scale, expected);
            }
        }
    }
    // Reached for dropped and mismatched pictures too, since the watchdog wants to know whether
    // the camera delivers at all.
    Utils::LockGuard lock(m_streamLock);
    ++m_capturedFrames;
    onPreEncodingFrameCaptured();
    if (skipped) ++m_skippedFrames;
}

// The caller holds m_streamLock and has checked that the stream exists. Sends the picture as it
// is, or at half size when the capturer could not scale down far enough.
void SendStream::onSinkFrame(const mediakit::VideoFrame& frame, float scale, const Size& expected) {
    Size sent;
    mediakit::I420Buffer* i420 = frame.buffer ? frame.buffer->GetI420() : nullptr;
    const uint64_t area = uint64_t(frame.width()) * uint64_t(frame.height());
    // Compares areas instead of sides, because the picture may have been turned upright since the
    // scaled size was noted.
    if (scale <= OveruseObserver::captureMinScaleFactor() && uint64_t(expected.width) * expected.height == area &&
        i420 != nullptr) {
        const int width = int(0.25 * 2 * frame.width());
        const int height = int(0.25 * 2 * frame.height());
        if (width > 0 && height > 0) {
            auto halved = mediakit::I420Buffer::Create(width, height);
            halved->ScaleFrom(*i420, mediakit::I420Buffer::ScaleFilter::kBilinear);
            mediakit::VideoFrame out = frame;
            out.buffer = std::move(halved);
            out.rotation = mediakit::kVideoRotation_0;
            m_sendStream->OnFrame(out);
            sent = Size(uint32_t(width), uint32_t(height));
        }
    } else {
        m_sendStream->OnFrame(frame);
    }
    Utils::LockGuard lock(m_countersLock);
    // Stays 0x0 when nothing was halved, which tells getStats to report the capturer's scaled size
    // instead.
    m_sinkSize = sent;
}

// Called by OnFrame; the work moves to the io thread, where the configuration and the life of the
// stream are handled.
void SendStream::reconfigureEncoder(int width, int height, mediakit::VideoRotation rotation) {
    try {
        // Held weakly: the stream refers back to its channel and must never outlive it in a queued handler.
        boost::asio::post(m_io, [weak = weak_from_this(), width, height, rotation] {
            if (const auto self = weak.lock()) self->onReconfigureEncoder(width, height, rotation);
        });
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to post encoder reconfigure: %s", e.what());
    }
}

// Rebuilds codec and stream around the size that really arrives. Errors are logged and end here,
// as this runs as a queued handler with no caller to take them.
void SendStream::onReconfigureEncoder(int width, int height, mediakit::VideoRotation rotation) {
    bool hadStream = false;
    {
        Utils::LockGuard lock(m_streamLock);
        if (m_stopped) {
            LOGS(Log::WRN, "Skipping encoder reconfigure");
            return;
        }
        // Remembered because a stream is rebuilt only where there was one; otherwise just the
        // codec changes.
        hadStream = m_sendStream != nullptr;
    }
    LOGF(Log::EVT, "Reconfiguring encoder with resolution(%i,%i)", width, height);
    try {
        if (hadStream) destroyStream();
        // The real size and rotation are written back to the capability in use, so later steps
        // that read it start from what the source delivers.
        DevCapability& target = m_config.externalCapture ? m_config.externalCapability : m_activeCapability;
        target.size = Size(uint32_t(width), uint32_t(height));
        target.rotation = CaptureRotation::convertFromNative(int(rotation));
        // The frame's own size is used, not the profile's. With a profile size that differs, the
        // next picture would mismatch again and the rebuilds would not end.
        const Codec codec = composeCodecSettings(target, true);
        {
            Utils::LockGuard lock(m_streamLock);
            // Codec and flag change under one lock, so OnFrame does not compare against the old
            // size once the flag is down.
            m_codec = codec;
            m_reconfigurePending = false;
        }
        if (hadStream) createStream();
        updateQuality(uint32_t(width), uint32_t(height), target.maxFPS);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Encoder reconfigure failure: %s", e.what());
    }
}

// Fills in one entry for each substream the kit reports and leaves the other entries as the caller
// passed them. The kit's numbers are copied under m_streamLock and evaluated after it is released.
void SendStream::getStats(std::array<StreamStats, 3>& streams, CaptureStats& capture) {
    CVN_DCHECK_IO_THREAD(m_io);
    mediakit::VideoSendStream::Stats kit;
    bool hasStream = false;
    {
        Utils::LockGuard lock(m_streamLock);
        if (m_sendStream) {
            kit = m_sendStream->GetStats();
            hasStream = true;
        }
    }
    if (m_captureModule) {
        Utils::LockGuard lock(m_countersLock);
        capture.srcFrame = m_sourceSize;
        capture.scaledFrame = m_sinkSize != Size() ? m_sinkSize : m_scaledSize;
        capture.srcRate = m_sourceRate.rate();
        capture.preRate = m_preEncodingRate.rate();
        if (hasStream) capture.postRate = kit.encode_frame_rate;
    }
    const auto bytes = [](const mediakit::RtpPacketCounts& c) {
        return uint32_t(c.header_bytes + c.payload_bytes + c.padding_bytes);
    };
    for (const auto& [ssrc, sub] : kit.substreams) {
        // Reads back the image size code that layerSsrc put in: SSRC 0x56341290 gives 9 and so
        // entry 1, code 12 gives entry 2, and other codes share entry 0.
        const uint32_t code = (ssrc & kImageCodeMask) >> 4;
        StreamStats& s = streams[code == 9 ? 1 : code == 12 ? 2 : 0];
        s.bitrate = uint32_t(sub.total_bitrate_bps);
        s.txBytes = bytes(sub.transmitted);
        s.txPackets = uint32_t(sub.transmitted.packets);
        s.rtxBytes = bytes(sub.retransmitted);
        s.rtxPackets = uint32_t(sub.retransmitted.packets);
        s.width = sub.width;
        s.height = sub.height;
        s.codecRate = uint32_t(kit.encode_frame_rate);
        s.frameRate = capture.srcRate < 0 ? 0 : uint32_t(capture.srcRate);
        s.keyFrames = sub.key_frames;
        s.deltaFrames = sub.delta_frames;
        s.fractionLost = sub.fraction_lost;
        s.cumulativeLost = uint32_t(sub.packets_lost);
        s.jitter = int32_t(sub.jitter);
        s.nackPackets = sub.nack_packets;
        s.nackRequests = sub.unique_nack_requests;
        s.blackStream = false;
    }
    // The rates are measured independently and can overtake one another by a little. The order
    // matters: 30, 31 and 32 for source, pre and post become 30, 30 and 30.
    if (capture.preRate > capture.srcRate) capture.preRate = capture.srcRate;
    if (capture.postRate > capture.preRate) capture.postRate = capture.preRate;
}

// Forwards a packet if its SSRC belongs to the current session. Returns true for dropped packets
// as well, so the kit does not see a drop as a failed send.
bool SendStream::SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions& options) {
    Utils::LockGuard lock(m_configLock);
    if (m_wireTransport == nullptr) return true;
    uint32_t ssrc = 0;
    try {
        ssrc = RTPPacket(packet, uint32_t(length)).SSRC();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Drop video packet: %s", e.what());
        return true;
    }
    // Undoes layerSsrc without the size code: 0x56341290 becomes 0x56341200 and, with the bytes
    // swapped, session 0x00123456. Packets from before a session change fail this test.
    if (byteSwap(ssrc & ~kImageCodeMask) == m_wireSessionId)
        m_wireTransport->SendRtp(packet, length, options);
    else
        LOGF(Log::FLT, "Drop video packet(ssrc=0x%x) - unknown SSRC", ssrc);
    return true;
}

bool SendStream::SendRtcp(const uint8_t* packet, size_t length) {
    Utils::LockGuard lock(m_configLock);
    if (m_wireTransport != nullptr) m_wireTransport->SendRtcp(packet, length);
    return true;
}

// Watchdog for a running capture, and the source of repeated still pictures when no capture is
// running.
void SendStream::onTimerEvent() {
    CVN_DCHECK_IO_THREAD(m_io);
    if (m_captureModule && m_captureModule->CaptureStarted()) {
        // Acts on the fifth tick after a counter reset and on no later one. A failback opens a new
        // module, which resets the count and gives it five ticks of its own.
        if (++m_timerTicks != 5) return;
        uint32_t captured = 0;
        uint32_t skipped = 0;
        {
            Utils::LockGuard lock(m_streamLock);
            captured = m_capturedFrames;
            skipped = m_skippedFrames;
        }
        bool external = false;
        {
            Utils::LockGuard lock(m_externalLock);
            external = m_externalCapturer != nullptr;
        }
        if (captured == 0) {
            // An external source may be silent for as long as it likes; there is no other
            // capability or engine to try.
            if (external) return;
            LOGF(Log::FLT, "No picture alarm for channel(id=%u) with device(%s) captured=0, skipped=%u", m_host.id(),
                 m_config.device.name.c_str(), skipped);
            onCaptureFailback();
        } else if (m_engineFailbackTried && m_failbackFromEngine >= 0) {
            // Pictures arrived after the switch of engine, so the change is reported as a success
            // and the failback state is cleared.
            m_engine->onCaptureEngineFailback(m_failbackFromEngine, Factory::platformCaptureEngine(), true);
            m_engineFailbackTried = false;
            m_capabilityFailbackTried = false;
            m_failbackFromEngine = -1;
        }
        return;
    }
    const FrameBuffer& still = m_config.externalFrame;
    if (still.data() != nullptr)
        onExternalCaptureFrame(still.data(), still.size(), still.rawFormat(), still.width(), still.height());
}

// One step of the escalation for a camera without pictures: first another capability, then another
// capture engine, then the alarm. The next step follows if the new module stays silent for five
// ticks as well. Exceptions also lead to the alarm.
void SendStream::onCaptureFailback() {
    try {
        if (!m_capabilityFailbackTried) {
            LOGS(Log::EVT, "Trying to find alternative capability to check");
            // Set before the module is created again, because createCaptureModule reads the flag
            // to choose the capability.
            m_capabilityFailbackTried = true;
            destroyCaptureModule(true);
            // Another engine is tried just as long as no capture settings have been confirmed;
            // once a camera has worked, the engine is left alone.
            createCaptureModule();
        } else if (!m_engineFailbackTried && !m_engine->hasConfirmedCaptureSettings()) {
            LOGS(Log::EVT, "Trying to find alternative capture engine to check");
            m_engineFailbackTried = true;
            // Noted before the switch, so the outcome can be reported with both the old and the
            // new engine.
            m_failbackFromEngine = Factory::platformCaptureEngine();
            PlatformCaptureEngine next = Factory::platformCaptureEngine();
            if (!Factory::nextPlatformCaptureEngine(next)) {
                LOGS(Log::EVT, "Alternative capture engine wasn't found");
                onNoPictureAlarm();
                return;
            }
            LOGS(Log::EVT, "Found the next platform capture engine to check");
            Factory::setPlatformCaptureEngine(next);
            // The device list belongs to the previous engine, so it is rebuilt before the device
            // is looked up again.
            m_engine->resetDeviceManager();
            const auto manager = m_engine->deviceManager();
            if (!manager || !manager->deviceExists(m_config.device)) {
                LOGS(Log::FLT, "Failed to failback to next capture engine: no corresponding device has been found.");
                onNoPictureAlarm();
                return;
            }
            destroyCaptureModule(true);
            createCaptureModule();
        } else {
            LOGS(Log::EVT, "All capture failbacks have been done");
            onNoPictureAlarm();
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Capture failback failure: %s", e.what());
        onNoPictureAlarm();
    }
}

// Gives up on the camera: closes it, clears the failback state, logs what the device offers and
// tells the host. The send stream and m_config stay as they are.
void SendStream::onNoPictureAlarm() {
    if (m_failbackFromEngine > 0)
        m_engine->onCaptureEngineFailback(m_failbackFromEngine, Factory::platformCaptureEngine(), false);
    destroyCaptureModule(true);
    m_engineFailbackTried = false;
    m_capabilityFailbackTried = false;
    m_failbackFromEngine = -1;
    const Device& device = m_config.device;
    const auto manager = m_engine->deviceManager();
    const uint32_t count = manager ? manager->numberOfDevCapabilities(device) : 0;
    LOGF(Log::EVT, "Capture device(%s) capabilities(%u):", device.name.c_str(), count);
    for (uint32_t i = 0; i < count; ++i) {
        // Caught per capability, so one that cannot be read does not hide the rest or keep the
        // host from being told.
        try {
            DevCapability c;
            manager->devCapability(i, device, c);
            LOGF(Log::EVT, " capability#%u: capability%s", i, text(c).c_str());
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Failed to get device(%s) capability(%u): %s", device.name.c_str(), i, e.what());
        }
    }
    // Reports the configured capability, not m_activeCapability, which the attempts may have
    // replaced. Comes last, when the module is closed and the state is reset.
    m_host.onStartSendStreamFailure(device, m_config.captureCapability, true);
}

}  // namespace vz::ViE
