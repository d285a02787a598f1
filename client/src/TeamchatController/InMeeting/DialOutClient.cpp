/*
 * Adapts the team client to the dial-out's interfaces: it wraps users and personal invites in
 * handles and passes three client reports on to listeners through raise(). The adaptor and its
 * handles share one heap cell that holds the client pointer. Emptying that cell, when the client
 * goes or the adaptor is destroyed, switches off the handles at once, so they test it before they
 * act.
 */
#include "TeamchatController/InMeeting/DialOutClient.h"

#include "Teamchat/Client/TeamClient.h"
#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <functional>

namespace Team {

namespace dialout_client {

using ClientRef = std::shared_ptr<TeamClient*>;

// The id and user id are set when the handle is made, so they can still be read after the invite
// itself has been let go.
class Invite final : public Meeting::DialOut::PersonalInvite {
public:
    // invite may be none: one that is no longer registered, which cancel leaves alone. Holds a reference of its own.
    Invite(ClientRef client, UCC::UI::APersonalInvite* invite, const std::string& uuid, uint64_t to)
        : m_client(std::move(client)), m_invite(invite, true) {
        id = uuid;
        toUID = to;
    }
    void cancel() override {
        CVN_DCHECK_MAIN_THREAD();
        // Taking the reference out of the member makes the handle good for one cancel: a second
        // call finds null. The local keeps the invite alive until cancel() has returned.
        const RefObj::Ptr<UCC::UI::APersonalInvite> invite = std::move(m_invite);
        m_invite.reset();
        // Only while the client still holds it: an invite that ended was answered already.
        TeamClient* client = *m_client;
        // Comparing pointers, not just finding the id, shows that the registered invite is the one
        // this handle was made for.
        if (invite && client && client->findPersonalInvite(id) == invite.get()) invite->cancel();
    }

private:
    const ClientRef m_client;
    RefObj::Ptr<UCC::UI::APersonalInvite> m_invite;
};

class User final : public Meeting::DialOut::User {
public:
    User(ClientRef client, UCC::UI::AUser* user) : m_client(std::move(client)), m_user(user, true) {
        // Taken once, here: a later change of the user's profile does not show in this handle.
        uid = user->uid();
        if (const UCC::UI::AUserInfo* record = user->info()) {
            info.displayName = record->info.displayName;
            info.email = record->info.email;
        }
    }
    std::shared_ptr<Meeting::DialOut::PersonalInvite> sendInvite(const std::string& data, unsigned value) override {
        CVN_DCHECK_MAIN_THREAD();
        // Tested before the user is touched, so the call gives null once the client has gone
        // although m_user still holds its reference.
        if (!*m_client) return nullptr;
        UCC::UI::APersonalInvite* invite = m_user->sendInvite(data, value);
        if (!invite) return nullptr;
        return std::make_shared<Invite>(m_client, invite, invite->uuid(), invite->toUID());
    }

private:
    const ClientRef m_client;
    const RefObj::Ptr<UCC::UI::AUser> m_user;
};

}  // namespace dialout_client

// The cell is made even for a null client, so the other methods can read *m_client without testing
// the cell itself.
DialOutClient::DialOutClient(TeamClient* client) : m_client(std::make_shared<TeamClient*>(client)) {
    CVN_DCHECK_MAIN_THREAD();
    if (client) client->add(this);
}

DialOutClient::~DialOutClient() {
    CVN_DCHECK_MAIN_THREAD();
    // If the client went first the cell is already null and nothing is called. In the other order,
    // emptying it stops handles that outlive the adaptor.
    if (TeamClient* client = *m_client) client->remove(this);
    *m_client = nullptr;
}

void DialOutClient::addListener(Meeting::DialOut::ClientListener* listener) {
    CVN_DCHECK_MAIN_THREAD();
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void DialOutClient::removeListener(Meeting::DialOut::ClientListener* listener) {
    CVN_DCHECK_MAIN_THREAD();
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

std::shared_ptr<Meeting::DialOut::PersonalInvite> DialOutClient::findPersonalInvite(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    TeamClient* client = *m_client;
    UCC::UI::APersonalInvite* invite = client ? client->findPersonalInvite(id) : nullptr;
    if (!invite) return nullptr;
    return std::make_shared<dialout_client::Invite>(m_client, invite, invite->uuid(), invite->toUID());
}

std::shared_ptr<Meeting::DialOut::User> DialOutClient::findByUID(unsigned long long uid) {
    CVN_DCHECK_MAIN_THREAD();
    TeamClient* client = *m_client;
    UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
    UCC::UI::AUsersList* users = persona ? persona->usersList() : nullptr;
    UCC::UI::AUser* user = users ? users->findByUID(uid, UCC::UI::AUsersList::WithTmp) : nullptr;
    if (!user) return nullptr;
    return std::make_shared<dialout_client::User>(m_client, user);
}

void DialOutClient::raise(const std::function<void(Meeting::DialOut::ClientListener*)>& call) {
    // The listeners present when the report comes, in their order; one removed meanwhile hears no more.
    const auto listeners = m_listeners;
    // With A, B and C listening, if A removes B during the call, B is skipped and C still hears
    // it. One that A adds waits for the next report.
    for (Meeting::DialOut::ClientListener* l : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end()) call(l);
    }
}

void DialOutClient::onTeamClientWillRemove(TeamClient* client) {
    CVN_DCHECK_MAIN_THREAD();
    if (client != *m_client) return;
    // The client removes its listeners itself; the users and invites handed out stop here.
    *m_client = nullptr;
    // The cell is empty before the listeners run, so a lookup made from one of them already finds
    // nothing.
    raise([this](auto* l) { l->onTeamClientWillRemove(this); });
}

void DialOutClient::onTeamChatUserCallState(TeamChat* chat, unsigned long long uid, UCC::UserCallState state) {
    CVN_DCHECK_MAIN_THREAD();
    raise([&](auto* l) { l->onTeamChatUserCallState(chat, uid, state); });
}

void DialOutClient::onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) {
    CVN_DCHECK_MAIN_THREAD();
    if (!invite) return;
    // No longer registered: the listeners learn who it was for and its end, and cancelling it does nothing.
    dialout_client::Invite ended(m_client, nullptr, invite->uuid(), invite->toUID());
    const auto reason = static_cast<UCC::PersonalInviteStatus>(status);
    // The handle lives on this stack frame: a listener may read it during the call but must not
    // keep the pointer.
    raise([&](auto* l) { l->onTeamClientPersonalInviteRemoved(&ended, reason); });
}

}  // namespace Team
