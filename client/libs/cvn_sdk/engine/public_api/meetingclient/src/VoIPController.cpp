#include "cvn_meetingclient/rz/VoIPController.h"

namespace rz {

VoIPController::VoIPController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}

VoIPController::~VoIPController() = default;

void VoIPController::onActiveSpeakerUpdated(unsigned int, unsigned int) {}
void VoIPController::onAudioRingingTerminated(bool) {}
void VoIPController::onRecordDeviceInitError(int) {}
void VoIPController::onSpeechLevelsUpdated(unsigned int, unsigned int) {}
void VoIPController::onVolumeLevelsUpdated(int, int) {}
void VoIPController::onPlayoutDeviceChecked(int, unsigned int, bool) {}
void VoIPController::onRecordDeviceChecked(int, unsigned int) {}
void VoIPController::onNoiseSuppressionFeedback(bool, bool) {}

}  // namespace rz
