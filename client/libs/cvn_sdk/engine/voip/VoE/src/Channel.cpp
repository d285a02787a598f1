/*
 * Runs the audio of one call: it builds the kit's call, mixer, processing and device objects, ties
 * them to the RTP transport, and drives tones, mute, gain and quality reports. Public methods
 * mostly hand their work to the engine thread, through post() when the caller need not wait and
 * through wait() when it needs the outcome. The first setup creates the kit objects, then the
 * transport, then the devices and the send stream; the receive stream appears only when a packet
 * with a new SSRC arrives. Later events adjust the same m_config and rebuild or re-mute the
 * streams from it. Stopping tears everything down in dependency order and is final.
 */
#include "cvn_voe/Channel.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_platform_mediakit/AudioCodecs.h"
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioReceiveStream.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/CopyOnWriteBuffer.h"
#include "cvn_vie/vqr.h"
#include "cvn_voe/CustomAudioTransport.h"
#include "cvn_voe/DeviceManager.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/FileSource.h"
#include "cvn_voe/KrispAudio.h"
#include "cvn_voe/SoundSharingDeviceLinux.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/VoIPEnvironment.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace vz::VoE {

namespace {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

std::string endpointText(const MediaEngine::Endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The welcome's report key and when it came; read under the SBC info lock, after the channel's own.
struct ReportKey {
    // Stays empty when there is no session or no SBC info, and createVQR() then makes no report.
    std::string key;
    uint32_t welcomeTime = 0;
};

// Copies both values out under one hold of the SBC lock, so the key and its time belong together
// and no lock is held while the report is built.
ReportKey reportKey(const std::shared_ptr<MediaSession>& session) {
    ReportKey out;
    if (!session || !session->sbcInfo()) return out;
    SBCInfo& sbc = *session->sbcInfo();
    Utils::LockGuard guard(sbc.lock);
    out.key = sbc.vqrUrl;
    out.welcomeTime = sbc.welcomeTime;
    return out;
}

// The codec spec is optional in the stream's configuration; a stream without one matches no
// payload type.
bool sendsPayloadType(const mediakit::AudioSendStream& stream, int payloadType) {
    const auto& spec = stream.GetConfig().send_codec_spec;
    return spec && spec->payload_type == payloadType;
}

constexpr size_t kReportBufferSize = 2048;
constexpr uint32_t kReportPeriodSeconds = 60;
constexpr int kTelephoneEventPayloadType = 101;
constexpr int kTelephoneEventFrequency = 8000;
constexpr int kTelephoneEventDurationMs = 160;

}  // namespace

Channel::Channel(uint32_t id)
    : MediaEngine(1), m_id(id), m_apmBuilder(std::make_unique<mediakit::AudioProcessingBuilder>()) {
    LOGF(Log::EVT, "VoE::Channel::Channel(%p, id=%u)", static_cast<void*>(this), id);
}

Channel::~Channel() {
    LOGF(Log::EVT, "VoE::Channel::~Channel(%p, id=%u)", static_cast<void*>(this), m_id);
    // The engine is asked for again here because it may already be gone when the last reference to
    // the channel is dropped.
    if (auto engine = Engine::instance()) engine->destroyChannel(m_id);
    // Frees the report without sending it. The final report goes out through destroyVQR(), which
    // onStop() calls while the session can still be reached.
    if (m_vqr) vqr_destroy(m_vqr);
    // The device module stops calling the transport before anything it reaches goes.
    m_deviceManager.reset();
    // A channel that was never stopped still owns its streams through the call; they go with it.
    if (m_call) {
        if (m_sendStream) m_call->DestroyAudioSendStream(m_sendStream);
        if (m_receiveStream) m_call->DestroyAudioReceiveStream(m_receiveStream);
    }
    // The mixer holds a plain pointer to the source, so it must let go before the member's shared
    // pointer frees the file.
    if (m_mixer && m_fileSource) m_mixer->RemoveSource(m_fileSource.get());
}

// --- Threads ------------------------------------------------------------------------------------------------------

template <class Handler>
void Channel::post(Handler&& handler) {
    auto engine = Engine::instance();
    // Without an engine the handler is dropped silently; callers of post() get no sign of it.
    if (!engine) return;
    // The queued handler holds a strong reference, so the channel outlives its pending work, and
    // the last release may happen on the engine thread. It also means the channel must be owned by
    // a shared_ptr, and that post() can't be used from the constructor or destructor.
    auto self = std::static_pointer_cast<Channel>(shared_from_this());
    boost::asio::post(engine->ioService(), [self, handler = std::forward<Handler>(handler)]() mutable {
        // An exception let out of here would unwind into the io_context's run loop, so it ends in
        // the log.
        try {
            handler(*self);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Channel(id=%u): %s", self->m_id, e.what());
        }
    });
}

template <class Result, class Handler>
Result Channel::wait(Result notAvailable, Handler&& handler) {
    auto engine = Engine::instance();
    if (!engine) return notAvailable;
    if (engine->onEngineThread()) {
        // The handler could never run while we wait on its thread.
        LOGF(Log::FLT, "Channel(id=%u): waited operation refused on the engine thread", m_id);
        return notAvailable;
    }
    auto self = std::static_pointer_cast<Channel>(shared_from_this());
    // Result and flag live on the heap, shared with the handler, and start at the fallback value.
    // If the handler throws, the caller gets that fallback.
    auto result = std::make_shared<Result>(notAvailable);
    auto complete = std::make_shared<bool>(false);
    // The lock is taken before posting, so the handler can't finish and notify until the wait
    // below releases it; no wake-up gets lost. It also means that handlers run through wait() hold
    // m_lock, while those run through post() don't.
    Utils::UniqueLock guard(m_lock);
    boost::asio::post(engine->ioService(), [self, result, complete, handler = std::forward<Handler>(handler)] {
        Utils::LockGuard inner(self->m_lock);
        try {
            *result = handler(*self);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Channel(id=%u): %s", self->m_id, e.what());
        }
        *complete = true;
        // Several callers may wait on this one condition, so all are woken and each checks its own
        // flag.
        self->m_done.notify_all();
    });
    // The predicate guards against spurious wake-ups and against notifications meant for another
    // waiting caller.
    guard.wait(m_done, [&] { return *complete; });
    return *result;
}

// --- Public operations ----------------------------------------------------------------------------------------

void Channel::setup(const Config& config) {
    {
        Utils::LockGuard guard(m_testLock);
        // Counts requests, including those onSetup() later ignores as unchanged or too late.
        ++m_setups;
    }
    // Blocks until onSetup() has run, so a caller that returns from here sees the channel
    // configured, or its failure logged. The returned true serves only to give wait() a result
    // type.
    wait(true, [config](Channel& self) {
        self.onSetup(config);
        return true;
    });
}

void Channel::start() {
    wait(true, [](Channel& self) {
        (void)self;
        LOGF(Log::FLT, "[!] VoE::Channel::onStart() - please use setup() instead");
        return true;
    });
}

void Channel::stop() {
    // The fallback of false tells a stop that ran from one that was refused or threw. Called on
    // the engine thread, wait() refuses it and the channel isn't stopped.
    const bool ran = wait(false, [](Channel& self) {
        self.onStop();
        return true;
    });
    // Without an engine thread nothing else touches the channel: the media layer still sees it stopped.
    if (!ran && !Engine::instance()) MediaEngine::stop();
}

uint32_t Channel::speechInputLevel() {
    return wait(0u, [](Channel& self) { return self.speechLevel(true); });
}

uint32_t Channel::speechOutputLevel() {
    return wait(0u, [](Channel& self) { return self.speechLevel(false); });
}

KrispAudioState Channel::krispState() {
    return wait(KrispAudioState(), [](Channel& self) {
        // Read on the engine thread, where onStop() clears the pointer before the processing that
        // owns the processor goes. A missing or disabled processor reports neither voice nor
        // noise.
        KrispAudio::Processor* processor = self.m_krispProcessor;
        if (processor && processor->isEnabled()) return processor->state();
        return KrispAudioState();
    });
}

void Channel::mute(bool on) {
    post([on](Channel& self) {
        // Only the user's wish is stored here; onMuteStream() combines it with the recording
        // switch and server mute, so lifting it need not unmute the stream.
        self.m_config.mute = on;
        self.onMuteStream();
    });
}

void Channel::hold(bool on) {
    post([on](Channel& self) { self.m_config.hold = on; });
}

void Channel::serverMuteChanged(bool on) {
    post([on](Channel& self) { self.applyServerMute(on); });
}

void Channel::enablePlayout(bool on) {
    post([on](Channel& self) { self.applyPlayout(on); });
}

void Channel::enableRecording(bool on) {
    post([on](Channel& self) { self.applyRecording(on); });
}

void Channel::sendDTMF(int event, bool last) {
    {
        Utils::LockGuard guard(m_testLock);
        // Records what was asked for, whether or not it is sent. The flag for the last digit is
        // kept only in this list; the kit is given the event and a fixed duration.
        m_dtmf.emplace_back(event, last);
    }
    post([event](Channel& self) {
        // A digit pressed before setup or without a send stream is dropped, not queued.
        if (!self.m_started || !self.m_sendStream) return;
        if (self.m_sendStream->SendTelephoneEvent(kTelephoneEventPayloadType, kTelephoneEventFrequency, event,
                                                  kTelephoneEventDurationMs))
            LOGF(Log::EVT, "Channel(id=%u): sent DTMF event(%d)", self.m_id, event);
        else
            LOGF(Log::FLT, "Channel(id=%u): failed to send DTMF event(%d)", self.m_id, event);
    });
}

void Channel::playMutePrompt(bool mute) {
    post([mute](Channel& self) { self.onPlayMutePrompt(mute); });
}

void Channel::participantJoined(const SessionRecords::Participant& participant) {
    {
        Utils::LockGuard guard(m_testLock);
        m_participants.push_back("+" + std::to_string(participant.id));
    }
    // The participant itself isn't passed on: the handler reads the session's list afresh when it
    // runs, so several joins and leaves in quick succession settle on the latest state.
    post([](Channel& self) { self.updateRingingStatus(); });
}

void Channel::participantLeft(const SessionRecords::Participant& participant) {
    {
        Utils::LockGuard guard(m_testLock);
        m_participants.push_back("-" + std::to_string(participant.id));
    }
    post([](Channel& self) { self.updateRingingStatus(); });
}

void Channel::restartAudioDevices() {
    post([](Channel& self) {
        // Handlers queued by post() run without the channel's lock, whereas the same device
        // methods called from a setup already run under it; it is taken here to match.
        Utils::LockGuard guard(self.m_lock);
        // Forced, because the index is unchanged and the setter would otherwise return at once
        // without touching the device.
        self.setPlayoutDevice(self.m_config.playoutDevice, true);
        self.setRecordDevice(self.m_config.recordDevice, true);
    });
}

std::vector<std::pair<int, bool>> Channel::dtmfForTesting() const {
    Utils::LockGuard guard(m_testLock);
    return m_dtmf;
}

std::vector<std::string> Channel::participantEventsForTesting() const {
    Utils::LockGuard guard(m_testLock);
    return m_participants;
}

int Channel::setupCountForTesting() const {
    Utils::LockGuard guard(m_testLock);
    return m_setups;
}

// --- Setup --------------------------------------------------------------------------------------------------------

void Channel::onSetup(const Config& next) {
    if (!m_alive) {
        LOGF(Log::WRN, "Channel(id=%u) can't be configured: already stopped", m_id);
        return;
    }
    try {
        bool force = false;
        // True only on the setup that creates the call. The devices must then be applied even if
        // their indexes equal the stored ones, since the new device manager has seen none yet.
        if (!m_call) force = createKitObjects();
        if (next == m_config) return;
        // Stored ahead of the other steps because the session id becomes the SSRC of the send
        // stream and marks the channel's own entry among the participants.
        m_config.sessionId = next.sessionId;
        applyPlayout(next.playoutEnabled);
        applyRecording(next.recordingEnabled);
        if (next.serverMute != m_config.serverMute) applyServerMute(next.serverMute);
        // Must precede setupChannel(): the send stream takes its packet sink from the transport
        // when it is configured. A transport failure is caught inside, so devices and channel are
        // still set up.
        setupTransport(next);
        if (m_call) {
            setPlayoutDevice(next.playoutDevice, force);
            setRecordDevice(next.recordDevice, force);
            setupChannel(next);
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) setup failure: %s", m_id, e.what());
    }
}

// True when the call exists afterwards.
bool Channel::createKitObjects() {
    auto engine = Engine::instance();
    if (!engine) return false;
    m_deviceManager = std::make_shared<DeviceManager>();
    std::shared_ptr<mediakit::AudioDeviceModule> adm = m_deviceManager->adm();
    if (!adm) {
        LOGF(Log::FLT, "Channel(id=%u) failed to create call: ADM is null", m_id);
        return false;
    }
    if (Engine::krispEnabled()) {
        auto processor = std::make_unique<KrispAudio::Processor>();
        // Keeps a plain pointer for switching and state queries, while ownership moves to the
        // builder and on to the processing. It must be cleared before m_apm goes.
        m_krispProcessor = processor.get();
        m_apmBuilder->SetCapturePostProcessing(std::move(processor));
    }
    m_mixer = std::make_shared<mediakit::AudioMixer>();
    // The post-processor has to be attached before this point, because Create() builds the
    // processing from what the builder holds.
    m_apm = std::shared_ptr<mediakit::AudioProcessing>(m_apmBuilder->Create());
    mediakit::AudioState::Config state;
    state.audio_mixer = m_mixer;
    state.audio_processing = m_apm;
    state.audio_device_module = adm;
    m_audioState = mediakit::AudioState::Create(state);
    if (!m_audioState) throw Exception("audio state can't be created");
    // Wraps the audio state's own transport and takes its place as the device callback, so
    // captured and played audio passes through this object, where sound sharing and soft mute are
    // applied.
    m_audioTransport = std::make_shared<CustomAudioTransport>(m_mixer, m_apm, m_audioState->audio_transport());
    // The device module gets a plain pointer, so it has to stop before m_audioTransport is
    // released; the destructor and onStop() both keep that order.
    adm->RegisterAudioCallback(m_audioTransport.get());
    m_call = engine->createCall(this, m_apm, m_audioState);
    return m_call != nullptr;
}

void Channel::setupTransport(const Config& next) {
    // A default endpoint means that no destination is known yet. The transport is then left as it
    // is, and a later setup can supply the address.
    if (next.destination == Endpoint()) return;
    const std::string host = next.destination.address().to_string();
    // Without this check each setup with other changed settings would also set up the RTP
    // transport again.
    if (host == dstHost && int(next.destination.port()) == dstPort) return;
    try {
        LOGF(Log::EVT, "Channel(id=%u) got new destination (%s)", m_id, endpointText(next.destination).c_str());
        dstHost = host;
        dstPort = next.destination.port();
        m_config.destination = next.destination;
        // The transport object is created once; later destination changes keep it, with its
        // encryption and quality report, and only run the RTP setup again.
        if (!transport) {
            auto engine = Engine::instance();
            if (!engine) throw Exception("no voice engine");
            const auto session = voipSession();
            if (!session) throw Exception("no session");
            transport = RefObj::Ptr<MTE::DualRTPTransport>(
                new MTE::DualRTPTransport(engine->ioService(), session.get(), this, this, 1));
            // The encryption context may arrive before the transport exists. onEncryptionEnabled()
            // stores it and it is applied here; when it comes later, that handler applies it
            // directly.
            if (m_channelEncryption) transport->bridge()->setMediaEncryption(m_channelEncryption);
            createVQR();
        }
        setupRTPTransport();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) failed to setup audio transport: %s", m_id, e.what());
    }
}

