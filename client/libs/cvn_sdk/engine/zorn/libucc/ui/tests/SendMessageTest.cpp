/*
 * Sends, edits, deletes, quotes and forwards messages, and uploads files, through a chat connected
 * to a fake chat server, then checks the packets, the stamps and the local history. A sent message
 * starts with a pending stamp; the server's handler answers message and transaction requests with
 * a real one, at once or, while hold is set, when the test calls release. For files, SendingChat
 * keeps the upload action so that the test can play the uploader itself. The link preview tests
 * add a local HTTP server, and one test uploads to a fake storage service. Packets and answers
 * arrive while the main loop is pumped, so a check of them has to follow a wait.
 */
#include "cvn_libucc_ui/UCC/UI/SendMessageAction.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_cvn4d/CVN4D/StorageClient.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/EditMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"
#include "cvn_libucc_ui/UCC/UI/UploaderAppData.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cvn::testing {
namespace send_message_test {

using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMessage;
namespace cw = chatwire;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
constexpr uint32_t kMessageCommand = 18;
constexpr uint32_t kNotifyCommand = 19;
constexpr uint32_t kTransactionCommand = 22;
// Header flag of the request that closes a transaction; the request that opens one goes without
// it.
constexpr uint32_t kFinalFlag = 0x40000;

// The second fills the high 32 bits and the sequence the low ones, so stamps of one second still
// order by sequence: stamp(100, 1) is 0x6400000001, just below stamp(100, 2).
uint64_t stamp(uint32_t second, uint32_t seq = 0) { return (uint64_t(second) << 32) | seq; }
// Only the high half is compared; whatever the low half holds, the message counts as pending until
// the service's stamp replaces it.
bool pending(const AMessage* m) { return uint32_t(m->ts >> 32) == AMessage::kPendingHigh; }

// Repeating the request id is what lets the client match the reply to its request, and Last closes
// the exchange.
cw::Packet answerTo(uint32_t command, const cw::Packet& request) {
    return cw::make(command, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
}

// Records what the store tells the chat; hands its files to the test in place of an uploader.
class SendingChat final : public AChat {
public:
    using AChat::AChat;
    // Notes the stamp the message had before, then lets the real chat do its work. The optional
    // part below runs while the send action is still handling its answer.
    void onMessageSent(AMessage* m, uint64_t oldTs) override {
        sent.push_back(oldTs);
        AChat::onMessageSent(m, oldTs);
        if (letGoOnSent && m->pendingAction) {
            // If the number of live actions is unchanged right after onActionDone, something other
            // than the chat still holds the action. Comparing counts avoids touching an object
            // that may be gone.
            const int live = UCC::UI::ChatAction::s_objectsCount;
            onActionDone(m->pendingAction);
            actionLivedOn = UCC::UI::ChatAction::s_objectsCount == live;
        }
    }
    // Counts only; the base method is not called.
    void onMessageRemoved(AMessage*) override { ++removed; }
    // Three outcomes: false when there is no uploader, the real upload when toStorage is set, and
    // otherwise an action prepared with a name and two metas that waits for the test to report
    // progress and commit.
    bool startAttachmentUpload(UCC::UI::TransactionAction* action,
                               const UCC::UI::SendMessageRequest& request) override {
        if (!withUploader) return false;
        // The test's own reference, which keeps the action usable after the chat has finished with
        // it, for instance for a commit that comes too late.
        upload = RefObj::Ptr<UCC::UI::TransactionAction>(action, true);
        if (toStorage) return AChat::startAttachmentUpload(action, request);
        action->init("a.png", R"({"type":"attachment","files":"failed"})",
                     R"({"type":"attachment","files":"pending"})");
        return true;
    }
    std::vector<uint64_t> sent;
    // Told of a sent message, the chat lets go of its send action, which is still handling the answer.
    bool letGoOnSent = false;
    // Starts false, so a callback that never ran fails the test as well.
    bool actionLivedOn = false;
    int removed = 0;
    bool withUploader = true;
    // The chat's own uploader sends the files to the storage service.
    bool toStorage = false;
    // Empty until a send with files starts. Tests reset it once they are done, otherwise this
    // reference would keep the action alive.
    RefObj::Ptr<UCC::UI::TransactionAction> upload;
};

// A private chat on the fake service. Message and transaction requests are answered Ok with rising stamps
// from second 100, or held until the test releases them.
class SendMessageTest : public UIClientFixture {
protected:
    // Runs once for the suite, before the first SetUp creates a client.
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        UIClientFixture::SetUp();
        client->init(0, "", false);
        // The server has to be listening before the client connects, because its port becomes part
        // of the address.
        server = std::make_unique<FakeChatServer>(FakeChatServer::Options{});
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            // The launch packet goes without Last; the Ok after it closes the exchange. It names
            // the two users of the chat.
            if (request.command == 12) {
                cw::Packet launch = cw::make(12, 48, uint32_t(cw::Response), request.requestId);
                cw::setU64(launch, 32, kMe);
                cw::setU64(launch, 40, kPeer);
                cw::setU32(launch, 48, 31);
                return {launch, answerTo(1, request)};
            }
            // Other commands get no answer. That includes the upload and typing notices, which
            // tests only read from the server's record.
            if (request.command != kMessageCommand && request.command != kTransactionCommand) return {};
            // Built before hold is looked at, so the stamp and the refusal are settled when the
            // request arrives. Changing refuse later does not alter an answer that is already
            // held.
            cw::Packet answer = answerFor(request);
            if (hold) {
                std::lock_guard<std::mutex> guard(heldLock);
                held.push_back(answer);
                return {};
            }
            return {answer};
        });
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        // The chat is built on the client's main persona, so it is created only once the client is
        // ready.
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
        chatInfo = RefObj::Ptr<AChatInfo>(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
        chat = RefObj::Ptr<SendingChat>(new SendingChat(chatInfo.get(), client->mainPersona()));
    }
    // The chat goes first, while the client it was built on still exists. The server goes after
    // the client, since the client may use the connection until its own teardown.
    void TearDown() override {
        chat.reset();
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }

