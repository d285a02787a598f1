#include "cvn_libucc/UCC/Conversions.h"

#include "Bytes.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using cvn::testing::Bytes;

TEST(ConversionsTest, UserChatIdTextForm) {
    const UCC::UserChatID id{{0x0102030405060708, 0x1112131415161718}, 0x00000000000000AB};
    EXPECT_EQ(UCC::ucid2str(id),
              "0807060504030201"
              "1817161514131211"
              "AB00000000000000");
    EXPECT_EQ(UCC::str2ucid(UCC::ucid2str(id)), id);
    EXPECT_EQ(UCC::str2ucid("0807060504030201"
                            "1817161514131211"
                            "ab00000000000000"),
              id);
    EXPECT_EQ(UCC::ucid2str({}), std::string(48, '0'));
    EXPECT_EQ(UCC::str2ucid(std::string(48, '0')), UCC::UserChatID{});

    struct Case {
        const char* name;
        std::string text;
    };
    const Case bad[] = {
        {"47 digits", std::string(47, '1')},
        {"49 digits", std::string(49, '1')},
        {"empty", ""},
        {"48 with a non-hex character", std::string(47, '1') + "g"},
        {"48 with a space", " " + std::string(47, '1')},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        EXPECT_EQ(UCC::str2ucid(c.text), UCC::UserChatID{});
        EXPECT_TRUE(log.contains(Log::PNC, "UCC:: invalid user chat ID string [" + c.text + "]"));
    }
}

TEST(ConversionsTest, UserChatIdOrderIsUserFirst) {
    const UCC::UserChatID a{{0xFFFFFFFFFFFFFFFF, 9}, 1};
    const UCC::UserChatID b{{0, 0}, 2};
    const UCC::UserChatID c{{0, 1}, 2};
    const UCC::UserChatID d{{1, 0}, 2};
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    const std::set<UCC::UserChatID> sorted{d, c, b, a};
    EXPECT_EQ(*sorted.begin(), a);
    EXPECT_EQ(*sorted.rbegin(), d);
    EXPECT_NE(a, (UCC::UserChatID{{0xFFFFFFFFFFFFFFFF, 9}, 3}));
}

