// The release pool of a chat: kept apart from the rest of the chat so that only the program and the tests that
// pool thumbnails link it.
#include "Teamchat/TeamChat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Team {

void TeamChat::addPictureThumbnailRef(std::shared_ptr<IPooledPicture> thumbnail) {
    CVN_DCHECK_MAIN_THREAD();
    if (thumbnail) pictureThumbnails.insert(std::move(thumbnail));
}

void TeamChat::releasePictureThumbnails() {
    CVN_DCHECK_MAIN_THREAD();
    // Taken out first: a release may reach back into this chat.
    const auto pooled = std::move(pictureThumbnails);
    pictureThumbnails.clear();
    for (const auto& thumbnail : pooled) thumbnail->release();
}

}  // namespace Team