    cw::Packet answerFor(const cw::Packet& request) {
        // The refusal is a normal reply with an error body, code 5; the connection stays up.
        if (refuse) {
            cw::Packet error = answerTo(2, request);
            error.body = cw::Body().u32(1, 5).str(2, "refused").bytes();
            return error;
        }
        // An edit keeps its message's stamp.
        const uint64_t target = request.u64At(56);
        cw::Packet ok = answerTo(1, request);
        // A new message takes the next number, an edit takes none: send, edit, send gives
        // stamp(100, 1), the same stamp again, then stamp(100, 2).
        ok.body = cw::Body().u64(11, target ? target : stamp(100, ++answered)).bytes();
        return ok;
    }
    // Sends the oldest held answer.
    void release() {
        // The request may still be on its way to the server, so wait until its answer is there. On
        // a timeout the assertion leaves this helper only, and the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] {
            std::lock_guard<std::mutex> guard(heldLock);
            return !held.empty();
        }));
        // The lock was let go between the wait and here, but only this method removes answers, so
        // the list cannot have become empty.
        std::lock_guard<std::mutex> guard(heldLock);
        server->send(held.front());
        held.erase(held.begin());
    }
    // Copies in the order the server received them; tests rely on that order when they index the
    // result or take back().
    std::vector<cw::Packet> requests(uint32_t command) const {
        std::vector<cw::Packet> out;
        for (const auto& p : server->received())
            if (p.command == command) out.push_back(p);
        return out;
    }
    // The n-th request of the command (1-based), while the main loop runs; nullopt when the bound ran out.
    std::optional<cw::Packet> waitSent(uint32_t command, size_t nth = 1) {
        // The bound ran out: the caller gets nullopt and has to check it before reading the
        // packet.
        if (!pumpUntil([&] { return requests(command).size() >= nth; })) return std::nullopt;
        return requests(command)[nth - 1];
    }
    static std::string text(const cw::Packet& p, uint32_t key) {
        auto e = p.find(key);
        return e ? e->value : "<none>";
    }
    // The request's own reference ends with this method. The returned pointer therefore lasts only
    // as long as the chat, or a reference the test takes, holds the message.
    AMessage* send(const std::string& body) {
        UCC::UI::SendMessageRequest request;
        request.text = body;
        chat->sendMessage(request);
        return request.message.get();
    }
    size_t historySize() const {
        size_t n = 0;
        for (AMessage* m = chat->messages().history().first; m; m = m->next) ++n;
        return n;
    }

    std::unique_ptr<FakeChatServer> server;
    RefObj::Ptr<AChatInfo> chatInfo;
    RefObj::Ptr<SendingChat> chat;
    // The tests change these switches while the server's handler reads them, hence the atomics;
    // the held packets need the lock.
    std::atomic<bool> hold{false};
    std::atomic<bool> refuse{false};
    std::atomic<uint32_t> answered{0};
    std::mutex heldLock;
    std::vector<cw::Packet> held;
};

TEST_F(SendMessageTest, AMessageIsPendingUntilTheServiceStampsItAndIsKeptOnce) {
    AMessage* m = send("hello");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(pending(m)) << std::hex << m->ts;
    EXPECT_EQ(m->pendingAction, chat->firstAction());
    // Both conditions are needed: the stamp shows that the answer was applied, the empty action
    // list that the send is finished and nothing will be sent again.
    ASSERT_TRUE(pumpUntil([&] { return !pending(m) && chat->firstAction() == nullptr; }));
    auto out = requests(kMessageCommand);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0], 15), "hello");
    EXPECT_EQ(out[0].u64At(56), 0u) << "a new message carries no target";
    EXPECT_EQ(m->ts, stamp(100, 1));
    EXPECT_EQ(m->modTs, stamp(100, 1));
    EXPECT_EQ(m->pendingAction, nullptr);
    ASSERT_EQ(chat->sent.size(), 1u);
    // The chat hears the old stamp, by which it knew the message until now; m->ts already has the
    // new one.
    EXPECT_EQ(chat->sent[0] >> 32, AMessage::kPendingHigh) << "told with its pending stamp";

    // The same message coming back from the service adds nothing.
    UCC::ChatMessage record;
    // A record with the sender, text and stamp the message now has, as the service would deliver
    // it. It is fed in twice, with both flags off and then both on, and neither may add an entry.
    record.text = "hello";
    record.mine = true;
    record.sender = kMe;
    record.modTimeStamp = m->ts;
    UCC::UI::TextMessageInfo info;
    info.chat = chat.get();
    info.time = m->ts;
    info.message = &record;
    chat->messages().onMessage(info, false, false);
    chat->messages().onMessage(info, true, true);
    EXPECT_EQ(historySize(), 1u);
    EXPECT_EQ(chat->messages().history().last, m);
}

// The text kept to tell a later edit matches the message at every length, kept block or heap: an answered send ends
// with its one request.
// What the chat does when told of the stamp may drop its own hold on the send action: the action lives on until
// it has handled the answer, and goes then.
TEST_F(SendMessageTest, ASendActionTheChatLetsGoOfWhileItHandlesItsAnswerLivesUntilItEnds) {
    // Taken before the send, so that the count returning to this value proves the action was freed
    // and not merely taken off the list.
    const int live = UCC::UI::ChatAction::s_objectsCount;
    chat->letGoOnSent = true;
    AMessage* m = send("hello");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !pending(m) && UCC::UI::ChatAction::s_objectsCount == live; }));
    EXPECT_TRUE(chat->actionLivedOn);
    EXPECT_EQ(chat->firstAction(), nullptr);
    EXPECT_EQ(m->pendingAction, nullptr);
    EXPECT_EQ(m->ts, stamp(100, 1));
}

TEST_F(SendMessageTest, AnAnsweredSendEndsWithItsOneRequestAtAnyLength) {
    // The lengths 255, 256 and 257 lie around a likely block boundary, and 4000 is far beyond it.
    // If the kept text differed from the message, the answer would look like an edit made
    // meanwhile and a second request would follow.
    for (size_t length : {size_t(1), size_t(255), size_t(256), size_t(257), size_t(4000)}) {
        SCOPED_TRACE(length);
        const size_t before = requests(kMessageCommand).size();
        std::string body(length, 'a');
        // A distinct last character shows up a text cut short by one.
        body.back() = 'z';
        AMessage* m = send(body);
        ASSERT_TRUE(pumpUntil([&] { return !pending(m) && chat->firstAction() == nullptr; }));
        auto out = requests(kMessageCommand);
        ASSERT_EQ(out.size(), before + 1);
        EXPECT_EQ(text(out.back(), 15), body);
    }
}

// The sends of one main-loop turn wait and go to the io thread in bunches: a burst longer than several bunches
// reaches the service whole and in writing order, and each message takes the stamp of its own answer.
TEST_F(SendMessageTest, ABurstOfOneTurnGoesOutWholeAndInOrderAcrossItsHandOvers) {
    // Three full bunches and a partial one of 5, so the burst crosses several hand-overs and also
    // ends inside one.
    constexpr size_t kBurst = 3 * UCC::ClientImpl::kWorkPerHandOver + 5;
    std::vector<AMessage*> sent;
    // The loop is not pumped between the sends, so they all belong to one turn.
    for (size_t i = 0; i < kBurst; ++i) sent.push_back(send("m" + std::to_string(i)));
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    const auto out = requests(kMessageCommand);
    ASSERT_EQ(out.size(), kBurst);
    for (size_t i = 0; i < kBurst; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(out[i], 15), "m" + std::to_string(i));
        // The fixture starts its numbering anew for each test, so send i, counted from 0, must
        // hold answer i + 1. An answer applied to the wrong message would show here even if the
        // texts went out in order.
        EXPECT_EQ(sent[i]->ts, stamp(100, uint32_t(i + 1)));
    }
}

// One addressee at most: a member, else a guest, else a room; the message and its packet say which.
TEST_F(SendMessageTest, AMessageForOneAddresseeCarriesItOnTheWire) {
    struct Case {
        const char* name;
        uint64_t uid;
        const char* guest;
        int32_t room;
        uint64_t to;          // fixed part at 40
        bool toGuest;         // header flag
        const char* guestId;  // key 33
        uint32_t roomMask;    // key 68, 0 for none
    };
    // Rows fill in more than one addressee to test the precedence: the member row also names a
    // guest and a room, the guest row also a room. Room 3 travels as the mask 1 << 3 = 8; room -1
    // means none, and key 68 is left out.
    const Case cases[] = {
        {"member", kPeer, "g-7", 3, kPeer, false, "<none>", 0},
        {"guest", 0, "g-7", 3, 0, true, "g-7", 0},
        {"room", 0, "", 3, 0, false, "<none>", 1u << 3},
        {"everyone", 0, "", -1, 0, false, "<none>", 0},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UCC::UI::SendMessageRequest request;
        request.text = c.name;
        request.receiverUid = c.uid;
        request.receiverGuest = c.guest;
        request.room = c.room;
        chat->sendMessage(request);
        auto out = waitSent(kMessageCommand, ++n);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->u64At(40), c.to);
        EXPECT_EQ((out->flags & 0x20000u) != 0, c.toGuest);
        EXPECT_EQ(text(*out, 33), c.guestId);
        auto mask = out->find(68);
        EXPECT_EQ(mask ? mask->asU32() : 0u, c.roomMask);
        // Private follows a member or a guest; a message for a room is not private.
        EXPECT_EQ(bool(request.message->flags & AMessage::Private), c.to != 0 || c.toGuest);
        // Each row ends with no action left, so the next row's request is the only new one.
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    }
}

