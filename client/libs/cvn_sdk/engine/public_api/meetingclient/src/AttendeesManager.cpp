#include "cvn_meetingclient/rz/AttendeesManager.h"

#include <algorithm>

namespace rz {
namespace {

bool inRoom(const MeetingAttendee& attendee, int room) { return room < -1 || attendee.getRoom() == room; }

}  // namespace

AttendeesManager::AttendeesManager(const boost::shared_ptr<MeetingClient>& client) : m_pMeetingClient(client) {}

AttendeesManager::~AttendeesManager() = default;

void AttendeesManager::addAttendee(const boost::shared_ptr<MeetingAttendee>& attendee) {
    if (!attendee) return;
    const types::SessionId id = attendee->getSessionId();
    Utils::WriteLock lock(m_xMutex);
    for (auto& stored : m_xAttendees) {
        if (stored->getSessionId() == id) {
            stored = attendee;
            return;
        }
    }
    m_xAttendees.push_back(attendee);
}

boost::shared_ptr<MeetingAttendee> AttendeesManager::removeAttendee(types::SessionId id) {
    boost::shared_ptr<MeetingAttendee> removed;
    Utils::WriteLock lock(m_xMutex);
    auto it =
        std::find_if(m_xAttendees.begin(), m_xAttendees.end(), [id](const auto& a) { return a->getSessionId() == id; });
    if (it == m_xAttendees.end()) return removed;
    removed = *it;
    m_xAttendees.erase(it);
    return removed;
}

void AttendeesManager::removeAllAttendees() {
    std::vector<boost::shared_ptr<MeetingAttendee>> released;
    Utils::WriteLock lock(m_xMutex);
    released.swap(m_xAttendees);
}

boost::shared_ptr<IMeetingAttendeePrivate> AttendeesManager::getAttendee(types::SessionId id) const {
    return getAbstractAttendee(id);
}

boost::shared_ptr<MeetingAttendee> AttendeesManager::getAbstractAttendee(types::SessionId id) const {
    Utils::ReadLock lock(m_xMutex);
    for (const auto& a : m_xAttendees)
        if (a->getSessionId() == id) return a;
    return {};
}

std::vector<boost::shared_ptr<MeetingAttendee>> AttendeesManager::copyList() const {
    Utils::ReadLock lock(m_xMutex);
    return m_xAttendees;
}

int AttendeesManager::getAttendeesCount(int room) const {
    const auto list = copyList();
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [room](const auto& a) { return inRoom(*a, room); }));
}

std::vector<MeetingAttendee> AttendeesManager::getAttendeesSnapshot(int room) const {
    std::vector<MeetingAttendee> snapshot;
    for (const auto& a : copyList())
        if (inRoom(*a, room)) snapshot.push_back(*a);
    return snapshot;
}

std::vector<boost::shared_ptr<IMeetingAttendeePrivate>> AttendeesManager::queryAbstractAttendees(
    const Predicate& predicate, const types::AttendeeQueryParams& params) const {
    std::vector<boost::shared_ptr<IMeetingAttendeePrivate>> found;
    for (const auto& a : copyList()) {
        if (!inRoom(*a, params.room)) continue;
        boost::shared_ptr<IMeetingAttendeePrivate> attendee = a;
        if (!predicate || predicate(attendee)) found.push_back(attendee);
    }
    return found;
}

void AttendeesManager::announceActiveSpeaker(bool announce, bool levels) {
    Utils::WriteLock lock(m_xMutex);
    m_bAnnounceActiveSpeaker = announce;
    m_bAnnounceSpeakerLevels = levels;
    if (announce) return;
    m_xActiveSpeaker = types::SessionId();
    m_xActiveSpeakers.clear();
}

void AttendeesManager::setActiveSpeakers(const std::vector<types::SessionId>& speakers) {
    Utils::WriteLock lock(m_xMutex);
    if (!m_bAnnounceActiveSpeaker) return;
    m_xActiveSpeakers = speakers;
    m_xActiveSpeaker = speakers.empty() ? types::SessionId() : speakers.front();
}

types::SessionId AttendeesManager::getActiveSpeakerAttendee() const {
    Utils::ReadLock lock(m_xMutex);
    return m_xActiveSpeaker;
}

std::vector<types::SessionId> AttendeesManager::getActiveSpeakers(int count) const {
    Utils::ReadLock lock(m_xMutex);
    if (count >= 3) return m_xActiveSpeakers;
    const size_t n = std::min(m_xActiveSpeakers.size(), static_cast<size_t>(std::max(count, 0)));
    return {m_xActiveSpeakers.begin(), m_xActiveSpeakers.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace rz
