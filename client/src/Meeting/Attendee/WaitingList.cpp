#include "Meeting/Attendee/WaitingList.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <algorithm>
#include <iterator>

namespace Meeting::Attendee {

void WaitingList::setList(const std::vector<rz::types::SessionId>& ids) {
    CVN_DCHECK_MAIN_THREAD();
    m_waiting.insert(ids.begin(), ids.end());
}

void WaitingList::joinedWithLobby(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_waiting.insert(id);
}

void WaitingList::left(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_waiting.count(id)) return;
    m_leaving.insert(id);
    queueRemove();
}

bool WaitingList::isInList(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_waiting.count(id) != 0;
}

void WaitingList::admitted(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_waiting.erase(id);
}

void WaitingList::rejected(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_waiting.insert(id);
}

void WaitingList::queueRemove() {
    if (m_removeQueued) return;
    m_removeQueued = true;
    post_to_main_thread([self = shared_from_this()] { self->removeProc(); });
}

void WaitingList::removeProc() {
    m_removeQueued = false;
    std::set<rz::types::SessionId> rest;
    std::set_difference(m_waiting.begin(), m_waiting.end(), m_leaving.begin(), m_leaving.end(),
                        std::inserter(rest, rest.end()));
    m_waiting = std::move(rest);
    m_leaving.clear();
}

}  // namespace Meeting::Attendee