// A quote names the quoted message and its sender in the meta and carries the quoted text as alternative text; a
// forward copies the source and adds its origin to the source's meta, keeping what a broken meta held.
TEST_F(SendMessageTest, AQuoteOrAForwardCarriesItsOriginInTheMeta) {
    // As the decimal number used in the metas, this is 50 * 4294967296 + 7 = 214748364807.
    const uint64_t at = stamp(50, 7);
    const std::string n = std::to_string(at);
    struct Case {
        const char* name;
        bool forward;
        uint32_t flags;  // of the source
        uint64_t sender;
        const char* meta;  // of the source
        std::string sentMeta;
        const char* sentText;
        const char* sentAlt;
    };
    // One member whose information has come; kPeer's has not. The signed-in user is the persona's own, named.
    constexpr uint64_t kKnown = 3003;
    // Puts named users into the persona's list. A quote of a user without an entry falls back to
    // the message's peerName, while a forward leaves from_name out.
    for (const auto& [uid, name] : {std::pair<uint64_t, const char*>{kKnown, "Cy Known"}, {kMe, "Ann Example"}}) {
        RefObj::Ptr<UCC::UI::AUserInfo> known(new UCC::UI::AUserInfo(uid));
        known->info.displayName = name;
        chat->persona()->usersList()->syncUserInfo(known.get());
    }
    ASSERT_NE(chat->persona()->usersList()->me(), nullptr);
    // Written with "type" first. A forward parses the source's meta and writes it anew, so the
    // expected result has the same keys in alphabetical order.
    const std::string quoteMeta = R"({"type":"quote","sentTS":5,"fromUID":2002,"fromName":"Bo"})";
    // A quote's meta is built from scratch in a fixed key order, and quotes inside a name must be
    // escaped. A forwarded guest leaves only msg_ts, with no id or name. From the broken meta
    // {"a":1, the part that could be read, a, is kept.
    const Case cases[] = {
        {"quote of a member", false, 0, kPeer, "",
         R"({"type":"quote","sentTS":)" + n + R"(,"fromUID":2002,"fromName":"Bo \"B\""})", "reply", "quoted"},
        {"quote of a guest", false, AMessage::FromGuest, 0, "",
         R"({"type":"quote","sentTS":)" + n + R"(,"fromGID":"g-7","fromName":"Bo \"B\""})", "reply", "quoted"},
        {"quote of my own message", false, AMessage::Mine, kMe, "",
         R"({"type":"quote","sentTS":)" + n + R"(,"fromUID":1001,"fromName":"Ann Example"})", "reply", "quoted"},
        {"forward with a meta", true, 0, kPeer, R"({"type":"attachment","x":[1]})",
         R"({"forward":{"from_uid":2002,"msg_ts":)" + n + R"(},"type":"attachment","x":[1]})", "source text",
         "source alt"},
        {"forward of a member whose information came", true, 0, kKnown, "",
         R"({"forward":{"from_name":"Cy Known","from_uid":3003,"msg_ts":)" + n + "}}", "source text", "source alt"},
        {"forward of a quote", true, 0, kPeer, quoteMeta.c_str(),
         R"({"forward":{"from_uid":2002,"msg_ts":)" + n +
             R"(},"fromName":"Bo","fromUID":2002,"sentTS":5,"type":"quote"})",
         "source text", "source alt"},
        {"forward of a guest", true, AMessage::FromGuest, 0, "", R"({"forward":{"msg_ts":)" + n + "}}", "source text",
         "source alt"},
        {"forward with a broken meta", true, 0, kPeer, R"({"a":1,)",
         R"({"a":1,"forward":{"from_uid":2002,"msg_ts":)" + n + "}}", "source text", "source alt"},
    };
    size_t sentCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source never went through the service. It is built from a bare Join record, which
        // gives it its time, and the fields a quote or forward reads are then set by hand.
        UCC::UI::MessageInfo info;
        info.type = UCC::UI::MessageInfo::Join;
        info.time = at;
        RefObj::Ptr<AMessage> source(new AMessage(info));
        source->flags = c.flags;
        source->senderUid = c.sender;
        source->peerGuestId = c.flags & AMessage::FromGuest ? "g-7" : "";
        source->peerName = "Bo \"B\"";
        source->meta = c.meta;
        source->text = "source text";
        source->altText = "source alt";
        UCC::UI::SendMessageRequest request;
        // Set for both kinds, but only a quote sends it: a forward goes out with the source's own
        // text and alternative text.
        request.text = "reply";
        if (c.forward) {
            request.forwarded = source;
            // The chat the source came from; the expected metas name the sender and the stamp, not
            // this chat.
            request.forwardedChatId = UCP::ChatID(kMe, 3003);
        } else {
            request.quoted = source;
            request.quoteText = "quoted";
        }
        chat->sendMessage(request);
        ASSERT_NE(request.message, nullptr);
        // The meta is already complete on the local message when sendMessage returns; the wire is
        // checked afterwards.
        EXPECT_EQ(request.message->meta, c.sentMeta);
        auto out = waitSent(kMessageCommand, ++sentCount);
        ASSERT_TRUE(out);
        EXPECT_EQ(text(*out, 16), c.sentMeta);
        EXPECT_EQ(text(*out, 15), c.sentText);
        EXPECT_EQ(text(*out, 57), c.sentAlt);
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    }
}

// A change made while the send is on its way: the answer approves the message and the change goes out again
// against the message's new stamp, so the service replaces it.
TEST_F(SendMessageTest, AnEditOrDeleteWhileTheSendIsOnItsWayReplacesTheMessage) {
    struct Case {
        const char* name;
        bool remove;
        const char* text;
        std::string sent;
    };
    // A text longer than most is kept apart from the others while it is on its way.
    const std::string longText(300, 'l');
    for (const Case& c : {Case{"edit", false, "hello again", "hello"}, Case{"delete", true, "<none>", "hello"},
                          Case{"edit of a long text", false, "hello again", longText},
                          Case{"edit to a long text", false, longText.c_str(), "hello"}}) {
        SCOPED_TRACE(c.name);
        // Holding the answers guarantees that the change below is made while the first request is
        // still unanswered.
        hold = true;
        const size_t before = requests(kMessageCommand).size();
        AMessage* m = send(c.sent);
        // Set on the local message only, so that the delete has something to clear: afterwards
        // these fields must be empty, and their keys absent from the packet.
        m->altText = "quoted";
        m->appMeta = R"({"x":1})";
        ASSERT_TRUE(waitSent(kMessageCommand, before + 1));
        if (c.remove) {
            chat->deleteMessage(m);
        } else {
            chat->editMessage(m, c.text);
        }
        // The first release stamps the message, which sets off the resend; the second answers that
        // resend. Swapping the wait and the second release would only make release wait for the
        // same request.
        release();
        ASSERT_TRUE(waitSent(kMessageCommand, before + 2));
        release();
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
        auto out = requests(kMessageCommand);
        ASSERT_EQ(out.size(), before + 2);
        const cw::Packet& again = out.back();
        EXPECT_EQ(again.u64At(56), m->ts) << "the resend targets the approved stamp";
        EXPECT_FALSE(pending(m));
        EXPECT_EQ(text(again, 15), c.text);
        if (c.remove) {
            // Keys of the text, the meta, the alternative text and the app meta. A deletion is an
            // edit without content, so none of them may be sent, not even empty.
            for (uint32_t key : {15u, 16u, 57u, 64u}) {
                EXPECT_FALSE(again.find(key)) << "key " << key;
            }
            EXPECT_TRUE(m->text.empty() && m->altText.empty() && m->appMeta.empty() && m->meta.empty());
        }
        EXPECT_EQ(chat->messages().history().last, m) << "a deleted message stays in the history";
        // The next round turns it on again before its send.
        hold = false;
    }
}

