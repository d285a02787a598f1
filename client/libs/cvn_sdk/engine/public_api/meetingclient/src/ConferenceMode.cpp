#include "cvn_meetingclient/rz/types/ConferenceMode.h"

#include <ostream>

namespace rz::types {

ConferenceMode::~ConferenceMode() = default;

std::ostream& ConferenceMode::printOn(std::ostream& os) const {
    return os << "recvStreams = " << recvStreams << ", discardPrimaryStream = " << (discardPrimaryStream ? 1 : 0)
              << ", layout = " << int(layout) << ", force = " << (force ? 1 : 0);
}

}  // namespace rz::types
