#pragma once

#include "AudioDevices/AudioDevicesController.h"

namespace Application {
struct ProgramParts;
struct WiringContext;
}  // namespace Application

namespace Audio {

// The program's microphones and speakers: the controller made when the application starts its devices and
// released when it stops them, the process's for its getter meanwhile. The hook is that getter; reset clears it.
void wireAudioDevices(Application::WiringContext& context);
void resetAudioDevicesWiring();

// The environment the program's audio devices are made with.
AudioDevicesController::Environment programAudioDevicesEnvironment(const Application::ProgramParts& parts);

}  // namespace Audio