TEST_F(SendMessageTest, AnEditOfAnAcceptedMessageGoesOutAgainstItsStamp) {
    AMessage* m = send("first");
    ASSERT_TRUE(pumpUntil([&] { return !pending(m) && chat->firstAction() == nullptr; }));
    // Kept before the edit, to show that the edit neither moves the message nor gives it a new
    // stamp.
    const uint64_t accepted = m->ts;
    chat->editMessage(m, "second");
    // The local text changes at once, before the service has answered.
    EXPECT_EQ(m->text, "second");
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    auto out = requests(kMessageCommand);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].u64At(56), accepted);
    EXPECT_EQ(text(out[1], 15), "second");
    EXPECT_EQ(m->ts, accepted);
    EXPECT_EQ(historySize(), 1u);
}

// An edit keeps the link previews while the links stay, and drops them once the links change.
// Pages for the link previews: each path's page has that title; "/missing" answers 404, "/slow" late.
std::unique_ptr<HttpTestServer> previewPages() {
    return std::make_unique<HttpTestServer>([](const HttpRequest& request) {
        if (request.target == "/missing") {
            // The body does have a title, so a loader that ignored the 404 status would produce a
            // preview called "gone".
            HttpResponse missing = HttpResponse::ok("<title>gone</title>", "text/html");
            missing.status = 404;
            return missing;
        }
        // The title is the path without its slash: "/A" gives "A". The image address is relative
        // and is expected unchanged in the preview.
        HttpResponse page = HttpResponse::ok("<head><meta property=\"og:title\" content=\"" + request.target.substr(1) +
                                                 "\"><meta property=\"og:image\" content=\"i.png\"></head>",
                                             "text/html");
        // Late enough for a test to act while the page still loads. Tests that must outwait it
        // pump for 2 s or more.
        if (request.target == "/slow") page.delay = Millis(1500);
        return page;
    });
}

// The form of a freshly loaded preview once an edit rewrites the list: keys in alphabetical order.
// A first send writes url, title, description, img instead, so the two must not be compared as
// strings.
std::string previewOf(const std::string& url, const std::string& title) {
    return R"({"description":"","img":"i.png","title":")" + title + R"(","url":")" + url + R"("})";
}

TEST_F(SendMessageTest, AnEditKeepsOrDropsTheLinkPreviewsByTheLinksOfTheNewText) {
    auto pages = previewPages();
    const std::string a = pages->url("/A"), b = pages->url("/B");
    // The page of a says "A"; the preview the message holds says otherwise, and is kept while a stays.
    const std::string withPreview = R"({"k":1,"urls":[{"url":")" + a + R"(","title":"seeded"}]})";
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        const char* requestAppMeta;  // null: as the message holds it
        std::string appMeta;
    };
    // With unchanged links the app meta stays as it was, byte for byte. When the list is rebuilt,
    // a kept preview is still recognised by its title "seeded" but comes out with its keys sorted,
    // and with empty description and img where links were added or dropped. A new app meta from
    // the request receives the old previews.
    const Case cases[] = {
        {"same links", "see " + a, "look at " + a, nullptr, withPreview},
        {"links gone", "see " + a, "never mind", nullptr, R"({"k":1})"},
        {"other links", "see " + a, "see " + b, nullptr, R"({"k":1,"urls":[)" + previewOf(b, "B") + "]}"},
        {"same links, new meta", "see " + a, "see " + a + " now", R"({"k":2})",
         R"({"k":2,"urls":[{"title":"seeded","url":")" + a + R"("}]})"},
        {"a link dropped, the one left has its preview", "see " + a + " and " + b, "see " + a, nullptr,
         R"({"k":1,"urls":[{"description":"","img":"","title":"seeded","url":")" + a + R"("}]})"},
        {"a link added", "see " + a, "see " + a + " and " + b, nullptr,
         R"({"k":1,"urls":[{"description":"","img":"","title":"seeded","url":")" + a + R"("},)" + previewOf(b, "B") +
             "]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AMessage* m = send(c.before);
        ASSERT_TRUE(pumpUntil([&] { return !pending(m) && chat->firstAction() == nullptr; }));
        // The first send has loaded a real preview. Overwriting it here means that "seeded" in the
        // result can only come from what the message held, not from a page.
        m->appMeta = withPreview;
        const size_t before = requests(kMessageCommand).size();
        // Both counts are taken after the first send, which has made requests and page loads of
        // its own.
        const size_t loads = pages->requests().size();
        UCC::UI::EditMessageRequest request(m);
        request.setNewText(c.after, {});
        // Set after setNewText, so the edit begins from an app meta without previews and has to
        // take them over from the message.
        if (c.requestAppMeta) request.appMeta = c.requestAppMeta;
        chat->messages().editMessage(request);
        auto edit = waitSent(kMessageCommand, before + 1);
        ASSERT_TRUE(edit);
        EXPECT_EQ(text(*edit, 15), c.after);
        EXPECT_EQ(text(*edit, 64), c.appMeta);
        EXPECT_EQ(m->appMeta, c.appMeta);
        // Only b ever needs loading. "a link added" therefore costs one load, and "a link dropped"
        // none, although its old text had b.
        EXPECT_EQ(pages->requests().size(), loads + (c.after.find(b) != std::string::npos ? 1 : 0))
            << "a link with a preview is not loaded again";
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    }
}

