/*
 * Captures the system's sound by making a virtual device the default output and reading back what
 * is played into it. init finds or loads that device and registers an input procedure, which puts
 * 48 kHz stereo frames into a ring, and getAudioFrame takes 10 ms blocks out, resampled if another
 * format was set. While recording, a PlayThrough can copy the same sound to a real device so that
 * the user still hears it. m_lock guards the device state and m_ringLock the ring; where both are
 * needed, m_lock is taken first. init must succeed before startRecording.
 */
#include "cvn_voe/SoundSharingDeviceLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"
#include "cvn_platform_mediakit/RingBuffer.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/PlayThrough.h"

#include <cstring>
#include <exception>
#include <utility>

namespace vz::VoE {

namespace {

constexpr int kDeviceRate = 48000;
constexpr size_t kDeviceChannels = 2;
// Two channels of 16-bit samples: 2 x 2 bytes.
constexpr unsigned kBytesPerFrame = 4;
// 10 ms at the device's rate.
constexpr unsigned kBlockFrames = 480;
constexpr int kRingBufferFailure = -1500;

Utils::Mutex g_sharingFactoryLock;
SoundSharingDeviceLinux::SystemFactory g_sharingSystemFactory GUARDED_BY(g_sharingFactoryLock);

std::shared_ptr<mediakit::AudioSystem> makeSharingSystem() {
    {
        Utils::LockGuard guard(g_sharingFactoryLock);
        // A factory that was set takes the place of PulseAudio. It runs with the factory lock
        // held, so it must not call setSystemFactoryForTesting.
        if (g_sharingSystemFactory) return g_sharingSystemFactory();
    }
    return std::shared_ptr<mediakit::AudioSystem>(mediakit::CreatePulseAudioSystem());
}

// What the capture asks of the device: 48 kHz, 16-bit, stereo, packed.
mediakit::StreamFormat clientFormat(double rate) {
    mediakit::StreamFormat f;
    f.sampleRate = rate;
    f.formatId = 0x6c70636d;  // 'lpcm'
    f.formatFlags = 0x4 | 0x8;
    f.bytesPerPacket = kBytesPerFrame;
    f.framesPerPacket = 1;
    f.bytesPerFrame = kBytesPerFrame;
    f.channelsPerFrame = kDeviceChannels;
    f.bitsPerChannel = 16;
    return f;
}

}  // namespace

void SoundSharingDeviceLinux::setSystemFactoryForTesting(SystemFactory factory) {
    Utils::LockGuard guard(g_sharingFactoryLock);
    g_sharingSystemFactory = std::move(factory);
}

// The block holds interleaved samples for one 10 ms read: 480 frames x 2 channels = 960 values.
SoundSharingDeviceLinux::SoundSharingDeviceLinux() : m_block(kBlockFrames * kDeviceChannels) {
    LOGF(Log::MA1, "VoE::SoundSharingDeviceLinux::SoundSharingDeviceLinux(%p)", static_cast<void*>(this));
}

SoundSharingDeviceLinux::~SoundSharingDeviceLinux() {
    {
        Utils::LockGuard guard(m_lock);
        stopRecordingLocked();
        releaseLocked();
        // PlayThrough keeps a reference to the audio system and uses it when destroyed, so it has
        // to go before m_system. The ring is released last, after the procedure that fills it has
        // been removed.
        m_playThrough.reset();
        m_system.reset();
    }
    m_ring.release();
    LOGF(Log::MA1, "VoE::SoundSharingDeviceLinux::~SoundSharingDeviceLinux(%p)", static_cast<void*>(this));
}

// Returns 0 on success or if already initialized, and -1 on failure. Failures after the device is
// found go through releaseLocked, which also unloads a device loaded here, so init can be tried
// again.
int32_t SoundSharingDeviceLinux::init() {
    Utils::LockGuard guard(m_lock);
    if (m_initialized) return 0;
    auto engine = Engine::instance();
    m_deviceName = engine ? engine->getSoundSharingDeviceName() : std::string();
    if (m_deviceName.empty()) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to find CVN audio device");
        return -1;
    }
    if (!m_system) m_system = makeSharingSystem();
    if (!m_system) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to reach the audio system");
        return -1;
    }
    m_device = m_system->findDevice(m_deviceName);
    if (m_device == 0) {
        // Nobody has to set the device up: a missing one is made for the time of the sharing.
        const int status = m_system->loadVirtualDevice(m_deviceName, m_device);
        if (status == 0) {
            // Remembers that the device was loaded here: releaseLocked unloads such a device and
            // leaves one that was already present.
            m_loaded = true;
            LOGF(Log::EVT, "SoundSharingDeviceLinux::init() loaded virtual device [%s]", m_deviceName.c_str());
        } else {
            LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to load virtual device (%d)", status);
        }
    }
    if (m_device == 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to find CVN audio device");
        return -1;
    }
    mediakit::StreamFormat format;
    if (const int status = m_system->getStreamFormat(m_device, mediakit::Scope::Input, format); status != 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to get CVN device stream format (%d)", status);
        releaseLocked();
        return -1;
    }
    // The rate has to match exactly, because the 480-frame block and the resampler's input rate
    // are fixed to it.
    if (format.sampleRate != kDeviceRate) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() incorrect CVN audio device sample rate (%.0f)",
             format.sampleRate);
        releaseLocked();
        return -1;
    }
    // Sets the ring request back to the normal size, 4 x 480 = 1920 frames or 40 ms; onInput
    // raises it if the device delivers larger blocks.
    m_maxFrames = kBlockFrames;
    if (const int status = m_system->setStreamFormat(m_device, mediakit::Scope::Input, clientFormat(format.sampleRate));
        status != 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to set converter unit stream format (%d)", status);
        releaseLocked();
        return -1;
    }
    if (const int status = m_system->createIOProc(m_device, mediakit::Scope::Input, &inputProc, this, m_proc);
        status != 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::init() failed to set converter unit input proc (%d)", status);
        // Cleared so that releaseLocked does not stop or destroy a procedure that was not created.
        m_proc = 0;
        releaseLocked();
        return -1;
    }
    if (!initRingBuffer()) {
        releaseLocked();
        return -1;
    }
    m_frame.UpdateFrame(0, nullptr, 0, kDeviceRate, mediakit::AudioFrame::kUndefined, mediakit::AudioFrame::kVadUnknown,
                        kDeviceChannels);
    m_initialized = true;
    // A playout name given before init could not be looked up without an audio system, so it is
    // resolved now.
    resolvePlayThroughDevice();
    return 0;
}

