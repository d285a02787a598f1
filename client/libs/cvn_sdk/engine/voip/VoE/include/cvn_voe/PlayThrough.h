#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/PlayThroughDevices.h"
#include "cvn_platform_mediakit/RingBuffer.h"

#include <atomic>

namespace vz::VoE {

// Copies the live audio of one input device to one output device through a lock-free ring. Stops on its own when
// either device disappears.
class PlayThrough {
public:
    // The device operations outlive the play-through (they are the process's audio layer).
    explicit PlayThrough(mediakit::PlayThroughDevices& devices);
    virtual ~PlayThrough();
    PlayThrough(const PlayThrough&) = delete;
    PlayThrough& operator=(const PlayThrough&) = delete;

    // Any thread.
    bool init(mediakit::DeviceId input, mediakit::DeviceId output);
    bool startPlayThrough();
    void stopPlayThrough();
    bool isPlayThrough();

    static int inputDeviceIOProc(mediakit::DeviceId device, mediakit::IOCycle& cycle, void* client);
    static int outputDeviceIOProc(mediakit::DeviceId device, mediakit::IOCycle& cycle, void* client);
    static void deviceListenerProc(mediakit::DeviceId device, const mediakit::DeviceProperty* properties,
                                   uint32_t count, void* client);

    mediakit::DeviceId inputDeviceForTesting();
    mediakit::DeviceId outputDeviceForTesting();
    int32_t ringElementsForTesting() const { return m_ring.bufferSize; }
    size_t ringCapacityBytesForTesting() const { return m_capacity; }

private:
    void stopLocked() REQUIRES(m_lock);

    mediakit::PlayThroughDevices& m_devices;
    Utils::Mutex m_lock;
    bool m_started GUARDED_BY(m_lock) = false;
    mediakit::DeviceId m_input GUARDED_BY(m_lock) = 0;
    mediakit::DeviceId m_output GUARDED_BY(m_lock) = 0;
    mediakit::IOProcId m_inputProc GUARDED_BY(m_lock) = 0;
    mediakit::IOProcId m_outputProc GUARDED_BY(m_lock) = 0;
    bool m_inputListener GUARDED_BY(m_lock) = false;
    bool m_outputListener GUARDED_BY(m_lock) = false;
    // Used by the IO procedures without the lock.
    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_inputSeen{false};
    std::atomic<bool> m_outputSeen{false};
    mediakit::PaUtilRingBuffer m_ring;
    void* m_memory = nullptr;
    size_t m_capacity = 0;
    uint32_t m_elementSize = 0;
};

}  // namespace vz::VoE
