#pragma once

// A team-chat client as the meeting's invitations meet it: known users, personal invites registered with unique
// ids and sent with status 1, cancelled with status 4, and the chat's reports (an invite's fate, a user's call
// state, the client going away) raised to the listeners in the order they were added.
#include "Meeting/Attendee/TeamClient.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {

class FakeTeamClient final : public DialOutChat::TeamClient, private DialOutChat::AUsersList {
public:
    // An invite as it went to the chat service: each status it was sent with, oldest first.
    struct Sent {
        std::string id;
        uint64_t toUID = 0;
        std::string data;
        unsigned value = 0;
        std::vector<int> statuses;
    };

    void addUser(uint64_t uid, const std::string& name, const std::string& email) {
        auto user = std::make_shared<User>(*this);
        user->uid = uid;
        user->info = {name, email};
        m_users[uid] = user;
    }
    // The user's invites come back empty, as when the chat service refuses them.
    void refuseInvites(bool refuse) { m_refuse = refuse; }

    void addListener(DialOutChat::TeamClientListener* listener) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }
    void removeListener(DialOutChat::TeamClientListener* listener) override {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::erase(m_listeners, listener);
    }
    DialOutChat::AUsersList& usersList() override { return *this; }
    std::shared_ptr<DialOutChat::APersonalInvite> findPersonalInvite(const std::string& id) override {
        const auto it = m_invites.find(id);
        return it == m_invites.end() ? nullptr : it->second;
    }

    // The chat reports the invite's fate and removes it; false for an invite not registered.
    bool inviteRemoved(const std::string& id, UCC::PersonalInviteStatus status) {
        const auto it = m_invites.find(id);
        if (it == m_invites.end()) return false;
        const auto invite = it->second;
        m_invites.erase(it);
        for (auto* l : listeners()) l->onTeamClientPersonalInviteRemoved(invite.get(), status);
        return true;
    }
    // A report for an invite the client never registered (another device's, or one already gone).
    void foreignInviteRemoved(uint64_t toUID, UCC::PersonalInviteStatus status) {
        Invite invite(*this);
        invite.id = "foreign";
        invite.toUID = toUID;
        for (auto* l : listeners()) l->onTeamClientPersonalInviteRemoved(&invite, status);
    }
    // The state as the chat's wire carries it, known or not.
    void userCallState(uint64_t uid, uint32_t state) {
        for (auto* l : listeners()) l->onTeamChatUserCallState(nullptr, uid, static_cast<UCC::UserCallState>(state));
    }
    void willRemove() {
        for (auto* l : listeners()) l->onTeamClientWillRemove(this);
    }

    const std::vector<Sent>& sent() const { return m_sent; }
    // The invites registered and not removed or cancelled.
    size_t liveInvites() const { return m_invites.size(); }
    size_t listenerCount() const {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_listeners.size();
    }

private:
    class Invite final : public DialOutChat::APersonalInvite {
    public:
        explicit Invite(FakeTeamClient& client) : m_client(client) {}
        void cancel() override { m_client.cancelled(id); }

    private:
        FakeTeamClient& m_client;
    };
    class User final : public DialOutChat::AUser {
    public:
        explicit User(FakeTeamClient& client) : m_client(client) {}
        std::shared_ptr<DialOutChat::APersonalInvite> sendInvite(const std::string& data, unsigned value) override {
            return m_client.invite(uid, data, value);
        }

    private:
        FakeTeamClient& m_client;
    };

    std::shared_ptr<DialOutChat::AUser> findByUID(unsigned long long uid) override {
        const auto it = m_users.find(uid);
        return it == m_users.end() ? nullptr : it->second;
    }
    std::shared_ptr<DialOutChat::APersonalInvite> invite(uint64_t uid, const std::string& data, unsigned value) {
        if (m_refuse) return nullptr;
        auto invite = std::make_shared<Invite>(*this);
        invite->id = "invite-" + std::to_string(++m_lastInvite);
        invite->toUID = uid;
        m_invites[invite->id] = invite;
        m_sent.push_back({invite->id, uid, data, value, {1}});
        return invite;
    }
    void cancelled(const std::string& id) {
        for (auto& s : m_sent)
            if (s.id == id) s.statuses.push_back(4);
        m_invites.erase(id);
    }
    std::vector<DialOutChat::TeamClientListener*> listeners() const {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_listeners;
    }

    mutable std::recursive_mutex m_lock;
    std::vector<DialOutChat::TeamClientListener*> m_listeners;
    std::map<uint64_t, std::shared_ptr<User>> m_users;
    std::map<std::string, std::shared_ptr<Invite>> m_invites;
    std::vector<Sent> m_sent;
    int m_lastInvite = 0;
    bool m_refuse = false;
};

}  // namespace cvn::testing
