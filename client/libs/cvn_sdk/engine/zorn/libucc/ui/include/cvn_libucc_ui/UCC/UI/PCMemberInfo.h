#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/Entities.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// One member of a phone call as the service describes it.
class PCMemberInfo : public RefObj {
public:
    PCMemberInfo(uint64_t memberId, const UCP::ECallMmberInfo& info);

    uint64_t memberId = 0;
    uint64_t uid = 0;
    std::string number;
    std::string label;
};

}  // namespace UCC::UI
