/*
 * Checks that a ContactsArray stays sorted through adding, deleting and renaming. Higher ranks
 * come first, equal ranks follow the contact's sort key, and full ties keep their order of
 * arrival. The array is given bare pointers, so the fixture's map holds the references that keep
 * the contacts alive.
 */
#include "cvn_libucc_ui/UCC/UI/ContactsArray.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace contacts_array_test {

using UCC::UI::AContact;
using UCC::UI::ContactsArray;

// Group records named as given, kept alive by the fixture.
class ContactsArrayTest : public ::testing::Test {
protected:
    // Creates the contact on first use and later returns the same pointer. The map key is the name
    // first asked for, so contact("A") still finds its contact after a rename.
    AContact* contact(const std::string& name) {
        auto& held = m_contacts[name];
        if (!held) {
            held = RefObj::Ptr<AContact>(new AContact(1));
            rename(held.get(), name);
        }
        return held.get();
    }
    // syncUserInfo refreshes both display name and sort key, but no array holding the contact is
    // told about it.
    static void rename(AContact* c, const std::string& name) {
        UCC::UI::ContactInfo info;
        info.uid = 5;
        info.firstName = name;
        c->syncUserInfo(info);
    }
    static std::vector<std::string> names(const ContactsArray& array) {
        std::vector<std::string> out;
        for (size_t i = 0; i < array.size(); ++i) out.push_back(array[i].contact->displayName());
        return out;
    }

private:
    std::map<std::string, RefObj::Ptr<AContact>> m_contacts;
};

TEST_F(ContactsArrayTest, OrdersByRankThenSortKey) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint64_t>> added;
        std::vector<std::string> order;
    };
    // "42" and "~x" sort as " 42" and " ~X", and the leading space puts them before "ZED". Without
    // it '~' would come last, as its ASCII code lies above the letters.
    const Case cases[] = {
        {"equal ranks by name", {{"B", 0}, {"A", 0}}, {"A", "B"}},
        {"higher rank first", {{"B", 0}, {"A", 0}, {"C", 1}}, {"C", "A", "B"}},
        {"case does not matter", {{"bob", 0}, {"Alice", 0}}, {"Alice", "bob"}},
        {"prefix first", {{"Annabel", 0}, {"Ann", 0}}, {"Ann", "Annabel"}},
        {"non-letters before letters", {{"Zed", 0}, {"42", 0}, {"~x", 0}}, {"42", "~x", "Zed"}},
        {"rank beats name", {{"A", 2}, {"Z", 3}, {"M", 2}}, {"Z", "A", "M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactsArray array;
        for (const auto& [name, rank] : c.added) array.add(contact(name), rank);
        EXPECT_EQ(names(array), c.order);
    }
}

TEST_F(ContactsArrayTest, EqualEntriesKeepTheirArrival) {
    ContactsArray array;
    AContact* first = contact("Same");
    // Made outside the map, since contact("Same") would return the first one again.
    RefObj::Ptr<AContact> second(new AContact(1));
    rename(second.get(), "Same");
    array.add(first, 0);
    array.add(second.get(), 0);
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0].contact, first);
    EXPECT_EQ(array[1].contact, second.get());
}

TEST_F(ContactsArrayTest, DeleteKeepsTheRestAndLogsAStranger) {
    ContactsArray array;
    for (const char* n : {"A", "B", "C", "D"}) array.add(contact(n), 0);
    array.del(contact("B"));
    EXPECT_EQ(names(array), (std::vector<std::string>{"A", "C", "D"}));
    {
        cvn::testing::LogCapture log;
        // Deleting a contact that was not added logs its absence and leaves the array as it was.
        array.del(contact("X"));
        EXPECT_TRUE(log.contains(Log::PNC, "AContact["));
        EXPECT_TRUE(log.contains(Log::PNC, "] not found"));
    }
    EXPECT_EQ(names(array), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(array.findContact(contact("X"), false), array.end());
    EXPECT_EQ(array.findContact(contact("C"), false)->contact, contact("C"));
}

TEST_F(ContactsArrayTest, RenamedContactMovesToItsPlace) {
    ContactsArray array;
    for (const char* n : {"A", "B", "C"}) array.add(contact(n), 0);
    AContact* a = contact("A");
    rename(a, "Zoe");
    // The array does not notice a rename by itself. Until this call the entry keeps its old place
    // at the front; afterwards A, B, C reads B, C, Zoe.
    array.fixContactPos(a);
    EXPECT_EQ(names(array), (std::vector<std::string>{"B", "C", "Zoe"}));
}

}  // namespace contacts_array_test
