/*
 * Answers both draft methods with undefined after a main-thread check; updateDraft stores nothing.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

sciter::value Chat::updateDraft(sciter::value) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::draft() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

}  // namespace OM
