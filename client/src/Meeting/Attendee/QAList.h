#pragma once

#include "Meeting/Attendee/IAttendeeList.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <vector>

namespace Meeting::Attendee {

class AttendeeManager;
class QAQueue;

// The rows of the question-and-answer view: the queued attendees in queue order, so that a row's index is the
// attendee's place in the queue. Rebuilt only after the queue changed. Main thread only.
class QAList final : public IAttendeeList {
public:
    explicit QAList(const std::shared_ptr<AttendeeManager>& manager);
    QAList(const QAList&) = delete;
    QAList& operator=(const QAList&) = delete;

    bool update() override;
    uint32_t getTotalCount() const override;
    uint32_t getItemCount() const override { return getTotalCount(); }
    ID getItemAt(uint32_t index) const override;

private:
    void onQAQueueChanged();
    void createListFromQueue();

    bool m_dirty = true;
    std::vector<ID> m_items;
    std::shared_ptr<QAQueue> m_queue;
    boost::signals2::scoped_connection m_queueConnection;
};

}  // namespace Meeting::Attendee
