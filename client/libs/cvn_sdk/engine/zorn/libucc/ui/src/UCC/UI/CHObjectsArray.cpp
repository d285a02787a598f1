/*
 * Keeps call history objects sorted by time, newest first, with one reference per entry.
 * tryAddItem and updateTS both find places by binary search on the record's time, so that time
 * must not change while an object is in the array, except through updateTS.
 */
#include "cvn_libucc_ui/UCC/UI/CHObjectsArray.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>

namespace UCC::UI {

namespace chobjects {

// The first place whose entry is older than the time: after every entry at or above it.
std::vector<ACallHistoryObject*>::iterator placeFor(std::vector<ACallHistoryObject*>& items, uint64_t ts) {
    return std::upper_bound(items.begin(), items.end(), ts,
                            [](uint64_t t, const ACallHistoryObject* o) { return t > o->record.ts; });
}

}  // namespace chobjects

using namespace chobjects;

CHObjectsArray::~CHObjectsArray() {
    for (ACallHistoryObject* object : m_items) object->releaseRef();
}

// Returns false, and takes no reference, when an entry with the same time exists. An object older
// than the last one is appended without a search. With 90, 70, 50 a second 70 finds the place of
// 50, sees 70 just before it and is refused.
bool CHObjectsArray::tryAddItem(ACallHistoryObject* object) {
    const uint64_t ts = object->record.ts;
    if (m_items.empty() || ts < m_items.back()->record.ts) {
        m_items.push_back(object);
    } else {
        auto at = placeFor(m_items, ts);
        if (at != m_items.begin() && (*(at - 1))->record.ts == ts) return false;
        m_items.insert(at, object);
    }
    object->addRef();
    return true;
}

void CHObjectsArray::updateTS(ACallHistoryObject* object, const ACallHistoryObject* newer) {
    auto at = placeFor(m_items, object->record.ts);
    if (at == m_items.begin() || *(at - 1) != object) {
        LOGF(Log::PNC, "UCC::UI call history object %p with TS %llu not found", static_cast<void*>(object),
             static_cast<unsigned long long>(object->record.ts));
        return;
    }
    // The object leaves the array before its time changes, because the search needs a sorted
    // array. Its reference stays with it throughout.
    m_items.erase(at - 1);
    object->record.ts = newer->record.ts;
    m_items.insert(placeFor(m_items, object->record.ts), object);
}

}  // namespace UCC::UI
