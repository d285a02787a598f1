#pragma once

#include "cvn_libucc_ui/UCC/UI/ACallHistoryObject.h"

#include <vector>

namespace UCC::UI {

// Call-history objects newest first, no two with the same time; one reference on each. UI thread only.
class CHObjectsArray {
public:
    CHObjectsArray() = default;
    CHObjectsArray(const CHObjectsArray&) = delete;
    CHObjectsArray& operator=(const CHObjectsArray&) = delete;
    ~CHObjectsArray();

    // False for an object whose time is already there.
    bool tryAddItem(ACallHistoryObject* object);
    // Moves the object to the newer object's time.
    void updateTS(ACallHistoryObject* object, const ACallHistoryObject* newer);

    const std::vector<ACallHistoryObject*>& items() const { return m_items; }

private:
    std::vector<ACallHistoryObject*> m_items;
};

}  // namespace UCC::UI
