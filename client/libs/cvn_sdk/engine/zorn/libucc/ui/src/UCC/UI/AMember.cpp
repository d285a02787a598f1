#include "cvn_libucc_ui/UCC/UI/AMember.h"

#include "cvn_common/Log/Logger.h"

#include <utility>

namespace UCC::UI {

std::atomic<int> AMember::s_objectsCount{0};

AMember::AMember(AUser* user) : user(user, true) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::AMember[%p]::AMember()", static_cast<void*>(this));
}

AMember::~AMember() {
    LOGF(Log::MA1, "UCC::UI::AMember[%p]::~AMember()", static_cast<void*>(this));
    user.reset();
    --s_objectsCount;
}

bool AMember::setTypingTimeout(uint32_t deadline) {
    const bool started = typingDeadline == 0;
    typingDeadline = deadline;
    return started;
}

bool AMember::fixTypingTimout(uint32_t now) {
    if (now < typingDeadline) return false;
    typingDeadline = 0;
    return true;
}

bool AMember::updateUploadInfo(UploadInfo& info) {
    for (size_t i = 0; i < uploads.size(); ++i) {
        UploadInfo& stored = uploads[i];
        if (stored.uuid != info.uuid) continue;
        switch (info.status) {
            case UploadInfo::Pending:
                if (stored.size == info.size && stored.completed == info.completed) {
                    stored.deadline = info.deadline;
                    return false;
                }
                stored.size = info.size;
                stored.completed = info.completed;
                stored.deadline = info.deadline;
                return true;
            case UploadInfo::Completed:
            case UploadInfo::Failed:
                // The finishing notice carries no figures of its own: the view shows the last ones announced.
                info.size = stored.size;
                info.completed = info.status == UploadInfo::Completed ? stored.size : stored.completed;
                removeUploadInfo(i);
                return true;
            default:
                return false;
        }
    }
    if (info.status != UploadInfo::Pending) return false;
    uploads.push_back(info);
    return true;
}

void AMember::removeUploadInfo(size_t index) {
    if (index >= uploads.size()) return;
    if (index + 1 != uploads.size()) uploads[index] = std::move(uploads.back());
    uploads.pop_back();
}

}  // namespace UCC::UI