void Channel::setupChannel(const Config& next) {
    // Has to be set first: stopPlayingFile(), the packet handlers and the tone methods do nothing
    // while it is false.
    m_started = true;
    stopPlayingFile();
    LOGF(Log::EVT, "Channel(id=%u): starting...", m_id);
    // A codec id of -1 means keep the current one. With three codecs, 0 to 2 are accepted; 3 or -2
    // throws, and onSetup() logs it.
    if (next.codecId != -1 && next.codecId != m_config.codecId) {
        auto engine = Engine::instance();
        const size_t count = engine ? engine->codecs().size() : 0;
        if (next.codecId < 0 || size_t(next.codecId) >= count)
            throw Exception("Codec(id=" + std::to_string(next.codecId) + ") is out of range");
        m_config.codecId = next.codecId;
        // The first setup makes the report before it knows the codec.
        updateVQRCodec();
        createSendStream(m_config.sessionId);
    }
    m_config.ringingToneEnabled = next.ringingToneEnabled;
    m_config.ringingToneTimeout = next.ringingToneTimeout;
    m_config.busyToneEnabled = next.busyToneEnabled;
    m_config.busyToneTimeout = next.busyToneTimeout;
    m_config.mute = next.mute;
    m_config.hold = next.hold;
    if (m_config.mute && !m_promptMuted) onMuteStream();
    m_promptMuted = false;
    m_promptPlayed = false;
    // Assumes company, so that updateRingingStatus() sees a change if the user is in fact alone.
    // Left at false, the comparison there would find nothing new and the ringing tone would not
    // start.
    m_othersPresent = true;
    updateRingingStatus();
    LOGF(Log::EVT, "Channel(id=%u): started", m_id);
}

