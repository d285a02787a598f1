#pragma once

#include <cstdint>

namespace NCrypt {

// Spreads 56 key bits over 8 bytes, 7 bits each from the top; the lowest (parity) bit is left as the shifts leave it.
void expandDesKey56(const uint8_t in[7], uint8_t out[8]);

}  // namespace NCrypt
