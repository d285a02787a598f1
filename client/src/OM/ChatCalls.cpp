/*
 * Answers Chat's call methods with undefined after a main-thread check; the bool arguments have no
 * effect.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

sciter::value Chat::startCall(bool, bool) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::joinCall(bool, bool) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::drop(bool) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::call() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

}  // namespace OM
