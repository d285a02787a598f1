#include "cvn_voe/Channel.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_voe/Engine.h"

#include <string>

namespace vz::VoE {

Channel::Channel(uint32_t id) : MediaEngine(1), m_id(id) {}

Channel::~Channel() {
    if (auto engine = Engine::instance()) engine->destroyChannel(m_id);
}

void Channel::enableKrispAudioProcessing(bool) { LOGF(Log::EVT, "Channel(id=%u) krisp processing is skipped", m_id); }

void Channel::onTimerEvent() {}

void Channel::setPlayoutDevice(int index, bool) { m_config.playoutDevice = index; }

void Channel::setRecordDevice(int index, bool) { m_config.recordDevice = index; }

void Channel::fileSourceEnded(const std::shared_ptr<FileSource>&) {}

void Channel::setup(const Config& config) {
    m_config = config;
    ++m_setups;
}

void Channel::mute(bool on) { m_config.mute = on; }

void Channel::serverMuteChanged(bool on) { m_config.serverMute = on; }

void Channel::hold(bool on) { m_config.hold = on; }

void Channel::sendDTMF(int event, bool last) { m_dtmf.emplace_back(event, last); }

void Channel::participantJoined(const SessionController::Participant& participant) {
    m_participants.push_back("+" + std::to_string(participant.id));
}

void Channel::participantLeft(const SessionController::Participant& participant) {
    m_participants.push_back("-" + std::to_string(participant.id));
}

}  // namespace vz::VoE
