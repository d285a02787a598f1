/*
 * Plays a sound file to a chosen output, or opens a recording device to measure its level, inside
 * a call of its own that sends nothing out. The public operations post a step to the engine and
 * wait for it, and the steps work on the shared channel objects under m_lock. createChannel builds
 * the device manager, mixer, audio state and call, and destroyChannel takes them down in
 * dependency order. A timer polls for the end of the file and then releases the channel. Errors
 * inside the start steps are kept as text in m_error and thrown again in the caller's thread.
 */
#include "cvn_voe/Player.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioCodecs.h"
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioReceiveStream.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_voe/DeviceManager.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/FileSource.h"
#include "cvn_voip_core/VoIPException.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vz::VoE {

namespace {

constexpr uint32_t kSsrc = 0x1234;
constexpr uint32_t kEndPollMs = 100;

}  // namespace

// Maps a 16-bit sample level to 0 to 9, rounding up once the fraction exceeds 0.3. A level of 4000
// gives 1.10 and so 1, 5000 gives 1.37 and so 2, and 32767 gives 9. Zero and negative input gives
// 0.
unsigned playerLevel(int level) {
    if (level <= 0) return 0;
    const double a = double(level) / 32767.0 * 9.0;
    const double whole = std::floor(a);
    return unsigned(a - whole <= 0.3 ? whole : std::ceil(a));
}

Player::Player() { LOGF(Log::EVT, "VoE::Player::Player(%p)", static_cast<void*>(this)); }

Player::~Player() {
    LOGF(Log::EVT, "VoE::Player::~Player(%p)", static_cast<void*>(this));
    // Normally the last step has already released the channel on the engine thread; a player dropped while one
    // exists releases it here.
    Utils::LockGuard guard(m_lock);
    if (m_timer) m_timer->stop();
    // An exception must not leave a destructor, as that would end the process, so a failed release
    // is logged.
    try {
        destroyChannel();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Player(%p) failed to release its channel: %s", static_cast<void*>(this), e.what());
    }
}

// Reports success while dropping the packet: the send stream runs for its level statistics and
// needs a transport that accepts its output.
bool Player::SendRtp(const uint8_t*, size_t, const mediakit::PacketOptions&) { return true; }

bool Player::SendRtcp(const uint8_t*, size_t) { return true; }

// Returns false without running the step when there is no engine, and callers then keep the
// defaults they set, such as level 0 or not playing. The steps capture the caller's locals by
// reference, so they depend on postAndWait not returning while a step can still run.
// shared_from_this requires the player to be owned by a shared_ptr.
bool Player::runStep(const char* what, std::function<void(Player&)> step) {
    if (!Engine::isActivated()) return false;
    auto engine = Engine::instance();
    if (!engine) return false;
    return engine->postAndWait(what, [self = shared_from_this(), step = std::move(step)] { step(*self); });
}

// --- Public operations --------------------------------------------------------------------------------------------

void Player::startPlayingFile(const std::string& path, bool loop, float volumeScaling) {
    std::string error;
    runStep("Player::startPlayingFile", [&](Player& self) {
        self.onStartPlaying(path, loop, volumeScaling);
        // Moves the text out and leaves m_error empty, so an old failure is not reported by the
        // next operation.
        error = std::exchange(self.m_error, std::string());
    });
    if (!error.empty()) throw VoIPException(error);
}

void Player::stopPlayingFile() {
    runStep("Player::stopPlayingFile", [](Player& self) {
        Utils::LockGuard guard(self.m_lock);
        self.destroyChannel();
    });
}

bool Player::isPlayingFile() {
    bool playing = false;
    runStep("Player::isPlayingFile", [&](Player& self) {
        Utils::LockGuard guard(self.m_lock);
        // A file that has ended counts as not playing even before the timer has released its
        // channel.
        playing = self.fileSource && !self.fileSource->hasEnded();
    });
    return playing;
}

void Player::startRecording() {
    std::string error;
    runStep("Player::startRecording", [&](Player& self) {
        self.onStartRecording();
        error = std::exchange(self.m_error, std::string());
    });
    if (!error.empty()) throw VoIPException(error);
}

void Player::stopRecording() {
    runStep("Player::stopRecording", [](Player& self) {
        Utils::LockGuard guard(self.m_lock);
        self.destroyChannel();
    });
}

