#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UCC::UI {

class AContact;

// Contacts in display order: greater rank first, equal ranks by sort key in byte order. Holds no reference.
// UI thread only.
class ContactsArray {
public:
    struct Entry {
        AContact* contact = nullptr;
        uint64_t rank = 0;
    };
    using Entries = std::vector<Entry>;

    // After every entry ordered before it or equal to it.
    void add(AContact* contact, uint64_t rank);
    // Keeps the order of the rest; a contact that is not there is logged and nothing changes.
    void del(const AContact* contact);
    // The contact's entry, or end().
    Entries::iterator findContact(const AContact* contact, bool logMissing);
    // Sorts again, for a contact whose sort key changed.
    void fixContactPos(const AContact* contact);

    static bool l_cntCompare(const Entry& a, const Entry& b);

    size_t size() const { return m_entries.size(); }
    const Entry& operator[](size_t index) const { return m_entries[index]; }
    Entries::iterator end() { return m_entries.end(); }

private:
    Entries m_entries;
};

}  // namespace UCC::UI
