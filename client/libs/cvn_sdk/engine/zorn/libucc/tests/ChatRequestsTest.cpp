/*
 * Runs a real client against a fake chat server and checks both the packets a call sends and the
 * callbacks its answer causes. SetUp connects the two; a test then installs a handler that maps a
 * request packet to answer packets, calls the client, and waits in runUntil until the listener has
 * recorded enough progress. The cookie a call returns ties a report to it, and the request id ties
 * an answer to its request. serverGot picks the nth packet of a command, counted over the whole
 * connection, so tests keep a running n across their cases.
 */
#include "ChatTesting.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

namespace cw = cvn::testing::chatwire;
using cvn::testing::ChatClientFixture;
using cvn::testing::FakeChatServer;
using cvn::testing::runUntil;

namespace {

// 1001 is the signed-in user and 2002 the peer, so loading this chat puts 2002 on the wire.
constexpr UCP::ChatID kPrivate{1001, 2002};
constexpr UCP::ChatID kRoom{0x2000000000000001ull, 0x77};

// Order and repeats are kept, so comparing the result also pins the sequence of entries, such as
// 15, 16, 0, 15, 16, 105 for a transaction.
std::vector<uint32_t> keysOf(const cw::Packet& p) {
    std::vector<uint32_t> keys;
    for (auto& e : p.entries()) keys.push_back(e.key);
    return keys;
}

// Copies the request id, by which the client finds the request being answered. fixed counts the
// bytes between the 16-byte header and the entries: 80 for command 18 gives the 96-byte minimum of
// a ChatMessage. With last false the request stays open for more packets.
cw::Packet answer(uint32_t command, size_t fixed, const cw::Packet& request, bool last) {
    return cw::make(command, fixed, uint32_t(cw::Response) | (last ? uint32_t(cw::Last) : 0u), request.requestId);
}

}  // namespace

class ChatRequestsTest : public ChatClientFixture {
protected:
    void SetUp() override {
        ChatClientFixture::SetUp();
        server = std::make_unique<FakeChatServer>(FakeChatServer::Options{});
        // The server has to exist first, as the client's URL is taken from it.
        start(plainUrl(*server));
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(established());
        settle();
    }
    void TearDown() override {
        // The client is dropped before the server it is connected to, with a settle between, so
        // the server outlives the client's side of the connection.
        client = nullptr;
        settle();
        server.reset();
        ChatClientFixture::TearDown();
    }
    // Waits for at least n reports since the list was last cleared. A test that needs exactly n
    // also settles and compares the size, as an extra report does not fail this wait.
    bool progressCount(size_t n) {
        return runUntil(io, [&] { return listener.progress.size() >= n; });
    }

    std::unique_ptr<FakeChatServer> server;
};

TEST_F(ChatRequestsTest, HistoryRequestBodies) {
    struct Case {
        const char* name;
        std::function<void()> start;
        // The first byte of the fixed part, which tells the kinds of history request apart; they
        // share command 24.
        uint8_t type;
        std::vector<uint32_t> keys;
        uint32_t channel;
    };
    // The rows differ by what is optional. Loading forward adds key 41, a chat type of 4 adds key
    // 60, and a search anchor of 3 puts key 19 between 16 and 21 where anchor 0 leaves it out.
    // Empty search texts still send keys 15, 59 and 16.
    const Case cases[] = {
        {"load forward", [&] { client->loadHistoryForChat(2, kPrivate, 5, 20, 1); }, 1, {22, 19, 21, 41}, 2},
        {"load backward", [&] { client->loadHistoryForChat(0, kPrivate, 5, 20, -1); }, 1, {22, 19, 21}, 0},
        {"recent chats", [&] { client->loadRecentChats(0, 0, 50, 0); }, 2, {19, 21}, 0},
        {"recent chats of a type", [&] { client->loadRecentChats(0, 0, 50, 4); }, 2, {19, 21, 60}, 0},
        {"sync of all chats", [&] { client->syncHistory(0, 77); }, 3, {19}, 0},
        {"sync of one chat", [&] { client->syncHistoryForChat(0, 77, kRoom); }, 3, {22, 19}, 0},
        {"flush time", [&] { client->getHistoryFlushTime(); }, 4, {}, 0},
        {"drop",
         [&] {
             client->dropChatHistory({kPrivate, 1001}, 9, true);
         },
         5,
         {22, 20, 43},
         0},
        {"search without anchor", [&] { client->searchMessage(kRoom, "", "", "", 0, 10); }, 6, {22, 15, 59, 16, 21}, 0},
        {"search with anchor",
         [&] { client->searchMessage(kRoom, "x", "", "", 3, 10); },
         6,
         {22, 15, 59, 16, 19, 21},
         0},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        // The wait for packet n comes before the next case starts, so a row is compared with its
        // own request.
        auto sent = serverGot(*server, 24, ++n);
        ASSERT_TRUE(sent);
        EXPECT_EQ(uint8_t(sent->fixed.at(0)), c.type);
        EXPECT_EQ(keysOf(*sent), c.keys);
        EXPECT_EQ(sent->channel(), c.channel);
    }
}