unsigned Player::speechInputLevel() {
    unsigned level = 0;
    runStep("Player::speechInputLevel", [&](Player& self) {
        Utils::LockGuard guard(self.m_lock);
        level = self.inputLevel();
    });
    return level;
}

unsigned Player::speechOutputLevel() {
    unsigned level = 0;
    runStep("Player::speechOutputLevel", [&](Player& self) {
        Utils::LockGuard guard(self.m_lock);
        level = self.outputLevel();
    });
    return level;
}

// --- Steps --------------------------------------------------------------------------------------------------------

void Player::onStartPlaying(const std::string& path, bool loop, float volumeScaling) {
    Utils::LockGuard guard(m_lock);
    try {
        std::error_code error;
        // The overload with an error code reports through it and does not throw. A missing file is
        // then raised as an exception that the handler below catches, which also releases a
        // channel that was already open.
        const auto status = std::filesystem::status(path, error);
        if (error || status.type() == std::filesystem::file_type::not_found)
            throw VoIPException("File(" + path + ") doesn't exist");
        // The volume scaling only reaches this line: the file plays at its own level.
        LOGF(Log::EVT, "Player(%p) starts playing file(%s): device=%d, loop=%d, volume_scaling=%g",
             static_cast<void*>(this), path.c_str(), playoutDevice, loop ? 1 : 0, double(volumeScaling));
        createChannel();
        // No call here means no engine or no device module. That is logged and not stored in
        // m_error, so the caller gets no exception.
        if (!call) {
            LOGF(Log::WRN, "Player(%p) failed to start playing file: call isn't created", static_cast<void*>(this));
            return;
        }
        // The sign is tested before the cast, since -1 as size_t would be a huge index. A device
        // out of range releases the channel and raises no error.
        if (playoutDevice < 0 || size_t(playoutDevice) >= deviceManager->playoutDevices().size()) {
            destroyChannel();
            return;
        }
        deviceManager->setPlayoutDevice(playoutDevice, true);
        createReceiveStream();
        // The timer may be armed before the file source exists, because onTimer waits for m_lock,
        // which this step holds until it is done.
        engageTimer();
        fileSource = std::make_shared<FileSource>(0, path, loop);
        mixer->AddSource(fileSource.get());
    } catch (const std::exception& e) {
        // Opening the file source can throw after the timer was armed, so the timer is stopped
        // along with releasing the channel.
        if (m_timer) m_timer->stop();
        m_error = e.what();
        destroyChannel();
    }
}

void Player::onStartRecording() {
    Utils::LockGuard guard(m_lock);
    try {
        LOGF(Log::EVT, "Player(%p) starts recording using device(%d)", static_cast<void*>(this), recordDevice);
        createChannel();
        if (!call) {
            LOGF(Log::WRN, "Player(%p) failed to start recording: call isn't created", static_cast<void*>(this));
            return;
        }
        if (recordDevice < 0 || size_t(recordDevice) >= deviceManager->recordDevices().size()) {
            LOGF(Log::WRN, "Player(%p) can't start recording: device(%d) is out of range", static_cast<void*>(this),
                 recordDevice);
            destroyChannel();
            return;
        }
        deviceManager->setRecordDevice(recordDevice, true);
        // Encoding is what makes the input level available: inputLevel reads it from the
        // statistics of this stream.
        createSendStream();
    } catch (const std::exception& e) {
        m_error = e.what();
    }
}

// Does nothing if a call exists. call is assigned last, so once it is set the objects it relies on
// exist too; callers test it to learn whether the channel was made. The caller holds m_lock.
void Player::createChannel() {
    if (call) return;
    auto engine = Engine::instance();
    if (!engine) return;
    deviceManager = std::make_shared<DeviceManager>();
    std::shared_ptr<mediakit::AudioDeviceModule> adm = deviceManager->adm();
    if (!adm) {
        LOGF(Log::WRN, "Player[%p] can't create call object: ADM is null", static_cast<void*>(this));
        deviceManager.reset();
        return;
    }
    mixer = std::make_shared<mediakit::AudioMixer>();
    audioProcessing = std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create());
    mediakit::AudioState::Config config;
    // The same mixer is kept in the member, so a file source added there later is heard through
    // this audio state.
    config.audio_mixer = mixer;
    config.audio_processing = audioProcessing;
    config.audio_device_module = adm;
    audioState = mediakit::AudioState::Create(config);
    if (!audioState) throw VoIPException("audio state can't be created");
    // The transport belongs to audioState, so this callback has to be cleared before audioState is
    // released, as destroyChannel does.
    adm->RegisterAudioCallback(audioState->audio_transport());
    call = engine->createCall(nullptr, audioProcessing, audioState);
}

