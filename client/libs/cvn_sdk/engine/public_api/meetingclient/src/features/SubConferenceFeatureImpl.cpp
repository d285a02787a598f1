#include "features/SubConferenceFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <cstdint>
#include <set>
#include <utility>

namespace rz::meeting {

SubConferenceFeatureImpl::SubConferenceFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<SubConferenceFeature>(session, std::move(tag)) {}

SubConferenceFeatureImpl::~SubConferenceFeatureImpl() = default;

// The count is widened with its sign: the session narrows it back to the same int for the meeting client.
void SubConferenceFeatureImpl::createRooms(int count) {
    trace("createRooms", count);
    if (const auto s = m_pSession->lockSession())
        s->createSubConferenceRooms(static_cast<uint64_t>(static_cast<int64_t>(count)));
}

void SubConferenceFeatureImpl::closeAllRooms() {
    trace("closeAllRooms");
    if (const auto s = m_pSession->lockSession()) s->closeSubConferenceRooms();
}

void SubConferenceFeatureImpl::updateRooms(const std::set<int>& rooms) {
    trace("updateRooms");
    if (const auto s = m_pSession->lockSession()) s->updateSubConferenceRooms(rooms);
}

void SubConferenceFeatureImpl::setRoomTimeout(int room, unsigned timeout, bool closeRoom) {
    trace("setRoomTimeout", room, timeout, closeRoom);
    if (const auto s = m_pSession->lockSession()) s->setSubConferenceRoomTimeout(room, timeout, closeRoom);
}

}  // namespace rz::meeting