TEST_F(ChatRequestsTest, RecentChatsAndStreamedHistory) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 24) return {};
        const uint8_t type = uint8_t(request.fixed.at(0));
        // Key 60 marks the request for chats of one type, the second call below; the first call,
        // with type 0, goes on to the next branch.
        if (type == 2 && request.find(60)) {
            // A leading terminator: no record at all.
            cw::Packet ok = answer(1, 0, request, true);
            // mark closes a record, so one at the very start closes an empty record, which ends
            // the list. The count after it is 0.
            ok.body = cw::Body().mark().u32(1, 0).bytes();
            return {ok};
        }
        if (type == 2) {
            cw::Packet ok = answer(1, 0, request, true);
            // Three closed records: a full one, one with a time alone, and an empty one that ends
            // the list. The entry after that, key 1 with 2, is the total and comes back as the
            // value of the final report.
            ok.body = cw::Body()
                          .cid(22, kRoom.w[0], kRoom.w[1])
                          .u64(11, 99)
                          .u32(25, 4)
                          .u64(51, 6)
                          .mark()
                          .u64(11, 98)
                          .mark()  // no chat id: dropped
                          .mark()
                          .u32(1, 2)
                          .bytes();
            return {ok};
        }
        // Sent with last false, so the client keeps the request open and takes the message as part
        // of its history until the Ok arrives.
        cw::Packet message = answer(18, 80, request, false);
        cw::setU64(message, 16, kPrivate.w[0]);
        cw::setU64(message, 24, kPrivate.w[1]);
        cw::setU64(message, 48, 2002);
        message.body = cw::Body().str(15, "old text").bytes();
        cw::Packet ok = answer(1, 0, request, true);
        ok.body = cw::Body().u64(11, 0x55).bytes();
        // The order matters: the Ok is the last packet of the request, so the message has to go
        // ahead of it.
        return {message, ok};
    });
    const uint32_t recent = client->loadRecentChats(0, 0, 50, 0);
    // One report for the full record and one for the end; the record without a chat id adds none.
    ASSERT_TRUE(progressCount(2));
    EXPECT_EQ(listener.progress[0].cookie, recent);
    EXPECT_EQ(listener.progress[0].status.status, 2u);
    EXPECT_EQ(listener.progress[0].status.object.cid, kRoom);
    // The record names the chat alone, so the user comes from the client's own sign-in.
    EXPECT_EQ(listener.progress[0].status.object.uid, 1001u);
    EXPECT_EQ(listener.progress[0].status.chatType, 3u);
    EXPECT_EQ(listener.progress[0].status.time, 99u);
    EXPECT_EQ(listener.progress[0].status.secondU32(), 4u);
    EXPECT_EQ(listener.progress[0].status.value, 6u);
    EXPECT_EQ(listener.progress[1].status.status, 3u);
    // The total the server stated, 2, although a single record was reported.
    EXPECT_EQ(listener.progress[1].status.value, 2u);

    listener.progress.clear();
    client->loadRecentChats(0, 0, 50, 4);
    ASSERT_TRUE(progressCount(1));
    // Gives a wrongly reported record time to show up before the size is compared.
    settle();
    ASSERT_EQ(listener.progress.size(), 1u);
    EXPECT_EQ(listener.progress[0].status.status, 3u);
    // The chat type asked for, reported back even though the answer listed no chat.
    EXPECT_EQ(listener.progress[0].type, 4u);

    listener.progress.clear();
    const uint32_t sync = client->syncHistoryForChat(0, 1, kPrivate);
    ASSERT_TRUE(progressCount(1));
    // No wait of its own is needed: the message went out ahead of the Ok, so it has been delivered
    // once the Ok's report is there.
    ASSERT_EQ(listener.messages.size(), 1u);
    // The sync's cookie on the message is what lets a listener tell which request brought it.
    EXPECT_EQ(listener.messages[0]->historyCookie, sync);
    EXPECT_TRUE(listener.messages[0]->sync);
    EXPECT_EQ(listener.messages[0]->text, "old text");
    EXPECT_EQ(listener.progress[0].type, 3u);
    EXPECT_EQ(listener.progress[0].status.status, 3u);
    EXPECT_EQ(listener.progress[0].status.time, 0x55u);
}

TEST_F(ChatRequestsTest, PrivateChatLoad) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 12) return {};
        cw::Packet launch = answer(12, 48, request, false);
        // The peer asked for is at offset 16. 2002 gets the private chat's own id; another peer,
        // such as 3003 further down, gets the room's id, which sets up the mismatch tested at the
        // end.
        cw::setU64(launch, 32, request.u64At(16) == 2002 ? kPrivate.w[0] : kRoom.w[0]);
        cw::setU64(launch, 40, request.u64At(16) == 2002 ? kPrivate.w[1] : kRoom.w[1]);
        cw::setU32(launch, 48, 31);
        cw::setU64(launch, 56, 0x44);
        launch.body = cw::Body().u64(11, 12345).bytes();
        // The launch carries the chat's data and leaves the request open; the Ok closes it.
        return {launch, answer(1, 0, request, true)};
    });
    const uint32_t cookie = client->loadChat(0, kPrivate, 0x99);
    auto sent = serverGot(*server, 12);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->u64At(16), 2002u);  // the peer
    EXPECT_EQ(sent->u32At(24), 0xFFFFFFFFu);
    // The third argument of loadChat travels at offset 56.
    EXPECT_EQ(sent->u64At(56), 0x99u);
    // The launch and the Ok both report. The first report is the launch's: its value 31 and time
    // 0x44 are the fields set at offsets 48 and 56.
    ASSERT_TRUE(progressCount(2));
    EXPECT_EQ(listener.progress[0].cookie, cookie);
    EXPECT_EQ(listener.progress[0].status.status, 3u);
    EXPECT_EQ(listener.progress[0].status.value, 31u);
    EXPECT_EQ(listener.progress[0].status.time, 0x44u);
    // findChat returns a handle the caller owns, and null for a chat the client does not hold, as
    // the room shows below.
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    EXPECT_TRUE(dynamic_cast<UCC::PrivateChat*>(handle.get()));
    EXPECT_EQ(handle->aid(), 31u);
    // From key 11 in the launch's body, not from its fixed part.
    EXPECT_EQ(handle->state()->lastActivity(), 12345u);
    EXPECT_FALSE(client->findChat({kRoom, 1001}));

    // An answer naming an id held as a room fails and names it.
    client->impl()->chatManager().needGroupChat({kRoom, 1001}, 0, 5);
    listener.progress.clear();
    // Peer 3003 makes the handler answer with kRoom's id, which the line before the clear has
    // registered as a group chat. A private load cannot end in a room, so it fails.
    client->loadChat(0, UCP::ChatID{1001, 3003}, 0);
    ASSERT_TRUE(progressCount(1));
    EXPECT_EQ(listener.progress[0].status.status, 4u);
    EXPECT_NE(listener.progress[0].status.text.find("G:2000000000000001:77@1001"), std::string::npos)
        << listener.progress[0].status.text;
}

