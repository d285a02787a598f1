#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstddef>
#include <cstdint>

namespace UCC::UI {

// Core requests' progress, delivered to their trackers on the UI thread in order with the persona's other
// events. Answers that come one after another share a task: a burst's answers cross in a few tasks, not one each.
class RequestTrackerTask final : public ResolvTask {
public:
    RequestTrackerTask(uint32_t cookie, const UCC::ProgressStatus& status);
    ~RequestTrackerTask() override;
    RequestTrackerTask(const RequestTrackerTask&) = delete;
    RequestTrackerTask& operator=(const RequestTrackerTask&) = delete;
    // Made on the network thread and freed on the UI thread: the blocks are kept.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // Io thread, while the task waits in its resolver with nothing queued behind it: the next progress goes with
    // this task's, after them. False when the task is full.
    bool takeNext(uint32_t cookie, const UCC::ProgressStatus& status);

    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;

    static constexpr size_t kMaxStatuses = 16;

private:
    struct Entry {
        uint32_t cookie;
        UCC::ProgressStatus status;
    };
    Entry* entry(size_t i) { return reinterpret_cast<Entry*>(m_entries) + i; }

    size_t m_count = 0;
    // Only the first m_count are made.
    alignas(Entry) unsigned char m_entries[kMaxStatuses * sizeof(Entry)];
};

}  // namespace UCC::UI
