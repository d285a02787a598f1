#include "cvn_libucc_ui/UCC/UI/ContactsArray.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"

#include <algorithm>

namespace UCC::UI {

bool ContactsArray::l_cntCompare(const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    // std::string compares bytes as unsigned char, a proper prefix first.
    return a.contact->sortKey() < b.contact->sortKey();
}

void ContactsArray::add(AContact* contact, uint64_t rank) {
    const Entry entry{contact, rank};
    m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), entry, l_cntCompare), entry);
}

void ContactsArray::del(const AContact* contact) {
    const auto it = findContact(contact, true);
    if (it != m_entries.end()) m_entries.erase(it);
}

ContactsArray::Entries::iterator ContactsArray::findContact(const AContact* contact, bool logMissing) {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [contact](const Entry& e) { return e.contact == contact; });
    if (it == m_entries.end() && logMissing)
        LOGF(Log::PNC, "UCC::UI AContact[%p] not found", static_cast<const void*>(contact));
    return it;
}

void ContactsArray::fixContactPos(const AContact*) {
    std::stable_sort(m_entries.begin(), m_entries.end(), l_cntCompare);
}

}  // namespace UCC::UI
