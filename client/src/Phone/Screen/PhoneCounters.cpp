/*
 * Counts unseen calls and voice mails per kind and in total, and keeps the set of items shown as
 * new. Adding puts an item in its set and raises the numbers unless its panel is open; removal,
 * use or clearing a panel takes it back. The set and the numbers can therefore differ: an open
 * panel may hold new items while its number is zero. Changes reach the UI through notify.
 */
#include "Phone/Screen/PhoneCounters.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace Phone {

namespace {
void decrement(uint32_t& n) {
    // Stops at zero, where an unsigned subtraction would wrap to 4294967295.
    if (n > 0) --n;
}
}  // namespace

uint32_t* PhoneCounters::countOf(ResourceType type) {
    if (type == ResourceHistory) return &history;
    if (type == ResourceVoiceMail) return &voicemail;
    return nullptr;
}

std::set<ResourceItemPtr>* PhoneCounters::setOf(ResourceType type) {
    if (type == ResourceHistory) return &newHistoryItems;
    if (type == ResourceVoiceMail) return &newVoiceMails;
    return nullptr;
}

void PhoneCounters::lower(ResourceType type) {
    // Callers check setOf first: countOf is null for the same types and is dereferenced here.
    decrement(all);
    decrement(*countOf(type));
}

void PhoneCounters::notify() {
    if (notifications) notifications->notifyCountersChange();
}

bool PhoneCounters::onItemAdded(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return false;
    const ResourceType type = item->getType();
    auto* set = setOf(type);
    if (!set || !item->isNew) return false;
    item->setIsNewUI(true);
    set->insert(item);
    // A call merged into an entry already marked new counts again.
    if (type != selectedResource) {
        ++all;
        ++*countOf(type);
    }
    notify();
    return true;
}

bool PhoneCounters::onItemRemoved(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return false;
    const ResourceType type = item->getType();
    auto* set = setOf(type);
    if (!set || !item->isNewUI) return false;
    item->setIsNewUI(false);
    set->erase(item);
    if (type != selectedResource) lower(type);
    notify();
    return true;
}

bool PhoneCounters::onItemChanged(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    if (!item) return false;
    const ResourceType type = item->getType();
    auto* set = setOf(type);
    if (!set || item->isNewUI) return false;
    // An item no longer in the set was handled before, so a repeated change cannot lower the
    // numbers twice.
    if (set->erase(item) == 0) return false;
    if (type == selectedResource) return false;
    lower(type);
    notify();
    return true;
}

void PhoneCounters::clear() {
    CVN_DCHECK_MAIN_THREAD();
    all = history = voicemail = 0;
    newHistoryItems.clear();
    newVoiceMails.clear();
    notify();
}

void PhoneCounters::clearPanel(ResourceType type) {
    CVN_DCHECK_MAIN_THREAD();
    auto* count = countOf(type);
    if (!count) return;
    all = all > *count ? all - *count : 0;
    *count = 0;
    auto* set = setOf(type);
    for (const auto& item : *set) item->setIsNewUI(false);
    set->clear();
    notify();
}

void PhoneCounters::selectResource(ResourceType type) {
    CVN_DCHECK_MAIN_THREAD();
    selectedResource = type;
    if (type == ResourceNone) {
        clearPanel(ResourceHistory);
        clearPanel(ResourceVoiceMail);
    } else if (auto* count = countOf(type)) {
        // With all at 5 and voicemail at 2, opening voice mail leaves 3 and 0. The set stays, so
        // its items keep their new look.
        all = all > *count ? all - *count : 0;
        *count = 0;
    }
    notify();
}

}  // namespace Phone
