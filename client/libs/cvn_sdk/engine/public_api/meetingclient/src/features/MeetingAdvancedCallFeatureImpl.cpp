#include "features/MeetingAdvancedCallFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <vector>

namespace rz::meeting {

MeetingAdvancedCallFeatureImpl::MeetingAdvancedCallFeatureImpl(MeetingSessionProxy* session)
    : MeetingFeatureImpl<MeetingAdvancedCallFeature>(session) {}

MeetingAdvancedCallFeatureImpl::~MeetingAdvancedCallFeatureImpl() = default;

bool MeetingAdvancedCallFeatureImpl::hasRetainedCalls() const {
    const auto s = m_pSession->lockSession();
    return s && !s->retainedCalls().empty();
}

std::vector<types::CallId> MeetingAdvancedCallFeatureImpl::retainedCalls() const {
    const auto s = m_pSession->lockSession();
    return s ? s->retainedCalls() : std::vector<types::CallId>();
}

bool MeetingAdvancedCallFeatureImpl::retainCall(types::CallId id) {
    const auto s = m_pSession->lockSession();
    return s && s->retainCall(id);
}

void MeetingAdvancedCallFeatureImpl::hangupCall(types::CallId id) {
    if (const auto s = m_pSession->lockSession()) s->hangupCall(id);
}

// The proxy tells the features in type order before it stops the meeting; this one comes last, so every call is
// hung up while the session still exists.
void MeetingAdvancedCallFeatureImpl::onSessionClosed() {
    if (const auto s = m_pSession->lockSession()) s->hangupCalls();
}

}  // namespace rz::meeting
