/*
 * Checks how a contact's data is read, converted and shown. ContactInfo is filled from a packet's
 * key-value stream, from another ContactInfo, from a user's information or from a JSON profile,
 * and can be turned back into such a profile. AContact then takes a ContactInfo and derives
 * display name, sort key and flags from it. The packets are built by hand with numbered keys, in
 * which mark(n) opens a group and a bare mark() closes it.
 */
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace contact_info_test {

namespace cw = cvn::testing::chatwire;
using cvn::testing::LogCapture;
using UCC::UI::ContactInfo;
using UCC::UI::UserProfile;

// Hands over a pointer and a length, so zero bytes within the data do no harm. No copy is made
// here: keep the string alive while the iterator is in use.
UCP::PKT::KVPacket::Iterator iteratorOver(const std::string& bytes) {
    return UCP::PKT::KVPacket::Iterator(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

// Counts the lines of exactly this level that contain the text; each comparison adds 0 or 1. Used
// where the number of lines matters and not just their presence.
size_t linesWith(const LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.level == level && line.text.find(text) != std::string::npos;
    return n;
}

TEST(ContactInfoTest, ReadsEveryKeyOfARecordAndItsGroups) {
    // One record, opened by mark 93, followed by a key 5 that belongs to whatever comes next. The
    // two phone groups (71) are set apart by a social id group (107), which shows that repeated
    // groups are appended in stream order even when they are not adjacent.
    cw::Body body;
    body.mark(93)
        .u64(26, 11)
        .u64(65, 22)
        .str(8, "Ada")
        .str(9, "Lovelace")
        .str(90, "avatar://a")
        .str(89, "bio")
        .u64(95, 95)
        .mark(71)
        .str(97, "GB")
        .str(99, "020 7946")
        .mark()
        .mark(107)
        .str(108, "xmpp")
        .str(109, "work")
        .str(1, "ada@example.net")
        .u32(102, 3)
        .mark()
        .mark(71)
        .str(98, "+44 20 7946")
        .mark()
        .u64(117, 117)
        .u64(76, 76)
        .u32(56, 0x10)
        .u32(110, 110)
        .cid(22, 0x2000000000000001ull, 7)
        .u32(116, 2)
        .mark()
        .u32(5, 1);
    // With skipEnd the iterator ends up behind the record, on key 5. Without it, it stays on the
    // closing mark, whose key is 0, and the caller has to step over it.
    for (bool skipEnd : {true, false}) {
        SCOPED_TRACE(skipEnd);
        // A new iterator for each pass, because load moves it.
        auto it = iteratorOver(body.bytes());
        ContactInfo c;
        c.load(it, skipEnd);
        EXPECT_EQ(c.contactId, 11u);
        EXPECT_EQ(c.uid, 22u);
        EXPECT_EQ(c.firstName, "Ada");
        EXPECT_EQ(c.lastName, "Lovelace");
        EXPECT_EQ(c.avatar, "avatar://a");
        EXPECT_EQ(c.bio, "bio");
        EXPECT_EQ(c.key95, 95u);
        ASSERT_EQ(c.phoneNumbers.size(), 2u);
        EXPECT_EQ(c.phoneNumbers[0].country, "GB");
        EXPECT_EQ(c.phoneNumbers[0].local, "020 7946");
        EXPECT_EQ(c.phoneNumbers[1].global, "+44 20 7946");
        ASSERT_EQ(c.socialIds.size(), 1u);
        EXPECT_EQ(c.socialIds[0].protocol, "xmpp");
        EXPECT_EQ(c.socialIds[0].label, "work");
        EXPECT_EQ(c.socialIds[0].value, "ada@example.net");
        EXPECT_EQ(c.socialIds[0].type, 3u);
        EXPECT_EQ(c.key117, 117u);
        EXPECT_EQ(c.groupId, 76u);
        EXPECT_EQ(c.flags, 0x10u);
        EXPECT_EQ(c.key110, 110u);
        EXPECT_EQ(c.chatId, UCP::ChatID(0x2000000000000001ull, 7));
        EXPECT_EQ(c.key116, 2u);
        ASSERT_TRUE(it.isValid());
        EXPECT_EQ(it.key(), skipEnd ? 5u : 0u);
    }
}

TEST(ContactInfoTest, UnknownKeysAreLoggedOnceEachAndSkippedWithTheirGroups) {
    cw::Body body;
    // No opening mark this time: load also starts directly on a record's first field. Key 200 and
    // group 201 are unknown. The name inside 201 uses key 8 as a first name does, but it must not
    // replace "Grace", as the group is skipped whole.
    body.str(8, "Grace").u32(200, 1).mark(201).str(8, "not mine").mark().str(9, "Hopper").mark();
    LogCapture log;
    auto it = iteratorOver(body.bytes());
    ContactInfo c;
    c.load(it, true);
    EXPECT_EQ(c.firstName, "Grace");
    EXPECT_EQ(c.lastName, "Hopper");
    // One line for key 200 and one for group 201, none for the key inside the group.
    EXPECT_EQ(linesWith(log, Log::PNC, "in contact info"), 2u);
    // The low byte 0xC8 is the key, 200.
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI skip entry 0x030000C8 in contact info"));
    // The closing mark was the last entry, so skipping it leaves the iterator at the end of the
    // data.
    EXPECT_FALSE(it.isValid());
}

TEST(ContactInfoTest, WrongValueTypesRaise) {
    // These keys are known but carry the wrong type. Unlike an unknown key, which is logged and
    // skipped, this makes load throw.
    const cw::Body cases[] = {
        cw::Body().u32(65, 1).mark(),                // user id as u32
        cw::Body().u64(8, 1).mark(),                 // name as a number
        cw::Body().str(71, "x").mark(),              // a phone number that is no group
        cw::Body().u32(107, 1).mark(),               // a social id that is no group
        cw::Body().str(8, "x").mark(71).u64(97, 1),  // inside a phone number group
    };
    for (const cw::Body& body : cases) {
        auto it = iteratorOver(body.bytes());
        ContactInfo c;
        EXPECT_THROW(c.load(it, true), Exception);
    }
}

TEST(ContactInfoTest, ResetAndCopyKeepWhatTheyMust) {
    ContactInfo a;
    // Every field gets a nonzero or nonempty value, so one that is forgotten by the copy or the
    // reset shows up below.
    a.contactId = 1, a.uid = 2, a.firstName = "f", a.lastName = "l", a.avatar = "a", a.bio = "b", a.key95 = 3;
    a.phoneNumbers.resize(2), a.socialIds.resize(1), a.key117 = 4, a.groupId = 5, a.flags = 6, a.key110 = 7;
    a.chatId = UCP::ChatID(8, 9), a.key116 = 10, a.userKey130 = 11;

    ContactInfo b;
    b.contactId = 99;
    // The second argument decides about contactId: false keeps the target's own 99, true takes
    // over the source's 1. The other fields checked are copied either way.
    b.load(a, false);
    EXPECT_EQ(b.contactId, 99u);
    EXPECT_EQ(b.uid, 2u);
    EXPECT_EQ(b.phoneNumbers.size(), 2u);
    EXPECT_EQ(b.userKey130, 11u);
    b.load(a, true);
    EXPECT_EQ(b.contactId, 1u);
    // Loading a record from itself must not empty its lists before they are copied.
    b.load(b, true);
    EXPECT_EQ(b.phoneNumbers.size(), 2u);

    a.reset();
    // reset keeps chatId and key117 and clears the fields checked below.
    EXPECT_EQ(a.chatId, UCP::ChatID(8, 9));
    EXPECT_EQ(a.key117, 4u);
    // The fields are unsigned and were small, so one left behind makes the sum nonzero; a
    // forgotten contactId alone would give 1.
    EXPECT_EQ(a.contactId + a.uid + a.key95 + a.groupId + a.flags + a.key110 + a.key116 + a.userKey130, 0u);
    EXPECT_TRUE(a.firstName.empty() && a.lastName.empty() && a.avatar.empty() && a.bio.empty());
    EXPECT_TRUE(a.phoneNumbers.empty() && a.socialIds.empty());
}

TEST(UserProfileTest, ReadsProfileText) {
    const UserProfile p(
        R"({"wall":"w","virtual_phone":"+1 555","bio":"b","avatar":"av","verified":true,)"
        R"("phone_numbers":[{"country":"US","e164":"+1555","global":"+1 555","local":"555","name":"n"},7,{}],)"
        R"("social_ids":[{"protocol":"sip","type":"home","label":"l","value":"v"},{"type":"pager"}]})");
    EXPECT_EQ(p.wall, "w");
    EXPECT_EQ(p.virtualPhone, "+1 555");
    EXPECT_EQ(p.bio, "b");
    EXPECT_EQ(p.avatar, "av");
    EXPECT_TRUE(p.verified);
    // Three array elements give two entries: the 7 is dropped, while the empty object counts as a
    // number without details and still gets numberFlags 1.
    ASSERT_EQ(p.phoneNumbers.size(), 2u);  // the number 7 is no phone number
    EXPECT_EQ(p.phoneNumbers[0].country, "US");
    EXPECT_EQ(p.phoneNumbers[0].e164, "+1555");
    EXPECT_EQ(p.phoneNumbers[0].global, "+1 555");
    EXPECT_EQ(p.phoneNumbers[0].local, "555");
    EXPECT_EQ(p.phoneNumbers[0].name, "n");
    EXPECT_EQ(p.phoneNumbers[0].numberFlags, 1u);
    EXPECT_EQ(p.phoneNumbers[1].numberFlags, 1u);
    ASSERT_EQ(p.socialIds.size(), 2u);
    EXPECT_EQ(p.socialIds[0].protocol, "sip");
    EXPECT_EQ(p.socialIds[0].type, 2u);
    EXPECT_EQ(p.socialIds[0].label, "l");
    EXPECT_EQ(p.socialIds[0].value, "v");
    // "home" maps to 2 above, and a type name that is not known, here "pager", gives 0 without
    // dropping the entry.
    EXPECT_EQ(p.socialIds[1].type, 0u);
}

TEST(UserProfileTest, MissingOrBrokenTextsKeepWhatWasRead) {
    struct Case {
        const char* name;
        const char* text;
        bool logged;
        const char* bio;
        size_t numbers;
    };
    // Values are taken over as the parser meets them, so a text that breaks off keeps its earlier
    // part: "cut short" logs a failure but still has its bio and the one phone number begun. Empty
    // text counts as an empty profile and logs nothing, whereas an array at the top level is a
    // failure.
    const Case cases[] = {
        {"no phone numbers", R"({"bio":"b"})", false, "b", 0},
        {"empty text", "", false, "", 0},
        {"not JSON", "wall: nope", true, "", 0},
        {"an array", "[1,2]", true, "", 0},
        {"cut short", R"({"bio":"b","phone_numbers":[{"country":"US")", true, "b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const UserProfile p(c.text);
        EXPECT_EQ(p.bio, c.bio);
        EXPECT_EQ(p.phoneNumbers.size(), c.numbers);
        EXPECT_TRUE(p.wall.empty() && p.avatar.empty() && p.virtualPhone.empty() && p.socialIds.empty());
        EXPECT_FALSE(p.verified);
        // Compared with the flag and not just expected, so a needless log line fails as well.
        EXPECT_EQ(log.contains(Log::FLT, "UCC::UI:: fail parse profile JSON ["), c.logged);
    }
}

TEST(UserProfileTest, ContactRecordBecomesProfileTextAndBack) {
    ContactInfo empty;
    // Without any data the four keys are still written, in this fixed order.
    EXPECT_EQ(UserProfile::MakeFromContactInfo(empty), R"({"bio":"","avatar":"","verified":false,"phone_numbers":[]})");

    ContactInfo c;
    c.bio = "says \"hi\"\n";
    c.avatar = "a";
    c.flags = ContactInfo::Verified;
    // Names, social ids and the phone entry's number field are set here but do not appear in the
    // text.
    c.firstName = "not written";
    c.socialIds.resize(1);
    UCC::UI::PhoneNumberInfo& n = c.phoneNumbers.emplace_back();
    n.country = "US", n.e164 = "+1555", n.global = "+1 555", n.local = "555", n.name = "desk", n.number = "x";
    const std::string text = UserProfile::MakeFromContactInfo(c);
    EXPECT_EQ(text, R"({"bio":"says \"hi\"\n","avatar":"a","verified":true,"phone_numbers":)"
                    R"([{"country":"US","e164":"+1555","global":"+1 555","local":"555","name":"desk"}]})");

    ContactInfo back;
    // loadProfile changes the Verified bit and leaves other flags alone: 0x10 becomes 0x12 with
    // verified true and returns to 0x10 after the false below.
    back.flags = 0x10;
    back.firstName = "kept";
    back.loadProfile(text);
    EXPECT_EQ(back.bio, c.bio);
    EXPECT_EQ(back.avatar, "a");
    EXPECT_EQ(back.flags, 0x12u);
    EXPECT_EQ(back.firstName, "kept");
    ASSERT_EQ(back.phoneNumbers.size(), 1u);
    EXPECT_EQ(back.phoneNumbers[0].local, "555");
    EXPECT_TRUE(back.socialIds.empty());
    // A profile without phone numbers clears those held before, so the list is replaced and not
    // added to.
    back.loadProfile(R"({"verified":false})");
    EXPECT_EQ(back.flags, 0x10u);
    EXPECT_TRUE(back.phoneNumbers.empty());
}

TEST(ContactInfoTest, TakesAUsersInformation) {
    UCC::UI::AUserInfo user(42);
    user.info.firstName = "Alan";
    user.info.lastName = "Turing";
    // The bio and phone numbers come out of this JSON text; names and numbered values are taken
    // from the fields beside it.
    user.info.profile = R"({"bio":"b","phone_numbers":[{"local":"1"}]})";
    user.info.value117 = 117, user.info.value130 = 130, user.info.value76 = 76;
    ContactInfo c;
    // Set beforehand to show that loading a user's information does not touch the address-book id.
    c.contactId = 5;
    c.loadFromUserInfo(user);
    EXPECT_EQ(c.contactId, 5u);
    EXPECT_EQ(c.uid, 42u);
    EXPECT_EQ(c.firstName, "Alan");
    EXPECT_EQ(c.lastName, "Turing");
    EXPECT_EQ(c.bio, "b");
    ASSERT_EQ(c.phoneNumbers.size(), 1u);
    EXPECT_EQ(c.key117, 117u);
    EXPECT_EQ(c.userKey130, 130u);
    EXPECT_EQ(c.groupId, 76u);
}

TEST(AContactTest, DisplayNameAndSortKeyFollowTheGroupInformation) {
    struct Case {
        const char* name;
        uint64_t uid;
        const char* first;
        const char* last;
        const char* localNumber;
        const char* display;
        const char* sortKey;
    };
    // The sort key is the display name in capitals, with a space in front unless it starts with a
    // letter: "1st floor" becomes " 1ST FLOOR". A space sorts below the letters, so such names
    // come first. A phone number stands in when both names are empty.
    const Case cases[] = {
        {"both names", 7, "ada", "Byron", "", "ada Byron", "ADA BYRON"},
        {"last only", 7, "", "byron", "", "byron", "BYRON"},
        {"digit first", 7, "1st", "floor", "", "1st floor", " 1ST FLOOR"},
        {"sign first", 7, "#ops", "", "", "#ops", " #OPS"},
        {"number when nameless", 7, "", "", "555 0100", "555 0100", " 555 0100"},
        {"nothing", 7, "", "", "", "", ""},
        {"no user id", 0, "ada", "", "", "ada", "ADA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefObj::Ptr<UCC::UI::AContact> contact(new UCC::UI::AContact(1));
        ContactInfo info;
        info.uid = c.uid;
        info.firstName = c.first;
        info.lastName = c.last;
        if (*c.localNumber) {
            UCC::UI::PhoneNumberInfo& n = info.phoneNumbers.emplace_back();
            n.country = UCC::UI::PhoneNumberInfo::s_defaultCountry.toString();
            n.local = c.localNumber;
        }
        // The result tells whether something visible changed. The "nothing" row expects false
        // although it brings a user id.
        EXPECT_EQ(contact->syncUserInfo(info), *c.display != 0);
        EXPECT_EQ(contact->displayName(), c.display);
        EXPECT_EQ(contact->sortKey(), c.sortKey);
        // Syncing the same information again reports no change.
        EXPECT_FALSE(contact->syncUserInfo(info));
    }
}

TEST(AContactTest, FlagsAndIdsComeFromTheUserPart) {
    RefObj::Ptr<UCC::UI::AContact> a(new UCC::UI::AContact(9));
    RefObj::Ptr<UCC::UI::AContact> b(new UCC::UI::AContact(9));
    // Object ids are handed out consecutively, so no other contact may be created between these
    // two.
    EXPECT_EQ(b->objectId(), a->objectId() + 1);
    EXPECT_EQ(a->ownerId(), 9u);
    ContactInfo info;
    info.groupId = 300;
    info.contactId = 4;
    info.flags = 0x3;
    info.key110 = 2;
    a->syncUserInfo(info);
    // Until a user id is known, bit 0x1 of the given 0x3 is held back and key110 stays 0, while
    // contactId is already taken over. Once uid is 77 the flags read 0x3.
    EXPECT_EQ(a->flags(), 0x2u);  // no user id yet
    EXPECT_EQ(a->userId(), 0u);
    EXPECT_EQ(a->userPart().contactId, 4u);
    EXPECT_EQ(a->userPart().key110, 0u);
    info.uid = 77;
    a->syncUserInfo(info);
    EXPECT_EQ(a->flags(), 0x3u);
    EXPECT_EQ(a->userId(), 77u);
}

// The end of a contact is logged with its address-book record's id, not the user id beside it.
TEST(AContactTest, ItsEndIsLoggedWithTheAddressBookRecordsId) {
    LogCapture log;
    RefObj::Ptr<UCC::UI::AContact> contact(new UCC::UI::AContact(9));
    // Read now, because the object is gone by the time the log line is checked.
    const uint32_t id = contact->objectId();
    ContactInfo info;
    // Differs from the user id so that a mix-up of the two would show in the log line.
    info.contactId = 31;
    info.uid = 41;
    contact->syncABInfo(info);
    // Gives up the test's reference, so the destructor runs here, while the log is still being
    // captured.
    contact = nullptr;
    EXPECT_EQ(linesWith(log, Log::MA2, "::~AContact(" + std::to_string(id) + ", 31)"), 1u);
}

}  // namespace contact_info_test