// --- Devices ------------------------------------------------------------------------------------------------------

void Channel::setPlayoutDevice(int index, bool force) {
    if (index == m_config.playoutDevice && !force) return;
    // Remembered even if there is no device manager yet, so a forced call can apply it later.
    m_config.playoutDevice = index;
    if (!m_deviceManager || !m_deviceManager->adm()) return;
    m_deviceManager->setPlayoutDevice(index, true);
    const std::vector<Device> devices = m_deviceManager->playoutDevices();
    // The manager is asked which device it really uses, as that may differ from the requested
    // index; the log then names the actual one.
    const int effective = m_deviceManager->playoutDevice();
    if (effective < 0 || size_t(effective) >= devices.size()) {
        LOGF(Log::FLT, "Channel(id=%u) failed to set playout device: out of range", m_id);
        return;
    }
    LOGF(Log::EVT, "Channel(id=%u) set playout device to [%s]: guid=%s", m_id, devices[size_t(effective)].name.c_str(),
         devices[size_t(effective)].guid.c_str());
    // This method can run with m_lock held. A posted handler never runs inline, so it takes the
    // lock only after the present handler has returned.
    post([](Channel& self) {
        Utils::LockGuard guard(self.m_lock);
        self.updateSoundSharingPlayoutDevice();
    });
}

