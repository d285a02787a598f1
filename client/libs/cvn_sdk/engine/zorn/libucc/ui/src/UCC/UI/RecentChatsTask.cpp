/*
 * Handles the progress of a recent chats request on the io side. An intermediate status names a
 * chat, which the resolver is asked for with the status time; a final one, Done or Failed, goes on
 * to the request's tracker under its cookie.
 */
#include "cvn_libucc_ui/UCC/UI/RecentChatsTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

void RecentChatsTask::onStatus(uint32_t channel, uint32_t cookie, const UCC::ProgressStatus& status, uint32_t,
                               NetClient* netClient) {
    Resolver* resolver = netClient->io_resolver4chn(channel);
    if (!resolver) return;
    if (status.status != UCC::ProgressStatus::Done && status.status != UCC::ProgressStatus::Failed) {
        LOGF(Log::EVT, "UCCListener::uccRecentChatsProgress chat type: %u, cid: %s, ts: %u.%u", status.chatType,
             AChatInfo::logId(status.object).c_str(), uint32_t(status.time >> 32), uint32_t(status.time));
        resolver->requestChat(status.object, status.time, false);
        return;
    }
    // The end is put as a task and not delivered directly: the unlock tasks that requestChat made
    // for new chats stand ahead of it.
    resolver->putTask(new RequestTrackerTask(cookie, status));
    if (status.status == UCC::ProgressStatus::Done)
        LOGF(Log::DBG, "UCCListener::uccRecentChatsProgress receive %u chats", uint32_t(status.value));
    else
        LOGF(Log::PNC, "UCCListener::uccRecentChatsProgress error %u: %s", status.code, status.text.c_str());
}

}  // namespace UCC::UI
