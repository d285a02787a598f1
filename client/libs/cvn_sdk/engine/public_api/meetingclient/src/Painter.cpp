/*
 * Defines the defaulted destructor of Painter out of line.
 */
#include "cvn_meetingclient/WhiteBoard/Painter.h"

namespace WhiteBoard {

Painter::~Painter() = default;

}  // namespace WhiteBoard