// An edit while the previews load: the message waits for the new links and for a load still running for a link
// the edit took out, and carries only the previews of its new links.
TEST_F(SendMessageTest, AnEditWhileThePreviewsLoadWaitsForEveryRunningLoadAndKeepsOnlyTheNewLinks) {
    // Declared before the server, so that it still exists while the server's handler may be
    // reading it.
    std::atomic<bool> answerHeld{false};
    HttpTestServer pages([&](const HttpRequest& request) {
        if (request.target == "/held") {
            // The bound of 10 s lets the handler finish even if the test fails before it sets
            // answerHeld.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!answerHeld.load() && std::chrono::steady_clock::now() < bound)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return HttpResponse::ok("<title>" + request.target.substr(1) + "</title>", "text/html");
    });
    const std::string held = pages.url("/held"), quick = pages.url("/quick");
    AMessage* m = send("see " + held);
    // Waits until the server has the first page's request, so the edit really falls into a running
    // load and does not merely come before it.
    ASSERT_TRUE(pages.waitForRequests(1));
    UCC::UI::EditMessageRequest request(m);
    request.setNewText("see " + quick, {});
    chat->messages().editMessage(request);
    ASSERT_TRUE(pages.waitForRequests(2));
    // The quick page has long been read; the one taken out still loads.
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(requests(kMessageCommand).empty()) << "sent before the load of the link taken out ended";
    answerHeld = true;
    auto out = waitSent(kMessageCommand);
    ASSERT_TRUE(out);
    const std::string previews = R"({"urls":[{"url":")" + quick + R"(","title":"quick","description":"","img":""}]})";
    EXPECT_EQ(text(*out, 15), "see " + quick);
    EXPECT_EQ(text(*out, 64), previews);
    EXPECT_EQ(m->appMeta, previews);
    // One load per link: the edit neither cancelled and repeated the held page nor loaded the
    // quick one twice.
    EXPECT_EQ(pages.requests().size(), 2u);
}

// A message with links leaves once their pages are read, with a preview for each page that has a title, in the
// order of the text; a message written after it waits for it.
TEST_F(SendMessageTest, AMessageWithLinksWaitsForItsPreviewsAndKeepsTheWritingOrder) {
    auto pages = previewPages();
    const std::string slow = pages->url("/slow"), missing = pages->url("/missing"), quick = pages->url("/quick");
    // The slow link stands first and again last, the missing one in the middle. This checks order,
    // duplicates and failures in one text.
    AMessage* first = send("see " + slow + " and " + missing + " and " + quick + " and " + slow);
    AMessage* second = send("and this");
    // Settling is much shorter than the slow page's delay, so nothing may have been sent yet.
    settle();
    EXPECT_TRUE(requests(kMessageCommand).empty()) << "the first waits for its pages, the second for the first";
    ASSERT_TRUE(pumpUntil([&] { return requests(kMessageCommand).size() == 2; }));
    const auto sent = requests(kMessageCommand);
    EXPECT_EQ(text(sent[0], 15), first->text);
    // slow comes first although quick was read earlier, because the order is that of the text.
    // missing has no entry, and the repeated slow link has just one.
    EXPECT_EQ(text(sent[0], 64), R"({"urls":[{"url":")" + slow +
                                     R"(","title":"slow","description":"","img":"i.png"},)" + R"({"url":")" + quick +
                                     R"(","title":"quick","description":"","img":"i.png"}]})");
    EXPECT_EQ(text(sent[1], 15), "and this");
    EXPECT_EQ(text(sent[1], 64), "<none>");
    ASSERT_TRUE(pumpUntil([&] { return !pending(first) && !pending(second); }));
    // The writing order also has to hold in the stamps, since the service numbers messages as they
    // arrive.
    EXPECT_LT(first->ts, second->ts);
    EXPECT_EQ(pages->requests().size(), 3u) << "one load per distinct link";
}

// A burst of sends and their stamps costs the store a bounded number of search steps per message, at any length
// of the burst: also on screen (each stamp moves the read marker) and while an edit waits for its link previews
// (each send asks whether an older message still waits).
TEST_F(SendMessageTest, ABurstCostsTheStoreTheSameStepsPerMessageAtAnyLength) {
    std::atomic<bool> released{false};
    // Every page is held until released is set, so the edit below keeps waiting for its preview
    // during both bursts. The bound of 20 s keeps a failed test from hanging.
    HttpTestServer pages([&](const HttpRequest&) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released.load() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return HttpResponse::ok("<title>t</title>", "text/html");
    });
    // Accepted before it is edited, so it is an old message with a waiting change that the sends
    // of the bursts come after.
    AMessage* edited = send("first");
    ASSERT_TRUE(pumpUntil([&] { return !pending(edited) && chat->firstAction() == nullptr; }));
    UCC::UI::EditMessageRequest request(edited);
    request.setNewText("see " + pages.url("/held"), {});
    chat->messages().editMessage(request);
    ASSERT_TRUE(pages.waitForRequests(1));
    // On screen, each new stamp also moves the read marker, which is part of the cost measured
    // here.
    chat->setChatVisible(true);
    // Sends n messages, waits until each has its stamp, and returns the search steps this took.
    // The list holds references so that the messages can be asked throughout.
    const auto burst = [&](int n) {
        const uint64_t before = UCC::UI::MessagesHistory::stepsForTesting();
        std::vector<RefObj::Ptr<AMessage>> sent;
        for (int i = 0; i < n; ++i) sent.emplace_back(send("burst " + std::to_string(i)), true);
        EXPECT_TRUE(pumpUntil(
            [&] { return std::none_of(sent.begin(), sent.end(), [](const auto& m) { return pending(m.get()); }); }));
        return UCC::UI::MessagesHistory::stepsForTesting() - before;
    };
    const int n = 150;
    const uint64_t small = burst(n), large = burst(4 * n);
    // Four times the messages should cost about four times the steps; 5 leaves some room, while a
    // cost growing with the square would come near 16. The floor of n keeps the limit at 750 or
    // more when the small burst needs hardly any steps.
    EXPECT_LE(large, 5 * std::max<uint64_t>(small, n)) << "steps for " << n << ": " << small;
    // The edited message and both bursts: 1 + 150 + 600 = 751.
    EXPECT_EQ(historySize(), size_t(1 + 5 * n));
    // Lets the waiting handler return before the server is destroyed at the end of the test.
    released = true;
}

// Deleting a message whose previews are still loading: the late page changes nothing, the deletion goes without
// them and the message written after it no longer waits.
TEST_F(SendMessageTest, DeletingAMessageWhosePreviewsLoadCancelsThem) {
    auto pages = previewPages();
    AMessage* m = send("see " + pages->url("/slow"));
    // The test reads the message at its end, so it holds a reference of its own beyond the
    // deletion.
    RefObj::Ptr<AMessage> held(m, true);
    send("after it");
    settle();
    // The first waits for its page and the second for the first, so neither has left.
    EXPECT_TRUE(requests(kMessageCommand).empty());
    chat->deleteMessage(m);
    // Both go without waiting for the page: the deletion ends the load's hold on the first
    // message, and with it the second's wait.
    ASSERT_TRUE(pumpUntil([&] { return requests(kMessageCommand).size() == 2; }));
    ASSERT_TRUE(pages->waitForRequests(1));
    // The page answers after 1.5 s; give its report time to land.
    pumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    const auto sent = requests(kMessageCommand);
    // Still two after the page has answered: the late preview must not set off another edit.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(text(sent[0], 15), "<none>") << "the deletion, without text";
    EXPECT_EQ(text(sent[0], 64), "<none>");
    EXPECT_EQ(text(sent[1], 15), "after it");
    EXPECT_TRUE(m->appMeta.empty());
}

// A chat that goes while its previews load: the late pages reach nobody, and nothing is sent.
TEST_F(SendMessageTest, AChatThatGoesWhileItsPreviewsLoadSendsNothing) {
    auto pages = previewPages();
    send("see " + pages->url("/slow"));
    // The load has to be running before the chat goes; otherwise there would be no late page to
    // test.
    ASSERT_TRUE(pages->waitForRequests(1));
    chat.reset();
    // Longer than the page's 1500 ms, so its answer arrives within this wait, when the chat is
    // already gone.
    pumpUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_TRUE(requests(kMessageCommand).empty());
}