TEST_F(ChatRequestsTest, MessagesCarryRoomMaskAndCallId) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 18) return {};
        cw::Packet ok = answer(1, 0, request, true);
        // Key 11 becomes the report's time, key 4 the first word of its object id and key 22 its
        // second value, as checked at the end of the loop.
        ok.body = cw::Body().u64(11, 0x600).u64(4, 0x601).cid(22, 1, 2).bytes();
        return {ok};
    });
    // The chat has to be held by the manager before findChat can give a handle. The 0 is its
    // channel and the 6 its aid, which goes out at offset 32.
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    handle->setMyCallID("call-7");
    struct Case {
        int room;
        std::optional<uint32_t> mask;
    };
    size_t n = 0;
    // Room -1 means no room and sends no mask. Room 3 sends the bit 1 << 3, which is 8.
    for (const Case c : {Case{-1, std::nullopt}, Case{3, 8u}}) {
        SCOPED_TRACE(c.room);
        UCC::ChatMessage message;
        message.text = "hi";
        message.room = c.room;
        const uint32_t cookie = handle->sendMessage(message);
        auto sent = serverGot(*server, 18, ++n);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->u32At(32), 6u);  // aid
        auto mask = sent->find(68);
        // Presence is compared on its own first, so a mask sent for room -1 fails here instead of
        // being passed over by the check below.
        EXPECT_EQ(mask.has_value(), c.mask.has_value());
        if (mask && c.mask) {
            EXPECT_EQ(mask->asU32(), *c.mask);
        }
        ASSERT_TRUE(sent->find(31));
        EXPECT_EQ(sent->find(31)->value, "call-7");
        ASSERT_TRUE(progressCount(n));
        EXPECT_EQ(listener.progress[n - 1].cookie, cookie);
        EXPECT_EQ(listener.progress[n - 1].status.time, 0x600u);
        EXPECT_EQ(listener.progress[n - 1].status.object.cid.w[0], 0x601u);
        EXPECT_EQ(listener.progress[n - 1].status.secondValue, (UCP::ChatID{1, 2}));
    }
}

// Messages and the packets posted between them leave in the order they were handed in.
TEST_F(ChatRequestsTest, MessagesAndPostedPacketsLeaveInTheOrderHandedIn) {
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    constexpr int kEach = 40;
    for (int i = 0; i < kEach; ++i) {
        UCC::ChatMessage message;
        message.text = "m" + std::to_string(i);
        handle->sendMessage(message);
        // Sends a packet of command 25 with i at offset 56, between two messages, so the two kinds
        // alternate 40 times.
        handle->setMRS(uint64_t(i));
    }
    // Each wait covers one command, so both are needed before the received list is complete.
    ASSERT_TRUE(serverGot(*server, 25, kEach));
    ASSERT_TRUE(serverGot(*server, 18, kEach));
    std::vector<std::string> order;
    // The list is in order of arrival across commands. Turning both kinds into text lets one
    // comparison check the interleaving: m0, read 0, m1, read 1 and so on.
    for (const cw::Packet& p : server->received()) {
        if (p.command == 18) {
            const auto text = p.find(15);
            order.push_back(text ? text->value : "no text");
        } else if (p.command == 25) {
            order.push_back("read " + std::to_string(p.u64At(56)));
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < kEach; ++i) {
        expected.push_back("m" + std::to_string(i));
        expected.push_back("read " + std::to_string(i));
    }
    EXPECT_EQ(order, expected);
}

// A burst longer than one write of the client, of texts that fit a message packet's own room, fill it, pass it and
// pass a read of the server: each leaves once with its text and in its place, and each gets its own answer.
TEST_F(ChatRequestsTest, ABurstOfMessagesOfEverySizeLeavesWholeAndInOrder) {
    // Taken in turn, so 700 messages use each size 70 times and carry 5417440 bytes of text in
    // all.
    const size_t sizes[] = {0, 1, 200, 300, 380, 400, 511, 600, 5000, 70000};
    constexpr int kMessages = 700;
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 18) return {};
        cw::Packet ok = answer(1, 0, request, true);
        ok.body = cw::Body().u64(11, request.requestId).bytes();
        return {ok};
    });
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i) {
        UCC::ChatMessage message;
        // Size repeats after 10 messages and letter after 26, so the same pair comes back after
        // 130: nonempty texts that trade places over a shorter distance are noticed.
        message.text = std::string(sizes[size_t(i) % std::size(sizes)], char('a' + i % 26));
        // The capital marks where a text begins, so one shifted by a few bytes differs from what
        // was sent. An empty text has no first letter to change.
        if (!message.text.empty()) message.text[0] = char('A' + i % 26);
        texts.push_back(message.text);
        handle->sendMessage(message);
    }
    ASSERT_TRUE(serverGot(*server, 18, size_t(kMessages)));
    std::vector<std::string> received;
    for (const cw::Packet& p : server->received()) {
        if (p.command != 18) continue;
        const auto text = p.find(15);
        // A message without a text entry counts as an empty text, so the size 0 case passes
        // whether or not the entry is sent.
        received.push_back(text ? text->value : "");
    }
    ASSERT_EQ(received.size(), texts.size());
    // Comparing inside EXPECT_TRUE prints the index on failure, not texts of up to 70000
    // characters.
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(received[i] == texts[i]) << "message " << i;
    ASSERT_TRUE(progressCount(size_t(kMessages)));
    for (const auto& p : listener.progress) EXPECT_EQ(p.status.status, UCC::ProgressStatus::Done);
    // Once every message is answered, no request may be left waiting in the transport.
    EXPECT_EQ(client->impl()->transport().pendingCount(), 0u);
}

