#include "ChatTesting.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/BaseProtocol.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cw = cvn::testing::chatwire;
using cvn::testing::ChatClientFixture;
using cvn::testing::FakeChatServer;
using cvn::testing::LogCapture;
using cvn::testing::runUntil;

namespace {

constexpr uint64_t kRoomW0 = 0x2000000000000001ull;
constexpr uint64_t kRoomW1 = 0x77;

std::string u64s(std::initializer_list<uint64_t> values) {
    std::string out;
    for (uint64_t v : values) cw::putU64(out, v);
    return out;
}

cw::Packet roomLaunch(uint64_t version, const std::string& title, const std::string& body = "") {
    cw::Packet p = cw::make(13, 48);
    cw::setU64(p, 16, kRoomW0);
    cw::setU64(p, 24, kRoomW1);
    cw::setU32(p, 32, 9);
    cw::setU64(p, 40, version);
    p.body = cw::Body().str(3, title).bytes() + body;
    return p;
}

cw::Packet membership(uint32_t command, uint64_t member, uint64_t version, uint32_t flags = 0) {
    cw::Packet p = cw::make(command, command == 16 ? 48 : command == 15 ? 64 : 80, flags);
    cw::setU64(p, 16, kRoomW0);
    cw::setU64(p, 24, kRoomW1);
    cw::setU64(p, 40, member);
    if (command == 16) {
        cw::setU64(p, 56, version);
    } else {
        cw::setU64(p, 56, 1001);  // actor
        cw::setU64(p, 72, version);
    }
    return p;
}

}  // namespace

class InboundTest : public ChatClientFixture {
protected:
    void SetUp() override {
        ChatClientFixture::SetUp();
        server = std::make_unique<FakeChatServer>(FakeChatServer::Options{});
        start(plainUrl(*server));
        ASSERT_TRUE(established());
        settle();
    }
    void TearDown() override {
        client = nullptr;
        settle();
        server.reset();
        ChatClientFixture::TearDown();
    }
    // Sends the packets, then one ping as a marker and runs until the client took it.
    void deliver(std::vector<cw::Packet> packets) {
        const uint64_t before = marker++;
        for (auto& p : packets) server->send(p);
        cw::Packet ping = cw::make(3, 32);
        cw::setU64(ping, 16, before);
        server->send(ping);
        ASSERT_TRUE(runUntil(io, [&] { return listener.serverTime == before; }))
            << (listener.errors.empty() ? std::string("no error") : listener.errors.back().details);
    }
    UCC::ChatManagerImpl& chats() { return client->impl()->chatManager(); }
    UCC::UserChatID room() const { return {UCP::ChatID(kRoomW0, kRoomW1), 1001}; }

    std::unique_ptr<FakeChatServer> server;
    uint64_t marker = 0x100;
};

TEST_F(InboundTest, AnswersPingsThatAskForIt) {
    struct Case {
        uint32_t flags;
        bool answered;
    };
    uint64_t time = 0x7000000000000000ull;
    for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        SCOPED_TRACE(c.flags);
        cw::Packet ping = cw::make(3, 32, 0, 77);
        cw::setU64(ping, 16, ++time);
        cw::setU32(ping, 24, c.flags);
        deliver({ping});
        EXPECT_EQ(listener.serverTime, marker - 1);  // the marker came after it
        settle();
        bool found = false;
        for (auto& p : server->received())
            if (p.command == 3 && p.u64At(16) == time) {
                found = true;
                EXPECT_EQ(p.u32At(24), 2u);
                EXPECT_EQ(p.requestId, 77u);
            }
        EXPECT_EQ(found, c.answered);
    }
}

TEST_F(InboundTest, ContactStatusAndRoster) {
    cw::Packet self = cw::make(6, 28);
    cw::setU64(self, 16, 1001);
    cw::Packet other = cw::make(6, 28);
    cw::setU64(other, 16, 2002);
    cw::Packet roster = cw::make(10, 0);
    roster.body = cw::Body()
                      .u64(76, 5)
                      .mark()
                      .u64(4, 11)
                      .str(3, "a")
                      .mark()
                      .str(3, "no uid")
                      .mark()
                      .u64(4, 12)
                      .mark()
                      .u64(76, 6)
                      .u64(4, 13)
                      .mark()  // group info refused: skipped to the mark
                      .u64(4, 14)
                      .mark()
                      .bytes();
    LogCapture log;
    deliver({self, other, roster});
    EXPECT_EQ(listener.statuses, std::vector<uint64_t>{2002});
    EXPECT_EQ(listener.roster, (std::vector<std::pair<uint64_t, uint64_t>>{{11, 5}, {12, 5}, {14, 6}}));
    EXPECT_TRUE(log.contains(1, "Receive ContactInfo with zero UID"));
}

