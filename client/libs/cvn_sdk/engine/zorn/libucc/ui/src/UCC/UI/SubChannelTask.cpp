/*
 * Announces a sub-channel to the UI client once its user is known. requestObjects asks the
 * resolver for the user, isReady holds the task back until that user is resolved, and ui_exec then
 * passes on the channel, uid and token.
 */
#include "cvn_libucc_ui/UCC/UI/SubChannelTask.h"

#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

SubChannelTask::SubChannelTask(uint64_t uid, uint32_t channel, const std::string& token)
    : m_uid(uid), m_channel(channel), m_token(token) {}

void SubChannelTask::requestObjects(Resolver* resolver) { m_user = resolver->requestUser(m_uid); }

// Also false while there is no user object at all, as before requestObjects has run.
bool SubChannelTask::isReady(Resolver*) { return m_user && m_user->isResolved(); }

void SubChannelTask::ui_exec(NetClient* netClient, uint64_t) {
    if (AClient* client = netClient->uiClient()) client->onSubChannelReady(m_channel, m_uid, m_token);
}

std::string SubChannelTask::io_info() {
    std::string text;
    Utils::strcatf(text, "SubChannelTask[%p] %llu %u", static_cast<void*>(this), static_cast<unsigned long long>(m_uid),
                   m_channel);
    return text;
}

}  // namespace UCC::UI
