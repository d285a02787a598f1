#pragma once

#include "Phone/Resources/ResourceStore.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Phone {

// One line of the call history: one call, or neighbouring calls of one kind from one number. Main thread.
class CallHistoryItem final : public ResourceItem {
public:
    using ResourceItem::ResourceItem;

    ResourceType getType() const override { return ResourceHistory; }
    void deleteItem() override;
    int direction() const override { return m_direction; }
    int status() const override { return m_status; }
    unsigned getTotalCount() const override { return totalCount; }
    // How long the call talked, from its answer to its end; 0 for a call not answered. A merged entry's is that of
    // its newest call.
    unsigned durationSeconds() const override { return m_durationSeconds; }

    void setupItem(const SPP::HistoryItem& record);
    bool canBeMergedWith(const CallHistoryItem& other) const;
    void mergeWith(const CallHistoryItem& other);

    uint32_t totalCount = 1;
    // Every call id of a merged entry in the order merged, the entry's own first; empty for a single call.
    std::vector<uint64_t> mergedCallIds;
    uint64_t callId = 0;
    int m_direction = 0;
    int m_status = 0;
    unsigned m_durationSeconds = 0;
};

// The call history, newest first. Only its two ends are compared and changed as calls arrive. Main thread.
class CallHistory final : public ResourceStore {
public:
    explicit CallHistory(std::shared_ptr<const ResourceEnvironment> env);
    ~CallHistory() override;

    void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) override;
    void onHistoryItemRemoved(const SPP::HistoryItem* item, unsigned index) override;

    unsigned totalItems() const override;
    ResourceItemPtr itemAt(unsigned index) const override;
    void deleteAll() override;
    void clearItems() override;
    void markAllItemsOld() override;

    static std::shared_ptr<CallHistoryItem> tryMerge(const std::shared_ptr<CallHistoryItem>& newItem,
                                                     const std::shared_ptr<CallHistoryItem>& neighbour);

private:
    // A history loaded oldest first grows at its front, one call at a time.
    std::deque<std::shared_ptr<CallHistoryItem>> m_items;
};

}  // namespace Phone
