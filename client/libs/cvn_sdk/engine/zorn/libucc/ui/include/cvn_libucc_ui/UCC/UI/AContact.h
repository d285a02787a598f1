#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace UCC::UI {

// A roster group's record or an address-book contact: the information as received, with a display name and a
// sort key derived from it. UI thread only.
class AContact : public RefObj {
public:
    explicit AContact(uint64_t ownerId);
    ~AContact() override;

    // Takes the whole record, contact id included, and derives flags and names again; true when the display
    // name changed.
    virtual bool syncUserInfo(const ContactInfo& info);
    // The address-book record, contact id included; true when the display name changed.
    bool syncABInfo(const ContactInfo& info);

    // The user part's user id, else the address-book part's.
    uint64_t userId() const;

    uint32_t objectId() const { return m_objectId; }
    uint32_t flags() const { return m_flags; }
    uint64_t ownerId() const { return m_ownerId; }
    const std::string& displayName() const { return m_displayName; }
    // The display name in upper case; a name that does not begin with a letter gets a leading blank, so that
    // it sorts before the others.
    const std::string& sortKey() const { return m_sortKey; }
    const ContactInfo& userPart() const { return m_userPart; }
    ContactInfo& userPart() { return m_userPart; }
    const ContactInfo& abPart() const { return m_abPart; }

private:
    void fixFlags();
    bool fixDisplayName();

    const uint32_t m_objectId;
    uint32_t m_flags = 0;
    const uint64_t m_ownerId;
    std::string m_displayName;
    std::string m_sortKey;
    ContactInfo m_userPart;
    // Filled only for a contact of a persona's contacts list.
    ContactInfo m_abPart;

    static std::atomic<uint32_t> s_nextObjectId;
};

}  // namespace UCC::UI