bool SoundSharingDeviceLinux::initRingBuffer() {
    Utils::LockGuard guard(m_ringLock);
    return m_ring.init(kBytesPerFrame, 4 * m_maxFrames);
}

int32_t SoundSharingDeviceLinux::startRecording() {
    Utils::LockGuard guard(m_lock);
    if (m_recording) return 0;
    if (!m_initialized) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::startRecording() not initialized yet");
        return -1;
    }
    const mediakit::DeviceId current = m_system->defaultOutputDevice();
    // Zero is stored if the virtual device is already the default. Restoring it later would keep
    // the user's sound on it, so restoreDefaultOutput looks for a real output instead.
    m_savedDefault = current == m_device ? 0 : current;
    // The device is first allowed to be a default output and then made the default; stopping
    // withdraws that permission again.
    if (m_system->setCanBeDefault(m_device, true) != 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::startRecording() failed to enable 'can be default'");
        return -1;
    }
    if (m_system->setDefaultOutputDevice(m_device) != 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::startRecording() failed to set default output device");
        return -1;
    }
    if (const int status = m_system->start(m_device, m_proc); status != 0) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::startRecording() failed to start recording (%d)", status);
        // Sharing does not start, so the user's output must not stay on the virtual device.
        m_system->setCanBeDefault(m_device, false);
        restoreDefaultOutput();
        return -1;
    }
    // Set before restartPlayThrough, which does nothing unless a recording is running.
    m_recording = true;
    restartPlayThrough();
    return 0;
}

void SoundSharingDeviceLinux::stopRecording() {
    Utils::LockGuard guard(m_lock);
    stopRecordingLocked();
    // A device loaded here is unloaded with the stop, so init is needed before the next
    // startRecording. A device that was already there stays initialized and can be started again
    // directly.
    if (m_loaded) releaseLocked();
}

// The caller holds m_lock. The play-through stops first because it reads from the device being
// stopped. m_recording stays true until the end, but other threads cannot see the steps between
// while the lock is held.
void SoundSharingDeviceLinux::stopRecordingLocked() {
    if (!m_recording) return;
    if (m_playThrough && m_playThrough->isPlayThrough()) m_playThrough->stopPlayThrough();
    if (const int status = m_system->stop(m_device, m_proc); status != 0)
        LOGF(Log::PNC, "SoundSharingDeviceLinux::stopRecording() failed to stop recording (%d)", status);
    {
        Utils::LockGuard ring(m_ringLock);
        // Drops the remaining sound so that the next recording does not begin with the end of this
        // one. A capacity of 0 means that the ring has no memory to flush.
        if (m_ring.capacityFrames() > 0) mediakit::PaUtil_FlushRingBuffer(m_ring.ring());
    }
    m_system->setCanBeDefault(m_device, false);
    restoreDefaultOutput();
    m_recording = false;
}

