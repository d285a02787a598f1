#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/CHInfo.h"

namespace UCC::UI {

// One call entry of a call history, made by the history's factory from a record. UI thread only.
class ACallHistoryObject : public RefObj {
public:
    explicit ACallHistoryObject(const CHItemInfo& info) : record(info) {}

    CHItemInfo record;
};

}  // namespace UCC::UI
