#include "features/MeetingBroadcastFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <string>

namespace rz::meeting {

namespace {
// This feature has no tag of its own.
constexpr char kBroadcastTag[] = "[SDK][API][Broadcast]";
}  // namespace

MeetingBroadcastFeatureImpl::MeetingBroadcastFeatureImpl(MeetingSessionProxy* session)
    : MeetingFeatureImpl<MeetingBroadcastFeature>(session) {}

MeetingBroadcastFeatureImpl::~MeetingBroadcastFeatureImpl() = default;

// The resource's password and id are left out of the trace.
void MeetingBroadcastFeatureImpl::startRecording(const std::string& resource, bool withViziano,
                                                 const std::string& password, const std::string& id) {
    dump::trace(kBroadcastTag, "startRecording");
    if (const auto s = m_pSession->lockSession()) s->startRecordingBroadcast(resource, withViziano, password, id);
}

void MeetingBroadcastFeatureImpl::playRecording() {
    dump::trace(kBroadcastTag, "playRecording");
    if (const auto s = m_pSession->lockSession()) s->playRecordingBroadcast();
}

void MeetingBroadcastFeatureImpl::pauseRecording() {
    dump::trace(kBroadcastTag, "pauseRecording");
    if (const auto s = m_pSession->lockSession()) s->pauseRecordingBroadcast();
}

void MeetingBroadcastFeatureImpl::seekRecording(unsigned position) {
    dump::trace(kBroadcastTag, "seekRecording");
    if (const auto s = m_pSession->lockSession()) s->seekRecordingBroadcast(position);
}

unsigned MeetingBroadcastFeatureImpl::getRecordingDuration() {
    const auto s = m_pSession->lockSession();
    return s ? s->getRecordingBroadcastDuration() : 0u;
}

unsigned MeetingBroadcastFeatureImpl::getRecordingProgress() {
    const auto s = m_pSession->lockSession();
    return s ? s->getRecordingBroadcastProgress() : 0u;
}

std::string MeetingBroadcastFeatureImpl::getResourceAudioUrl() {
    const auto s = m_pSession->lockSession();
    return s ? s->getBroadcastResourceAudioUrl() : std::string();
}

std::string MeetingBroadcastFeatureImpl::getResourceVizianoUrl() {
    const auto s = m_pSession->lockSession();
    return s ? s->getBroadcastResourceVizianoUrl() : std::string();
}

void MeetingBroadcastFeatureImpl::startPresentation(const std::string& url, const std::string& id) {
    dump::trace(kBroadcastTag, "startPresentation");
    if (const auto s = m_pSession->lockSession()) s->startPresentationBroadcast(url, id);
}

void MeetingBroadcastFeatureImpl::showPresentationPage(const std::string& page) {
    dump::trace(kBroadcastTag, "showPresentationPage");
    if (const auto s = m_pSession->lockSession()) s->showPresentationPage(page);
}

std::string MeetingBroadcastFeatureImpl::getPresentationUrl() {
    const auto s = m_pSession->lockSession();
    return s ? s->getPresentationUrl() : std::string();
}

std::string MeetingBroadcastFeatureImpl::getPresentationPageUrl() {
    const auto s = m_pSession->lockSession();
    return s ? s->getPresentationPageUrl() : std::string();
}

// Both players are told, whichever runs: a stop of an idle player costs nothing.
void MeetingBroadcastFeatureImpl::stop() {
    dump::trace(kBroadcastTag, "stop");
    const auto s = m_pSession->lockSession();
    if (!s) return;
    s->stopRecordingBroadcast();
    s->stopPresentationBroadcast();
}

types::BroadcasterState MeetingBroadcastFeatureImpl::getState() {
    const auto s = m_pSession->lockSession();
    return s ? s->getBroadcastingState() : types::BroadcasterState::Idle;
}

types::SessionId MeetingBroadcastFeatureImpl::getOwnerId() {
    const auto s = m_pSession->lockSession();
    return s ? s->getBroadcasterOwnerId() : types::SessionId();
}

}  // namespace rz::meeting