// The saved output is tried first and must be alive and accept being the default. m_device must
// still be valid here, as the search uses it to skip the virtual device, so this runs before
// releaseLocked sets it to 0. If no output qualifies, the default is left as it is.
void SoundSharingDeviceLinux::restoreDefaultOutput() {
    if (m_savedDefault != 0 && m_system->isAlive(m_savedDefault) &&
        m_system->setDefaultOutputDevice(m_savedDefault) == 0)
        return;
    // The saved device went away (or there was none): the first real output that can be the default.
    m_savedDefault = 0;
    for (const mediakit::DeviceId device : m_system->devices()) {
        bool canBeDefault = false;
        if (device == m_device || !m_system->hasStream(device, mediakit::Scope::Output) ||
            m_system->canBeDefault(device, canBeDefault) != 0 || !canBeDefault)
            continue;
        m_savedDefault = device;
        break;
    }
    if (m_savedDefault != 0) m_system->setDefaultOutputDevice(m_savedDefault);
}

void SoundSharingDeviceLinux::release() {
    Utils::LockGuard guard(m_lock);
    stopRecordingLocked();
    releaseLocked();
}

// The caller holds m_lock. It works after a partial init and when called twice, because each part
// is tested before it is undone. The capture procedure and the play-through both use the device,
// so they stop before it is unloaded, and the id is cleared last.
void SoundSharingDeviceLinux::releaseLocked() {
    if (m_system && m_proc != 0) {
        m_system->stop(m_device, m_proc);
        m_system->destroyIOProc(m_device, m_proc);
    }
    m_proc = 0;
    if (m_playThrough) m_playThrough->stopPlayThrough();
    if (m_system && m_loaded) {
        if (const int status = m_system->unloadVirtualDevice(m_device); status != 0)
            LOGF(Log::PNC, "SoundSharingDeviceLinux::release() failed to unload virtual device (%d)", status);
        else
            LOGF(Log::EVT, "SoundSharingDeviceLinux::release() unloaded virtual device [%s]", m_deviceName.c_str());
    }
    m_loaded = false;
    m_device = 0;
    m_initialized = false;
}

bool SoundSharingDeviceLinux::isRecording() const {
    Utils::LockGuard guard(m_lock);
    return m_recording;
}

// The device's own format, 48000 Hz with 2 channels, needs no resampler. For others the ready flag
// is lowered first, so if init throws, getAudioFrame returns null until a different format is set
// up.
void SoundSharingDeviceLinux::setAudioFrameFormat(int sampleRateHz, size_t channels) {
    Utils::LockGuard guard(m_lock);
    if (sampleRateHz == m_outRate && channels == m_outChannels) return;
    m_outRate = sampleRateHz;
    m_outChannels = channels;
    m_resamplerReady = false;
    if (m_outRate == kDeviceRate && m_outChannels == kDeviceChannels) return;
    try {
        m_resampler.init(kDeviceRate, kDeviceChannels, unsigned(sampleRateHz), unsigned(channels));
        m_resamplerReady = true;
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "SoundSharingDeviceLinux::setAudioFrameFormat() %s", e.what());
    }
}

// Returns null when not recording, when the size is not 10 ms of the set rate, or when the ring
// cannot supply a block. At 16000 Hz the size must be 160; 11025 Hz fits no whole number and is
// refused. The result points to a member that the next successful call overwrites, so the caller
// must be done with it by then.
mediakit::AudioFrame* SoundSharingDeviceLinux::getAudioFrame(size_t samplesPerChannel) {
    Utils::LockGuard guard(m_lock);
    Utils::LockGuard ring(m_ringLock);
    if (!m_initialized || !m_recording) return nullptr;
    // One 10 ms block of the format asked for.
    if (m_outRate <= 0 || samplesPerChannel * 100 != size_t(m_outRate)) return nullptr;
    if (m_outRate == kDeviceRate && m_outChannels == kDeviceChannels) {
        if (!m_ring.getData(kBlockFrames, m_frame.mutable_data())) return nullptr;
    } else {
        // Readiness is tested before the ring is read, so a missing resampler does not use up
        // captured sound.
        if (!m_resamplerReady || !m_ring.getData(kBlockFrames, m_block.data())) return nullptr;
        m_resampler.putData(m_block.data(), kBlockFrames);
        if (!m_resampler.getData()) return nullptr;
        std::memcpy(m_frame.mutable_data(), m_resampler.pcmData(), m_resampler.pcmDataBytes());
    }
    // The frame is reused, so its description is written anew for each block; rate and channels
    // may have changed since the last one.
    m_frame.timestamp_ = 0;
    m_frame.samples_per_channel_ = samplesPerChannel;
    m_frame.sample_rate_hz_ = m_outRate;
    m_frame.num_channels_ = m_outChannels;
    m_frame.speech_type_ = mediakit::AudioFrame::kUndefined;
    m_frame.vad_activity_ = mediakit::AudioFrame::kVadUnknown;
    return &m_frame;
}