void Channel::setRecordDevice(int index, bool force) {
    if (index == m_config.recordDevice && !force) return;
    m_config.recordDevice = index;
    // Forgetting the old readings makes the next checkGain() pass the new microphone's volume to
    // the gain control instead of comparing it with the previous device's.
    m_lastMicVolume = 0;
    m_lastAnalogLevel = 0;
    if (!m_deviceManager || !m_deviceManager->adm()) return;
    m_deviceManager->setRecordDevice(index, true);
    const std::vector<Device> devices = m_deviceManager->recordDevices();
    const int effective = m_deviceManager->recordDevice();
    if (effective < 0 || size_t(effective) >= devices.size()) {
        LOGF(Log::FLT, "Channel(id=%u) failed to set record device: out of range", m_id);
        return;
    }
    LOGF(Log::EVT, "Channel(id=%u) set record device to [%s]: guid=%s", m_id, devices[size_t(effective)].name.c_str(),
         devices[size_t(effective)].guid.c_str());
}

// --- Streams ------------------------------------------------------------------------------------------------------

void Channel::createSendStream(uint32_t ssrc) {
    if (!m_call) return;
    auto engine = Engine::instance();
    if (!engine) return;
    const std::vector<Codec> codecs = engine->codecs();
    if (m_config.codecId < 0 || size_t(m_config.codecId) >= codecs.size()) return;
    const Codec& codec = codecs[size_t(m_config.codecId)];
    // The same sender with the same codec needs nothing; a new codec under the same SSRC is a reconfiguration.
    if (m_sendStream && m_localSsrc == ssrc && sendsPayloadType(*m_sendStream, codec.payloadType)) return;
    LOGF(Log::EVT, "Channel(id=%u): creating send stream(local=0x%s)...", m_id, hex(ssrc).c_str());
    // Packets go straight to the peer once that path is selected and exists, otherwise over the
    // bridge. Before there is a transport the sink is null.
    mediakit::Transport* sink = m_p2pConnected && transport && transport->p2p()
                                    ? transport->p2p()->webrtcTransport()
                                    : (transport ? transport->webrtcTransport() : nullptr);
    mediakit::AudioSendStream::Config config(sink);
    config.rtp.ssrc = ssrc;
    config.encoder_factory = engine->encoderFactory();
    config.send_codec_spec.emplace(codec.payloadType, engine->findEncFormat(codec));
    // The receive stream was built with the old local SSRC and codec. Dropping it also zeroes
    // m_remoteSsrc, so the next incoming packet looks like a new sender and rebuilds it with the
    // new values.
    destroyReceiveStream();
    if (m_sendStream) {
        m_sendStream->Reconfigure(config);
        LOGF(Log::EVT, "Channel(id=%u): send stream(local=0x%s) is reconfigured", m_id, hex(ssrc).c_str());
    } else {
        m_sendStream = m_call->CreateAudioSendStream(config);
        m_sendStream->Start();
        LOGF(Log::EVT, "Channel(id=%u): send stream(local=0x%s) is started", m_id, hex(ssrc).c_str());
    }
    // A new stream doesn't know the channel's mute state, so it is applied again even though the
    // state itself hasn't changed.
    onMuteStream();
    m_localSsrc = ssrc;
}

