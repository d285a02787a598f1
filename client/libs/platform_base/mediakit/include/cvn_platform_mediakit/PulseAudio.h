#pragma once

#include <memory>
#include <string>

namespace mediakit {

class AudioDeviceModule;
class AudioSystem;

// The PulseAudio backends; server empty means the user's server (PULSE_SERVER or the default socket).
// The device module connects in Init(); the audio system connects here and is null without a server. Both look
// for a lost server again and carry on with its successor.
std::shared_ptr<AudioDeviceModule> CreatePulseAudioDeviceModule(const std::string& server = {});
std::unique_ptr<AudioSystem> CreatePulseAudioSystem(const std::string& server = {});

}  // namespace mediakit
