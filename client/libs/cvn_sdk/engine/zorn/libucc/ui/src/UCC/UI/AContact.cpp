/*
 * Merges a user record and an address-book record into one contact with a single set of flags,
 * display name and sort key. Each sync call loads one of the two records and recomputes the flags
 * and the name from both. Its result tells whether the name changed, which is when a sorted list
 * has to move the contact.
 */
#include "cvn_libucc_ui/UCC/UI/AContact.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/UTF8.h"
#include "cvn_libucc_ui/Utils/FullName.h"

namespace UCC::UI {

std::atomic<uint32_t> AContact::s_nextObjectId{1};

AContact::AContact(uint64_t ownerId) : m_objectId(s_nextObjectId.fetch_add(1)), m_ownerId(ownerId) {
    LOGF(Log::MA2, "UCC::UI::AContact[%p]::AContact(%u)", static_cast<void*>(this), m_objectId);
}

AContact::~AContact() {
    LOGF(Log::MA2, "UCC::UI::AContact[%p]::~AContact(%u, %llu)", static_cast<void*>(this), m_objectId,
         static_cast<unsigned long long>(m_abPart.contactId));
}

bool AContact::syncUserInfo(const ContactInfo& info) {
    m_userPart.load(info, true);
    fixFlags();
    return fixDisplayName();
}

bool AContact::syncABInfo(const ContactInfo& info) {
    m_abPart.load(info, true);
    fixFlags();
    return fixDisplayName();
}

uint64_t AContact::userId() const { return m_userPart.uid ? m_userPart.uid : m_abPart.uid; }

void AContact::fixFlags() {
    uint32_t flags = 0;
    // No user is ever assigned to a group's record, so bit 3 and bit 5 stay clear.
    if (m_userPart.uid && !m_abPart.contactId && !m_abPart.uid) flags |= 0x1;
    flags |= m_userPart.flags & 0x2;
    if (m_abPart.flags & 0x1) flags |= 0x4;
    m_flags = flags;
    // Overwritten from the address-book part on each sync, so a value that came with the user
    // record does not last; anything but 2 becomes 0.
    m_userPart.key110 = m_abPart.key110 == 2 ? 2 : 0;
}

bool AContact::fixDisplayName() {
    // A group's record has no address-book part, so without a user id it still shows its own name.
    const bool abKnown = m_abPart.uid || m_abPart.contactId;
    const ContactInfo& source = m_userPart.uid || !abKnown ? m_userPart : m_abPart;
    std::string name = Utils::fullName(source.firstName, source.lastName);
    if (name.empty() && !source.phoneNumbers.empty())
        name = source.phoneNumbers.front().displayNumber(PhoneNumberInfo::s_defaultCountry);
    if (name == m_displayName) return false;
    m_displayName = std::move(name);
    const Utils::EString view(m_displayName.data(), uint32_t(m_displayName.size()));
    // A name that does not start with an upper or lower case letter gets a space in front of its
    // key and so sorts before the letters: "42 Cafe" becomes " 42 CAFE". An empty name peeks no
    // character and leaves just the space.
    const uint32_t first = view.size() ? Utils::utf8_peekUnicodeChar(view) : 0;
    m_sortKey.clear();
    if (!Utils::u32_isUpperCaseChar(first) && !Utils::u32_isLowerCaseChar(first)) m_sortKey = ' ';
    Utils::utf8_appendUpperCase(m_sortKey, view);
    return true;
}

}  // namespace UCC::UI
