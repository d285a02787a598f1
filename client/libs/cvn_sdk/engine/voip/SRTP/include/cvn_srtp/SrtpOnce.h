#pragma once

namespace vz {

// Any thread. Runs libsrtp's initialisation the first time it is called in the process and returns its status
// (0 is success) every time after; ranNow, when given, tells whether this call ran it.
int srtpInitOnce(bool* ranNow = nullptr);

}  // namespace vz
