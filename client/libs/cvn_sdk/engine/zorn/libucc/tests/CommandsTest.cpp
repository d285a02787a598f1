/*
 * Checks the chat packet classes against byte layouts written out by hand, in both directions.
 * Packets built by the sending constructors are compared byte for byte with the expected layout;
 * received layouts go through each class's create function and are read back with the accessors
 * and body parsers. The expected bytes come from the Bytes helper, which sets values at given
 * offsets and appends entries behind the fixed part. Further tests cover reads beyond a packet's
 * end and the release of packets shared between threads.
 */
#include "cvn_libucc/UCP/PKT/Commands.h"

#include "Bytes.h"
#include "cvn_common/Exception.h"
#include "cvn_libucc/UCP/Entities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::Bytes;
using cvn::testing::bytesOf;
using namespace UCP::PKT;

// The two halves differ and neither is zero, so halves that are swapped or left out show in the
// comparison.
const UCP::ChatID kRoom(0x1100000000000001, 0x0000000000000002);

// Takes over a newly made packet and returns a copy of its bytes, so the packet can go when the
// function returns.
template <class T>
std::vector<uint8_t> built(T* packet) {
    RefObj::Ptr<T> hold(packet);
    return bytesOf(*hold);
}

// Counts its deletions, so that a release that deletes too soon or twice shows.
class CountedPacket final : public BasePacket {
public:
    explicit CountedPacket(std::atomic<int>& deleted) : BasePacket(3, 32, 0), m_deleted(deleted) {}
    // The count is atomic because either of the two releasing threads may be the one that deletes
    // a packet.
    ~CountedPacket() override { m_deleted.fetch_add(1); }

private:
    std::atomic<int>& m_deleted;
};

// A packet sent by one thread and released by another at the same moment goes once, after both let go; a packet
// released by its only holder goes at once.
TEST(CommandsTest, APacketGoesOnceWhenItsLastHolderLetsGo) {
    // One collision of two releases proves little, so the race is tried on many packets.
    constexpr int kPackets = 20000;
    std::atomic<int> deleted{0};
    std::vector<CountedPacket*> packets;
    for (int i = 0; i < kPackets; ++i) {
        packets.push_back(new CountedPacket(deleted));
        // A new packet starts with one reference; this adds the second, one for each thread.
        packets.back()->addRef();
    }
    std::atomic<bool> go{false};
    // Both threads spin until the flag is set and then walk the list in the same order, which
    // makes them likely to release the same packet at the same moment.
    const auto releaseAll = [&] {
        while (!go.load()) std::this_thread::yield();
        for (CountedPacket* p : packets) p->releaseRef();
    };
    std::thread other(releaseAll);
    std::thread own(releaseAll);
    go.store(true);
    own.join();
    other.join();
    // Compared after both joins, when no release is under way. A smaller number would mean packets
    // left behind, a larger one packets deleted twice.
    EXPECT_EQ(deleted.load(), kPackets);

    auto* alone = new CountedPacket(deleted);
    alone->addRef();
    alone->releaseRef();
    // The first of two releases must leave the packet alone, so the count stays at 20000; the
    // second takes it to 20001.
    EXPECT_EQ(deleted.load(), kPackets);
    alone->releaseRef();
    EXPECT_EQ(deleted.load(), kPackets + 1);
}