TEST_F(InboundTest, MessagesConfigsAndObjectInfo) {
    auto message = [](uint64_t from, const std::string& reactions) {
        cw::Packet m = cw::make(18, 80);
        cw::setU64(m, 16, 0x0000000000000001ull);
        cw::setU64(m, 24, 1001);
        cw::setU64(m, 40, 1);
        cw::setU64(m, 48, from);
        cw::setU64(m, 56, 0x6000000000000002ull);
        m.body = cw::Body()
                     .str(15, "hello")
                     .str(31, "from-guest-id")
                     .str(32, "From")
                     .str(33, "to-guest-id")
                     .str(34, "To")
                     .str(58, reactions)
                     .bytes();
        return m;
    };
    std::string two;
    for (int i = 0; i < 2; ++i) {
        cw::putU32(two, 0x1F600 + i);
        cw::putU64(two, 50 + i);
    }
    auto config = [](uint32_t mode) {
        cw::Packet p = cw::make(30, 48);
        cw::setU32(p, 40, mode);
        cw::setU32(p, 44, mode * 10);
        return p;
    };
    cw::Packet userInfo = cw::make(36, 32);
    cw::setU16(userInfo, 16, 1);
    cw::setU16(userInfo, 18, 3);
    cw::setU64(userInfo, 24, 3003);
    userInfo.body = cw::Body().str(3, "Other").bytes();

    deliver({message(1001, two), message(1, std::string(11, 'x')), config(7), config(2), userInfo});
    ASSERT_EQ(listener.messages.size(), 2u);
    const auto& mine = *listener.messages[0];
    EXPECT_TRUE(mine.mine);
    EXPECT_EQ(mine.peerGuestId, "to-guest-id");
    EXPECT_EQ(mine.peerName, "To");
    EXPECT_EQ(mine.text, "hello");
    EXPECT_EQ(mine.reactions, (std::vector<UCC::MsgEmoji>{{50, 0x1F600}, {51, 0x1F601}}));
    const auto& theirs = *listener.messages[1];
    EXPECT_FALSE(theirs.mine);
    EXPECT_EQ(theirs.peerName, "From");
    EXPECT_TRUE(theirs.reactions.empty());
    EXPECT_EQ(listener.configs, std::vector<uint32_t>{70});
    EXPECT_EQ(listener.userInfo, (std::vector<std::pair<uint64_t, uint32_t>>{{3003, 3}}));
}

TEST_F(InboundTest, SubChannelsMapUserIds) {
    auto sub = [](uint8_t channel, uint8_t command, uint64_t uid, const std::string& token) {
        cw::Packet p = cw::make(37, 28);
        p.fixed[0] = char(channel);
        p.fixed[1] = char(command);
        cw::setU64(p, 20, uid);
        if (!token.empty()) p.body = cw::Body().str(106, token).bytes();
        return p;
    };
    LogCapture log;
    deliver({sub(0, 1, 4004, "t0"), sub(5, 1, 5005, "s3cr3t-tok")});
    ASSERT_EQ(listener.subChannels.size(), 1u);
    EXPECT_EQ(listener.subChannels[0].channel, 5u);
    EXPECT_EQ(listener.subChannels[0].token, "s3cr3t-tok");
    EXPECT_TRUE(log.contains(1, "UCC:: bad channel id 0 for uid 4004"));
    for (auto& line : log.lines()) EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;

    struct Case {
        uint32_t channel;
        uint64_t uid;
        const char* logLine;
    };
    const Case cases[] = {{0, 1001, nullptr},
                          {5, 5005, nullptr},
                          {3, 0, "UCC:: request UID for channel 3, but UID for this channel is zero"},
                          {9, 0, "UCC:: request UID for channel 9, channels count is 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(client->channel2uid(c.channel), c.uid);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(1, c.logLine));
        }
    }
    EXPECT_EQ(client->uid2ChannelId(5005), 5u);

    // A packet for a user goes out on that user's channel; for a user without one it is dropped.
    client->subscribeToUserProfile(42, 1, 5005);
    client->subscribeToUserProfile(43, 1, 6006);
    auto sent = serverGot(*server, 36);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->channel(), 5u);
    EXPECT_EQ(sent->u64At(24), 42u);
    settle();
    EXPECT_FALSE(server->waitFor(36, 2, std::chrono::milliseconds(0)));
    EXPECT_TRUE(log.contains(1, "UCC:: channel for uid 6006 not found"));

    deliver({sub(5, 2, 5005, "")});
    ASSERT_EQ(listener.subChannels.size(), 2u);
    EXPECT_EQ(listener.subChannels[1].channel, 0u);
    EXPECT_EQ(listener.subChannels[1].uid, 5005u);
    EXPECT_EQ(client->uid2ChannelId(5005), 0u);

    client->disconnect();
    ASSERT_TRUE(disconnected());
    EXPECT_EQ(client->myUID(), 0u);
    EXPECT_EQ(client->myContactInfo()->displayName, "");
}