void Player::createReceiveStream() {
    if (!call) return;
    auto engine = Engine::instance();
    if (!engine) return;
    mediakit::AudioReceiveStream::Config config;
    config.rtp.remote_ssrc = kSsrc;
    config.rtp.local_ssrc = kSsrc;
    // The stream keeps a pointer to this player as its transport, so it must be destroyed before
    // the player is; the destructor sees to that.
    config.rtcp_send_transport = this;
    config.decoder_factory = engine->decoderFactory();
    receiveStream = call->CreateAudioReceiveStream(config);
    receiveStream->Start();
}

void Player::createSendStream() {
    if (!call || sendStream) return;
    auto engine = Engine::instance();
    if (!engine) return;
    const std::vector<Codec> codecs = engine->codecs();
    const Codec* pcmu = nullptr;
    // Takes the first entry with this name. The pointer refers into the local list, so it must not
    // be kept beyond this function.
    for (const Codec& codec : codecs) {
        if (codec.name == "PCMU") {
            pcmu = &codec;
            break;
        }
    }
    // Without that codec there is nothing to encode with: the recording runs without a stream and reads level 0.
    if (!pcmu) {
        LOGF(Log::FLT, "Player(%p) can't create send stream: no PCMU codec", static_cast<void*>(this));
        return;
    }
    mediakit::AudioSendStream::Config config(this);
    config.rtp.ssrc = kSsrc;
    config.encoder_factory = engine->encoderFactory();
    config.send_codec_spec.emplace(pcmu->payloadType, engine->findEncFormat(*pcmu));
    sendStream = call->CreateAudioSendStream(config);
    sendStream->Start();
}

// The caller holds m_lock. A null call means nothing to release, so repeated stops do no harm. The
// streams go first because the call that made them must also destroy them.
void Player::destroyChannel() {
    if (!call) return;
    if (sendStream) {
        sendStream->Stop();
        // exchange clears the member before the stream is destroyed, so no dangling pointer is
        // left behind even if that call throws.
        call->DestroyAudioSendStream(std::exchange(sendStream, nullptr));
    }
    if (receiveStream) {
        receiveStream->Stop();
        call->DestroyAudioReceiveStream(std::exchange(receiveStream, nullptr));
    }
    if (fileSource) {
        // The mixer was given a raw pointer, so the source is removed from it before the last
        // owner here lets go.
        if (mixer) mixer->RemoveSource(fileSource.get());
        fileSource.reset();
    }
    // The device module keeps calling its callback until it is stopped and dropped with the device manager.
    if (deviceManager && deviceManager->adm()) deviceManager->adm()->RegisterAudioCallback(nullptr);
    audioState.reset();
    audioProcessing.reset();
    mixer.reset();
    deviceManager.reset();
    call.reset();
}

// Arms one poll 100 ms ahead; onTimer arms the next, so polling ends by itself once it is not
// renewed.
void Player::engageTimer() {
    if (!m_timer) {
        auto engine = Engine::instance();
        if (!engine) return;
        m_timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(engine->ioService()));
        // The timer runs on the engine's io service, so the engine is held for as long as this
        // player keeps the timer.
        m_timerEngine = std::move(engine);
    }
    // A weak reference lets the player be destroyed while a poll is pending; the poll then does
    // nothing.
    m_timer->oneShot(kEndPollMs, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->onTimer();
    });
}

void Player::onTimer() {
    Utils::LockGuard guard(m_lock);
    // The end of the file is noticed at the next poll, so the channel can outlive the sound by
    // about 100 ms.
    if (call && fileSource && !fileSource->hasEnded()) {
        engageTimer();
        return;
    }
    LOGF(Log::EVT, "Player(%p) has stopped playing", static_cast<void*>(this));
    destroyChannel();
}

// Both level readers expect m_lock to be held, since the steps that replace these streams hold it
// too.
unsigned Player::inputLevel() const { return sendStream ? playerLevel(sendStream->GetStats().audio_level) : 0; }

// The level comes from the file source itself; the receive stream is just required to exist.
unsigned Player::outputLevel() const { return receiveStream && fileSource ? playerLevel(fileSource->audioLevel()) : 0; }

}  // namespace vz::VoE
