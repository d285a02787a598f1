#include "cvn_libucc/UCP/Entities.h"

#include "Bytes.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cvn::testing::Bytes;
using cvn::testing::bytesOf;
using namespace UCP::PKT;

const UCP::ChatID kChat(0x0000000000000007, 0x0000000000000009);

// Entries of a built packet, as (tag, value bytes) pairs, read with a walk of our own.
struct Entry {
    uint32_t tag;
    std::string value;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entriesOf(const std::vector<uint8_t>& bytes, size_t start) {
    std::vector<Entry> entries;
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    size_t at = start;
    while (at + 4 <= bytes.size()) {
        const uint32_t tag = u32(at);
        size_t head = 4, size = 0;
        switch (tag >> 24) {
            case 0:
                break;
            case 1:
                head = 5, size = bytes[at + 4];
                break;
            case 2:
                head = 8, size = u32(at + 4);
                break;
            case 3:
                size = 4;
                break;
            case 5:
                size = 8;
                break;
            case 6:
                size = 16;
                break;
            default:
                ADD_FAILURE() << "unexpected type in " << std::hex << tag;
                return entries;
        }
        entries.push_back({tag, std::string(bytes.begin() + at + head, bytes.begin() + at + head + size)});
        at += head + size;
    }
    EXPECT_EQ(at, bytes.size());
    return entries;
}

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

TEST(EntitiesTest, ChatMessageLoadsFromTheFixedPartFlagsAndBody) {
    Bytes wire(96);
    wire.cid(16, kChat).u32(32, 4).u64(40, 0x22).u64(48, 7).u64(56, 0x0000000A00000001).u64(64, 0x0000000B00000002);
    wire.add32(0x0100000F).add8(5).addText("hello");
    wire.add32(0x01000039).add8(3).addText("alt");
    wire.add32(0x0100003A).add8(25).addText(std::string(25, 'r'));
    wire.add32(0x01000069).add8(16).addText(std::string(16, 'm'));
    wire.add32(0x03000044).add32(8);
    wire.add32(0x03000023).add32(1);  // skipped with its own log line
    wire.add32(0x03000063).add32(1);  // not a message key
    wire.header(UCP::PF_FROM_GUEST, 18, 0);
    auto packet = cvn::testing::receive<AMessage>(&ChatMessage::create, wire);

    cvn::testing::LogCapture log;
    UCP::EChatMessage m;
    m.load(packet.get());
    EXPECT_TRUE(m.fromGuest);
    EXPECT_EQ(m.from, 7u);
    EXPECT_FALSE(m.toGuest);
    EXPECT_EQ(m.to, 0x22u);
    EXPECT_EQ(m.timeStamp, 0x0000000A00000001u);
    EXPECT_EQ(m.modTimeStamp, 0x0000000B00000002u);
    EXPECT_EQ(m.text.toString(), "hello");
    EXPECT_EQ(m.altText.toString(), "alt");
    EXPECT_EQ(m.reactions.size, 25u);
    EXPECT_EQ(m.mentions.size, 16u);
    EXPECT_EQ(m.roomMask, 8u);
    EXPECT_TRUE(log.contains(Log::DBG, "UCP:: skip KN_TO_CALLID in chat message"));
    EXPECT_TRUE(log.contains(Log::PNC, "Ignore KV Entry 0x03000063 in chat message info"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("hello"), std::string::npos);  // no chat text

    // Saved again: the guest bit and the sender at 48.
    RefObj::Ptr<ChatMessage> again(new ChatMessage(kChat, 4, m));
    EXPECT_TRUE(again->hasFlag(UCP::PF_FROM_GUEST));
    EXPECT_FALSE(again->hasFlag(UCP::PF_TO_GUEST));
    EXPECT_EQ(again->from(), 7u);
    EXPECT_EQ(again->to(), 0x22u);
    EXPECT_EQ(again->timeStamp(), 0x0000000A00000001u);
}

TEST(EntitiesTest, ChatMessageSavesItsKeysInOrderAndOnlyWhenSet) {
    UCP::EChatMessage m;
    m.text = "t";
    m.altText = "a";
    m.metaJSON = "{}";
    m.fromGuestId = "call";
    m.toName = "Bo";
    m.userData = "u";
    m.appMeta = "p";
    m.deliveryStatusCode = "c";
    m.deliveryStatusInfo = "i";
    const uint8_t reactions[12] = {1, 0, 0, 0, 2};
    m.reactions = {reactions, 12};
    m.toGuest = true;

    struct Case {
        int room;
        bool hasMask;
    };
    for (const Case& c : {Case{-1, false}, Case{3, true}, Case{40, false}}) {
        SCOPED_TRACE(c.room);
        m.setRoom(c.room);
        RefObj::Ptr<ChatMessage> p(new ChatMessage(kChat, 4, m));
        EXPECT_TRUE(p->hasFlag(UCP::PF_TO_GUEST));
        std::vector<Entry> want = {
            {0x0100000F, "t"},  {0x01000039, "a"},
            {0x01000010, "{}"}, {0x0100001F, "call"},
            {0x01000022, "Bo"}, {0x01000011, "u"},
            {0x01000040, "p"},  {0x01000045, "c"},
            {0x01000046, "i"},  {0x0100003A, std::string(reinterpret_cast<const char*>(reactions), 12)}};
        if (c.hasMask) want.push_back({0x03000044, le32(8)});
        EXPECT_EQ(entriesOf(bytesOf(*p), 96), want);
    }
}

TEST(EntitiesTest, TransactionCarriesTheSecondRecordOnlyWhenItChanges) {
    UCP::EChatTransaction t;
    t.current.timeStamp = 0x77;
    t.current.text = "old";
    {
        RefObj::Ptr<ChatTransaction> p(new ChatTransaction(kChat, 4, t));
        EXPECT_EQ(p->u64At(56), 0x77u);
        EXPECT_EQ(entriesOf(bytesOf(*p), 96), (std::vector<Entry>{{0x0100000F, "old"}}));
    }
    t.changed.metaJSON = "{\"x\":1}";
    t.changed.text = "new";
    {
        RefObj::Ptr<ChatTransaction> p(new ChatTransaction(kChat, 4, t));
        EXPECT_EQ(entriesOf(bytesOf(*p), 96),
                  (std::vector<Entry>{{0x0100000F, "old"}, {0, ""}, {0x0100000F, "new"}, {0x01000010, "{\"x\":1}"}}));
    }
}

TEST(EntitiesTest, ConfInviteKeepsUnknownChatAndZeroIdOffTheWire) {
    UCP::EConfInvite invite;
    invite.callUuid = "uuid";
    invite.text = "join";
    {
        RefObj::Ptr<CnfInvite> p(new CnfInvite(kChat, 4, 0));
        invite.save(p.get());
        EXPECT_EQ(entriesOf(bytesOf(*p), 96), (std::vector<Entry>{{0x01000003, "uuid"}, {0x0100000F, "join"}}));
    }
    invite.baseChat = UCP::ChatID(0x1000000000000001, 2);
    invite.messageId = 0x99;
    RefObj::Ptr<CnfInvite> p(new CnfInvite(kChat, 4, 0));
    invite.save(p.get());
    EXPECT_EQ(entriesOf(bytesOf(*p), 96), (std::vector<Entry>{{0x01000003, "uuid"},
                                                              {0x0100000F, "join"},
                                                              {0x06000026, le64(0x1000000000000001) + le64(2)},
                                                              {0x0500002C, le64(0x99)}}));

    Bytes wire(96);
    wire.add32(0x0100000E).add8(1).addText("n").add32(0x01000002).add8(2).addText("{}");
    wire.add32(0x06000026).add64(5).add64(6).add32(0x03000027).add32(1).add32(0x03000050).add32(1);
    auto received = cvn::testing::receive<CnfInvite>(&CnfInvite::create, wire.header(0, 20, 0));
    cvn::testing::LogCapture log;
    UCP::EConfInvite loaded;
    loaded.load(received.get());
    EXPECT_EQ(loaded.name.toString(), "n");
    EXPECT_EQ(loaded.details.toString(), "{}");
    EXPECT_EQ(loaded.baseChat, UCP::ChatID(5, 6));
    EXPECT_TRUE(loaded.callUuid.empty());
    EXPECT_TRUE(log.contains(Log::PNC, "Ignore KV Entry 0x03000050 in ConfInvite"));
    EXPECT_FALSE(log.contains(Log::PNC, "0x03000027"));
}

TEST(EntitiesTest, LoginSendsCredentialsAlwaysAndOptionalTextsOnlyWhenSet) {
    struct Case {
        const char* name;
        bool registered;
        const char* token;
        const char* client;
        const char* device1;
        std::vector<Entry> tail;  // after 77, 6 and 7
    };
    const Case cases[] = {
        {"guest, nothing optional", false, "", "", "", {}},
        {"registered with token, client text and device",
         true,
         "tok",
         "MAC_0.99.0",
         "d1",
         {{0x01000083, "tok"}, {0x01000060, "MAC_0.99.0"}, {0x01000034, "d1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UCP::ELoginInfo info;
        info.registeredUser = c.registered;
        info.loginOptions = 3;
        info.accessToken = c.token;
        info.clientText = c.client;
        info.deviceInfo.text1 = c.device1;
        RefObj::Ptr<Login> p(new Login(0));
        info.save(p.get());
        EXPECT_EQ(p->u32At(16), 0x0001000Du);
        EXPECT_EQ(p->u32At(20), c.registered ? 1u : 0u);
        std::vector<Entry> want = {{0x0300004D, le32(3)}, {0x01000006, ""}, {0x01000007, ""}};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(entriesOf(bytesOf(*p), 24), want);
    }
}

TEST(EntitiesTest, GuestInfoKeepsTheLaterName) {
    Bytes wire(64);
    wire.add32(0x01000003).add8(5).addText("first").add32(0x01000022).add8(6).addText("second");
    wire.add32(0x0100001A).add8(2).addText("id").add32(0x05000041).add64(1).add32(0x05000042).add64(2);
    wire.add32(0x03000005).add32(0);
    auto packet = cvn::testing::receive<GuestJoined>(&GuestJoined::create, wire.header(0, 23, 0));
    cvn::testing::LogCapture log;
    UCP::GuestInfo guest;
    guest.loadInfo(packet.get());
    EXPECT_EQ(guest.name, "second");
    EXPECT_EQ(guest.identifier, "id");
    EXPECT_EQ(guest.number1, 1u);
    EXPECT_EQ(guest.number2, 2u);
    EXPECT_TRUE(log.contains(Log::PNC, "Ignore KV Entry 0x03000005 in guest info"));
    const UCP::GuestInfo copy = guest;
    EXPECT_EQ(copy.name, "second");
}

TEST(EntitiesTest, PhoneCallEntitiesReadTheirKeys) {
    Bytes wire(48);
    wire.add32(0x05000084).add64(1).add32(0x05000030).add64(0x4321).add32(0x05000085).add64(3);
    wire.add32(0x01000078).add8(1).addText("a").add32(0x01000083).add8(1).addText("b");
    wire.add32(0x0100008A).add8(1).addText("c").add32(0x05000041).add64(9);
    auto packet = cvn::testing::receive<PhoneCall>(&PhoneCall::create, wire.header(0, 40, 0));
    cvn::testing::LogCapture log;
    UCP::EPhoneCallInfo info;
    info.load(packet.get());
    EXPECT_EQ(info.u132, 1u);
    EXPECT_EQ(info.packed48, 0x4321u);
    EXPECT_EQ(info.u133, 3u);
    EXPECT_EQ(info.text120.toString(), "a");
    EXPECT_EQ(info.text131.toString(), "b");
    EXPECT_EQ(info.text138.toString(), "c");
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI unsuported key 05000041 in phone call info"));

    UCP::EPhoneCallMoveInfo move;
    move.load(packet.get());
    EXPECT_EQ(move.u132, 1u);
    EXPECT_EQ(move.text131.toString(), "b");

    UCP::ECallMmberInfo member;
    member.load(packet.get());
    EXPECT_EQ(member.memberId, 9u);
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI unsuported key 05000084 in member call info"));

    // A key of the wrong type ends the read.
    auto bad =
        cvn::testing::receive<PhoneCall>(&PhoneCall::create, Bytes(48).add32(0x03000084).add32(1).header(0, 40, 0));
    EXPECT_THROW(info.load(bad.get()), Exception);
}

}  // namespace
