/*
 * Checks how the chat protocol turns a 16-byte header into a packet object and passes a finished
 * packet to its processor. createPacket picks a class by the command at offset 8 and judges the
 * length at offset 0; onGetPacket then takes over the packet's reference. Expected errors are
 * compared as whole strings, through raisedBy. The factory and processor tables are static and
 * shared by the tests here, so a test that changes one puts the old contents back.
 */
#include "cvn_libucc/UCP/BaseProtocol.h"

#include "Bytes.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <functional>
#include <string>
#include <typeinfo>

namespace {

using cvn::testing::Bytes;
using namespace UCP::PKT;

// A call that raises nothing yields a text no expectation here uses, so it fails the comparison.
// Other exception types pass through to gtest.
std::string raisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

class BaseProtocolTest : public ::testing::Test {
protected:
    // The tables are filled by the static constructors that start-up runs.
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }

    // Formats the pointer with %p, to match the protocol's own name in its error texts.
    std::string address() const {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<const void*>(&protocol));
        return text;
    }

    UCP::BaseProtocol protocol;
};

TEST_F(BaseProtocolTest, FactoryBuildsTheReceivedClasses) {
    struct Case {
        uint32_t command;
        const std::type_info& type;
    };
    const Case cases[] = {
        {1, typeid(Ok)},
        {2, typeid(Error)},
        {3, typeid(Ping)},
        {6, typeid(ClientStatus)},
        {12, typeid(PChatLaunch)},
        {13, typeid(RoomLaunch)},
        {14, typeid(RoomJoin)},
        {15, typeid(RoomKick)},
        {16, typeid(RoomLeave)},
        {17, typeid(RoomUpdate)},
        {18, typeid(ChatMessage)},
        {19, typeid(NotifyMessage)},
        {20, typeid(CnfInvite)},
        {25, typeid(MessageReadStatus)},
        {27, typeid(UserData)},
        {28, typeid(MessageUserData)},
        {29, typeid(PersonalNotification)},
        {30, typeid(ChatConfig)},
        {34, typeid(MessageDeliveryStatus)},
        {35, typeid(LookupRequest)},
        {37, typeid(SubChannel)},
        {38, typeid(ContactCmd)},
        {39, typeid(CallMessage)},
        {40, typeid(PhoneCall)},
        {41, typeid(APIRequest)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // 96 is the highest class minimum in CreateRefusesPacketsBelowTheClassMinimum, so one
        // length suits every class listed here.
        const Bytes header = Bytes(16).u32(0, 96).u32(8, c.command);
        RefObj::Ptr<BasePacket> packet(static_cast<BasePacket*>(protocol.createPacket(header.data())));
        ASSERT_TRUE(packet);
        const BasePacket& made = *packet;
        // typeid on a reference to a polymorphic object gives its dynamic type, which is what the
        // factory chose.
        EXPECT_EQ(typeid(made), c.type);
        EXPECT_EQ(packet->bufferSize(), 96u);
        // createPacket hands back one reference, and the Ptr took it over without adding a second.
        EXPECT_EQ(packet->refCount(), 1);
    }
}

TEST_F(BaseProtocolTest, UnsupportedCommandsAreRefused) {
    // The client's own protocol adds 7, 10, 23, 33, 36 and 38; the base has none of them but 38. Look at the
    // base's table alone, whatever else this executable registered.
    const auto saved = std::to_array(UCP::BaseProtocol::s_packetFactory);
    std::fill(std::begin(UCP::BaseProtocol::s_packetFactory), std::end(UCP::BaseProtocol::s_packetFactory), nullptr);
    UCP::BaseProtocol::s_class_constructor();
    for (uint32_t command : {0u, 4u, 5u, 7u, 8u, 10u, 11u, 21u, 22u, 23u, 32u, 33u, 36u, 42u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(command);
        const Bytes header = Bytes(16).u32(0, 20).u32(8, command);
        char want[128];
        // %06X is a minimum width: command 4 prints as 0x000004, 0xFFFFFFFF with its eight digits.
        std::snprintf(want, sizeof want, "Protocol[%s] unsupported command type 0x%06X (size: 20)", address().c_str(),
                      command);
        EXPECT_EQ(raisedBy([&] { protocol.createPacket(header.data()); }), want);
    }
    // EXPECT does not leave the test on failure, so the saved table comes back even when a check
    // above failed.
    std::copy(saved.begin(), saved.end(), std::begin(UCP::BaseProtocol::s_packetFactory));
}

TEST_F(BaseProtocolTest, CreateRefusesPacketsBelowTheClassMinimum) {
    struct Case {
        uint32_t command;
        uint32_t min;
        const char* error;  // for a packet one byte short
    };
    const Case cases[] = {
        {3, 48, "Too small Ping packet(47 bytes)"},
        {6, 44, "Too small ClientStatus packet (43 bytes)"},
        {12, 64, "Too small PChatLaunch packet (63 bytes)"},
        {13, 64, "Too small RoomLaunch packet (63 bytes)"},
        {14, 80, "Too small RoomJoin packet(79 bytes)"},
        {15, 80, "Too small RoomKick packet(79 bytes)"},
        {16, 64, "Too small RoomLeave packet (63 bytes)"},
        {17, 64, "Too small RoomUpdate packet (63 bytes)"},
        {18, 96, "Too small ChatMessage packet (95 bytes)"},
        {19, 96, "Too small NotifyMessage packet (95 bytes)"},
        {20, 96, "Too small PCnfInvite packet (95 bytes)"},
        {25, 72, "Too small MessageReadStatus packet (71 bytes)"},
        {27, 40, "Too small UserData packet(39 bytes)"},
        {28, 96, "Too small MessageUserData packet(95 bytes)"},
        {29, 56, "Too small PersonalNotification packet(55 bytes)"},
        {30, 64, "Too small ChatConfig packet(63 bytes)"},
        {34, 56, "Too small MessageDeliveryStatus packet (55 bytes)"},
        {35, 32, "Too small LookupRequest packet(31 bytes)"},
        {37, 44, "Too small SubChannel packet(43 bytes)"},
        {38, 48, "Too small ContactCmd packet(47 bytes)"},
        {39, 64, "Too small callmessage packet (63 bytes)"},
        {40, 48, "Too small PhoneCall packet (47 bytes)"},
        {41, 24, "Too small APIRequest packet(23 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The length field claims min - 1 bytes while the fixture holds just the header, so the
        // refusal has to come from that field: for Ping, 47 against 48.
        EXPECT_EQ(raisedBy([&] { protocol.createPacket(Bytes(16).u32(0, c.min - 1).u32(8, c.command).data()); }),
                  c.error);
        RefObj::Ptr<BasePacket> packet(
            static_cast<BasePacket*>(protocol.createPacket(Bytes(16).u32(0, c.min).u32(8, c.command).data())));
        // Exactly the minimum passes, which pins the limit from both sides.
        EXPECT_TRUE(packet);
    }
    // Ok, Error and the roster have no fixed part: a bare header is a whole packet.
    RefObj::Ptr<BasePacket> ok(static_cast<BasePacket*>(protocol.createPacket(Bytes(16).u32(0, 16).u32(8, 1).data())));
    EXPECT_EQ(ok->bufferSize(), 16u);
}

TEST_F(BaseProtocolTest, LengthsOutsideTheProtocolAreRefused) {
    // Ok has no minimum of its own, so calling its create directly tests the general range: 15 is
    // one below the header size and 8388609 one above 8 MiB.
    EXPECT_EQ(raisedBy([&] { Ok::create(Bytes(16).u32(0, 15).u32(8, 1).data()); }),
              "Bad chat packet length 15 (allowed 16 to 8388608 bytes)");
    EXPECT_EQ(raisedBy([&] { Ok::create(Bytes(16).u32(0, 8388609).u32(8, 1).data()); }),
              "Bad chat packet length 8388609 (allowed 16 to 8388608 bytes)");
}

TEST_F(BaseProtocolTest, RoomJoinOfEightyBytesReadsTheMissingFieldsAsZero) {
    Bytes wire(80);
    // Distinct values from 5 to 10 would show two swapped fields; the last one ends at byte 80.
    wire.cid(16, UCP::ChatID(0x1200000000000001, 2)).u32(32, 5).u32(36, 6).u64(40, 7).u32(48, 8).u64(56, 9).u64(72, 10);
    wire.header(0, 14, 0);
    // receive copies 64 bytes after the header, so bytes 80 to 95 of the 96-byte buffer are
    // whatever create left there; the two zero checks at the end rest on create clearing them.
    auto join = cvn::testing::receive<RoomJoin>(&RoomJoin::create, wire);
    EXPECT_EQ(join->bufferSize(), 96u);
    EXPECT_EQ(join->length(), 80u);
    EXPECT_EQ(join->chatId(), UCP::ChatID(0x1200000000000001, 2));
    EXPECT_EQ(join->aid(), 5u);
    EXPECT_EQ(join->value36(), 6u);
    EXPECT_EQ(join->member(), 7u);
    EXPECT_EQ(join->value48(), 8u);
    EXPECT_EQ(join->actor(), 9u);
    EXPECT_EQ(join->version(), 10u);
    EXPECT_EQ(join->flagWord(), 0u);
    EXPECT_EQ(join->replacedMember(), 0u);
}

TEST_F(BaseProtocolTest, PacketWithoutProcessorIsRefusedAndReleased) {
    const Bytes wire = Bytes(16).u32(0, 16).u32(4, 0).u32(8, 1).u32(12, 3);
    // Handed over as the stream does: the protocol takes the only reference, which ASan checks is released.
    RefObj::Ptr<BasePacket> packet(static_cast<BasePacket*>(protocol.createPacket(wire.data())));
    char want[128];
    std::snprintf(want, sizeof want, "Protocol[%s] no packet processor for 0x000001 (size: 16)", address().c_str());
    // detach gives up the Ptr's reference, so the protocol is the sole owner when it raises.
    EXPECT_EQ(raisedBy([&] { protocol.onGetPacket(packet.detach()); }), want);
}

// A processor that keeps the packet, as the ping answer does.
RefObj::Ptr<BasePacket> g_kept;

class KeepingProtocol : public UCP::BaseProtocol {
public:
    // Passing true adds a reference, so g_kept owns its own beside the one the protocol drops.
    void keep(BasePacket* packet) { g_kept = RefObj::Ptr<BasePacket>(packet, true); }
};

TEST_F(BaseProtocolTest, ProcessorMayKeepThePacket) {
    auto saved = UCP::BaseProtocol::s_packetProcessors[Ping::kCommand];
    // The cast is valid because the call goes to a KeepingProtocol; calling this pointer on
    // another kind of protocol object would be undefined behaviour.
    UCP::BaseProtocol::s_packetProcessors[Ping::kCommand] =
        static_cast<UCP::BaseProtocol::PacketProcessor>(&KeepingProtocol::keep);
    KeepingProtocol keeping;
    RefObj::Ptr<BasePacket> packet(
        static_cast<BasePacket*>(keeping.createPacket(Bytes(16).u32(0, 48).u32(8, 3).data())));
    EXPECT_FALSE(keeping.onGetPacket(packet.detach()));  // the protocol disposed of its own reference
    // Restored ahead of the ASSERT below, which would return early.
    UCP::BaseProtocol::s_packetProcessors[Ping::kCommand] = saved;
    ASSERT_TRUE(g_kept);
    // Two references while the processor ran, one after the protocol let go.
    EXPECT_EQ(g_kept->refCount(), 1);
    // g_kept is global, so the packet would otherwise live until the program ends.
    g_kept.reset();
}

}  // namespace
