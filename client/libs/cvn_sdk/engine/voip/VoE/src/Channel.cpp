#include "cvn_voe/Channel.h"

#include "cvn_common/Log/Logger.h"

#include <string>

namespace vz::VoE {

Channel::Channel(uint32_t id) : MediaEngine(1), m_id(id) {}

Channel::~Channel() = default;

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
