/*
 * Defines the constructor and destructor out of line, both defaulted.
 */
#include "cvn_voip/SBCInfo.h"

namespace vz {

SBCInfo::SBCInfo() = default;

SBCInfo::~SBCInfo() = default;

}  // namespace vz