TEST(ConversionsTest, CallStateAndEndReasonWords) {
    struct Case {
        int value;
        const char* state;
        const char* reason;
    };
    const Case cases[] = {{1, "DECLINED", "REJECTED"}, {2, "JOINED", "UNANSWERED"}, {3, "LEAVE", "UNKNOWN"},
                          {4, "MISSING", "UNKNOWN"},   {0, "UNKNOWN", "UNKNOWN"},   {-1, "UNKNOWN", "UNKNOWN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(UCC::ucs2str(c.value), c.state);
        EXPECT_STREQ(UCC::cer2str(c.value), c.reason);
    }
    EXPECT_EQ(UCC::str2ucs("JOINED"), 2);
    EXPECT_EQ(UCC::str2ucs("joined"), 0);
    EXPECT_EQ(UCC::str2ucs("UNKNOWN"), 0);
    EXPECT_EQ(UCC::str2ucs("MISSING"), 4);
    EXPECT_EQ(UCC::str2cer("UNANSWERED"), 2);
    EXPECT_EQ(UCC::str2cer("LEAVE"), 0);
}

TEST(ConversionsTest, PhoneNumbersAndTelephoneUserIds) {
    struct Case {
        const char* number;
        uint64_t uid;
        const char* log;  // null: nothing at level 1
    };
    const Case cases[] = {
        {"+1 (555) 010-9999", 0x0100000000000000 | 15550109999, nullptr},
        {"15550109999", 0x0100000000000000 | 15550109999, nullptr},
        {"12a3", 0x0100000000000000 | 123, "Bad char 'a' in phone number [12a3]"},
        {"", 0x0100000000000000, "Convert phone number [] to zero UID"},
        {"+", 0x0100000000000000, "Convert phone number [+] to zero UID"},
        {"72057594037927935", 0x01FFFFFFFFFFFFFF, nullptr},  // the largest 56-bit number
        {"72057594037927936", 0x0100000000000000, "Convert phone number [72057594037927936] to zero UID"},
        {"99999999999999999999999", 0x0100000000000000, "to zero UID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        cvn::testing::LogCapture log;
        EXPECT_EQ(UCC::phoneNumber2PstnUID(Utils::EString(c.number)), c.uid);
        if (c.log)
            EXPECT_TRUE(log.contains(Log::PNC, c.log));
        else
            EXPECT_TRUE(log.lines().empty());
    }

    std::string number = "tel:";
    UCC::pstnUID2PhoneNumber(UCC::phoneNumber2PstnUID(Utils::EString("+1 (555) 010-9999")), number);
    EXPECT_EQ(number, "tel:+15550109999");
    std::string zero;
    UCC::pstnUID2PhoneNumber(0xAB00000000000000, zero);
    EXPECT_EQ(zero, "+");
}

TEST(ConversionsTest, ContactRecordStopsAtItsEndEntry) {
    Bytes wire(16);
    wire.add32(0x05000004).add64(0x1234).add32(0x03000005).add32(7).add32(0x01000003).add8(3).addText("Ann");
    wire.add32(0x01000008).add8(1).addText("A").add32(0x01000009).add8(1).addText("B");
    wire.add32(0x0100000A).add8(3).addText("a@b").add32(0x01000043).add8(2).addText("{}");
    wire.add32(0x05000075).add64(99).add32(0x0300000C).add32(1);
    wire.add32(0).add32(0x05000004).add64(0x5678);
    auto packet = cvn::testing::receive<UCP::PKT::KVPacket>(&UCP::PKT::RosterItems::create, wire.header(0, 10, 0));

    cvn::testing::LogCapture log;
    UCP::PKT::KVPacket::Iterator it(packet.get());
    UCC::RosterContactInfo info;
    UCC::loadContactInfo(info, it);
    EXPECT_EQ(info.uid, 0x1234u);
    EXPECT_EQ(info.attribute, 7u);
    EXPECT_EQ(info.displayName, "Ann");
    EXPECT_EQ(info.firstName, "A");
    EXPECT_EQ(info.lastName, "B");
    EXPECT_EQ(info.email, "a@b");
    EXPECT_EQ(info.profile, "{}");
    EXPECT_EQ(info.profileStamp, 99u);
    EXPECT_TRUE(log.contains(Log::PNC, "UCC:: skip entry 0x0300000c in contact info"));
    ASSERT_TRUE(it.isValid());
    EXPECT_EQ(it.tag(), 0u);  // left for the caller
}

TEST(ConversionsTest, PresenceStatusOnTheWire) {
    UCC::ContactStatus status(UCC::Busy, "in a meeting");
    status.extra = 6;
    RefObj::Ptr<UCP::PKT::ClientStatus> packet(new UCP::PKT::ClientStatus(0));
    packet->putU64(16, 0xFFFF);  // cleared: the service fills user id and location
    UCC::saveContactStatus(packet.get(), status);
    Bytes want(44);
    want.u32(32, 90).u32(36, 5).u32(40, 6);
    want.add32(0x01000003).add8(3).addText("dnd").add32(0x01000002).add8(12).addText("in a meeting");
    EXPECT_EQ(cvn::testing::bytesOf(*packet), want.header(0, 6, 0).bytes());

    auto received = cvn::testing::receive<UCP::PKT::ClientStatus>(&UCP::PKT::ClientStatus::create,
                                                                  Bytes(want).u64(16, 0x42).u32(28, 3));
    UCC::ContactStatus loaded;
    UCC::loadContactStatus(loaded, received.get());
    EXPECT_EQ(loaded.priority, 90u);
    EXPECT_EQ(loaded.code, 5u);
    EXPECT_EQ(loaded.extra, 6u);
    EXPECT_EQ(loaded.show, "dnd");
    EXPECT_EQ(loaded.text, "in a meeting");
}

}  // namespace
