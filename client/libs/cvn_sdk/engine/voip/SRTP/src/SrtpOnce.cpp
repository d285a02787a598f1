#include "cvn_srtp/SrtpOnce.h"

#include <nss.h>
#include <srtp2/srtp.h>

#include <mutex>

namespace vz {
namespace {

// Debian's libsrtp does its AES through NSS and opens an NSS context for every cipher it makes, shutting NSS down
// with the last one: each self-test of the initialisation, and the first keys of every call, started NSS over
// (about 20 ms at start). A context held for the process keeps NSS up between them.
void holdNss() {
    static NSSInitContext* const held = NSS_InitContext(
        "", "", "", "", nullptr,
        NSS_INIT_READONLY | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB | NSS_INIT_FORCEOPEN | NSS_INIT_OPTIMIZESPACE);
    (void)held;
}

}  // namespace

int srtpInitOnce(bool* ranNow) {
    static std::once_flag once;
    static int status = 0;
    bool ran = false;
    std::call_once(once, [&] {
        holdNss();
        status = static_cast<int>(srtp_init());
        ran = true;
    });
    if (ranNow) *ranNow = ran;
    return status;
}

}  // namespace vz
