#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/PCMemberInfo.h"

#include <cstdint>

namespace UCC::UI {

// A member of a phone call on the main thread; stale after a lost connection until the service names it
// again.
class PCMember : public RefObj {
public:
    PCMember(PCMemberInfo* info, uint32_t status);
    ~PCMember() override;

    RefObj::Ptr<PCMemberInfo> info;
    uint32_t status = 0;
    bool stale = false;
};

}  // namespace UCC::UI