// A server that answers messages itself (as a benchmark's peer does) gives each its Ok, with the body it was set
// with, and keeps the first message as it came.
class AnsweringPeerTest : public ChatClientFixture {
protected:
    void SetUp() override {
        ChatClientFixture::SetUp();
        FakeChatServer::Options options;
        // Packets are not recorded, so received() stays empty and firstMessage is the way to see
        // what was sent.
        options.recordPackets = false;
        // The body is part of the options, so it has to be ready before the server is constructed.
        options.messageAnswer = cw::Body().u64(11, 0x777).bytes();
        server = std::make_unique<FakeChatServer>(options);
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

    std::unique_ptr<FakeChatServer> server;
};

TEST_F(AnsweringPeerTest, EachMessageGetsTheSetAnswerAndTheFirstIsKept) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        // Messages are to be answered by the server itself, so one that gets here fails the test.
        if (request.command == 18) ADD_FAILURE() << "a message reached the handler";
        return {};
    });
    // The returned chat is not kept, so findChat succeeds just because the manager holds the chat
    // itself.
    client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    for (const char* text : {"first", "second", "third"}) {
        UCC::ChatMessage message;
        message.text = text;
        handle->sendMessage(message);
    }
    ASSERT_TRUE(runUntil(io, [&] { return listener.progress.size() >= 3; }));
    for (const auto& p : listener.progress) {
        EXPECT_EQ(p.status.status, UCC::ProgressStatus::Done);
        EXPECT_EQ(p.status.time, 0x777u);
    }
    // Shows that the first message is kept, not the latest: three were sent and this one's text is
    // "first".
    const auto first = server->firstMessage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->command, 18u);
    const auto text = first->find(15);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value, "first");
    EXPECT_TRUE(server->received().empty());
}

// The server's handler replaced while the client is connected answers the next request.
TEST_F(ChatRequestsTest, AHandlerSetWhileConnectedAnswersTheNextRequest) {
    auto stamping = [](uint64_t stamp) {
        // The stamp is captured by value, since the returned handler runs long after stamping has
        // returned.
        return [stamp](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command != 18) return {};
            cw::Packet ok = answer(1, 0, request, true);
            ok.body = cw::Body().u64(11, stamp).bytes();
            return {ok};
        };
    };
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    for (uint64_t stamp : {uint64_t(7), uint64_t(8), uint64_t(9)}) {
        SCOPED_TRACE(stamp);
        server->setHandler(stamping(stamp));
        handle->sendMessage(UCC::ChatMessage());
        // Stamps 7, 8 and 9 expect 1, 2 and 3 reports. Waiting here keeps the handler from being
        // replaced before it has answered its message.
        ASSERT_TRUE(progressCount(size_t(stamp - 6)));
        EXPECT_EQ(listener.progress.back().status.time, stamp);
    }
}

// The server answers a burst of messages out of order, the first one last: each answer reaches its own message,
// and every filed request ends once.
TEST_F(ChatRequestsTest, AnswersInAnyOrderReachTheirOwnMessages) {
    constexpr int kMessages = 300;
    std::vector<cw::Packet> held;
    server->setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 18) return {};
        held.push_back(request);
        // Nothing is answered until message 300 has arrived, so the requests are all open at the
        // same time.
        if (held.size() < size_t(kMessages)) return {};
        // Blocks of seven backwards, then the first message.
        std::vector<size_t> order;
        for (size_t end = held.size(); end > 1;) {
            // From 300 the blocks are 293 to 299, then 286 to 292, down to 6 to 12; the last is
            // the shorter 1 to 5. Index 0 stays out of the loop and is appended after it.
            const size_t begin = end > 8 ? end - 7 : 1;
            for (size_t i = begin; i < end; ++i) order.push_back(i);
            end = begin;
        }
        order.push_back(0);
        std::vector<cw::Packet> answers;
        for (const size_t i : order) {
            cw::Packet ok = answer(1, 0, held[i], true);
            const auto text = held[i].find(15);
            // The stamp is taken from the text: "m12" gives 1012. A message without text would
            // give a stamp no check expects.
            const uint64_t n = text ? std::stoull(text->value.substr(1)) : 999999;
            ok.body = cw::Body().u64(11, 1000 + n).bytes();
            answers.push_back(ok);
        }
        return answers;
    });
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    // Requests made while connecting may already be in these lists, so the ones of this test are
    // cut out from here on.
    const size_t startedBefore = listener.started.size(), finishedBefore = listener.finished.size();
    std::vector<uint32_t> cookies;
    for (int i = 0; i < kMessages; ++i) {
        UCC::ChatMessage message;
        message.text = "m" + std::to_string(i);
        cookies.push_back(handle->sendMessage(message));
    }
    ASSERT_TRUE(progressCount(size_t(kMessages)));
    for (int i = 0; i < kMessages; ++i) {
        SCOPED_TRACE(i);
        // Reports come in the order of the answers, so a message's own report is looked up by its
        // cookie.
        const auto it = std::find_if(listener.progress.begin(), listener.progress.end(),
                                     [&](const auto& p) { return p.cookie == cookies[size_t(i)]; });
        ASSERT_NE(it, listener.progress.end());
        EXPECT_EQ(it->status.status, UCC::ProgressStatus::Done);
        EXPECT_EQ(it->status.time, uint64_t(1000 + i));
    }
    // Together with the lookup above, this shows that no message was reported twice.
    EXPECT_EQ(listener.progress.size(), size_t(kMessages));
    std::vector<uint32_t> started(listener.started.begin() + std::ptrdiff_t(startedBefore), listener.started.end());
    std::vector<uint32_t> finished(listener.finished.begin() + std::ptrdiff_t(finishedBefore), listener.finished.end());
    EXPECT_EQ(started.size(), size_t(kMessages));
    std::sort(started.begin(), started.end());
    std::sort(finished.begin(), finished.end());
    // Sorted first, since requests end in another order than they started. Equal lists mean that
    // each one begun ended exactly once.
    EXPECT_EQ(finished, started);
    EXPECT_EQ(client->impl()->transport().pendingCount(), 0u);
}