void Channel::createReceiveStream(uint32_t localSsrc, uint32_t remoteSsrc) {
    if (!m_call) return;
    LOGF(Log::EVT, "Channel(id=%u): creating receive stream(local=0x%s, remote=0x%s)...", m_id, hex(localSsrc).c_str(),
         hex(remoteSsrc).c_str());
    // One receive stream exists at a time; the previous sender's is removed before the new one is
    // made.
    destroyReceiveStream();
    auto engine = Engine::instance();
    if (!engine) return;
    mediakit::AudioReceiveStream::Config config;
    config.rtp.remote_ssrc = remoteSsrc;
    config.rtp.local_ssrc = localSsrc;
    config.rtcp_send_transport = transport ? transport->webrtcTransport() : nullptr;
    config.decoder_factory = engine->decoderFactory();
    const std::vector<Codec> codecs = engine->codecs();
    // Only the configured codec gets a decoder; with no valid codec chosen the map stays empty.
    if (m_config.codecId >= 0 && size_t(m_config.codecId) < codecs.size()) {
        const Codec& codec = codecs[size_t(m_config.codecId)];
        config.decoder_map.emplace(codec.payloadType, engine->findDecFormat(codec));
    }
    m_receiveStream = m_call->CreateAudioReceiveStream(config);
    m_receiveStream->Start();
    LOGF(Log::EVT, "Channel(id=%u): receive stream(local=0x%s, remote=0x%s) is started", m_id, hex(localSsrc).c_str(),
         hex(remoteSsrc).c_str());
    m_remoteSsrc = remoteSsrc;
}

void Channel::destroySendStream() {
    // The call owns the stream, so it is given back through m_call, which must still exist.
    // onStop() therefore destroys both streams before releasing the call.
    if (m_sendStream) {
        LOGF(Log::EVT, "Channel(id=%u): destroying send stream(local=0x%s)...", m_id, hex(m_localSsrc).c_str());
        m_sendStream->Stop();
        m_call->DestroyAudioSendStream(m_sendStream);
        LOGF(Log::EVT, "Channel(id=%u): send stream(local=0x%s) is stopped", m_id, hex(m_localSsrc).c_str());
    }
    m_sendStream = nullptr;
    m_localSsrc = 0;
}

void Channel::destroyReceiveStream() {
    if (m_receiveStream) {
        LOGF(Log::EVT, "Channel(id=%u): destroying receive stream(remote=0x%s)...", m_id, hex(m_remoteSsrc).c_str());
        m_receiveStream->Stop();
        m_call->DestroyAudioReceiveStream(m_receiveStream);
        LOGF(Log::EVT, "Channel(id=%u): receive stream(remote=0x%s) is stopped", m_id, hex(m_remoteSsrc).c_str());
    }
    m_receiveStream = nullptr;
    // Zero stands for no sender. With playout enabled, the next packet with another SSRC makes
    // onIncomingRTP() create a stream again.
    m_remoteSsrc = 0;
}

// --- Switches -----------------------------------------------------------------------------------------------------

void Channel::onMuteStream() {
    // Server mute holds the local stream only on the peer-to-peer path: the bridge applies it itself.
    const bool muted = (m_p2pConnected && m_config.serverMute) || m_config.mute || !m_config.recordingEnabled;
    // Only a change is logged, but the stream is told each time because it may have just been
    // created. With server mute on and nothing else muted, the stream stays open over the bridge
    // and is muted once the peer-to-peer path is selected.
    if (muted != m_sendMuted) {
        m_sendMuted = muted;
        LOGF(Log::EVT, "Channel(id=%u): send stream is %s", m_id, muted ? "muted" : "unmuted");
    }
    if (m_sendStream) m_sendStream->SetMuted(m_sendMuted);
}

void Channel::applyServerMute(bool on) {
    LOGF(Log::EVT, "Channel(id=%u)'s server mute state is %s", m_id, on ? "on" : "off");
    m_config.serverMute = on;
    onMuteStream();
}

void Channel::applyPlayout(bool on) {
    if (on == m_config.playoutEnabled) return;
    m_config.playoutEnabled = on;
    LOGF(Log::EVT, "Channel(id=%u): playout is %s", m_id, on ? "enabled" : "disabled");
    // Disabling removes the stream at once. Enabling creates nothing here: the next RTP packet
    // finds no matching SSRC and does it.
    if (!on) destroyReceiveStream();
}

void Channel::applyRecording(bool on) {
    if (on == m_config.recordingEnabled) return;
    m_config.recordingEnabled = on;
    LOGF(Log::EVT, "Channel(id=%u): recording is %s", m_id, on ? "enabled" : "disabled");
    onMuteStream();
}

// --- Packets ------------------------------------------------------------------------------------------------------

void Channel::onIncomingRTP(const uint8_t* data, int length) {
    if (!m_started || length <= 0) return;
    try {
        // Parsed only to read SSRC and CSRCs; the decoder is given the raw bytes.
        const RTPPacket packet(data, uint32_t(length));
        // With playout disabled a new SSRC is left alone, so no receive stream comes back behind
        // the switch.
        if (packet.SSRC() != m_remoteSsrc && m_config.playoutEnabled) {
            LOGF(Log::EVT, "Channel(id=%u): remote SSRC is changed: 0x%s -> 0x%s", m_id, hex(m_remoteSsrc).c_str(),
                 hex(packet.SSRC()).c_str());
            // Created before the packet is delivered below, so the sender's first packet already
            // finds its stream.
            createReceiveStream(m_localSsrc, packet.SSRC());
        }
        if (!packet.CSRCs().empty()) onActiveSpeaker(packet);
    } catch (const std::exception& e) {
        // A header the reader refuses is not the kit's business either.
        LOGF(Log::DBG, "Channel(id=%u): RTP header refused: %s", m_id, e.what());
        return;
    }
    // While the ringing tone is in use and nobody else is present, media is withheld from the
    // decoder so that it doesn't mix with the tone. The quality report still counts these packets.
    if (!m_config.ringingToneEnabled || m_othersPresent) deliver(data, length);
    if (m_vqr) {
        int reported = 0;
        vqr_on_rtp(m_vqr, MTE::clockMs32(), data, size_t(length), &reported);
        if (reported) sendVQRReport();
    }
}

