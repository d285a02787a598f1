#pragma once

#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"
#include "UI/IUINotifications.h"

#include <cstdint>
#include <set>

namespace Phone {

// The badges of new calls and voice mails that the user has not seen, and the items shown as new. Recordings are
// never counted. Main thread.
class PhoneCounters {
public:
    bool onItemAdded(const ResourceItemPtr& item);
    bool onItemRemoved(const ResourceItemPtr& item);
    // An item whose new mark the user's use cleared leaves the counts.
    bool onItemChanged(const ResourceItemPtr& item);
    void clear();
    void clearPanel(ResourceType type);
    void selectResource(ResourceType type);

    ResourceType selectedResource = ResourceNone;
    uint32_t all = 0;
    uint32_t history = 0;
    uint32_t voicemail = 0;
    std::set<ResourceItemPtr> newHistoryItems;
    std::set<ResourceItemPtr> newVoiceMails;
    // Not owned; none until the screen starts.
    IUIResourcesNotifications* notifications = nullptr;

private:
    // The number and the set of the item's kind; null for a kind that is not counted.
    uint32_t* countOf(ResourceType type);
    std::set<ResourceItemPtr>* setOf(ResourceType type);
    void lower(ResourceType type);
    void notify();
};

}  // namespace Phone