// Short answers are read straight from the received bytes, longer ones as packets: answers of every size, a message
// answered twice (the first answer not the last), each reach their own message with all their fields and their
// channel, and every request ends once. An entry the answer does not know, wherever it comes, is skipped and the
// known ones around it still count.
TEST_F(ChatRequestsTest, MessageAnswersOfEverySizeReachTheirMessages) {
    struct Case {
        const char* name;
        // Objects get rising values, so the last entry can be told from the earlier ones: with
        // three of them the report must carry stamp * 10 + 3.
        int objects;  // key 4 entries, the last one counts
        bool chatId;
        bool twice;
        // An index one past the last object puts the unknown entry just before the chat id; -1
        // leaves it out.
        int unknownAt = -1;  // an entry of key 99 before the entry of this index (the stamp 0, objects from 1)
        bool chatIdFirst = false;
    };
    // The sizes add up from 16 bytes of header, 12 for the stamp, 12 for an object, 20 for the
    // chat id and 8 for the unknown entry. "92 bytes" is 16 + 12 + 3 * 12 + 8 + 20.
    const Case cases[] = {
        {"28 bytes", 0, false, false},
        {"60 bytes, with a chat id", 1, true, false},
        {"64 bytes", 3, false, false},
        {"76 bytes", 4, false, false},
        {"96 bytes", 4, true, false},
        {"answered twice", 1, true, true},
        {"48 bytes, an unknown entry first", 1, false, false, 0},
        {"60 bytes, an unknown entry between the objects", 2, false, false, 2},
        {"56 bytes, an unknown entry before the chat id", 0, true, false, 1},
        {"60 bytes, the chat id first", 1, true, false, -1, true},
        {"92 bytes, an unknown entry among the objects", 3, true, false, 2},
    };
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Grows with the reports so far, so an answer's stamp differs from those of earlier cases.
        const uint64_t stamp = 0x5000 + listener.progress.size();
        // Its low half read as an entry's tag would be none: a walk that loses its step there does not go on.
        const uint64_t chatWord = 0xF0000000 + stamp;
        server->setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command != 18) return {};
            std::vector<cw::Packet> answers;
            // Counts down so that the answer made with n == 1 is the last one. Two answers
            // therefore carry n = 2, then n = 1.
            for (int n = c.twice ? 2 : 1; n > 0; --n) {
                cw::Packet ok = answer(1, 0, request, n == 1);
                // The top byte of the flags is the channel. It is 3 on the first of two answers
                // and 2 on the last, while the chat's own channel is 0, so the report must take it
                // from the answer.
                ok.flags |= uint32_t(n + 1) << 24;
                cw::Body body;
                if (c.chatIdFirst) body.cid(22, 0x3000000000000007ull, chatWord);
                if (c.unknownAt == 0) body.u32(99, 7);
                body.u64(11, stamp + uint64_t(n));
                for (int i = 1; i <= c.objects; ++i) {
                    if (c.unknownAt == i) body.u32(99, 7);
                    body.u64(4, stamp * 10 + uint64_t(i));
                }
                // The one place where the unknown entry can follow the objects: for the 56-byte
                // case, with no objects, unknownAt is 1.
                if (c.unknownAt == c.objects + 1) body.u32(99, 7);
                if (c.chatId && !c.chatIdFirst) body.cid(22, 0x3000000000000007ull, chatWord);
                ok.body = body.bytes();
                answers.push_back(ok);
            }
            return answers;
        });
        const size_t before = listener.progress.size();
        const uint32_t cookie = handle->sendMessage(UCC::ChatMessage());
        const size_t answers = c.twice ? 2 : 1;
        ASSERT_TRUE(progressCount(before + answers));
        // Lets a surplus report arrive, so that the exact size below means something.
        settle();
        ASSERT_EQ(listener.progress.size(), before + answers);
        for (size_t k = 0; k < answers; ++k) {
            const auto& got = listener.progress[before + k];
            EXPECT_EQ(got.cookie, cookie);
            // answers - k is the n of the handler's loop: for two answers, k = 0 expects channel 3
            // and time stamp + 2, k = 1 expects 2 and stamp + 1.
            EXPECT_EQ(got.channel, answers - k + 1);
            EXPECT_EQ(got.status.status, UCC::ProgressStatus::Done);
            EXPECT_EQ(got.status.time, stamp + answers - k);
            EXPECT_EQ(got.status.object.cid.w[0], c.objects ? stamp * 10 + uint64_t(c.objects) : 0u);
            EXPECT_EQ(got.status.secondValue, c.chatId ? UCP::ChatID(0x3000000000000007ull, chatWord) : UCP::ChatID());
        }
        EXPECT_EQ(client->impl()->transport().pendingCount(), 0u);
        // An answer that is not the last must not end the request; one that ended twice would make
        // the lists differ.
        EXPECT_EQ(listener.finished.size(), listener.started.size());
    }
}

// A message's packet goes once it is written: a refusal, or the end of the connection, still reports on the chat's
// channel and the message's cookie.
TEST_F(ChatRequestsTest, MessagesFailedAfterSendingReportTheirChannel) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        // The message "unanswered" gets nothing back and stays open until the client disconnects.
        if (request.command != 18 || request.find(15)->value != "refused") return {};
        cw::Packet error = answer(2, 0, request, true);
        error.body = cw::Body().u32(1, 5).str(2, "no").bytes();
        return {error};
    });
    // Channel 4 instead of 0, so a report that lost the channel shows.
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 4, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    UCC::ChatMessage message;
    message.text = "refused";
    const uint32_t refused = handle->sendMessage(message);
    message.text = "unanswered";
    const uint32_t unanswered = handle->sendMessage(message);
    // Both messages have reached the server, so what follows tests failures after sending and not
    // before it.
    const auto sent = serverGot(*server, 18, 2);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->flags >> 24, 4u);
    // The refusal has to be reported before the disconnect, which would otherwise abort this
    // message too.
    ASSERT_TRUE(progressCount(1));
    client->disconnect();
    ASSERT_TRUE(disconnected());
    ASSERT_EQ(listener.progress.size(), 2u);
    // The server's code 5 comes back as 0x800005 with its own text; a request cut off by the
    // client's side gets 0x10004.
    const struct {
        uint32_t cookie;
        uint32_t code;
        const char* text;
    } expected[] = {{refused, 0x800005u, "no"}, {unanswered, 0x10004u, "Command aborted"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& got = listener.progress[i];
        EXPECT_EQ(got.via, "uccChatMessageProgress");
        EXPECT_EQ(got.cookie, expected[i].cookie);
        EXPECT_EQ(got.channel, 4u);
        EXPECT_EQ(got.status.status, UCC::ProgressStatus::Failed);
        EXPECT_EQ(got.status.code, expected[i].code);
        EXPECT_EQ(got.status.text, expected[i].text);
    }
}

