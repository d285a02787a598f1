/*
 * Checks that the chat library's records start, load, copy and free the way their users count on.
 * Wire bytes are built by hand with Bytes, then either wrapped as a received packet and walked
 * with an iterator or handed straight to a reader, and the fields are compared with literals.
 * LogCapture has to exist before the step whose log lines are checked. The listener test calls
 * bodies that the interface itself supplies, through a subclass that overrides the rest. The last
 * two tests look at the memory behind ChatMessage, by comparing block addresses and by filling a
 * block with junk before its reuse.
 */
#include "cvn_libucc/UCC/Records.h"

#include "Bytes.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::Bytes;

// Codes 1 to 5 each have their own priority, and code 1 has an empty show string. A code outside
// that range still gives a usable status: show is "S" and the signed number, so -7 gives S-7, and
// the priority is 50, as for code 1.
TEST(RecordsTest, ContactStatusCodesGiveShowAndPriority) {
    struct Case {
        int code;
        const char* show;
        uint32_t priority;
    };
    const Case cases[] = {{1, "", 50},    {2, "chat", 70}, {3, "away", 30}, {4, "xa", 20},
                          {5, "dnd", 90}, {0, "S0", 50},   {9, "S9", 50},   {-7, "S-7", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        RefObj::Ptr<UCC::ContactStatus> built(new UCC::ContactStatus(c.code, "note"));
        EXPECT_EQ(built->show, c.show);
        EXPECT_EQ(built->priority, c.priority);
        // The code is kept as unsigned, so -7 is stored as 4294967289 although show still has the
        // sign.
        EXPECT_EQ(built->code, uint32_t(c.code));
        EXPECT_EQ(built->text, "note");
        EXPECT_EQ(built->extra, 0u);

        // Starting from Busy shows up a setter that leaves the old show or priority in place, on
        // the codes that differ from it. The text must survive the change.
        RefObj::Ptr<UCC::ContactStatus> changed(new UCC::ContactStatus(UCC::Busy, "kept"));
        changed->setStatusCode(c.code);
        EXPECT_EQ(changed->show, c.show);
        EXPECT_EQ(changed->priority, c.priority);
        EXPECT_EQ(changed->text, "kept");
    }
}

TEST(RecordsTest, GuestRecordLoaderReadsToItsEnd) {
    // The top byte of a tag tells the form of the value and the rest is the key: 0x05000004 is key
    // 4 with 64 bits, 0x01000022 is key 34 with a length byte and text, 0x03000063 is key 99 with
    // 32 bits. Guest 77's record ends at 0x00000050, which has type 0 and no value, and guest 78
    // starts right after it.
    Bytes wire(16);
    wire.add32(0x05000004).add64(77).add32(0x01000003).add8(1).addText("a").add32(0x01000022).add8(1).addText("b");
    wire.add32(0x0100001F).add8(2).addText("id").add32(0x05000041).add64(1).add32(0x05000042).add64(2);
    wire.add32(0x03000005).add32(1).add32(0x0300000B).add32(1).add32(0x03000063).add32(1);
    wire.add32(0x00000050).add32(0x05000004).add64(78);
    auto packet = cvn::testing::receive<UCP::PKT::KVPacket>(&UCP::PKT::RosterItems::create, wire.header(0, 10, 0));

    cvn::testing::LogCapture log;
    UCP::PKT::KVPacket::Iterator it(packet.get());
    UCC::GuestInfo guest;
    // The loader moves the caller's iterator, which lets the second load below go on from where
    // this one stopped.
    guest.loadInfo(it);
    EXPECT_EQ(guest.guestId, 77u);
    EXPECT_EQ(guest.name, "b");  // key 34 came after key 3
    EXPECT_EQ(guest.identifier, "id");
    EXPECT_EQ(guest.number1, 1u);
    EXPECT_EQ(guest.number2, 2u);
    // Key 0x63 is logged as skipped, while keys 5 and 0x0B must be passed over without a log line.
    EXPECT_TRUE(log.contains(Log::PNC, "UCC:: Skip KV attribute 03000063 in guest info"));
    EXPECT_FALSE(log.contains(Log::PNC, "03000005"));
    EXPECT_FALSE(log.contains(Log::PNC, "0300000B"));
    ASSERT_TRUE(it.isValid());  // moved past the type-0 entry that ended the record
    EXPECT_EQ(it.tag(), 0x05000004u);
    UCC::GuestInfo second;
    second.loadInfo(it);
    EXPECT_EQ(second.guestId, 78u);
    // The second record has no closing entry: the end of the packet ends it too.
    EXPECT_FALSE(it.isValid());
}

TEST(RecordsTest, ReactionsAndMentionsTakeWholeRecordsOnly) {
    Bytes reactions;
    // A reaction takes 12 bytes, a 32-bit emoji code and then a 64-bit value. Two of them fill 24
    // bytes, and 0xEE is a stray 25th.
    reactions.add32(0x1F600).add64(0x0102030405060708).add32(0x2764).add64(9).add8(0xEE);
    struct Case {
        uint32_t size;
        size_t count;
    };
    // The count is the size divided by 12, rounded down: 25 gives 2 with a byte left over, 11
    // gives 0. The buffer stays the same, so a reader that went past the given size would return
    // too many.
    for (const Case& c : {Case{25, 2}, Case{24, 2}, Case{12, 1}, Case{11, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(UCC::readReactions({reactions.data(), c.size}).size(), c.count);
    }
    // MsgEmoji lists the 64-bit value first, the reverse of the wire order.
    EXPECT_EQ(UCC::readReactions({reactions.data(), 25}),
              (std::vector<UCC::MsgEmoji>{{0x0102030405060708, 0x1F600}, {9, 0x2764}}));

    Bytes mentions;
    // A mention takes 16 bytes: 64 bits, 32 bits and two 16-bit numbers, low byte first, so {7, 0,
    // 8, 0} reads as 7 and 8. The last 8 bytes are half a record and must not become a second
    // mention.
    mentions.add64(5).add32(6).addRaw({7, 0, 8, 0}).add64(1);
    EXPECT_EQ(UCC::readMentions({mentions.data(), 24}), (std::vector<UCP::MessageMention>{{5, 6, 7, 8}}));
    EXPECT_TRUE(UCC::readMentions({mentions.data(), 15}).empty());
}

TEST(RecordsTest, ProgressStatusCopyKeepsItsText) {
    UCC::ProgressStatus status;
    status.status = UCC::ProgressStatus::Failed;
    status.code = 0x10004;
    status.object = {{1, 2}, 3};
    // This value and extra[3] differ, so a copy that dropped one or mixed them up would show.
    status.setSecondU32(17);
    status.extra[3] = 4;
    status.text = "Command aborted";
    const UCC::ProgressStatus copy = status;
    EXPECT_EQ(copy.text, "Command aborted");
    EXPECT_EQ(copy.code, 0x10004u);
    EXPECT_EQ(copy.object, status.object);
    EXPECT_EQ(copy.secondU32(), 17u);
    EXPECT_EQ(copy.extra[3], 4u);
}

TEST(RecordsTest, ErrorAndInviteDefaults) {
    RefObj::Ptr<UCC::Error> error(new UCC::Error(UCC::ErrorLevelConnection));
    EXPECT_EQ(error->category, 0u);
    EXPECT_EQ(error->code, 0x10000u);
    EXPECT_TRUE(error->title.empty());

    cvn::testing::LogCapture log;
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
    EXPECT_EQ(invite->baseChat, UCP::UNKNOWN_CID);
    EXPECT_FALSE(invite->ended || invite->mine || invite->inviteFlag);
    invite->callUuid = "u";
    invite->callId = 5;
    invite->baseChat = UCP::ChatID(1, 2);
    invite->ended = true;
    // The copy takes the fields but starts with one reference of its own, held by this pointer.
    RefObj::Ptr<UCC::ConfInvite> copy(new UCC::ConfInvite(*invite));
    EXPECT_EQ(copy->callUuid, "u");
    EXPECT_EQ(copy->callId, 5u);
    EXPECT_EQ(copy->baseChat, UCP::ChatID(1, 2));
    EXPECT_TRUE(copy->ended);
    EXPECT_EQ(copy->refCount(), 1);
    // Drops the copy's only reference, so its destructor has logged before the check. The original
    // is still alive, so the destructor's line can come from the copy alone.
    copy.reset();
    EXPECT_TRUE(log.contains(Log::MA1, "::ConfInvite()"));
    EXPECT_TRUE(log.contains(Log::MA1, "::~ConfInvite()"));

    const CVN4D::StorageInfo storage;
    EXPECT_EQ(storage.ttl, 31536000u);
}

// Implements what an implementation must; everything else keeps the interface's own body.
class MinimalListener : public UCC::Client::Listener {
public:
    // The flag belongs to the caller and must outlive the listener, since the destructor writes
    // through this pointer.
    explicit MinimalListener(bool* destroyed) : m_destroyed(destroyed) {}
    ~MinimalListener() override { *m_destroyed = true; }

    // A new pure virtual method in the interface needs an empty body among these, or the class can
    // no longer be instantiated.
    void uccStateChanged(UCC::ConnectionState) override {}
    void uccError(UCC::Error*) override {}
    void uccUserData(uint32_t, uint64_t, const uint8_t*, uint32_t) override {}
    void uccUserDataProgress(uint32_t, UCC::ProgressStatus&) override {}
    void uccOnPersonalInvite(const UCC::PersonalInviteInfo&) override {}
    void loadChatProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccStartRoomProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomJoinProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomKickProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomLeaveProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomSubjectProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRoomUpdated(uint32_t, const UCC::RoomUpdateInfo&) override {}
    void uccRoomJoined(uint32_t, const UCC::RoomJoinInfo&) override {}
    void uccRoomKick(uint32_t, const UCC::RoomKickInfo&) override {}
    void uccChatGuestJoined(uint32_t, const UCC::GuestJoinLeaveInfo&) override {}
    void uccChatGuestLeave(uint32_t, const UCC::GuestJoinLeaveInfo&) override {}
    void uccChatMessageProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccConfInviteProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccMessageUserDataProgress(uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccNotification(uint32_t, RefObj::Ptr<UCC::ChatNotification>) override {}
    void uccChatMessage(uint32_t, RefObj::Ptr<UCC::ChatMessage>) override {}
    void uccMessageUserData(uint32_t, RefObj::Ptr<UCC::MessageUserData>) override {}
    void uccMRS(uint32_t, UCC::MRSNotification&) override {}
    void uccMDS(uint32_t, UCC::MDSNotification&) override {}
    void uccChatConfig(uint32_t, const UCC::UserChatID&, uint32_t) override {}
    void uccChatInfo(uint32_t, const UCC::UserChatID&, uint32_t) override {}
    void uccConfInvite(uint32_t, RefObj::Ptr<UCC::ConfInvite>) override {}
    void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse&) override {}
    void uccHistoryProgress(uint32_t, uint32_t, uint32_t, UCC::ProgressStatus&) override {}
    void uccRecentChatsProgress(uint32_t, uint32_t, UCC::ProgressStatus&, uint32_t) override {}

private:
    bool* m_destroyed;
};

TEST(RecordsTest, ListenerDefaults) {
    bool destroyed = false;
    // Held by a raw pointer because destroyUCCListener deletes the object at the end; a smart
    // pointer would delete it again.
    auto* listener = new MinimalListener(&destroyed);
    auto packet = cvn::testing::receive<UCP::PKT::KVPacket>(&UCP::PKT::RosterItems::create,
                                                            Bytes(16).add32(0x0500004C).add64(1).header(0, 10, 0));
    UCP::PKT::KVPacket::Iterator it(packet.get());
    // Not overridden: the roster handler skips the group's entries itself.
    EXPECT_FALSE(listener->uccOnRosterGroupInfo(0, 1, it));
    // The one entry is 4 bytes of tag and 8 of value. All 12 remain, so the default body left the
    // iterator where it was.
    EXPECT_EQ(it.remain(), 12u);

    {
        cvn::testing::LogCapture log;
        CVN4D::StorageInfo storage;
        storage.baseAddress = "https://files.example";
        storage.token = "secret-token";
        listener->uccOnStorageInfo(storage);
        EXPECT_TRUE(log.contains(Log::PNC, "UCC:: ignore storage info [https://files.example]"));
        // Goes through every captured line, not just the one matched above, so the token fails the
        // test wherever it is logged.
        for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("secret-token"), std::string::npos);
    }

    // This ends the listener's life, so the pointer must not be used afterwards. The flag is a
    // local of the test and can still be read.
    listener->destroyUCCListener();
    EXPECT_TRUE(destroyed);
}

// A long history page's records, made on one thread and freed on another, all come back for the next page: none of
// the next page's records needs the heap, even when what the heap got back went to others meanwhile.
TEST(RecordsTest, ALongPagesRecordsAllComeBackForTheNext) {
    constexpr size_t kPage = 10000;
    std::vector<UCC::ChatMessage*> page;
    for (size_t i = 0; i < kPage; ++i) page.push_back(new UCC::ChatMessage);
    // Only the addresses matter here: they later tell a block used before from a new one, after
    // the objects themselves are gone.
    const std::set<void*> first(page.begin(), page.end());
    // The deleting thread made none of these records and then ends, so blocks kept back for that
    // thread alone would not reach the next page.
    std::thread freer([&] {
        for (UCC::ChatMessage* m : page) delete m;
    });
    freer.join();
    // Other blocks of that size take whatever the heap got back.
    std::vector<void*> others;
    // These stay allocated to the end. A block that went back to the heap and was taken here
    // cannot turn up below.
    for (size_t i = 0; i < kPage / 2; ++i) others.push_back(std::malloc(sizeof(UCC::ChatMessage)));
    page.clear();
    size_t fromHeap = 0;
    for (size_t i = 0; i < kPage; ++i) {
        page.push_back(new UCC::ChatMessage);
        // Adds 1 for an address outside the first page. If 1000 of the 10000 blocks were lost, at
        // least 1000 new records would be counted.
        fromHeap += first.count(page.back()) == 0;
    }
    EXPECT_EQ(fromHeap, 0u);
    for (UCC::ChatMessage* m : page) delete m;
    for (void* p : others) std::free(p);
}

// The protocol makes a record without zeroing it first (`new ChatMessage`, not `new ChatMessage()`): a record made
// in a block full of another's bytes still starts with every field at its default.
TEST(RecordsTest, ARecordMadeInAUsedBlockStartsAtItsDefaults) {
    // Calls the class's own allocator directly: this gives a bare block, with no constructor run.
    void* block = UCC::ChatMessage::operator new(sizeof(UCC::ChatMessage));
    // A 32-bit field that construction left alone would read 0xA5A5A5A5 instead of its default.
    std::memset(block, 0xA5, sizeof(UCC::ChatMessage));
    UCC::ChatMessage::operator delete(block, sizeof(UCC::ChatMessage));
    auto* m = new UCC::ChatMessage;
    ASSERT_EQ(static_cast<void*>(m), block) << "the pool gave another block: the test shows nothing";
    EXPECT_EQ(m->refCount(), 1);
    EXPECT_EQ(m->chat, UCC::UserChatID{});
    EXPECT_EQ(m->sender, 0u);
    EXPECT_FALSE(m->senderIsGuest);
    EXPECT_EQ(m->to, 0u);
    EXPECT_FALSE(m->toIsGuest);
    // The default is -1 here, so a block of zeros would not pass either.
    EXPECT_EQ(m->room, -1);
    EXPECT_FALSE(m->mine);
    EXPECT_EQ(m->timeStamp, 0u);
    EXPECT_EQ(m->modTimeStamp, 0u);
    EXPECT_FALSE(m->loaded);
    EXPECT_FALSE(m->sync);
    EXPECT_EQ(m->historyCookie, 0u);
    EXPECT_TRUE(m->reactions.empty());
    EXPECT_TRUE(m->mentions.empty());
    EXPECT_TRUE(m->text.empty());
    // Pointers let the loop look at the fields in place, in the reused block. A new RareField text
    // is not covered until it is added to this list.
    for (const UCC::RareField<std::string>* text :
         {&m->altText, &m->peerGuestId, &m->peerName, &m->metaJSON, &m->userData, &m->appMeta, &m->deliveryStatusCode,
          &m->deliveryStatusInfo})
        EXPECT_TRUE(text->empty());
    delete m;
}

}  // namespace
