/*
 * Reports a ready session to the UI side. Any channel is logged, but the client and then the
 * plugin hear of channel 0 alone, and either of them may be absent.
 */
#include "cvn_libucc_ui/UCC/UI/SessionReadyTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

SessionReadyTask::SessionReadyTask(uint64_t uid, uint32_t channel) : m_uid(uid), m_channel(channel) {}

// There are no objects to resolve first, so the task never waits.
bool SessionReadyTask::isReady(Resolver*) { return true; }

void SessionReadyTask::ui_exec(NetClient* netClient, uint64_t) {
    LOGF(Log::EVT, "UCC::UI on persona %llu session ready on channel %u", static_cast<unsigned long long>(m_uid),
         m_channel);
    if (m_channel != 0) return;
    if (AClient* client = netClient->uiClient()) client->onMainSessionReady();
    if (NCPlugin* plugin = netClient->plugin()) plugin->uccOnSessionReady();
}

std::string SessionReadyTask::io_info() { return "SessionReadyTask"; }

}  // namespace UCC::UI