TEST_F(InboundTest, RoomVersionsMembersAndGuests) {
    LogCapture log;
    // Members 1001 and 2002 with read statuses; one guest, then the list terminator.
    const std::string mrs = u64s({1001, 5, 7, 2002, 6, 8});
    const std::string launchBody =
        cw::Body().str(50, mrs).u32(30, 1).u64(4, 77).str(3, "Guest").mark().mark().str(40, "uuid-1").bytes();
    deliver({roomLaunch(0, "First", launchBody)});
    auto state = chats().findGroupChat(room());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->title(), "First");
    EXPECT_EQ(state->uuid(), "uuid-1");  // the keyed entry after the terminator is kept
    EXPECT_EQ(state->readStatuses().size(), 2u);
    std::set<uint64_t> guests;
    state->getGuests(guests);
    EXPECT_EQ(guests, std::set<uint64_t>{77});

    struct Step {
        const char* name;
        cw::Packet packet;
        size_t updates, joins, kicks;
        uint64_t version;
        size_t members;
    };
    const Step steps[] = {
        {"launch again at version 0 applies", roomLaunch(0, "Second"), 2, 0, 0, 0, 2},
        {"join at version 0 is stale", membership(14, 3003, 0), 2, 1, 0, 0, 2},
        {"launch at 5", roomLaunch(5, "Third"), 3, 1, 0, 5, 2},
        {"same version again is ignored", roomLaunch(5, "Ignored"), 3, 1, 0, 5, 2},
        {"join from history leaves members", membership(14, 3003, 9, cw::History), 3, 2, 0, 5, 2},
        {"join at 6", membership(14, 3003, 6), 3, 3, 0, 6, 3},
        {"leave at 7", membership(16, 2002, 7), 3, 3, 1, 7, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        deliver({s.packet});
        EXPECT_EQ(listener.roomUpdates.size(), s.updates);
        EXPECT_EQ(listener.joins.size(), s.joins);
        EXPECT_EQ(listener.kicks.size(), s.kicks);
        EXPECT_EQ(state->version(), s.version);
        EXPECT_EQ(state->readStatuses().size(), s.members);
    }
    EXPECT_EQ(listener.kicks.back().member, 2002u);
    EXPECT_EQ(listener.kicks.back().actor, 2002u);
    EXPECT_EQ(state->title(), "Third");

    // The signed-in user is kicked: the room leaves the table; the held state lives on.
    deliver({membership(15, 1001, 8)});
    EXPECT_FALSE(chats().cli_findChat(room()));
    EXPECT_EQ(state->aid(), 9u);
}

TEST_F(InboundTest, ReadStatusOrderInPrivateChats) {
    const UCC::UserChatID id{UCP::ChatID(1001, 2002), 1001};
    auto chat = chats().needPrivateChat(id, 0, 4);
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chats().needGroupChat(id, 0, 4));
    struct Case {
        const char* name;
        uint64_t uid, value, ts;
        UCC::MRSInfo expected;
    };
    const Case cases[] = {
        {"higher value", 2002, 10, 50, {10, 50}},
        {"same value, earlier ts", 2002, 10, 40, {10, 40}},
        {"same value, later ts", 2002, 10, 45, {10, 40}},
        {"lower value", 2002, 9, 1, {10, 40}},
        {"a third user changes nothing", 3003, 99, 1, {10, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cw::Packet launch = cw::make(12, 48);
        cw::setU64(launch, 32, 1001);
        cw::setU64(launch, 40, 2002);
        launch.body = cw::Body().str(50, u64s({c.uid, c.value, c.ts})).bytes();
        const std::string bytes = launch.encode();
        RefObj::Ptr<UCP::PKT::BasePacket> packet(
            UCP::BaseProtocol::s_packetFactory[12](reinterpret_cast<const uint8_t*>(bytes.data())));
        std::memcpy(packet->mutableBufferData(), bytes.data(), bytes.size());
        chat->syncInfo(static_cast<UCP::PKT::PChatLaunch*>(packet.get()));
        auto mrs = chat->readStatuses();
        EXPECT_EQ(mrs.size(), 2u);
        EXPECT_EQ(mrs[2002], c.expected);
    }
    chats().cli_resetChat(id);
    EXPECT_EQ(chat->aid(), 0xFFFFFFFFu);
    EXPECT_FALSE(chats().cli_findChat(id));
}
