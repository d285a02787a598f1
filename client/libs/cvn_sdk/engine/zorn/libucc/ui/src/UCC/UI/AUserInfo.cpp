#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"
#include "cvn_libucc_ui/Utils/FullName.h"

#include <algorithm>

namespace UCC::UI {

namespace {

bool takeIfDifferent(std::string& target, const std::string& value) {
    if (target == value) return false;
    target = value;
    return true;
}

const char* yesNo(bool on) { return on ? "YES" : "NO"; }

}  // namespace

bool AUserInfo::Info::syncWithContact(const UCC::RosterContactInfo& entry) {
    bool changed = false;
    changed |= takeIfDifferent(displayName, entry.displayName);
    changed |= takeIfDifferent(firstName, entry.firstName);
    changed |= takeIfDifferent(lastName, entry.lastName);
    changed |= takeIfDifferent(email, entry.email);
    changed |= takeIfDifferent(profile, entry.profile);
    if (value117 != entry.profileStamp) {
        value117 = entry.profileStamp;
        changed = true;
    }
    if (contactState != 1) {
        contactState = 1;
        changed = true;
    }
    return changed;
}

AUserInfo::AUserInfo(uint64_t uid) : AObjectInfo(User), m_status(new UCC::ContactStatus) { info.uid = uid; }

AUserInfo::AUserInfo(const AUserInfo& other) : AObjectInfo(other), info(other.info), m_status(other.m_status) {}

void AUserInfo::verifyObject(Resolver*) {}

AObjectInfo* AUserInfo::clone4UI() const { return new AUserInfo(*this); }

void AUserInfo::ui_updateUI(NetClient* netClient, uint64_t personaUID) {
    AClient* client = netClient ? netClient->uiClient() : nullptr;
    APersona* persona = client ? client->findPersona(personaUID) : nullptr;
    if (!persona || !persona->usersList()) {
        LOGF(Log::PNC, "UCC::UI persona %llu not found", static_cast<unsigned long long>(personaUID));
        return;
    }
    persona->usersList()->syncUserInfo(this);
}

void AUserInfo::loadFromContactInfo(const ContactInfo& contact) {
    info.firstName = contact.firstName;
    info.lastName = contact.lastName;
    info.displayName = Utils::fullName(contact.firstName, contact.lastName);
    info.profile = UserProfile::MakeFromContactInfo(contact);
}

bool AUserInfo::syncStatus(const RefObj::ConstPtr<UCC::ContactStatus>& status) {
    if (!status || (m_status && m_status->isEq(*status))) return false;
    clearFlags(Published);
    m_status = status;
    return true;
}

bool AUserInfo::isInGroup(uint64_t groupId) const {
    return std::find(info.groups.begin(), info.groups.end(), groupId) != info.groups.end();
}

void AUserInfo::dbg_fullInfo(std::string& text) const {
    std::string groups;
    for (size_t i = 0; i < info.groups.size(); ++i)
        Utils::strcatf(groups, i ? ", %llu" : "%llu", static_cast<unsigned long long>(info.groups[i]));
    const uint32_t f = flags();
    Utils::strcatf(text,
                   "User %llu resolved: %s, have UI: %s, UI updated: %s, locked: %s\r\n  Groups: %s\r\n  Display "
                   "name: [%s]\r\n  First name, last name: [%s] [%s]\r\n  Email: [%s]\r\n  Phone: [%s]\r\n  "
                   "Profile: %s\r\n",
                   static_cast<unsigned long long>(info.uid), yesNo(f & Resolved), yesNo(f & Published),
                   yesNo(f & Published), yesNo(!(f & Unlocked)), groups.c_str(), info.displayName.c_str(),
                   info.firstName.c_str(), info.lastName.c_str(), info.email.c_str(), info.phone.c_str(),
                   info.profile.c_str());
}

ANetUserInfo::ANetUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster) : AUserInfo(uid) {
    if (!roster) return;
    info.displayName = roster->displayName;
    info.firstName = roster->firstName;
    info.lastName = roster->lastName;
    info.email = roster->email;
    info.profile = roster->profile;
    info.value117 = roster->profileStamp;
    info.contactState = 1;
    setFlags(Resolved);
}

bool ANetUserInfo::syncRosterItem(const UCC::RosterContactInfo& entry, bool ownEntry, bool startSync) {
    if (startSync) m_rosterSync = true;
    if (ownEntry && entry.groupId != 0) {
        // Shared groups carry what others see of us; our own profile comes from the private group only.
        LOGF(Log::DBG,
             "UCC::UI sync self contact %llu profile only from private roster group, profile from group %llu ignored",
             static_cast<unsigned long long>(info.uid), static_cast<unsigned long long>(entry.groupId));
    } else if (info.syncWithContact(entry)) {
        clearFlags(Published);
    }
    setFlags(Resolved);
    return addGroup(entry.groupId);
}

bool ANetUserInfo::addGroup(uint64_t groupId) {
    if (m_rosterSync) {
        if (std::find(m_pendingGroups.begin(), m_pendingGroups.end(), groupId) == m_pendingGroups.end())
            m_pendingGroups.push_back(groupId);
    } else if (!isInGroup(groupId)) {
        info.groups.push_back(groupId);
        clearFlags(Published);
    }
    return !m_rosterSync && !(flags() & Published);
}

bool ANetUserInfo::delGroup(uint64_t groupId) {
    if (m_rosterSync) {
        m_pendingGroups.erase(std::remove(m_pendingGroups.begin(), m_pendingGroups.end(), groupId),
                              m_pendingGroups.end());
    } else {
        auto it = std::find(info.groups.begin(), info.groups.end(), groupId);
        if (it != info.groups.end()) {
            *it = info.groups.back();
            info.groups.pop_back();
        }
        clearFlags(Published);
    }
    return !m_rosterSync && !(flags() & Published);
}

void ANetUserInfo::startRosterSync() {
    m_rosterSync = false;
    m_pendingGroups.clear();
}

void ANetUserInfo::flushPendingGroups(Resolver* resolver) {
    m_rosterSync = false;
    std::vector<uint64_t> sorted = m_pendingGroups;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != info.groups) {
        info.groups = std::move(sorted);
        clearFlags(Published);
    }
    if (flags() & Published) return;
    LOGF(Log::DBG, "UCC::UI user %llu updated after roster sync for persona %llu",
         static_cast<unsigned long long>(info.uid), static_cast<unsigned long long>(resolver->owner()));
    syncUI(resolver);
}

bool ANetUserInfo::updateStatus(uint32_t location, RefObj::Ptr<UCC::ContactStatus> status) {
    m_locations.updateLocation(location, std::move(status));
    return syncActualStatus();
}

bool ANetUserInfo::delStatus(uint32_t location) { return m_locations.removeLocation(location) && syncActualStatus(); }

bool ANetUserInfo::syncActualStatus() {
    return syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(m_locations.calcActualStatus(), true));
}

void ANetUserInfo::onClientDisconnected() {
    m_locations.reset();
    if (m_status && m_status->code == 0) return;
    m_status = RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus);
    clearFlags(Published);
}

}  // namespace UCC::UI
