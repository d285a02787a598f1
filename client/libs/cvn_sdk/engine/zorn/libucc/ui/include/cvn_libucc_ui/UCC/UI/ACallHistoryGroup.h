#pragma once

#include "cvn_libucc_ui/UCC/UI/ACallHistoryObject.h"
#include "cvn_libucc_ui/UCC/UI/CHObjectsArray.h"

#include <cstdint>

namespace UCC::UI {

class NetClient;

// The calls with one peer, itself an entry of the history placed by its newest call; loads its calls page by
// page. UI thread only.
class ACallHistoryGroup : public ACallHistoryObject {
public:
    using ACallHistoryObject::ACallHistoryObject;

    void init(NetClient* netClient, uint32_t channel, bool ready);
    void startLoadRequest(NetClient* netClient, uint32_t channel);
    // True when the record is newer than the group's.
    bool syncInfo(const CHItemInfo& info);
    void onLoaded(uint32_t count, uint64_t lastTS);

    CHObjectsArray calls;
    uint64_t pageTS = 0;
    // The count asked for by the load in progress; 0 when none.
    uint32_t requested = 0;
    bool complete = false;
};

}  // namespace UCC::UI
