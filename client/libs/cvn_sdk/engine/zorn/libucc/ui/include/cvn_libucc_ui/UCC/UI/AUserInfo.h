#pragma once

#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/ContactStatusManager.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

class ContactInfo;

// A user as a persona's resolver knows it. Io thread, apart from snapshots, which the UI side owns.
class AUserInfo : public AObjectInfo {
public:
    struct Info {
        uint64_t uid = 0;
        std::vector<uint64_t> groups;
        std::string displayName;
        std::string firstName;
        std::string lastName;
        std::string email;
        std::string phone;
        std::string profile;
        uint64_t value117 = 0;      // the profile stamp
        uint32_t contactState = 0;  // 1: known from the roster
        uint32_t value130 = 0;
        uint64_t value76 = 0;
        uint32_t value110 = 0;  // kept with value76

        // Names, e-mail, profile and stamp from a roster entry (the phone stays); true when anything changed.
        bool syncWithContact(const UCC::RosterContactInfo& entry);
    };

    explicit AUserInfo(uint64_t uid);
    AUserInfo(const AUserInfo& other);

    void verifyObject(Resolver* resolver) override;
    AObjectInfo* clone4UI() const override;
    // UI thread, on a snapshot: to the users list of the persona.
    void ui_updateUI(NetClient* netClient, uint64_t personaUID) override;

    // Names from the record and a profile text made from it.
    void loadFromContactInfo(const ContactInfo& contact);
    // True, and the snapshot is due again, when the status differs.
    bool syncStatus(const RefObj::ConstPtr<UCC::ContactStatus>& status);
    bool isInGroup(uint64_t groupId) const;
    void dbg_fullInfo(std::string& text) const;

    uint64_t uid() const { return info.uid; }
    const RefObj::ConstPtr<UCC::ContactStatus>& status() const { return m_status; }

    Info info;

protected:
    RefObj::ConstPtr<UCC::ContactStatus> m_status;
};

// A user of the network side: its presence per location, its roster groups while a roster sync collects them,
// and its place on the resolver's list of users that lack details.
class ANetUserInfo : public AUserInfo {
public:
    // With a roster entry the user is known at once.
    ANetUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster);

    // One roster entry naming this user; true when the caller should publish now.
    bool syncRosterItem(const UCC::RosterContactInfo& entry, bool ownEntry, bool startSync);
    // During a roster sync the groups are only collected; the results say whether to publish now.
    bool addGroup(uint64_t groupId);
    bool delGroup(uint64_t groupId);
    // The end of a roster sync: the collected groups, sorted, become the user's; published when that changed.
    void flushPendingGroups(Resolver* resolver);
    // A new roster sync starts collecting from nothing.
    void startRosterSync();

    // Presence; true when the status shown changed.
    bool updateStatus(uint32_t location, RefObj::Ptr<UCC::ContactStatus> status);
    bool delStatus(uint32_t location);
    bool syncActualStatus();
    void onClientDisconnected();

    bool inRosterSync() const { return m_rosterSync; }
    const std::vector<uint64_t>& pendingGroups() const { return m_pendingGroups; }

private:
    friend class Resolver;
    ANetUserInfo* m_prev = nullptr;
    ANetUserInfo* m_next = nullptr;
    bool m_listed = false;
    UCC::ContactStatusManager m_locations;
    std::vector<uint64_t> m_pendingGroups;
    bool m_rosterSync = false;
};

}  // namespace UCC::UI
