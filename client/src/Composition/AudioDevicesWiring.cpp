/*
 * Gives the application environment its start and stop of the audio devices, and builds the
 * environment the audio controller works with. Starting makes the controller, publishes it for the
 * process's getter and then starts it; stopping goes the opposite way. The environment's functions
 * look up the session, preferences and conference at each call instead of holding them, so a
 * controller made outside a meeting still follows one that begins later.
 */
#include "Composition/AudioDevicesWiring.h"

#include "Composition/Composition.h"
#include "Desktop/Privacy/PrivacyManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/IPreferencesController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <functional>
#include <memory>
#include <utility>

namespace Audio {

namespace {

// The current conference's audio, through the program's meeting controller; null outside a conference.
std::shared_ptr<Meeting::IAudioController> conferenceAudio(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    // Any link may be missing: an empty getter, no controller yet, or no conference. Each gives
    // null, which the callers below read as no audio call and not muted.
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAudioController() : nullptr;
}

}  // namespace

// The microphones and speakers through the current session's voice feature, the process's devices monitor, the
// microphone permission, the preferences record and the conference's audio.
AudioDevicesController::Environment programAudioDevicesEnvironment(const Application::ProgramParts& parts) {
    AudioDevicesController::Environment env;
    env.voip = []() -> rz::meeting::MeetingVoIPFeature* {
        const auto session = RURevodore::instance().session();
        return session ? session->voip() : nullptr;
    };
    env.monitor = [] { return Devices::getDevicesMonitor(); };
    env.permissionGranted = [] { return PrivacyManager().isPermissionGranted(PrivacyManager::Microphone); };
    env.checkPermission = [](std::function<void(bool)> onAnswer) {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Microphone, std::move(onAnswer),
                                                                   true);
    };
    env.openPrivacySettings = [] { PrivacyManager().openSystemPreferences(PrivacyManager::Microphone); };
    env.preferences = []() -> Application::Preferences* {
        const auto preferences = Controllers::getPreferencesController();
        // The result points into the preferences controller and does not own it, so it should be
        // used at once and not stored.
        return preferences ? &preferences->prefs() : nullptr;
    };
    env.audioCallInProgress = [meeting = parts.meeting] {
        const auto audio = conferenceAudio(meeting);
        return audio && audio->isAudioCall();
    };
    env.muted = [meeting = parts.meeting] {
        const auto audio = conferenceAudio(meeting);
        return audio && audio->stateView().muted;
    };
    return env;
}

void wireAudioDevices(Application::WiringContext& context) {
    const auto& parts = context.parts;
    auto& env = context.env;
    // The parts are copied because the context only refers to locals of compose, which are gone by
    // the time the application starts its devices.
    env.startAudioDevices = [parts] {
        auto devices = std::make_shared<AudioDevicesController>(programAudioDevicesEnvironment(parts));
        // Published before start, so that code which asks the getter while the devices start
        // already finds this controller.
        setAudioDevicesController(devices);
        devices->start();
    };
    env.stopAudioDevices = [] {
        // Stopped while still published, then released. With no controller this only clears the
        // getter, so a stop without a start does nothing more.
        if (const auto devices = getAudioDevicesController()) devices->stop();
        setAudioDevicesController(nullptr);
    };
}

void resetAudioDevicesWiring() { setAudioDevicesController(nullptr); }

}  // namespace Audio
