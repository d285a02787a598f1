#pragma once

#include "cvn_platform_mediakit/PlayThroughDevices.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mediakit {

// What changed in the system's audio devices.
enum class SystemProperty { Devices, DefaultInputDevice, DefaultOutputDevice };

// Called on the system's notification thread, never on an audio thread; answers 0.
using SystemListenerProc = int (*)(const SystemProperty* properties, uint32_t count, void* client);

// The system's output devices as one object each (its output and, as input, what it plays), with the play-through
// operations on them, the default output, and change events. Answers are 0 on success or an error code.
class AudioSystem : public PlayThroughDevices {
public:
    // Output devices in the system's order.
    virtual std::vector<DeviceId> devices() = 0;
    // The first device whose name (or system name) is the given one; 0 when none.
    virtual DeviceId findDevice(const std::string& name) = 0;
    // Empty for an unknown device.
    virtual std::string deviceName(DeviceId device) = 0;
    virtual DeviceId defaultOutputDevice() = 0;
    virtual int setDefaultOutputDevice(DeviceId device) = 0;
    // Every device may be the default here; the flag is kept for callers that set it.
    virtual int setCanBeDefault(DeviceId device, bool canBeDefault) = 0;
    virtual int canBeDefault(DeviceId device, bool& canBeDefault) = 0;
    virtual bool hasStream(DeviceId device, Scope scope) = 0;
    virtual bool isAlive(DeviceId device) = 0;

    // The virtual sound device: an output device of that name whose input returns what is played to it (a null sink
    // and its monitor here). Only what this object made is unloaded, by unloadVirtualDevice or at its end. The name
    // is refused when the system cannot take it as given. Without such devices both answer an error.
    virtual int loadVirtualDevice(const std::string& name, DeviceId& device);
    virtual int unloadVirtualDevice(DeviceId device);

    // Listeners of the device list and of the default input and output; not owned, removed before they die. A
    // removal made on the notification thread takes effect before the next event.
    virtual int addSystemListener(SystemProperty property, SystemListenerProc proc, void* client) = 0;
    virtual int removeSystemListener(SystemProperty property, SystemListenerProc proc, void* client) = 0;
};

}  // namespace mediakit