void Channel::onIncomingRTCP(const uint8_t* data, int length) {
    if (!m_started || length <= 0) return;
    // Follows the same condition as RTP, so the kit gets no control packets for media that was
    // held back.
    if (!m_config.ringingToneEnabled || m_othersPresent) deliver(data, length);
}

void Channel::deliver(const uint8_t* data, int length) {
    if (!m_call) return;
    const auto status = m_call->Receiver()->DeliverPacket(mediakit::MediaType::AUDIO,
                                                          mediakit::CopyOnWriteBuffer(data, size_t(length)), -1);
    if (status != mediakit::PacketReceiver::DELIVERY_OK)
        LOGF(Log::FLT, "Channel(id=%u): packet delivery status is %d", m_id, int(status));
}

void Channel::onTransportSelected(int transportType, bool selected) {
    if (transportType != MTE::ARTPTransport::P2P) return;
    if (transport) {
        // Incoming traffic is switched, not shared: when the peer path opens, the bridge closes,
        // and the reverse.
        transport->bridge()->setIncomingEnabled(!selected);
        if (transport->p2p()) transport->p2p()->setIncomingEnabled(selected);
    }
    LOGF(Log::EVT, selected ? "Channel(id=%u) is connected to p2p" : "Channel(id=%u) is disconnected from p2p", m_id);
    // Must be set before the stream is created, since both its sink and its mute state depend on
    // this flag.
    m_p2pConnected = selected;
    // Recreates the stream because the sink is chosen when it is configured. Without this,
    // createSendStream() would see the same SSRC and codec, return early and keep sending on the
    // former path.
    destroySendStream();
    createSendStream(m_config.sessionId);
}

void Channel::onEncryptionEnabled(bool enabled) {
    if (!enabled) return;
    // Copied now, so the handler applies the context that was current when encryption was
    // reported, even if the member changes before it runs.
    std::shared_ptr<MediaEncryption> context = encryption;
    post([context](Channel& self) {
        self.m_channelEncryption = context;
        if (self.transport) self.transport->bridge()->setMediaEncryption(context);
    });
}

// --- Levels and noise suppression ---------------------------------------------------------------------------------

uint32_t Channel::speechLevel(bool input) const {
    int32_t level = 0;
    if (input && m_sendStream) level = m_sendStream->GetStats().audio_level;
    if (!input && m_receiveStream) level = m_receiveStream->GetStats().audio_level;
    if (level <= 0) return 0;
    // Maps the kit's level of 0 to 32767 onto 0 to 9, rounding up once the fraction passes 0.3. A
    // level of 16384 gives about 4.50 and returns 5; 4000 gives about 1.10 and returns 1; 1000
    // gives about 0.27 and returns 0.
    const double x = double(level) / 32767.0 * 9.0;
    const double fraction = x - std::floor(x);
    return uint32_t(fraction > 0.3 ? std::ceil(x) : std::floor(x));
}

void Channel::enableKrispAudioProcessing(bool on) {
    KrispAudio::Processor* processor = m_krispProcessor;
    if (m_apm && processor) {
        processor->enable(on);
        return;
    }
    LOGF(Log::EVT, "Channel(id=%u) krisp processing is skipped", m_id);
}

// --- Sound sharing and soft mute ----------------------------------------------------------------------------------

bool Channel::setSoundSharingEnabled(bool enabled) {
    // True means that the state changed: enabling twice or disabling while off returns false, as
    // does a device that can't start.
    return wait(false, [enabled](Channel& self) {
        if (!self.m_alive || !self.m_audioTransport) return false;
        if (enabled) {
            if (self.m_soundSharingDevice) return false;
            auto device = std::make_shared<SoundSharingDeviceLinux>();
            // Stored before it is started, because updateSoundSharingPlayoutDevice() works on the
            // member and must give the device its playout name before init().
            self.m_soundSharingDevice = device;
            self.updateSoundSharingPlayoutDevice();
            if (self.m_deviceManager) self.m_deviceManager->pinDefaultPlayoutDevice(true);
            if (device->init() == 0 && device->startRecording() == 0) {
                // The device joins the transport only after it is recording, so a failed start
                // needs no removal there, just the member and the pin undone.
                self.m_audioTransport->addExternalCaptureDevice(device, false);
                return true;
            }
            self.m_soundSharingDevice.reset();
            if (self.m_deviceManager) self.m_deviceManager->pinDefaultPlayoutDevice(false);
            return false;
        }
        if (!self.m_soundSharingDevice) return false;
        // Taken out of the transport before recording stops, so the transport no longer holds a
        // device that is being shut down.
        self.m_audioTransport->removeExternalCaptureDevice(self.m_soundSharingDevice);
        self.m_soundSharingDevice->stopRecording();
        self.m_soundSharingDevice.reset();
        if (self.m_deviceManager) self.m_deviceManager->pinDefaultPlayoutDevice(false);
        return true;
    });
}

bool Channel::isSoundSharingEnabled() {
    return wait(false, [](Channel& self) {
        if (!self.m_alive || !self.m_audioTransport) return false;
        return self.m_soundSharingDevice && self.m_soundSharingDevice->isRecording();
    });
}

bool Channel::setSoundSharingPaused(bool paused) {
    return wait(false, [paused](Channel& self) {
        if (!self.m_alive || !self.m_audioTransport) return false;
        self.m_audioTransport->pauseExternalCaptureDevices(paused);
        return true;
    });
}

bool Channel::isSoundSharingPaused() {
    return wait(false, [](Channel& self) {
        if (!self.m_alive || !self.m_audioTransport) return false;
        return self.m_audioTransport->isExternalCaptureDevicesPaused();
    });
}