TEST_F(ChatRequestsTest, TransactionsCarryBothFormsOfTheMessage) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 22) return {};
        cw::Packet ok = answer(1, 0, request, true);
        // Echoes the target from offset 56 in key 4, so the report's object must equal the target
        // the client sent, 0 included.
        ok.body = cw::Body().u64(11, 0x700).u64(4, request.u64At(56)).bytes();
        return {ok};
    });
    auto chat = client->impl()->chatManager().needPrivateChat({kPrivate, 1001}, 0, 6);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat({kPrivate, 1001}));
    ASSERT_TRUE(handle);
    // The call id goes with messages, never with transactions.
    handle->setMyCallID("call-7");
    const std::string failedMeta = R"({"f":"failed"})", pendingMeta = R"({"f":"pending"})";
    struct Case {
        const char* name;
        uint64_t target;
        bool isFinal;
        bool committedEmpty;
        // Current text and meta come first, then key 0 as a divider, then the committed text, meta
        // and mentions. Without a committed text or meta, the divider and all after it are absent.
        std::vector<uint32_t> keys;
    };
    const Case cases[] = {
        {"open transaction of a pending message", 0, false, false, {15, 16, 0, 15, 16, 105}},
        {"final transaction of an approved message", 0x5F00000100000002ull, true, false, {15, 16, 0, 15, 16, 105}},
        {"committed form without text or meta", 0x5F00000100000003ull, false, true, {15, 16}},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UCC::ChatTransaction t;
        t.timeStamp = c.target;
        t.isFinal = c.isFinal;
        t.current.text = "draft";
        t.current.metaJSON = failedMeta;
        t.current.timeStamp = 0x99;  // the transaction's target wins
        if (!c.committedEmpty) {
            t.committed.text = "draft";
            t.committed.metaJSON = pendingMeta;
        }
        // Added in every case, so the last row also shows that mentions alone do not bring in the
        // committed part.
        t.committed.mentions.edit().push_back({2002, 1, 2, 3});
        const uint32_t cookie = handle->runTransaction(t);
        auto sent = serverGot(*server, 22, ++n);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->u64At(16), kPrivate.w[0]);
        EXPECT_EQ(sent->u64At(24), kPrivate.w[1]);
        EXPECT_EQ(sent->u32At(32), 6u);
        EXPECT_EQ(sent->u64At(56), c.target);
        // The bit 0x40000 in the flags is what sets a final transaction apart on the wire.
        EXPECT_EQ((sent->flags & 0x40000u) != 0, c.isFinal);
        EXPECT_EQ(keysOf(*sent), c.keys);
        const auto entries = sent->entries();
        // Entry 1 is the current form's meta and entry 4 the committed one's, past the divider at
        // index 2. The two differ, so swapped forms are caught.
        EXPECT_EQ(entries[1].value, failedMeta);
        if (!c.committedEmpty) {
            EXPECT_EQ(entries[4].value, pendingMeta);
            // One mention takes 16 bytes, with the user at offset 0 and the second number at
            // offset 8.
            ASSERT_EQ(entries[5].value.size(), 16u);
            EXPECT_EQ(cw::getU64(entries[5].value, 0), 2002u);
            EXPECT_EQ(cw::getU32(entries[5].value, 8), 1u);
        }
        ASSERT_TRUE(progressCount(n));
        const auto& got = listener.progress[n - 1];
        EXPECT_EQ(got.via, "uccChatMessageProgress");
        EXPECT_EQ(got.cookie, cookie);
        EXPECT_EQ(got.status.status, 3u);
        EXPECT_EQ(got.status.time, 0x700u);
        EXPECT_EQ(got.status.object.cid.w[0], c.target);
    }
}