// The answer is lost but the service's catch-up brings the message back: it approves the pending copy.
TEST_F(SendMessageTest, APendingMessageEchoedByTheCatchUpIsApprovedWithoutItsAnswer) {
    // Never turned off: the send's own answer stays held for the whole test, so only the echo can
    // approve the message.
    hold = true;
    AMessage* m = send("hello");
    ASSERT_TRUE(waitSent(kMessageCommand));
    // The echo has to meet a send that is under way, not one still waiting for its turn.
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() && chat->firstAction()->running; }));
    struct Case {
        const char* text;
        uint32_t second;
        bool approves;
    };
    // The unmatched text comes first, while the message is still pending: it must become a second
    // entry and leave the pending one alone. The matching text then approves it.
    for (const Case& c : {Case{"other", 80, false}, Case{"hello", 90, true}}) {
        UCC::ChatMessage record;
        record.text = c.text;
        record.mine = true;
        record.sender = kMe;
        UCC::UI::TextMessageInfo info;
        info.chat = chat.get();
        info.time = stamp(c.second);
        info.message = &record;
        // onMessage returns the message it stored or matched, so getting m back means that the
        // echo was merged into it.
        AMessage* got = chat->messages().onMessage(info, true, true);
        EXPECT_EQ(got == m, c.approves) << c.text;
        EXPECT_EQ(!pending(m), c.approves) << c.text;
        if (!c.approves) {
            EXPECT_EQ(historySize(), 2u) << "a different text is a message of its own";
        }
    }
    // The echo's stamp, not the stamp(100, 1) in the held answer.
    EXPECT_EQ(m->ts, stamp(90));
    EXPECT_NE(chat->firstAction(), nullptr) << "the action still waits for its answer";
}

TEST_F(SendMessageTest, AFailedSendStaysPendingAndGoesAgainAfterTheReconnection) {
    refuse = true;
    LogCapture log;
    AMessage* m = send("hello");
    ASSERT_TRUE(pumpUntil([&] { return log.contains(Log::PNC, "UCC::UI::SendMessageAction fail, error"); }));
    // A refusal is not retried at once. The message stays pending and its action stays in the
    // list, marked as running, until the connection changes.
    EXPECT_TRUE(pending(m));
    ASSERT_NE(chat->firstAction(), nullptr);
    EXPECT_TRUE(chat->firstAction()->running);

    // Must come before the reconnection, since the resend is judged by the value in force when it
    // arrives.
    refuse = false;
    const auto first = requests(kMessageCommand).at(0);
    server->drop();
    // Wait until the client has noticed the drop before the chat is told of it.
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) >= 1; }));
    // The test passes the disconnect on to the chat itself. It takes the running mark off the
    // action but keeps the action in the list, so that doRunActions can start it again.
    chat->onClientDisconnected();
    ASSERT_NE(chat->firstAction(), nullptr) << "kept for the next session";
    EXPECT_FALSE(chat->firstAction()->running);
    settle();
    // The reconnection waits on the manual clock, so without this step the client would stay
    // offline however long the loop ran.
    clock.advance(1500);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 2 && client->isReady(); }));
    chat->doRunActions();
    ASSERT_TRUE(pumpUntil([&] { return !pending(m) && chat->firstAction() == nullptr; }));
    auto out = requests(kMessageCommand);
    ASSERT_EQ(out.size(), 2u);
    // The resend is a new request with its own id; reusing the old one would tie it to the
    // exchange that was refused.
    EXPECT_NE(out[1].requestId, first.requestId);
    EXPECT_EQ(text(out[1], 15), "hello");
    // Sending again reuses the pending message and adds no second entry.
    EXPECT_EQ(historySize(), 1u);
}

// Files without waiting: the open transaction goes first, the final form follows the commit, whether the
// commit comes before or after the transaction's answer.
TEST_F(SendMessageTest, ACommitBeforeOrAfterTheTransactionsAnswerEndsWithTheFinalMeta) {
    const std::string finalMeta = R"({"type":"attachment","files":"done"})";
    for (bool commitFirst : {false, true}) {
        SCOPED_TRACE(commitFirst ? "commit before the answer" : "commit after the answer");
        // Holding the answer to the open transaction is what lets the test choose which comes
        // first, commit or answer.
        hold = true;
        const size_t before = requests(kTransactionCommand).size();
        UCC::UI::SendMessageRequest request;
        request.text = "see file";
        // The file is never read, as the test stands in for the uploader; 2 is the attachment type
        // and becomes the message's metaType.
        request.addAttachment("/tmp/a.png", 2);
        chat->sendMessage(request);
        AMessage* m = request.message.get();
        ASSERT_TRUE(chat->upload);
        EXPECT_EQ(m->metaType, 2u);
        EXPECT_EQ(m->altText, "a.png");
        auto open = waitSent(kTransactionCommand, before + 1);
        ASSERT_TRUE(open);
        // Without the final flag and with target 0 this opens a transaction for a new message; the
        // closing request has both set.
        EXPECT_EQ(open->flags & kFinalFlag, 0u);
        EXPECT_EQ(open->u64At(56), 0u);
        const auto entries = open->entries();
        // Key 16 occurs twice in this packet, so a single find would show only one value; the
        // entries are walked and compared in order.
        std::vector<std::string> metas;
        for (const auto& e : entries)
            if (e.key == 16) metas.push_back(e.value);
        EXPECT_EQ(metas, (std::vector<std::string>{R"({"type":"attachment","files":"failed"})",
                                                   R"({"type":"attachment","files":"pending"})"}));
        // A commit this early cannot go out yet: the closing request has to name the message's
        // stamp, which only the held answer brings.
        if (commitFirst) chat->upload->commit(finalMeta, true);
        release();
        ASSERT_TRUE(pumpUntil([&] { return !pending(m); }));
        if (!commitFirst) {
            // With the message stamped but no commit yet, the action has to stay and send nothing
            // more.
            settle();
            EXPECT_NE(chat->firstAction(), nullptr) << "waits for the commit";
            EXPECT_EQ(requests(kTransactionCommand).size(), before + 1);
            chat->upload->commit(finalMeta, true);
        }
        auto last = waitSent(kTransactionCommand, before + 2);
        ASSERT_TRUE(last);
        EXPECT_NE(last->flags & kFinalFlag, 0u);
        // The target ties the final form to the message the open transaction created.
        EXPECT_EQ(last->u64At(56), m->ts);
        EXPECT_EQ(text(*last, 16), finalMeta);
        release();
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
        // One opening and one closing request, in either order of events.
        EXPECT_EQ(requests(kTransactionCommand).size(), before + 2);
        EXPECT_EQ(m->meta, finalMeta);
        EXPECT_TRUE(requests(kNotifyCommand).empty()) << "no upload notices without waiting";
        // Drops the last action, so that the ASSERT on upload in the next round sees a fresh one.
        chat->upload.reset();
        hold = false;
    }
}

