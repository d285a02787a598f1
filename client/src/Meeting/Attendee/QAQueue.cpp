/*
 * Keeps the asking attendees in a list that starts from those given and then follows the request
 * and departure notices, appending at the end and erasing in place so that the order holds.
 * m_events doubles as the listening flag: stop sets it to null, after which the destructor leaves
 * the events alone.
 */
#include "Meeting/Attendee/QAQueue.h"

#include "Meeting/Events/MeetingEvents.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Meeting::Attendee {

QAQueue::QAQueue(const std::vector<rz::types::SessionId>& asking, MeetingEvents* events)
    : m_events(events ? events : &getMeetingEvents()), m_queue(asking.begin(), asking.end()) {
    m_events->bundledAttendee.addListener(this);
}

QAQueue::~QAQueue() {
    if (m_events) m_events->bundledAttendee.removeListener(this);
}

void QAQueue::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_events) return;
    m_events->bundledAttendee.removeListener(this);
    m_events = nullptr;
}

unsigned QAQueue::getCount() const {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<unsigned>(m_queue.size());
}

const std::list<rz::types::SessionId>& QAQueue::getItems() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_queue;
}

void QAQueue::onAttendeeLeft(const rz::types::SessionId& id) {
    const auto it = std::find(m_queue.begin(), m_queue.end(), id);
    if (it == m_queue.end()) return;
    m_queue.erase(it);
    changed();
}

void QAQueue::onAttendeeQARequestChanged(const rz::types::SessionId& id, bool on) {
    const auto it = std::find(m_queue.begin(), m_queue.end(), id);
    // A repeated request keeps its place: with 5 and 8 queued, another one from 5 leaves the list
    // as 5, 8.
    if (on && it == m_queue.end()) m_queue.push_back(id);
    if (!on && it != m_queue.end()) m_queue.erase(it);
    changed();
}

}  // namespace Meeting::Attendee
