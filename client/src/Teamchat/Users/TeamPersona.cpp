/*
 * Supplies the persona with the team chat's own chat list and users list, handing both the same
 * listener and client, which it holds as plain pointers.
 */
#include "Teamchat/Users/TeamPersona.h"

#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Users/TeamUser.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Team {

TeamPersona::TeamPersona(UCC::UI::NetClient* netClient, uint64_t uid, TeamClientListener* listener, TeamClient* client)
    : APersona(netClient, uid), m_listener(listener), m_client(client) {
    CVN_DCHECK_MAIN_THREAD();
}

UCC::UI::BaseChatsList* TeamPersona::createChatsList() {
    CVN_DCHECK_MAIN_THREAD();
    // The sort mode is set before the caller gets the list.
    auto* list = new TeamChatList(m_listener, m_client);
    list->sortByTime(false);
    return list;
}

UCC::UI::AUsersList* TeamPersona::createUsersList() {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamUserList(netClient(), m_listener, m_client);
}

}  // namespace Team
