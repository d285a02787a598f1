#include "cvn_srtp/SrtpOnce.h"

#include <srtp2/srtp.h>

#include <mutex>

namespace vz {

int srtpInitOnce(bool* ranNow) {
    static std::once_flag once;
    static int status = 0;
    bool ran = false;
    std::call_once(once, [&] {
        status = static_cast<int>(srtp_init());
        ran = true;
    });
    if (ranNow) *ranNow = ran;
    return status;
}

}  // namespace vz
