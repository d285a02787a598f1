/*
 * Answers Chat's calls about attachments and message readers with undefined, whatever the
 * arguments. Each method first checks that it runs on the main thread, and
 * releasePictureThumbnails does nothing beyond that check.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

sciter::value Chat::launchAttachment(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::saveAttachment(std::string, std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::cancelAttachment(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::messageReadMembers(sciter::value) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::lastMessageReaders(sciter::value) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

void Chat::releasePictureThumbnails() { CVN_DCHECK_MAIN_THREAD(); }

}  // namespace OM