TEST_F(ChatRequestsTest, RoomRequestsReportThroughTheirOwnCallbacks) {
    // Atomic, so the test can change it while the handler may be reading it on another thread.
    std::atomic<bool> refuse{false};
    server->setHandler([&refuse](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command < 13 || request.command > 17) return {};
        if (refuse) {
            cw::Packet error = answer(2, 0, request, true);
            error.body = cw::Body().u32(1, 5).str(2, "refused").bytes();
            return {error};
        }
        cw::Packet ok = answer(1, 0, request, true);
        // The stamp depends on the command, so an answer is tied to its request: 13 gives 0x7D and
        // 17 gives 0x81.
        ok.body = cw::Body().u64(11, 0x70 + request.command).bytes();
        return {ok};
    });
    const UCC::UserChatID id{kRoom, 1001};
    client->impl()->chatManager().needGroupChat(id, 0, 12);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat(id));
    // A view of the object that handle owns, so handle has to stay alive as long as group is used.
    auto* group = dynamic_cast<UCC::GroupChat*>(handle.get());
    ASSERT_TRUE(group);
    const std::string meta = "{}";
    struct Case {
        const char* via;
        std::function<uint32_t()> start;
        uint32_t command;
        uint32_t channel;
    };
    // The one request on a channel other than 0 is the creation, which has no chat to take a
    // channel from and is given 3.
    const Case cases[] = {
        {"uccStartRoomProgress", [&] { return client->createGroupChat(3, UCC::CreateRoomReq{}); }, 13, 3},
        {"uccRoomJoinProgress", [&] { return group->join(2002); }, 14, 0},
        {"uccRoomKickProgress", [&] { return group->kickMember(2002); }, 15, 0},
        {"uccRoomLeaveProgress", [&] { return group->leave(); }, 16, 0},
        {"uccRoomSubjectProgress", [&] { return group->setSubject("Team", &meta); }, 17, 0},
    };
    enum Answer { Ok, Refused, Aborted };
    // Aborted has to come last, since the client is not connected again after its disconnect.
    for (Answer mode : {Ok, Refused, Aborted}) {
        refuse = mode == Refused;
        if (mode == Aborted) {
            client->disconnect();
            ASSERT_TRUE(disconnected());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.via) + " answer " + std::to_string(mode));
            listener.progress.clear();
            const uint32_t cookie = c.start();
            ASSERT_TRUE(progressCount(1));
            settle();
            // Exactly one report, so a request may not show up through a second callback as well.
            ASSERT_EQ(listener.progress.size(), 1u);
            const auto& got = listener.progress[0];
            EXPECT_EQ(got.via, c.via);
            EXPECT_EQ(got.cookie, cookie);
            // Always the request's own channel, whatever the answer carries.
            EXPECT_EQ(got.channel, c.channel);
            switch (mode) {
                case Ok:
                    EXPECT_EQ(got.status.status, 3u);
                    EXPECT_EQ(got.status.time, 0x70u + c.command);
                    break;
                case Refused:
                    EXPECT_EQ(got.status.status, 4u);
                    EXPECT_EQ(got.status.code, 0x800005u);
                    EXPECT_EQ(got.status.text, "refused");
                    break;
                case Aborted:
                    EXPECT_EQ(got.status.status, 4u);
                    EXPECT_EQ(got.status.code, 0x10004u);
                    EXPECT_EQ(got.status.text, "Command aborted");
                    break;
            }
            // A failed title change names its room (with its channel's user, none once signed out); the others
            // leave the object alone.
            if (mode != Ok) {
                // Both sides are booleans: the object is the room for command 17, and must be
                // something else for the other four.
                EXPECT_EQ(got.status.object.cid == kRoom, c.command == 17);
                // A refused title change gives 1001, an aborted one 0, as do the other requests.
                EXPECT_EQ(got.status.object.uid, mode == Refused && c.command == 17 ? 1001u : 0u);
            }
        }
    }
    // Five requests answered twice; none sent once disconnected.
    for (uint32_t command = 13; command <= 17; ++command) {
        SCOPED_TRACE(command);
        // With no time to wait, these two look at what has already arrived: a second packet is
        // there and a third is not, so the aborted round sent none.
        EXPECT_TRUE(server->waitFor(command, 2, std::chrono::milliseconds(0)));
        EXPECT_FALSE(server->waitFor(command, 3, std::chrono::milliseconds(0)));
    }
}

TEST_F(ChatRequestsTest, LoadBeforeEstablishedIsAborted) {
    client->disconnect();
    ASSERT_TRUE(disconnected());
    client->loadChat(0, kRoom, 0);
    // The report comes although nothing can be sent, so a caller waiting on the cookie is not left
    // hanging.
    ASSERT_TRUE(progressCount(1));
    EXPECT_EQ(listener.progress[0].status.code, 0x10004u);
    EXPECT_EQ(listener.progress[0].status.text, "Command aborted");
    settle();
    // 13 is the command that creates a room, as the room tests show; after settling, none has
    // reached the server.
    EXPECT_FALSE(server->waitFor(13, 1, std::chrono::milliseconds(0)));
}

TEST_F(ChatRequestsTest, RoomCreationKeys) {
    // The top byte 0x01 is what makes this member a phone number for the client: its second word
    // in the list is 1, against 0 for 2002.
    const uint64_t phone = 0x0100000000000005ull;
    struct Case {
        const char* name;
        UCC::CreateRoomReq request;
        std::vector<uint32_t> keys;
    };
    auto req = [](std::set<uint64_t> members, uint64_t peer, uint32_t type, uint32_t sub, std::string uuid,
                  uint32_t flags, std::string title) {
        UCC::CreateRoomReq r;
        r.members = std::move(members);
        r.peer = peer;
        r.chatType = type;
        r.subType = sub;
        r.uuid = std::move(uuid);
        r.globalFlags = flags;
        r.title = std::move(title);
        return r;
    };
    // Key 75, the member list, goes out even when empty. Sub-type 5 without a chat type sends
    // neither 60 nor 61, and a type without a sub-type sends 60 alone. With no uuid and no flags,
    // keys 40 and 111 are absent.
    const Case cases[] = {
        {"bare", req({}, 0, 0, 5, "", 0, ""), {75}},
        {"everything", req({2002, phone}, 500, 2, 5, "u-1", 9, "Team"), {3, 75, 38, 60, 61, 40, 111}},
        {"type without sub-type", req({2002}, 3000, 2, 0, "", 0, "T"), {3, 75, 38, 60}},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t cookie = client->createGroupChat(0, c.request);
        EXPECT_GT(cookie, 0u);
        auto sent = serverGot(*server, 13, ++n);
        ASSERT_TRUE(sent);
        // The room has no id yet, so the first word of the id is 0.
        EXPECT_EQ(sent->u64At(16), 0u);
        EXPECT_EQ(sent->u32At(32), 0xFFFFFFFFu);
        EXPECT_EQ(keysOf(*sent), c.keys);
        const std::string members = sent->find(75)->value;
        // A member takes 24 bytes: the user, then the kind word, then 8 more that are not looked
        // at here.
        ASSERT_EQ(members.size(), 24 * c.request.members.size());
        size_t at = 0;
        // A std::set runs in ascending order, so the list is expected sorted by user id: 2002
        // ahead of phone.
        for (uint64_t uid : c.request.members) {
            EXPECT_EQ(cw::getU64(members, at), uid);
            EXPECT_EQ(cw::getU64(members, at + 8), uid == phone ? 1u : 0u);
            at += 24;
        }
        if (auto peer = sent->find(38)) {
            // The smaller id goes first whichever side is the client: peer 500 gives 500, 1001 and
            // peer 3000 gives 1001, 3000.
            const uint64_t low = std::min<uint64_t>(1001, c.request.peer),
                           high = std::max<uint64_t>(1001, c.request.peer);
            EXPECT_EQ(cw::getU64(peer->value, 0), low);
            EXPECT_EQ(cw::getU64(peer->value, 8), high);
        }
    }
}

