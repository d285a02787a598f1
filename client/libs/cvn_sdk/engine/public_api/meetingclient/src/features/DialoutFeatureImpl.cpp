/*
 * Forwards dial-out requests and drops to the meeting session through withSession, with the
 * arguments in their given order. The lambdas capture by reference, so they rely on being run
 * before withSession returns.
 */
#include "features/DialoutFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"

namespace rz::meeting {

DialoutFeatureImpl::DialoutFeatureImpl(MeetingSessionProxy* session) : MeetingFeatureImpl<DialoutFeature>(session) {}

DialoutFeatureImpl::~DialoutFeatureImpl() = default;

void DialoutFeatureImpl::request(const std::string& first, const std::string& second, const std::string& third,
                                 const std::string& fourth) {
    withSession([&](MeetingClientSession& s) { s.dialout(first, second, third, fourth); });
}

void DialoutFeatureImpl::drop(types::SessionId id) {
    withSession([&](MeetingClientSession& s) { s.dialoutDrop(id); });
}

}  // namespace rz::meeting