// The expected layouts start as zeros, so a field the constructor fills by mistake fails the test
// just like one it leaves out.
TEST(CommandsTest, SendingConstructorsFillTheFixedPartAtItsOffsets) {
    const char title[] = "Team";
    const uint8_t raw[] = {0xDE, 0xAD};
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        // Bytes(n) covers the 16-byte header and the fixed part; offsets count from the start of
        // the packet. header() takes the flags, the command and the request id.
        Bytes want;
    };
    // In PChatLaunch(0x77, 5) the peer's id goes to 16, the 5 to 24 and 0xFFFFFFFF to 48. A text
    // follows the fixed part as an entry: a word with the type in its top byte and the key below,
    // a length byte, then the characters. "Team" under key 3 is 0x01000003, 4 and the text, 9
    // bytes, so that RoomLaunch is 64 + 9 = 73 bytes long. An empty text adds no entry at all, as
    // the cases without title and with empty user data show.
    const Case cases[] = {
        {"Ping", built(new Ping()), Bytes(48).header(0, 3, 0)},
        {"Login", built(new Login(0)), Bytes(24).u32(16, 0x0001000D).header(0, 5, 0)},
        {"ClientStatus", built(new ClientStatus(0)), Bytes(44).header(0, 6, 0)},
        {"Bye", built(new Bye()), Bytes(16).header(0, 8, 0)},
        {"SessionAttr", built(new SessionAttr(0)), Bytes(48).header(0, 9, 0)},
        {"PChatLaunch", built(new PChatLaunch(0x77, 5)),
         Bytes(64).u64(16, 0x77).u32(24, 5).u32(48, 0xFFFFFFFF).header(0, 12, 0)},
        {"RoomLaunch of a room", built(new RoomLaunch(kRoom)),
         Bytes(64).cid(16, kRoom).u32(32, 0xFFFFFFFF).header(0, 13, 0)},
        {"RoomLaunch of a new room", built(new RoomLaunch(Utils::EString(title), 16)),
         Bytes(64).u32(32, 0xFFFFFFFF).add32(0x01000003).add8(4).addText("Team").header(0, 13, 0)},
        {"RoomLaunch without title", built(new RoomLaunch(Utils::EString(), 0)),
         Bytes(64).u32(32, 0xFFFFFFFF).header(0, 13, 0)},
        {"RoomJoin", built(new RoomJoin(kRoom, 4, 0x99, 0xFFFFFFFF)),
         Bytes(96).cid(16, kRoom).u32(32, 4).u64(40, 0x99).u32(48, 0xFFFFFFFF).header(0, 14, 0)},
        {"RoomKick", built(new RoomKick(kRoom, 4, 0x99, 7)),
         Bytes(80).cid(16, kRoom).u32(32, 4).u64(40, 0x99).u32(48, 7).header(0, 15, 0)},
        {"RoomLeave", built(new RoomLeave(kRoom, 4)), Bytes(64).cid(16, kRoom).u32(32, 4).header(0, 16, 0)},
        {"RoomUpdate", built(new RoomUpdate(kRoom, 4, 0)), Bytes(64).cid(16, kRoom).u32(32, 4).header(0, 17, 0)},
        {"NotifyMessage", built(new NotifyMessage(kRoom, 4, Utils::EString("{}"))),
         Bytes(96).cid(16, kRoom).u32(32, 4).add32(0x0100000F).add8(2).addText("{}").header(0, 19, 0)},
        {"CnfInvite", built(new CnfInvite(kRoom, 4, 0)), Bytes(96).cid(16, kRoom).u32(32, 4).header(0, 20, 0)},
        {"CnfSubscription join", built(new CnfSubscription(kRoom, 4, 0x1234, true)),
         Bytes(48).cid(16, kRoom).u32(32, 4).u32(36, 1).u64(40, 0x1234).header(0, 21, 0)},
        {"CnfSubscription leave", built(new CnfSubscription(kRoom, 4, 0x1234, false)),
         Bytes(48).cid(16, kRoom).u32(32, 4).u32(36, 0).u64(40, 0x1234).header(0, 21, 0)},
        {"HistoryRequest", built(new HistoryRequest(3, 0)), Bytes(32).u8(16, 3).header(0, 24, 0)},
        {"MessageReadStatus", built(new MessageReadStatus(kRoom, 0xFFFFFFFF, 0x0000000500000001)),
         Bytes(72).cid(16, kRoom).u32(32, 0xFFFFFFFF).u64(56, 0x0000000500000001).header(0, 25, 0)},
        {"ResolveRequest", built(new ResolveRequest(0)), Bytes(48).header(0, 26, 0)},
        {"UserData", built(new UserData(9, 0x55, 2, raw)),
         Bytes(40).u32(20, 9).u64(24, 0x55).addRaw({0xDE, 0xAD}).header(0, 27, 0)},
        {"MessageUserData", built(new MessageUserData(kRoom, 4, Utils::EString("s"))),
         Bytes(96).cid(16, kRoom).u32(32, 4).add32(0x01000011).add8(1).addText("s").header(0, 28, 0)},
        {"MessageUserData empty", built(new MessageUserData(kRoom, 4, Utils::EString())),
         Bytes(96).cid(16, kRoom).u32(32, 4).header(0, 28, 0)},
        {"ChatConfig", built(new ChatConfig(kRoom, 4, 0)), Bytes(64).cid(16, kRoom).u32(32, 4).header(0, 30, 0)},
        {"UserDevice", built(new UserDevice(1, 0)), Bytes(40).u32(16, 1).header(0, 31, 0)},
        {"LookupRequest", built(new LookupRequest(LookupRequest::PHONE_NUMBER, 0)),
         Bytes(32).u16(16, 1).header(0, 35, 0)},
        {"ObjectInfo", built(new ObjectInfo(1, 2, 0)), Bytes(48).u16(16, 1).u16(18, 2).header(0, 36, 0)},
        {"ContactCmd", built(new ContactCmd(4, 0x66, 0)), Bytes(48).u16(16, 4).u64(24, 0x66).header(0, 38, 0)},
        {"CallMessage", built(new CallMessage(5, 0)), Bytes(64).u16(16, 5).header(0, 39, 0)},
        {"PhoneCall", built(new PhoneCall(0x88, 3, 0)), Bytes(48).u16(16, 3).u64(24, 0x88).header(0, 40, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the length is set on a copy. It has to be done last, when the
        // appended entries are in and the total size is known.
        Bytes want = c.want;
        want.fixLength();
        EXPECT_EQ(c.packet, want.bytes());
    }
}

// Neighbouring fields get different values, so an accessor that reads at the wrong offset returns
// a wrong number and not by chance the right one.
TEST(CommandsTest, ReceivedFixedPartsReadAtTheirOffsets) {
    {
        auto p = cvn::testing::receive<ClientStatus>(&ClientStatus::create, Bytes(44)
                                                                                .u64(16, 0x0102030405060708)
                                                                                .u32(24, 0xEEEE)
                                                                                .u32(28, 3)
                                                                                .u32(32, 90)
                                                                                .u32(36, 5)
                                                                                .u32(40, 6)
                                                                                .header(0, 6, 0));
        // The 0xEEEE at offset 24 belongs to none of the values read here; location() has to take
        // the 3 from offset 28.
        EXPECT_EQ(p->userId(), 0x0102030405060708u);
        EXPECT_EQ(p->location(), 3u);
        EXPECT_EQ(p->priority(), 90u);
        EXPECT_EQ(p->statusCode(), 5u);
        EXPECT_EQ(p->extraValue(), 6u);
    }
    {
        auto p = cvn::testing::receive<SubChannel>(
            &SubChannel::create, Bytes(44).u8(16, 9).u8(17, 1).u64(20, 0x1122334455667788).header(0x09000000, 37, 0));
        EXPECT_EQ(p->channelId(), 9u);
        EXPECT_EQ(p->subCommand(), SubChannel::READY);
        // Offset 20 is no multiple of 8, so the accessor must cope with a 64-bit value that is not
        // aligned.
        EXPECT_EQ(p->userId(), 0x1122334455667788u);  // unaligned
        EXPECT_EQ(p->channel(), 9u);
    }
    {
        Bytes wire(96);
        // The four 64-bit fields from 40 to 64 hold 1 to 4 in order, so any two accessors that
        // were swapped would show.
        wire.cid(16, kRoom).u32(32, 4).u32(36, 0x10001).u64(40, 1).u64(48, 2).u64(56, 3).u64(64, 4);
        auto p = cvn::testing::receive<CnfInvite>(&CnfInvite::create, wire.header(UCP::PF_REMOVED, 20, 0));
        EXPECT_EQ(p->chatId(), kRoom);
        EXPECT_EQ(p->aid(), 4u);
        EXPECT_TRUE(p->inviteFlag());
        EXPECT_EQ(p->to(), 1u);
        EXPECT_EQ(p->initiator(), 2u);
        EXPECT_EQ(p->callId(), 3u);
        EXPECT_EQ(p->startValue(), 4u);
    }
    {
        auto p = cvn::testing::receive<UserData>(&UserData::create,
                                                 Bytes(40).u32(20, 7).u64(24, 8).addText("payload").header(0, 27, 0));
        EXPECT_EQ(p->kind(), 7u);
        EXPECT_EQ(p->value(), 8u);
        // The payload has no length field of its own: it is whatever follows the 40 bytes of
        // header and fixed part, here 7 bytes. It is not terminated, so the string is built from
        // pointer and size.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->userData()), p->userDataSize()), "payload");
    }
    {
        auto p = cvn::testing::receive<MessageReadStatus>(
            &MessageReadStatus::create,
            Bytes(72).cid(16, kRoom).u32(32, 4).u64(40, 11).u64(56, 12).u64(64, 13).header(0, 25, 0));
        EXPECT_EQ(p->reader(), 11u);
        // The sending constructor writes this value to the same offset, 56, so both directions
        // agree.
        EXPECT_EQ(p->value(), 12u);
        EXPECT_EQ(p->readTime(), 13u);
    }
    {
        auto p = cvn::testing::receive<ObjectInfo>(
            &ObjectInfo::create, Bytes(48).u16(16, 4).u16(18, 4).u64(24, 21).u64(32, 22).u64(40, 23).header(0, 36, 0));
        EXPECT_EQ(p->objectType(), 4u);
        EXPECT_EQ(p->operation(), 4u);
        EXPECT_EQ(p->objectId(), 21u);
        EXPECT_EQ(p->value32(), 22u);
        EXPECT_EQ(p->value40(), 23u);
    }
    {
        auto p = cvn::testing::receive<GuestJoined>(&GuestJoined::create,
                                                    Bytes(64).cid(16, kRoom).u64(40, 31).u64(56, 32).header(0, 23, 0));
        EXPECT_EQ(p->chatId(), kRoom);
        EXPECT_EQ(p->guestId(), 31u);
        EXPECT_EQ(p->value56(), 32u);
        // kvStart() is where the entries begin, right behind the fixed part: the 16 header bytes
        // plus this class's 48 give 64.
        EXPECT_EQ(p->kvStart(), 64u);
    }
}

TEST(CommandsTest, ReceivedFixedPartsOfTheOtherCommands) {
    const UCP::ChatID other(0x0F00000000000003, 4);
    // Each case pairs a create function with a check for the class it makes. The static_cast in
    // the check relies on that pairing, since nothing tests the type at run time.
    struct Case {
        const char* name;
        BasePacket* (*create)(const uint8_t*);
        Bytes wire;
        std::function<void(BasePacket*)> check;
    };
    // Where a field is narrower than its surroundings, the bytes next to it are filled as well:
    // ChatInfo has 0xBEEF at 32 and 0xFFFF at 34, so a 32-bit read would give 0xFFFFBEEF and fail.
    const Case cases[] = {
        {"ClientOff", &ClientOff::create, Bytes(32).u64(16, 11).u32(24, 0xEE).u32(28, 12).header(0, 7, 0),
         [](BasePacket* b) {
             auto* p = static_cast<ClientOff*>(b);
             EXPECT_EQ(p->userId(), 11u);
             EXPECT_EQ(p->location(), 12u);
         }},
        {"PChatLaunch", &PChatLaunch::create,
         Bytes(64).u64(16, 11).u32(24, 12).cid(32, other).u32(48, 13).u64(56, 14).header(1, 12, 0),
         [&](BasePacket* b) {
             auto* p = static_cast<PChatLaunch*>(b);
             EXPECT_EQ(p->peerUid(), 11u);
             EXPECT_EQ(p->value24(), 12u);
             // The peer's id takes the place at 16 where room packets carry the chat id, so the
             // chat id stands at 32 here.
             EXPECT_EQ(p->chatId(), other);
             EXPECT_TRUE(p->chatId().isPrivate());
             EXPECT_EQ(p->aid(), 13u);
             EXPECT_EQ(p->value56(), 14u);
             EXPECT_EQ(p->kvStart(), 64u);
         }},
        {"RoomLaunch", &RoomLaunch::create,
         Bytes(64).cid(16, kRoom).u32(32, 12).u64(40, 13).u64(48, 14).header(0, 13, 0),
         [](BasePacket* b) {
             auto* p = static_cast<RoomLaunch*>(b);
             EXPECT_EQ(p->chatId(), kRoom);
             EXPECT_EQ(p->aid(), 12u);
             // The version has no common place: it is at 40 in RoomLaunch, 72 in RoomKick, 56 in
             // RoomLeave and 48 in RoomUpdate. An accessor copied from one class to another would
             // read a different field.
             EXPECT_EQ(p->version(), 13u);
             EXPECT_EQ(p->value48(), 14u);
         }},
        {"RoomKick", &RoomKick::create,
         Bytes(80).cid(16, kRoom).u32(32, 12).u64(40, 13).u32(48, 14).u64(56, 15).u64(72, 16).header(0, 15, 0),
         [](BasePacket* b) {
             auto* p = static_cast<RoomKick*>(b);
             EXPECT_EQ(p->aid(), 12u);
             EXPECT_EQ(p->member(), 13u);
             EXPECT_EQ(p->value48(), 14u);
             EXPECT_EQ(p->actor(), 15u);
             EXPECT_EQ(p->version(), 16u);
         }},
        {"RoomLeave", &RoomLeave::create, Bytes(64).cid(16, kRoom).u32(32, 12).u64(40, 13).u64(56, 14).header(0, 16, 0),
         [](BasePacket* b) {
             auto* p = static_cast<RoomLeave*>(b);
             EXPECT_EQ(p->member(), 13u);
             EXPECT_EQ(p->version(), 14u);
         }},
        {"RoomUpdate", &RoomUpdate::create,
         Bytes(64).cid(16, kRoom).u32(32, 12).u64(40, 13).u64(48, 14).header(0, 17, 0),
         [](BasePacket* b) {
             auto* p = static_cast<RoomUpdate*>(b);
             EXPECT_EQ(p->value40(), 13u);
             EXPECT_EQ(p->version(), 14u);
         }},
        {"PersonalNotification", &PersonalNotification::create,
         Bytes(56).u64(16, 11).u64(32, 12).u32(44, 1).header(0, 29, 0),
         [](BasePacket* b) {
             auto* p = static_cast<PersonalNotification*>(b);
             EXPECT_EQ(p->to(), 11u);
             EXPECT_EQ(p->from(), 12u);
             EXPECT_EQ(p->notificationType(), 1u);
             EXPECT_EQ(p->kvStart(), 56u);
         }},
        {"ChatConfig", &ChatConfig::create,
         Bytes(64).cid(16, kRoom).u32(32, 12).u32(40, 7).u32(44, 13).header(0, 30, 0),
         [](BasePacket* b) {
             auto* p = static_cast<ChatConfig*>(b);
             // The packet carries 7, but the check looks at the two lowest bits only: 7 & 3 = 3.
             EXPECT_EQ(p->mode() & 3, 3u);
             EXPECT_EQ(p->configValue(), 13u);
         }},
        {"ChatInfo", &ChatInfo::create, Bytes(48).cid(16, kRoom).u16(32, 0xBEEF).u16(34, 0xFFFF).header(0, 33, 0),
         [](BasePacket* b) { EXPECT_EQ(static_cast<ChatInfo*>(b)->infoValue(), 0xBEEFu); }},
        {"MessageDeliveryStatus", &MessageDeliveryStatus::create,
         Bytes(56).cid(16, kRoom).u64(32, 11).u64(40, 12).header(0, 34, 0),
         [](BasePacket* b) {
             auto* p = static_cast<MessageDeliveryStatus*>(b);
             EXPECT_EQ(p->chatId(), kRoom);
             EXPECT_EQ(p->messageTime(), 11u);
             EXPECT_EQ(p->statusTime(), 12u);
             EXPECT_EQ(p->kvStart(), 56u);
         }},
        {"LookupRequest", &LookupRequest::create, Bytes(32).u16(16, 1).header(0, 35, 0),
         [](BasePacket* b) { EXPECT_EQ(static_cast<LookupRequest*>(b)->lookupType(), LookupRequest::PHONE_NUMBER); }},
        {"ContactCmd", &ContactCmd::create, Bytes(48).u16(16, 4).u64(24, 11).header(0, 38, 0),
         [](BasePacket* b) {
             auto* p = static_cast<ContactCmd*>(b);
             EXPECT_EQ(p->contactCommand(), ContactCmd::CONTACT_INFO);
             EXPECT_EQ(p->userId(), 11u);
         }},
        {"CallMessage", &CallMessage::create, Bytes(64).u16(16, 5).header(0, 39, 0),
         [](BasePacket* b) {
             EXPECT_EQ(static_cast<CallMessage*>(b)->messageType(), CallMessage::PHONE_HISTORY_ITEM);
             EXPECT_EQ(static_cast<CallMessage*>(b)->kvStart(), 64u);
         }},
        {"PhoneCall", &PhoneCall::create, Bytes(48).u16(16, 3).u64(24, 11).header(0, 40, 0),
         [](BasePacket* b) {
             auto* p = static_cast<PhoneCall*>(b);
             EXPECT_EQ(p->phoneCommand(), 3u);
             EXPECT_EQ(p->callId(), 11u);
         }},
        {"Ping", &Ping::create, Bytes(48).u64(16, 0x0000000A00000002).u32(24, 1).header(0, 3, 6),
         [](BasePacket* b) {
             auto* p = static_cast<Ping*>(b);
             EXPECT_EQ(p->timeStamp(), 0x0000000A00000002u);
             EXPECT_EQ(p->answerFlags(), uint32_t(Ping::ANSWER_REQUESTED));
             p->setAnswerFlags(Ping::IS_ANSWER);
             // The setter writes into the packet itself and replaces the old flags: with 1 there
             // before, adding the new bit would have left 3.
             EXPECT_EQ(p->u32At(24), 2u);
             // The request id comes from the header, so changing the flags must leave it at 6.
             EXPECT_EQ(p->requestId(), 6u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto packet = cvn::testing::receive(c.create, c.wire);
        // The check gets a plain pointer, which stays valid because packet holds the object until
        // the end of the round.
        c.check(packet.get());
    }
}

// A Bye is the 16-byte header and nothing more, so 8 bytes at offset 16 lie wholly behind its end.
// The accessor has to throw and not return what happens to be in memory there.
TEST(CommandsTest, FieldsBeyondThePacketRaise) {
    RefObj::Ptr<Bye> bye(new Bye());
    try {
        bye->u64At(16);
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "read past the end";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Chat packet 8: field at 16 (8 bytes) beyond its 16 bytes");
    }
}

TEST(CommandsTest, BodyParsersTakeTheirKeysAndLogTheRest) {
    // The word 0x03000001 is key 1 as a number, 0x01000002 is key 2 as a text. Key 9 is unknown to
    // the parser and has to be passed over without spoiling the two values before it.
    auto error =
        cvn::testing::receive<Error>(&Error::create, Bytes(16)
                                                         .add32(0x03000001)
                                                         .add32(401)
                                                         .add32(0x01000002)
                                                         .add8(6)
                                                         .addText("denied")
                                                         .add32(0x03000009)
                                                         .add32(1)
                                                         .header(UCP::PF_RESPONSE | UCP::PF_LAST_RESPONSE, 2, 5));
    uint32_t code = 0;
    Utils::EString text;
    error->parse(code, text);
    EXPECT_EQ(code, 401u);
    EXPECT_EQ(text.toString(), "denied");

    // Key 3 comes before key 2 here: which text lands in which output is decided by the key, not
    // by the order of the entries.
    auto status = cvn::testing::receive<ClientStatus>(
        &ClientStatus::create,
        Bytes(44).add32(0x01000003).add8(3).addText("dnd").add32(0x01000002).add8(4).addText("busy").header(0, 6, 0));
    Utils::EString show, statusText;
    status->parse(show, statusText);
    EXPECT_EQ(show.toString(), "dnd");
    EXPECT_EQ(statusText.toString(), "busy");

    // Title and app metadata have keys 0x0E and 0x40 in an update, while RoomLaunch sends its
    // title under key 3.
    auto update = cvn::testing::receive<RoomUpdate>(
        &RoomUpdate::create,
        Bytes(64).add32(0x0100000E).add8(1).addText("T").add32(0x01000040).add8(2).addText("{}").header(0, 17, 0));
    Utils::EString title, appMeta;
    update->parse(title, appMeta);
    EXPECT_EQ(title.toString(), "T");
    EXPECT_EQ(appMeta.toString(), "{}");

    auto mud = cvn::testing::receive<MessageUserData>(
        &MessageUserData::create,
        Bytes(96).add32(0x01000011).add8(1).addText("a").add32(0x01000011).add8(1).addText("b").header(0, 28, 0));
    Utils::EString userData;
    mud->parse(userData);
    EXPECT_EQ(userData.toString(), "b");  // the later entry wins

    // A known key of the wrong type ends the read.
    auto bad = cvn::testing::receive<Error>(&Error::create, Bytes(16).add32(0x01000001).add8(0).header(0, 2, 0));
    EXPECT_THROW(bad->parse(code, text), Exception);
}

}  // namespace