TEST_F(ChatRequestsTest, RoomAndCallPackets) {
    const UCC::UserChatID id{kRoom, 1001};
    auto room = client->impl()->chatManager().needGroupChat(id, 0, 12);
    std::unique_ptr<UCC::BaseChat> handle(client->findChat(id));
    auto* group = dynamic_cast<UCC::GroupChat*>(handle.get());
    ASSERT_TRUE(group);
    const std::string empty;
    // A null meta leaves key 64 out, while the pointer to an empty string on the next line sends
    // it: null means unchanged and empty is a value.
    group->setSubject("New", nullptr);
    group->setSubject("", &empty);
    // An id with the top byte 0x01 again, which makes the join carry a 1 at offset 80.
    group->join(0x0100000000000007ull);
    group->kickMember(2002);
    group->leave();
    UCC::ConfInvite ended;
    // An ended call goes out as its id and the Removed flag with no entries, so the uuid set below
    // has no effect.
    ended.ended = true;
    ended.callId = 55;
    ended.callUuid = "never sent";
    handle->startCall(ended);
    UCC::ConfInvite call;
    call.callUuid = "c-1";
    call.text = "join us";
    const uint32_t callCookie = handle->startCall(call);
    // Uses the same command 20 as startCall, with the Removed flag and the reason in key 45, so it
    // is the third such packet.
    handle->stopCall(56, "REJECTED");
    handle->joinCall(57);
    handle->leaveCall(58);

    auto subject = serverGot(*server, 17, 1), emptyMeta = serverGot(*server, 17, 2);
    ASSERT_TRUE(subject && emptyMeta);
    EXPECT_EQ(keysOf(*subject), std::vector<uint32_t>{14});
    EXPECT_EQ(keysOf(*emptyMeta), (std::vector<uint32_t>{14, 64}));
    auto join = serverGot(*server, 14);
    ASSERT_TRUE(join);
    EXPECT_EQ(join->u64At(40), 0x0100000000000007ull);
    EXPECT_EQ(join->u32At(48), 0xFFFFFFFFu);
    EXPECT_EQ(join->u32At(80), 1u);
    EXPECT_EQ(join->u32At(32), 12u);
    auto kick = serverGot(*server, 15);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->u64At(40), 2002u);
    EXPECT_TRUE(serverGot(*server, 16));
    // Told apart by order of sending, as the ended call, the new call and the stop share one
    // command.
    auto endedSent = serverGot(*server, 20, 1), callSent = serverGot(*server, 20, 2), stop = serverGot(*server, 20, 3);
    ASSERT_TRUE(endedSent && callSent && stop);
    EXPECT_TRUE(endedSent->flags & cw::Removed);
    EXPECT_TRUE(endedSent->body.empty());
    EXPECT_EQ(endedSent->u64At(56), 55u);
    EXPECT_EQ(keysOf(*callSent), (std::vector<uint32_t>{3, 15}));  // no empty details
    EXPECT_TRUE(stop->flags & cw::Removed);
    EXPECT_EQ(keysOf(*stop), std::vector<uint32_t>{45});
    EXPECT_EQ(stop->find(45)->value, "REJECTED");
    auto sub1 = serverGot(*server, 21, 1), sub2 = serverGot(*server, 21, 2);
    ASSERT_TRUE(sub1 && sub2);
    // Joining and leaving a call share command 21; the word at offset 36 is 1 to join and 0 to
    // leave.
    EXPECT_EQ(sub1->u32At(36), 1u);
    EXPECT_EQ(sub1->u64At(40), 57u);
    EXPECT_EQ(sub2->u32At(36), 0u);
    // Kicks and leaves wait for the service's records.
    EXPECT_EQ(room->readStatuses().size(), 0u);
    // Leaving has been sent, yet the chat is still held.
    EXPECT_TRUE(client->impl()->chatManager().cli_findChat(id));

    // The call start's answer names the chat in value and auxiliary value.
    server->send(answer(1, 0, *callSent, true));
    // Searches by cookie, because other requests of this test may have reports in the list too.
    ASSERT_TRUE(runUntil(io, [&] {
        for (auto& p : listener.progress)
            if (p.cookie == callCookie) return true;
        return false;
    }));
    for (auto& p : listener.progress)
        if (p.cookie == callCookie) {
            // The Ok had no entries, so both words of the id come from the client's own request.
            EXPECT_EQ(p.status.value, kRoom.w[0]);
            EXPECT_EQ(p.status.auxValue, kRoom.w[1]);
        }
}

TEST_F(ChatRequestsTest, ReceivedInvitesMarkMineAndEnded) {
    struct Case {
        uint64_t initiator;
        uint32_t flags;
        bool mine, ended;
    };
    // The signed-in user as initiator makes the call mine; the Removed flag marks it as ended. The
    // two rows set one of them each.
    const Case cases[] = {{1001, 0, true, false}, {2002, cw::Removed, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initiator);
        // Made without a request id or the Response flag, as the server sends it unasked.
        cw::Packet invite = cw::make(20, 80, c.flags);
        cw::setU64(invite, 16, kRoom.w[0]);
        cw::setU64(invite, 24, kRoom.w[1]);
        cw::setU64(invite, 48, c.initiator);
        cw::setU64(invite, 56, 91);
        invite.body = cw::Body().str(3, "c-9").str(2, "{}").bytes();
        // Emptied before the send, so the wait below cannot be met by the previous case's invite.
        listener.invites.clear();
        server->send(invite);
        ASSERT_TRUE(runUntil(io, [&] { return !listener.invites.empty(); }));
        const auto& got = *listener.invites[0];
        EXPECT_EQ(got.mine, c.mine);
        EXPECT_EQ(got.ended, c.ended);
        EXPECT_EQ(got.callId, 91u);
        EXPECT_EQ(got.callUuid, "c-9");
        EXPECT_EQ(got.details, "{}");
        EXPECT_EQ(got.chat.cid, kRoom);
    }
}
