/*
 * Copies the question queue into rows that can be read by index. A queue change only sets m_dirty
 * and the next update rebuilds the rows, so several changes between two updates cost one rebuild,
 * and until then reads give the old rows.
 */
#include "Meeting/Attendee/QAList.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/QAQueue.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

QAList::QAList(const std::shared_ptr<AttendeeManager>& manager) : m_queue(manager ? manager->getQAQueue() : nullptr) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_queue) m_queueConnection = m_queue->changed.connect([this] { onQAQueueChanged(); });
}

void QAList::onQAQueueChanged() { m_dirty = true; }

void QAList::createListFromQueue() {
    m_items.clear();
    m_items.reserve(100);
    if (m_queue)
        for (const auto& id : m_queue->getItems()) m_items.push_back(ID{ItemType::Conference, id.value()});
}

bool QAList::update() {
    CVN_DCHECK_MAIN_THREAD();
    // m_dirty starts out true, so the first update reports a change even when the queue is empty
    // or missing.
    if (!m_dirty) return false;
    createListFromQueue();
    m_dirty = false;
    return true;
}

uint32_t QAList::getTotalCount() const {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<uint32_t>(m_items.size());
}

ID QAList::getItemAt(uint32_t index) const {
    CVN_DCHECK_MAIN_THREAD();
    return index < m_items.size() ? m_items[index] : ID{};
}

}  // namespace Meeting::Attendee
