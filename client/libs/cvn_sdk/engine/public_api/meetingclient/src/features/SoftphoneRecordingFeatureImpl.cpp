/*
 * Passes softphone-recording requests to the session through withSession(), which also supplies
 * the answer when there is no session. Commands trace first and return nothing; the two queries
 * are not traced and fall back to false.
 */
#include "features/SoftphoneRecordingFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <utility>

namespace rz::meeting {

SoftphoneRecordingFeatureImpl::SoftphoneRecordingFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<SoftphoneRecordingFeature>(session, std::move(tag)) {}

SoftphoneRecordingFeatureImpl::~SoftphoneRecordingFeatureImpl() = default;

void SoftphoneRecordingFeatureImpl::toggleRecording() {
    trace("toggleRecording");
    withSession([](MeetingClientSession& s) { s.toggleSpcRecording(); });
}

// The own id comes from the same session the question goes to.
bool SoftphoneRecordingFeatureImpl::isRecordingActive() const {
    // The first argument is the result when no session can be reached, so false doesn't prove that
    // recording is off.
    return withSession(false, [](MeetingClientSession& s) { return s.isSpcRecordingActive(s.getClientId()); });
}

// Asks about the given participant and not the client itself; the id is captured by value.
bool SoftphoneRecordingFeatureImpl::isRecordingActive(types::SessionId id) const {
    return withSession(false, [id](MeetingClientSession& s) { return s.isSpcRecordingActive(id); });
}

void SoftphoneRecordingFeatureImpl::startRecording(const std::string& first, const std::string& second,
                                                   const std::string& third) {
    // The three strings are traced and forwarded in the order given, with no check for empty ones.
    trace("startRecording", first, second, third);
    withSession([&](MeetingClientSession& s) { s.startSpcRecording(first, second, third); });
}

void SoftphoneRecordingFeatureImpl::stopRecording() {
    trace("stopRecording");
    withSession([](MeetingClientSession& s) { s.stopSpcRecording(); });
}

}  // namespace rz::meeting
