#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/ContactStatus.h"

#include <cstdint>
#include <map>
#include <string>

namespace UCC::UI {

class AUser;
class AUserInfo;
class BasePersona;
class ContactInfo;
class Group;
class NetClient;

// The users one persona knows: roster members (a user with a roster group, and the persona's own user) and
// temporary users (known by id only), with the roster groups and the persona's own presence. A user id is in
// one of the two maps at most; users move between them as their groups change and are never dropped while
// the list lives. UI thread only.
class AUsersList : public RefObj {
public:
    enum TmpUserMode : uint32_t { RosterOnly = 0, WithTmp = 1, CreateTmp = 2 };

    AUsersList(NetClient* netClient, uint32_t clientId);
    ~AUsersList() override;

    virtual AUser* createUser(AUserInfo* info, NetClient* netClient);
    virtual void onUserAdded(AUser* user);
    virtual void onUserChanged(AUser* user);
    virtual void onTmpUserChanged(AUser* user);
    virtual void onGroupInfoChanged(Group* group);

    void setOwner(BasePersona* persona) { m_owner = persona; }
    void fixUpMe();
    // Without a new reference; null when not found in that mode.
    AUser* findByUID(uint64_t uid, TmpUserMode mode, const ContactInfo* contact = nullptr);
    // A fresh snapshot from the io side.
    void syncUserInfo(AUserInfo* info);
    void setMyStatus(const RefObj::ConstPtr<UCC::ContactStatus>& status);
    void syncGroupInfo(uint64_t groupId, uint64_t version, const ContactInfo& contact);
    void onGroupInfoFailed(uint64_t groupId);
    void onClientReady();
    void onClientDisconnected();
    void dbg_dubmpAll(std::string& text) const;

    AUser* me() const { return m_me.get(); }
    bool isReady() const { return m_ready; }
    Group* findGroup(uint64_t groupId) const;
    size_t rosterSize() const { return m_roster.size(); }
    size_t tmpSize() const { return m_tmp.size(); }
    // Users in the order they joined each list.
    AUser* firstRosterUser() const { return m_rosterList.head; }
    AUser* firstTmpUser() const { return m_tmpList.head; }
    static AUser* nextUser(const AUser* user);
    const RefObj::ConstPtr<UCC::ContactStatus>& myStatus() const { return m_myStatus; }

protected:
    // The id of the persona that owns the list, which a user made for it is created with.
    uint64_t ownerUID() const;

private:
    struct UserList {
        AUser* head = nullptr;
        AUser* tail = nullptr;
        void append(AUser* user);
        void unlink(AUser* user);
    };
    bool belongsToRoster(const AUser* user) const;
    void addRoster(AUser* user);
    void addTmp(AUser* user);
    // Moves the map's reference.
    void moveToRoster(AUser* user);
    void moveToTmp(AUser* user);
    void syncMyStatus(bool notify);

    RefObj::Ptr<NetClient> m_netClient;
    const uint32_t m_clientId;
    BasePersona* m_owner = nullptr;
    RefObj::Ptr<AUser> m_me;
    std::map<uint64_t, RefObj::Ptr<AUser>> m_roster;
    UserList m_rosterList;
    std::map<uint64_t, RefObj::Ptr<AUser>> m_tmp;
    UserList m_tmpList;
    std::map<uint64_t, RefObj::Ptr<Group>> m_groups;
    Group* m_groupHead = nullptr;
    Group* m_groupTail = nullptr;
    RefObj::ConstPtr<UCC::ContactStatus> m_myStatus;
    bool m_ready = false;
};

}  // namespace UCC::UI
