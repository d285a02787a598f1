#pragma once

namespace Audio {

// What the meeting asks of the audio devices controller. The voice engine of this build keeps the devices and
// the volume it was given, so there is nothing to apply yet.
class AudioDevicesController {
public:
    virtual ~AudioDevicesController() = default;
    // Applies the chosen playout and record devices to the voice engine.
    virtual void applyDevices() {}
    // Applies the user's custom microphone volume.
    virtual void applyCustomVolume() {}
};

}  // namespace Audio
