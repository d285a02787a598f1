/*
 * Carries one group's contact record to both sides: io_exec hands it to the resolver and then runs
 * the base task's io part, and ui_exec passes the same record to the users list of the persona
 * found by uid.
 */
#include "cvn_libucc_ui/UCC/UI/GroupInfoTask.h"

#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

GroupInfoTask::GroupInfoTask(uint64_t groupId, uint64_t owner, ContactInfo* contact)
    : m_groupId(groupId), m_owner(owner), m_contact(contact, true) {}

// The task brings its data with it, so it waits for nothing.
bool GroupInfoTask::isReady(Resolver*) { return true; }

void GroupInfoTask::io_exec(NetClient* netClient, Resolver* resolver) {
    if (resolver && m_contact) resolver->setGroupInfo(m_groupId, m_owner, *m_contact);
    ResolvTask::io_exec(netClient, resolver);
}

void GroupInfoTask::ui_exec(NetClient* netClient, uint64_t uid) {
    AClient* client = netClient->uiClient();
    APersona* persona = client ? client->findPersona(uid) : nullptr;
    // With no persona or users list for the uid, the update is dropped.
    if (persona && persona->usersList()) persona->usersList()->syncGroupInfo(m_groupId, m_owner, *m_contact);
}

std::string GroupInfoTask::io_info() { return "GroupInfoTask for " + std::to_string(m_groupId); }

}  // namespace UCC::UI
