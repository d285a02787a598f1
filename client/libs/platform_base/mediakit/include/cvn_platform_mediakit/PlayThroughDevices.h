#pragma once

#include <cstddef>
#include <cstdint>

namespace mediakit {

using DeviceId = uint32_t;  // 0 = none

enum class Scope { Input, Output };

// A device's stream format; two formats are the same when every field matches.
struct StreamFormat {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;

    bool operator==(const StreamFormat&) const = default;
};

enum class DeviceProperty { IsAlive, StreamFormat };

// One cycle of a device's audio: what it captured and where its playback goes (either may be absent).
struct IOCycle {
    const void* input = nullptr;
    size_t inputBytes = 0;
    void* output = nullptr;
    size_t outputBytes = 0;
};

// Called on the device's real-time thread: no lock, no allocation, no logging.
using IOProc = int (*)(DeviceId device, IOCycle& cycle, void* client);
// Called on the notification thread.
using DeviceListenerProc = void (*)(DeviceId device, const DeviceProperty* properties, uint32_t count, void* client);
using IOProcId = uint32_t;  // 0 = none

// The device operations the play-through runs on. Each answers 0 on success or an error code.
class PlayThroughDevices {
public:
    virtual ~PlayThroughDevices() = default;
    virtual int getStreamFormat(DeviceId device, Scope scope, StreamFormat& format) = 0;
    virtual int setStreamFormat(DeviceId device, Scope scope, const StreamFormat& format) = 0;
    virtual int addAliveListener(DeviceId device, DeviceListenerProc proc, void* client) = 0;
    virtual int removeAliveListener(DeviceId device, DeviceListenerProc proc, void* client) = 0;
    // The procedure gets the device's input cycles (Input) or fills its output cycles (Output).
    virtual int createIOProc(DeviceId device, Scope scope, IOProc proc, void* client, IOProcId& id) = 0;
    virtual int destroyIOProc(DeviceId device, IOProcId id) = 0;
    // Stopping waits for a running cycle of that procedure to finish.
    virtual int start(DeviceId device, IOProcId id) = 0;
    virtual int stop(DeviceId device, IOProcId id) = 0;
};

}  // namespace mediakit
