/*
 * Copies sound from an input device to an output device through a ring buffer. init picks the
 * pair, startPlayThrough matches the formats, sizes the ring and registers listeners and IO
 * procedures, and stopLocked undoes whatever part of that was done. The input procedure writes to
 * the ring and the output procedure reads from it; both work without m_lock and watch the atomic
 * m_stop. When a device reports a change of its alive state, the listener stops the copying and
 * forgets that device, so init has to name a pair again.
 */
#include "cvn_voe/PlayThrough.h"

#include "cvn_common/Log/Logger.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vz::VoE {

namespace {

void fail(const char* text) { throw std::runtime_error(text); }

// Doubles from 1 until n is reached, so 1920 gives 2048 and 0 gives 1. The cap at 2^30 ends the
// loop before the shift could overflow to 0 and run forever.
uint32_t powerOfTwoFramesAtLeast(uint32_t n) {
    uint32_t c = 1;
    while (c < n && c < (1u << 30)) c <<= 1;
    return c;
}

}  // namespace

PlayThrough::PlayThrough(mediakit::PlayThroughDevices& devices) : m_devices(devices) {}

PlayThrough::~PlayThrough() {
    {
        Utils::LockGuard guard(m_lock);
        stopLocked();
    }
    // Freed after stopLocked has removed the IO procedures, because they read and write this
    // memory through m_ring.
    std::free(m_memory);
}

bool PlayThrough::init(mediakit::DeviceId input, mediakit::DeviceId output) {
    Utils::LockGuard guard(m_lock);
    // Zero means no device. Naming the current pair again returns false and leaves a running copy
    // untouched, so false does not always mean that no pair is set.
    if (input == 0 || output == 0 || input == output || (input == m_input && output == m_output)) return false;
    stopLocked();
    m_input = input;
    m_output = output;
    return true;
}

bool PlayThrough::startPlayThrough() {
    Utils::LockGuard guard(m_lock);
    if (m_started || m_input == 0 || m_output == 0) return false;
    try {
        mediakit::StreamFormat inFormat;
        mediakit::StreamFormat outFormat;
        // A format without a frame size or rate cannot size the ring or divide a cycle into frames.
        if (m_devices.getStreamFormat(m_input, mediakit::Scope::Input, inFormat) != 0 || inFormat.bytesPerFrame == 0 ||
            !(inFormat.sampleRate >= 1 && inFormat.sampleRate <= 1e6))
            fail("Failed to get input stream format");
        if (m_devices.getStreamFormat(m_output, mediakit::Scope::Output, outFormat) != 0)
            fail("Failed to get output stream format");
        // Frames are copied as raw bytes, so the output has to take the input's format; nothing
        // here converts between the two.
        if (!(inFormat == outFormat) && m_devices.setStreamFormat(m_output, mediakit::Scope::Output, inFormat) != 0)
            fail("Failed to set output stream format");

        // The ring holds at least 40 ms, four blocks of 10 ms: 48000 Hz gives 1920 frames, rounded
        // up to 2048. The ring buffer needs a power of two because it wraps its indices with a
        // mask.
        const uint32_t frames = powerOfTwoFramesAtLeast(static_cast<uint32_t>(inFormat.sampleRate / 1000 * 10 * 4));
        const size_t bytes = static_cast<size_t>(frames) * inFormat.bytesPerFrame;
        // The memory grows and is kept for later starts. If realloc fails, the old block is still
        // valid and still owned by m_memory, which is why the result goes to a local first.
        if (m_capacity < bytes) {
            void* bigger = std::realloc(m_memory, bytes);
            if (bigger == nullptr) fail("Failed to allocate memory for ring buffer");
            m_memory = bigger;
            m_capacity = bytes;
        }
        m_elementSize = inFormat.bytesPerFrame;
        mediakit::PaUtil_InitializeRingBuffer(&m_ring, static_cast<int32_t>(m_elementSize),
                                              static_cast<int32_t>(frames), m_memory);

        if (m_devices.addAliveListener(m_output, &PlayThrough::deviceListenerProc, this) != 0)
            fail("Failed to set output device property listener");
        // Set right after each registration succeeds, so that stopLocked removes just the
        // listeners that were added when a later step fails.
        m_outputListener = true;
        if (m_devices.addAliveListener(m_input, &PlayThrough::deviceListenerProc, this) != 0)
            fail("Failed to set input device property listener");
        m_inputListener = true;

        if (m_devices.createIOProc(m_output, mediakit::Scope::Output, &PlayThrough::outputDeviceIOProc, this,
                                   m_outputProc) != 0) {
            // Zero marks a procedure that does not exist, which keeps stopLocked from stopping or
            // destroying it.
            m_outputProc = 0;
            fail("Failed to create output device io proc");
        }
        if (m_devices.createIOProc(m_input, mediakit::Scope::Input, &PlayThrough::inputDeviceIOProc, this,
                                   m_inputProc) != 0) {
            m_inputProc = 0;
            fail("Failed to create input device io proc");
        }

        // Reset before the devices start, since the procedures may run as soon as start is called.
        // m_stop has to be lowered too: the last stopLocked left it raised, and both procedures
        // would return at once.
        m_inputSeen = false;
        m_outputSeen = false;
        m_stop = false;
        if (m_devices.start(m_output, m_outputProc) != 0) fail("Failed to start output device");
        if (m_devices.start(m_input, m_inputProc) != 0) fail("Failed to start input device");
        m_started = true;
        return true;
    } catch (const std::exception& e) {
        LOGF(::Log::PNC, "PlayThrough::StartPlayThrough() %s", e.what());
        // Unwinds a partial start by the same path as a normal stop; the handles and listener
        // flags tell how far the start got.
        stopLocked();
        return false;
    }
}