// Waiting for the upload: nothing is sent meanwhile but typing and progress; the commit's result decides.
TEST_F(SendMessageTest, AWaitedUploadAnnouncesItsProgressAndSendsOnlyWhenItSucceeds) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "uploaded" : "failed");
        const size_t notesBefore = requests(kNotifyCommand).size();
        const size_t sentBefore = requests(kMessageCommand).size();
        UCC::UI::SendMessageRequest request;
        request.text = "see file";
        // Turns the flow round: no open transaction, only notices until the commit, and the
        // message itself after that.
        request.waitUpload = true;
        request.addAttachment("/tmp/a.png", 2);
        chat->sendMessage(request);
        AMessage* m = request.message.get();
        ASSERT_TRUE(pumpUntil([&] { return requests(kNotifyCommand).size() == notesBefore + 1; }));
        // The first notice says that something is coming, before any progress was reported.
        EXPECT_EQ(text(requests(kNotifyCommand).back(), 15), R"({"type":"typing", "timeout":10})");
        // Three reports in quick succession: 1 of 10 goes as the first, 5 of 10 falls within the 3
        // s interval and is dropped, and 12 is clamped to 10 and goes at once as the last.
        chat->upload->onUploadProgress(1, 10);
        chat->upload->onUploadProgress(5, 10);
        // Created only now, so that the message it finds belongs to the report of 12 bytes.
        LogCapture log;
        chat->upload->onUploadProgress(12, 10);
        EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI done 12 of 10 bytes"));
        chat->upload->commit(R"({"type":"attachment","files":"done"})", ok);
        // The second commit must change nothing, though its result may differ: the first one has
        // already decided.
        chat->upload->commit("{}", true);
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
        // The notices travel on their own: wait until they are in, then for anything more.
        pumpUntil([&] { return requests(kNotifyCommand).size() >= notesBefore + 4; });
        settle();
        auto notes = requests(kNotifyCommand);
        std::string all;
        for (const auto& n : notes) all += text(n, 15) + "\n";
        // Typing, two progress notices and the outcome make four. Collecting the texts helps to
        // see which one was missing or extra.
        ASSERT_EQ(notes.size(), notesBefore + 4) << all;
        std::vector<std::string> texts;
        for (size_t i = notesBefore + 1; i < notes.size(); ++i) texts.push_back(text(notes[i], 15));
        const std::string key = "\"uuid\": \"";
        // The uuid differs from run to run, so it is cut out of the first progress notice, from
        // behind the key to the next quote, and built into the expected texts. All three notices
        // must carry the same one.
        const size_t from = texts[0].find(key) + key.size();
        const std::string uuid = texts[0].substr(from, texts[0].find('"', from) - from);
        EXPECT_FALSE(uuid.empty());
        const std::string head = "{\"type\":\"upload\", \"uuid\": \"" + uuid + "\", \"status\": ";
        EXPECT_EQ(texts,
                  (std::vector<std::string>{head + "\"pending\", \"size\": 10, \"completed\": 1, \"timeout\":10}",
                                            head + "\"pending\", \"size\": 10, \"completed\": 10, \"timeout\":10}",
                                            head + (ok ? "\"completed\"}" : "\"failed\"}")}))
            << "the second report came too soon; the clamped last one always goes";
        auto out = requests(kMessageCommand);
        EXPECT_TRUE(requests(kTransactionCommand).empty());
        // The upload was complete before anything was sent, so a plain message carries the final
        // meta and no transaction is used.
        if (ok) {
            ASSERT_EQ(out.size(), sentBefore + 1);
            EXPECT_EQ(text(out.back(), 16), R"({"type":"attachment","files":"done"})");
            EXPECT_FALSE(pending(m));
        } else {
            EXPECT_EQ(out.size(), sentBefore) << "a failed upload sends nothing";
        }
        chat->upload.reset();
    }
}