void SoundSharingDeviceLinux::setPlayoutDeviceName(const std::string& name) {
    Utils::LockGuard guard(m_lock);
    std::string virtualName = m_deviceName;
    if (virtualName.empty()) {
        // Before init the channel already names its output.
        if (auto engine = Engine::instance()) virtualName = engine->getSoundSharingDeviceName();
    }
    // Playing through the virtual device would feed the captured sound back into its own capture.
    // The old name is kept in that case.
    if (!virtualName.empty() && name == virtualName) {
        LOGF(Log::PNC, "SoundSharingDeviceLinux::setPalyoutDeviceName() trying to play through same device");
        return;
    }
    m_playoutDeviceName = name;
    // Without an audio system the name is just stored, and init resolves it later.
    if (!m_system) return;
    resolvePlayThroughDevice();
    restartPlayThrough();
}

std::string SoundSharingDeviceLinux::playoutDeviceName() const {
    Utils::LockGuard guard(m_lock);
    return m_playoutDeviceName;
}

// Takes the first device with this name that has an output stream, skipping the virtual one; 0
// means none was found. m_system must exist.
void SoundSharingDeviceLinux::resolvePlayThroughDevice() {
    m_playThroughDevice = 0;
    if (m_playoutDeviceName.empty()) return;
    for (const mediakit::DeviceId device : m_system->devices()) {
        if (device != m_device && m_system->deviceName(device) == m_playoutDeviceName &&
            m_system->hasStream(device, mediakit::Scope::Output)) {
            m_playThroughDevice = device;
            return;
        }
    }
}

void SoundSharingDeviceLinux::restartPlayThrough() {
    if (!m_recording || m_playThroughDevice == 0) return;
    if (!m_playThrough) m_playThrough = std::make_unique<PlayThrough>(*m_system);
    if (m_playThrough->isPlayThrough()) m_playThrough->stopPlayThrough();
    // The result can be ignored: init returns false for an unchanged pair but keeps it, and
    // startPlayThrough then runs with the stored ids. Stopping first matters, because
    // startPlayThrough refuses to start twice.
    m_playThrough->init(m_device, m_playThroughDevice);
    m_playThrough->startPlayThrough();
}

int SoundSharingDeviceLinux::inputProc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
    // client is the pointer to this object that init registered together with the procedure.
    return static_cast<SoundSharingDeviceLinux*>(client)->onInput(cycle);
}

// Runs for the device's input cycles and does not take m_lock, so it does not wait for a start or
// stop in progress. A cycle of 1920 bytes is 480 frames; an empty one is skipped.
int SoundSharingDeviceLinux::onInput(mediakit::IOCycle& cycle) {
    if (cycle.input == nullptr) return 0;
    const unsigned frames = unsigned(cycle.inputBytes / kBytesPerFrame);
    if (frames == 0) return 0;
    if (frames > m_maxFrames) {
        // The device delivers more than ever before: a larger ring, the only allocation on this thread.
        Utils::LockGuard guard(m_ringLock);
        // The ring is rebuilt for four of the larger blocks: 960 frames ask for 3840. The lock
        // keeps getAudioFrame from reading while the memory is replaced, and later cycles of up to
        // 960 frames do not come here again.
        m_maxFrames = frames;
        if (!m_ring.init(kBytesPerFrame, 4 * m_maxFrames)) return kRingBufferFailure;
    }
    m_ring.putData(frames, cycle.input);
    return 0;
}

mediakit::DeviceId SoundSharingDeviceLinux::virtualDeviceForTesting() const {
    Utils::LockGuard guard(m_lock);
    return m_device;
}

mediakit::DeviceId SoundSharingDeviceLinux::playThroughDeviceForTesting() const {
    Utils::LockGuard guard(m_lock);
    return m_playThroughDevice;
}

unsigned SoundSharingDeviceLinux::ringCapacityForTesting() {
    // Takes the ring's lock and not m_lock, because onInput can resize the ring under this one
    // alone.
    Utils::LockGuard guard(m_ringLock);
    return m_ring.capacityFrames();
}

}  // namespace vz::VoE