// The caller holds m_lock. It can be called in any state and repeatedly, as each handle and flag
// is cleared once its resource is released.
void PlayThrough::stopLocked() {
    // Raised first, so a cycle already under way does nothing while the procedures go.
    m_stop = true;
    if (m_input != 0) {
        if (m_inputProc != 0) {
            m_devices.stop(m_input, m_inputProc);
            m_devices.destroyIOProc(m_input, m_inputProc);
            m_inputProc = 0;
        }
        if (m_inputListener) m_devices.removeAliveListener(m_input, &PlayThrough::deviceListenerProc, this);
    }
    m_inputListener = false;
    if (m_output != 0) {
        if (m_outputProc != 0) {
            m_devices.stop(m_output, m_outputProc);
            m_devices.destroyIOProc(m_output, m_outputProc);
            m_outputProc = 0;
        }
        if (m_outputListener) m_devices.removeAliveListener(m_output, &PlayThrough::deviceListenerProc, this);
    }
    m_outputListener = false;
    m_started = false;
}

void PlayThrough::stopPlayThrough() {
    Utils::LockGuard guard(m_lock);
    stopLocked();
}

bool PlayThrough::isPlayThrough() {
    Utils::LockGuard guard(m_lock);
    return m_started;
}

int PlayThrough::inputDeviceIOProc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
    auto* self = static_cast<PlayThrough*>(client);
    if (self->m_stop.load(std::memory_order_acquire)) return 0;
    self->m_inputSeen.store(true, std::memory_order_release);
    // Nothing is written until the output has run once, so the ring does not fill with old sound
    // while the reader is still starting.
    if (!self->m_outputSeen.load(std::memory_order_acquire) || cycle.input == nullptr) return 0;
    const int32_t frames = static_cast<int32_t>(cycle.inputBytes / self->m_elementSize);
    // If the block does not fit, the whole backlog is dropped and the new block written, which
    // favours low delay over unbroken sound.
    if (mediakit::PaUtil_GetRingBufferWriteAvailable(&self->m_ring) < frames)
        mediakit::PaUtil_FlushRingBuffer(&self->m_ring);
    mediakit::PaUtil_WriteRingBuffer(&self->m_ring, cycle.input, frames);
    return 0;
}

// Fills the output with one full block or with silence. Frames fewer than the cycle needs stay in
// the ring for a later cycle and are not played in part.
int PlayThrough::outputDeviceIOProc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
    auto* self = static_cast<PlayThrough*>(client);
    if (self->m_stop.load(std::memory_order_acquire)) return 0;
    self->m_outputSeen.store(true, std::memory_order_release);
    if (cycle.output == nullptr) return 0;
    if (self->m_inputSeen.load(std::memory_order_acquire)) {
        const int32_t frames = static_cast<int32_t>(cycle.outputBytes / self->m_elementSize);
        if (mediakit::PaUtil_GetRingBufferReadAvailable(&self->m_ring) >= frames) {
            mediakit::PaUtil_ReadRingBuffer(&self->m_ring, cycle.output, frames);
            return 0;
        }
    }
    // The buffer must be written even with no data, or the device could play whatever it held
    // before.
    std::memset(cycle.output, 0, cycle.outputBytes);
    return 0;
}

void PlayThrough::deviceListenerProc(mediakit::DeviceId device, const mediakit::DeviceProperty* properties,
                                     uint32_t count, void* client) {
    if (count == 0 || properties == nullptr || properties[0] != mediakit::DeviceProperty::IsAlive) return;
    auto* self = static_cast<PlayThrough*>(client);
    Utils::LockGuard guard(self->m_lock);
    // Stopping comes before the ids are cleared, because stopLocked addresses the devices by them.
    // Once an id is 0, startPlayThrough refuses to run, and init accepts the same pair again.
    self->stopLocked();
    if (self->m_input == device) self->m_input = 0;
    if (self->m_output == device) self->m_output = 0;
}

mediakit::DeviceId PlayThrough::inputDeviceForTesting() {
    Utils::LockGuard guard(m_lock);
    return m_input;
}

mediakit::DeviceId PlayThrough::outputDeviceForTesting() {
    Utils::LockGuard guard(m_lock);
    return m_output;
}

}  // namespace vz::VoE
