#include "cvn_meetingclient/rz/ConferenceDescriptor.h"

#include "cvn_common/Log/Logger.h"

#include <mutex>

namespace rz {

ConferenceDescriptor::~ConferenceDescriptor() {
    LOGF(Log::EVT, "ConferenceDescriptor::~ConferenceDescriptor - %p", static_cast<void*>(this));
}

uint32_t ConferenceDescriptor::getConferenceId() const {
    Utils::ReadLock lock(m_lock);
    return m_conferenceId;
}

uint64_t ConferenceDescriptor::getConferenceNumber() const {
    Utils::ReadLock lock(m_lock);
    return m_conferenceNumber;
}

bool ConferenceDescriptor::isLocked() const {
    Utils::ReadLock lock(m_lock);
    return m_locked;
}

bool ConferenceDescriptor::isRecording() const {
    Utils::ReadLock lock(m_lock);
    return m_recording;
}

bool ConferenceDescriptor::isQA() const {
    Utils::ReadLock lock(m_lock);
    return m_qa;
}

uint32_t ConferenceDescriptor::getCreationDateTime() const {
    Utils::ReadLock lock(m_lock);
    return m_creationDateTime;
}

ConferenceState ConferenceDescriptor::snapshot() const {
    Utils::ReadLock lock(m_lock);
    return ConferenceState{m_conferenceId, m_conferenceNumber, m_locked, m_recording, m_qa, m_creationDateTime};
}

void ConferenceDescriptor::setLocked(bool locked) {
    Utils::WriteLock lock(m_lock);
    m_locked = locked;
}

void ConferenceDescriptor::setRecording(bool recording) {
    Utils::WriteLock lock(m_lock);
    m_recording = recording;
}

void ConferenceDescriptor::setQA(bool qa) {
    Utils::WriteLock lock(m_lock);
    m_qa = qa;
}

void ConferenceDescriptor::updateConference(const ConferenceState& state) {
    Utils::WriteLock lock(m_lock);
    m_conferenceId = state.conferenceId;
    m_conferenceNumber = state.conferenceNumber;
    m_locked = state.locked;
    m_recording = state.recording;
    m_qa = state.qa;
    m_creationDateTime = state.creationDateTime;
}

}  // namespace rz