bool Channel::setSoftMuteMode(unsigned mode) {
    return wait(false, [mode](Channel& self) {
        if (!self.m_alive || !self.m_audioTransport) return false;
        self.m_audioTransport->setSoftMuteMode(mode);
        return true;
    });
}

unsigned Channel::getSoftMuteMode() {
    return wait(0u, [](Channel& self) {
        // Zero is also the answer for a stopped channel or a refused wait, so a caller can't tell
        // these from a mode of 0.
        if (!self.m_alive || !self.m_audioTransport) return 0u;
        return self.m_audioTransport->getSoftMuteMode();
    });
}

void Channel::updateSoundSharingPlayoutDevice() {
    if (!m_soundSharingDevice || !m_deviceManager) return;
    auto* device = dynamic_cast<SoundSharingDeviceLinux*>(m_soundSharingDevice.get());
    if (!device) return;
    const int index = m_deviceManager->playoutDevice();
    const std::vector<Device> devices = m_deviceManager->playoutDevices();
    // If the manager has no valid current device, the sharing device keeps the name it had.
    if (index >= 0 && size_t(index) < devices.size()) device->setPlayoutDeviceName(devices[size_t(index)].name);
}

// --- Stop ---------------------------------------------------------------------------------------------------------

void Channel::onStop() {
    try {
        // Cleared first, as it points into the processing released below; krispState() and
        // enableKrispAudioProcessing() then treat the processor as absent.
        m_krispProcessor = nullptr;
        // Sends the final report, so it has to come while the session is still reachable.
        destroyVQR();
        destroySendStream();
        destroyReceiveStream();
        if (m_mixer && m_fileSource) {
            m_mixer->RemoveSource(m_fileSource.get());
            m_fileSource.reset();
        }
        m_audioState.reset();
        m_apm.reset();
        m_mixer.reset();
        // Released before the audio transport, to which the device module holds a plain callback
        // pointer.
        m_deviceManager.reset();
        m_audioTransport.reset();
        m_call.reset();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to destroy channel(id=%u): %s", m_id, e.what());
    }
    // Outside the try block, so the network side closes even when releasing the kit objects
    // throws.
    if (transport) {
        transport->close();
        transport.reset();
    }
    // From here on onSetup() refuses any configuration, and the sound sharing and soft mute calls
    // return their fallback values.
    m_alive = false;
    MediaEngine::stop();
}

// --- Tones and prompts --------------------------------------------------------------------------------------------

void Channel::playRingingTone() { playFile("ringing_tone.wav", true); }

void Channel::playBusyTone() { playFile("busy_tone.wav", true); }

void Channel::playFile(const char* name, bool loop) {
    if (!m_started) return;
    const std::string path = VoIPEnvironment::instance().resourcesManager().getRingtonePath(name);
    // At most one file plays at a time; the mixer has to release the old source before
    // m_fileSource is overwritten.
    stopPlayingFile();
    if (!m_mixer) return;
    try {
        m_fileSource = std::make_shared<FileSource>(m_id, path, loop);
    } catch (const std::exception& e) {
        // An unreadable sound leaves the call silent, not broken.
        LOGF(Log::FLT, "Channel(id=%u): %s", m_id, e.what());
        return;
    }
    m_filePath = path;
    // The mixer gets a plain pointer while m_fileSource owns the object, so each release of that
    // member must be preceded by RemoveSource().
    m_mixer->AddSource(m_fileSource.get());
}

void Channel::stopPlayingFile() {
    if (!m_started || !m_fileSource) return;
    if (m_mixer) m_mixer->RemoveSource(m_fileSource.get());
    m_fileSource.reset();
    m_filePath.clear();
}

void Channel::updateRingingStatus() {
    // m_busy is a latch: once the others have left, nothing further happens here, even if someone
    // joins again.
    if ((!m_config.ringingToneEnabled && !m_config.busyToneEnabled) || m_busy) return;
    bool present = false;
    if (const auto session = voipSession()) {
        for (const auto& [id, participant] : session->participants()) {
            if (id == m_config.sessionId) continue;
            // A speaker-detection participant counts only while it presents video.
            if (!participant.privateASD || participant.hasMedia(VoIPTypes::MT_Video, true)) {
                present = true;
                break;
            }
        }
    }
    bool firstAndAlone = false;
    // Tells waiting for the first peer from having been left. Alone at first: ring. A peer joins:
    // m_peerSeen is set and the ringing stops. That peer leaves: nobody is present but someone was
    // seen, so the branch below turns to busy.
    if (!m_peerSeen) {
        m_peerSeen = present;
        firstAndAlone = !present;
    }
    if (!firstAndAlone && !present) {
        m_busy = true;
        m_busySeconds = 0;
        if (m_config.busyToneEnabled) playBusyTone();
        return;
    }
    if (present == m_othersPresent) return;
    m_othersPresent = present;
    // After a mute prompt no ringing tone is started or stopped until the next setup clears the
    // flag. Presence is updated above all the same, as the packet handlers depend on it.
    if (m_promptPlayed) return;
    if (present || !m_config.ringingToneEnabled)
        stopPlayingFile();
    else
        playRingingTone();
}

void Channel::onTimerEvent() {
    if (m_config.ringingToneEnabled && !m_othersPresent && m_config.ringingToneTimeout != 0) {
        // Counts timer calls, and the equality makes it fire once: a timeout of 30 ends the
        // ringing on the 30th call spent alone. A timeout of 0 means no limit.
        if (++m_ringingSeconds == m_config.ringingToneTimeout) onRingingTerminated(false);
    }
    if (m_busy && m_config.busyToneEnabled && m_config.busyToneTimeout != 0) {
        if (++m_busySeconds == m_config.busyToneTimeout) onRingingTerminated(true);
    }
    checkFilePlayingStatus();
    checkGain();
}