// Reports every 50 ms for 3.5 s: the notices that go are at least 3 s apart, whatever second the first fell in.
TEST_F(SendMessageTest, UploadNoticesGoAtMostOncePerThreeSeconds) {
    const size_t notesBefore = requests(kNotifyCommand).size();
    UCC::UI::SendMessageRequest request;
    request.text = "see file";
    request.waitUpload = true;
    request.addAttachment("/tmp/a.png", 2);
    chat->sendMessage(request);
    ASSERT_TRUE(pumpUntil([&] { return requests(kNotifyCommand).size() == notesBefore + 1; }));
    // The report numbered i carries i bytes done; the clock just before and just after it is kept under i. The
    // upload reads its own clock in between: these two bound the moment a notice went.
    std::vector<uint64_t> madeFrom, madeTo;
    // This test needs real time: the interval is measured on HRClock, which the manual clock does
    // not move.
    const uint64_t start = Utils::HRClock::msec64();
    // 3.5 s holds one interval of 3 s but not two, so exactly two notices are due. The limit of
    // 200 reports ends the loop in any case.
    for (uint64_t i = 1; i <= 200 && Utils::HRClock::msec64() - start < 3500; ++i) {
        madeFrom.push_back(Utils::HRClock::msec64());
        // At most 200 of 1000 bytes, so no report is ever the last one, which would go regardless
        // of the interval.
        chat->upload->onUploadProgress(i, 1000);
        madeTo.push_back(Utils::HRClock::msec64());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Typing plus two progress notices; settling afterwards gives a wrong third one time to
    // appear.
    pumpUntil([&] { return requests(kNotifyCommand).size() >= notesBefore + 3; });
    settle();
    auto notes = requests(kNotifyCommand);
    std::vector<size_t> sent;
    for (size_t i = notesBefore + 1; i < notes.size(); ++i) {
        const std::string note = text(notes[i], 15);
        const std::string key = "\"completed\": ";
        const size_t at = note.find(key);
        ASSERT_NE(at, std::string::npos) << note;
        // The byte count is the report's number, so it leads back to the two clock readings around
        // that report. Number i is kept at index i - 1.
        const uint64_t done = std::stoull(note.substr(at + key.size()));
        ASSERT_TRUE(done >= 1 && done <= madeFrom.size()) << note;
        sent.push_back(size_t(done - 1));
    }
    ASSERT_EQ(sent.size(), 2u) << "the first report, then one 3 s later";
    // The exact sending moments are not known, only their bounds. The longest gap they allow, from
    // before the first to after the second, must reach the interval; the shortest, from after the
    // first to before the second, may exceed it by less than 1 s.
    EXPECT_GE(madeTo[sent[1]] - madeFrom[sent[0]], UCC::UI::TransactionAction::kProgressIntervalMs);
    EXPECT_LT(madeFrom[sent[1]] - madeTo[sent[0]], UCC::UI::TransactionAction::kProgressIntervalMs + 1000);
    // Ends the awaited upload as failed, so nothing is left waiting when the test ends.
    chat->upload->commit("{}", false);
    chat->upload.reset();
}

// Two images with previews, the second image unreadable: previews go before their files, and the commit carries
// the first item ready with the stored ids, the second failed with only its preview stored.
TEST_F(SendMessageTest, TheUploaderStoresPreviewsFirstAndCommitsAFailedSecondFile) {
    FakeStorageService storage;
    // The uploader takes its target from the client, so this has to be filled in before the send.
    CVN4D::StorageInfo& info = client->storageInfo();
    info.baseAddress = storage.baseUrl();
    info.containerId = storage.containerSid();
    info.authKind = CVN4D::StorageInfo::Bearer;
    info.token = storage.token();
    std::string dir = ::testing::TempDir() + "uploads-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why it gets the string's own writable
    // buffer.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    auto write = [&](const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        // The pattern starts from the size, so files of different sizes differ from their first
        // byte: 70000 gives 112, 300 gives 44 and 200 gives 200. Mixed-up uploads would therefore
        // be noticed.
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + size);
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return bytes;
    };
    // b.png is deliberately never written; only its preview exists, and that makes the second file
    // unreadable.
    const std::string first = write("a.png", 70000), firstPreview = write("a-small.png", 300),
                      secondPreview = write("b-small.png", 200);
    chat->toStorage = true;
    UCC::UI::SendMessageRequest request;
    request.text = "see files";
    // The shown name is given apart from the path and contains quotes, to check the escaping in
    // the metas and in the upload's header.
    request.addAttachment(dir + "/a.png", "a \"one\".png", 2);
    request.addAttachment(dir + "/b.png", "b.png", 2);
    auto& a = request.attachments;
    // The sizes are what the caller states, not read from the images. b.png gets none, so its
    // entry in the final meta has no width or height.
    a[0].width = 640;
    a[0].height = 480;
    a[0].previewPath = dir + "/a-small.png";
    a[0].previewWidth = 64;
    a[0].previewHeight = 48;
    a[1].previewPath = dir + "/b-small.png";
    a[1].previewWidth = 32;
    a[1].previewHeight = 24;
    chat->sendMessage(request);
    AMessage* m = request.message.get();
    // Checked without pumping the loop: the upload has begun by the time sendMessage returns.
    ASSERT_EQ(client->uploadersRunning(), 1u);
    EXPECT_EQ(m->altText, "a \"one\".png, b.png");
    // The local paths are kept beside the message, for the sender's own use; the metas compared
    // below contain only names and ids.
    const auto* local = dynamic_cast<const UCC::UI::UploaderAppData*>(m->appData());
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->files.size(), 2u);
    EXPECT_EQ(local->files[1].path, dir + "/b.png");
    EXPECT_EQ(local->files[1].previewPath, dir + "/b-small.png");
    ASSERT_TRUE(pumpUntil([&] { return client->uploadersRunning() == 0; }));

    const auto uploads = storage.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    // The expected order: preview, then file, then the second preview. A preview is uploaded under
    // its file's name, and the unreadable b.png makes no upload.
    const std::vector<std::pair<std::string, std::string>> sent = {
        {"a \"one\".png", firstPreview}, {"a \"one\".png", first}, {"b.png", secondPreview}};
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(uploads[i].parts.size(), 2u);
        EXPECT_EQ(uploads[i].parts[1].fileName.value_or("<none>"), sent[i].first);
        EXPECT_EQ(uploads[i].parts[1].data, sent[i].second);
        EXPECT_FALSE(uploads[i].sid.empty());
    }
    // Differs by machine, so it is read from the message and built into the expected metas.
    const std::string device = UCC::UI::AttachmentMessage(m).device;
    EXPECT_FALSE(device.empty());
    const std::string head = R"({"type":"attachment","atype":"image","device":")" + device + R"(",)";
    // Ends with a comma because the stored id follows it in the final meta; the pending meta,
    // which has no id yet, cuts that comma off.
    const std::string firstItem = R"("name":"a \"one\".png","size":70000,"width":640,"height":480,)";
    const std::string firstPreviewItem = R"(,"preview":{"sid":")" + uploads[0].sid + R"(","publishURI":")" +
                                         storage.publishUrl(uploads[0].sid) + R"(","size":300,"width":64,"height":48})";
    const std::string pendingMeta = head + R"("status":"pending",)" + firstItem.substr(0, firstItem.size() - 1) +
                                    R"(,"items":[{"status":"pending","name":"b.png"}]})";
    // The message as a whole is "ready" although its second item is "failed": the first file
    // decides here, and the failed item still carries the preview that was stored.
    const std::string finalMeta = head + R"("status":"ready",)" + firstItem + R"("sid":")" + uploads[1].sid +
                                  R"(","publishURI":")" + storage.publishUrl(uploads[1].sid) + "\"" + firstPreviewItem +
                                  R"(,"items":[{"status":"failed","name":"b.png","preview":{"sid":")" + uploads[2].sid +
                                  R"(","publishURI":")" + storage.publishUrl(uploads[2].sid) +
                                  R"(","size":200,"width":32,"height":24}}]})";
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    EXPECT_EQ(m->meta, finalMeta);
    // A commit that beats the open transaction to the wire sends the final form alone as a message; otherwise the
    // open transaction carries the pending form and the failed one, and the final form closes it.
    ASSERT_TRUE(pumpUntil([&] {
        // Upload and chat connection run side by side, so both outcomes are valid and the wait
        // accepts either.
        return requests(kTransactionCommand).size() == 2 ||
               (requests(kTransactionCommand).empty() && requests(kMessageCommand).size() == 1);
    }));
    auto transactions = requests(kTransactionCommand);
    if (transactions.empty()) {
        EXPECT_EQ(text(requests(kMessageCommand).front(), 16), finalMeta);
    } else {
        std::vector<std::string> metas;
        for (const auto& e : transactions[0].entries()) {
            if (e.key == 16) {
                metas.push_back(e.value);
            }
        }
        std::string failedMeta = pendingMeta;
        // Replaces each "pending" in turn, here the message's status and the second item's. The
        // loop ends because "failed" does not contain the word searched for.
        for (size_t at; (at = failedMeta.find("pending")) != std::string::npos;) failedMeta.replace(at, 7, "failed");
        // Shown now, and what the message becomes should the commit never come.
        EXPECT_EQ(metas, (std::vector<std::string>{pendingMeta, failedMeta}));
        EXPECT_EQ(text(transactions[1], 16), finalMeta);
    }
    // The streamed part is evaluated only if the check fails, and then there is a first entry to
    // show.
    EXPECT_TRUE(storage.violations().empty()) << storage.violations().front();
    chat->upload.reset();
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(SendMessageTest, DeletingAMessageWithAnOpenTransactionCommitsItAsFailed) {
    hold = true;
    UCC::UI::SendMessageRequest request;
    request.text = "see file";
    request.addAttachment("/tmp/a.png", 2);
    chat->sendMessage(request);
    AMessage* m = request.message.get();
    ASSERT_TRUE(waitSent(kTransactionCommand));
    // Answers the open transaction, so the message has its stamp before it is deleted.
    release();
    ASSERT_TRUE(pumpUntil([&] { return !pending(m); }));
    // Turned off before the deletion, so that the closing request it causes is answered without
    // another release.
    hold = false;
    chat->deleteMessage(m);
    LogCapture log;
    // The deletion has already committed the transaction. This later commit, as from an uploader
    // that finished meanwhile, is only logged and must not bring the content back.
    chat->upload->commit("{}", true);
    EXPECT_TRUE(log.contains(Log::DBG, "Transaction already commited!"));
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    // The closing request itself carries the deletion: final flag set, text and meta left out.
    auto last = requests(kTransactionCommand).back();
    EXPECT_NE(last.flags & kFinalFlag, 0u);
    EXPECT_FALSE(last.find(15)) << "no text";
    EXPECT_FALSE(last.find(16)) << "no meta";
    EXPECT_TRUE(m->text.empty() && m->meta.empty() && m->altText.empty());
}

TEST_F(SendMessageTest, FilesWithoutAnUploaderAreNotLeftPending) {
    // startAttachmentUpload now returns false, and the send has to be undone on the spot.
    chat->withUploader = false;
    UCC::UI::SendMessageRequest request;
    request.text = "see file";
    request.addAttachment("/tmp/a.png", 2);
    chat->sendMessage(request);
    // Checked before the loop runs: when sendMessage returns, the message has been removed and no
    // action is left behind.
    EXPECT_EQ(chat->removed, 1);
    EXPECT_EQ(chat->firstAction(), nullptr);
    EXPECT_EQ(historySize(), 0u);
    settle();
    EXPECT_TRUE(requests(kMessageCommand).empty());
    EXPECT_TRUE(requests(kTransactionCommand).empty());
}

}  // namespace send_message_test
}  // namespace cvn::testing