void Channel::onRingingTerminated(bool busy) {
    // The session is told once per channel, by whichever of the ringing and busy timeouts comes
    // first.
    if (m_ringingTerminated) return;
    m_ringingTerminated = true;
    if (const auto session = voipSession()) session->audioRingingTerminated(busy);
}

// Which source ended doesn't matter: the check looks at the current file, so a late notice about a
// replaced one has no effect while the new one still plays.
void Channel::fileSourceEnded(const std::shared_ptr<FileSource>&) { checkFilePlayingStatus(); }

void Channel::checkFilePlayingStatus() {
    // Called from the timer as well as from the source's own notice, so the end of a file is
    // handled even if only one of them arrives.
    if (!m_started || !m_fileSource || !m_fileSource->hasEnded()) return;
    // Lifts the mute only if the prompt itself imposed it; a user who was muted beforehand stays
    // muted.
    if (m_promptMuted) {
        m_config.mute = false;
        onMuteStream();
    }
    stopPlayingFile();
    m_promptMuted = false;
    m_othersPresent = true;
    updateRingingStatus();
}

void Channel::onPlayMutePrompt(bool mute) {
    if (!m_started || m_busy) return;
    const char* name = mute ? "line_mute.wav" : "line_unmute.wav";
    stopPlayingFile();
    m_promptPlayed = true;
    // A second prompt during the first finds m_promptMuted already set and leaves it, so the mute
    // is still lifted when the last prompt ends.
    if (!m_config.mute && !m_promptMuted) {
        // Nothing leaves while the prompt plays into the user's ear.
        m_promptMuted = true;
        m_config.mute = true;
        onMuteStream();
    }
    playFile(name, false);
}

void Channel::checkGain() {
    if (!m_apm || !m_deviceManager) return;
    auto engine = Engine::instance();
    // Only the analog mode works through the microphone's volume, so in the others the device is
    // left alone.
    if (!engine || !engine->vqeConfig().agcModeEnabled(VQEConfig::AgcAnalog)) return;
    try {
        const uint32_t volume = m_deviceManager->micVolume();
        // Passes outside volume changes, and this method's own, back to the gain control, so its
        // next recommendation starts from the real level.
        if (volume != m_lastMicVolume) {
            m_lastMicVolume = volume;
            LOGF(Log::EVT, "Channel(id=%u): mic level was changed to %u", m_id, volume);
            m_apm->set_stream_analog_level(int(volume));
        }
        const uint32_t level = uint32_t(m_apm->recommended_stream_analog_level());
        if (std::getenv("ZORN_AGC_DEBUG"))
            LOGF(Log::EVT, "Channel(id=%u) APM stats: {analog_level=%u, output_rms_dbfs=%d}", m_id, level,
                 -m_apm->RMSLevel());
        // An unchanged recommendation isn't applied again, so a user who turns the microphone down
        // isn't overruled on each timer call.
        if (level == m_lastAnalogLevel) return;
        LOGF(Log::EVT, "Channel(id=%u) got analog level %u", m_id, level);
        m_lastAnalogLevel = level;
        // The gain control may raise the microphone; lowering it is the user's call.
        if (m_deviceManager->micVolume() < level) {
            m_deviceManager->setMicVolume(level);
            LOGF(Log::EVT, "Channel(id=%u) updated mic volume to %u", m_id, level);
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) failed to check APM levels: %s", m_id, e.what());
    }
}

// --- Quality report -----------------------------------------------------------------------------------------------

void Channel::createVQR() {
    destroyVQR();
    const ReportKey key = reportKey(voipSession());
    const uint32_t now = MTE::clockMs32();
    // Without a key there is no report, and m_vqr stays null, which the other report methods take
    // as nothing to do.
    if (m_vqr || key.key.empty()) return;
    vqr_new(&m_vqr);
    // The age of the welcome is an unsigned difference, so it survives a wrap of the 32-bit clock:
    // a welcome at 4294967000 and a time of 200 give 496.
    vqr_set_session_key(m_vqr, key.key.c_str(), now - key.welcomeTime, now);
    vqr_set_property(&m_vqr->cp, "Client");
    vqr_set_property(&m_vqr->dir, "in");
    m_vqr->period = kReportPeriodSeconds;
    updateVQRCodec();
}

void Channel::updateVQRCodec() {
    if (!m_vqr) return;
    auto engine = Engine::instance();
    const std::vector<Codec> codecs = engine ? engine->codecs() : std::vector<Codec>();
    // On the first setup the transport is created before a codec is chosen, so this returns here
    // and setupChannel() calls it again later.
    if (m_config.codecId < 0 || size_t(m_config.codecId) >= codecs.size()) return;
    const Codec& codec = codecs[size_t(m_config.codecId)];
    vqr_set_property(&m_vqr->fmt, codec.name.c_str());
    // G722 runs its RTP clock at 8 kHz whatever it samples at.
    m_vqr->clock_rate = codec.payloadType == 9 ? 8000u : uint32_t(codec.clockRate);
}

void Channel::destroyVQR() {
    if (!m_vqr) return;
    // Closes the running period early, so what was gathered since the last report is sent before
    // the object is freed.
    vqr_make_report(m_vqr, MTE::clockMs32());
    sendVQRReport();
    vqr_destroy(m_vqr);
    m_vqr = nullptr;
}

void Channel::sendVQRReport() {
    if (!m_vqr) return;
    char text[kReportBufferSize];
    vqr_make_json(m_vqr, text, sizeof(text));
    // If the session is already gone the report is dropped; nothing is kept for another try.
    if (const auto session = voipSession()) session->reportVoiceQuality(std::string(text));
}

}  // namespace vz::VoE
