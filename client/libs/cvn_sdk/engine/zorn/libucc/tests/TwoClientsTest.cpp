// Two chat clients signed in as two users of the fake service, talking through it.
#include "ChatTesting.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
namespace two_clients_test {

namespace cw = chatwire;

constexpr uint64_t kAnn = 1001;
constexpr uint64_t kBob = 2002;
// Both clients use this one chat id; the user id paired with it, kAnn or kBob, tells their views
// apart.
constexpr UCP::ChatID kPrivate{kAnn, kBob};
// The fake service numbers calls from here, so the one call placed below is 900.
constexpr uint64_t kFirstCall = 900;
constexpr char kCallDetails[] = R"({"online_id":"room-1","access_code":"111222333","pin":"4321"})";

// Adds notifications to what the base listener records. The list holds counted references, so a
// test can read an entry after the callback has returned.
class NotedListener final : public RecordingChatListener {
public:
    void uccNotification(uint32_t, RefObj::Ptr<UCC::ChatNotification> n) override { notes.push_back(n); }
    std::vector<RefObj::Ptr<UCC::ChatNotification>> notes;
};

// Connects two clients to one fake service over a shared io loop, with a listener for each.
// Requests only start work, so a test acts, then runs the loop with runUntil or settle before it
// checks what the listeners recorded.
class TwoClientsTest : public ChatClientFixture {
protected:
    void SetUp() override {
        ChatClientFixture::SetUp();
        FakeChatServer::Options options;
        options.directory = {{"ann", kAnn, "Ann Example"}, {"bob", kBob, "Bob Example"}};
        options.relay = true;
        options.firstCallId = kFirstCall;
        // Ann's calls get meeting details; a call by anyone else would get an empty string.
        options.callDetails = [](uint64_t caller) {
            return caller == kAnn ? std::string(kCallDetails) : std::string();
        };
        // The server must exist before connect, which builds the URL from it.
        server = std::make_unique<FakeChatServer>(options);
        ann = connect("ann", annListener);
        bob = connect("bob", bobListener);
        // connect only starts the sign-in, so both states are awaited here. If one never comes,
        // the fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(runUntil(
            io, [&] { return annListener.state() == UCC::Established && bobListener.state() == UCC::Established; }));
    }
    // The order matters: the clients are released first, settle then runs what is left on the loop
    // while the server and the listeners still exist, and the server and the base fixture go last.
    void TearDown() override {
        ann = nullptr;
        bob = nullptr;
        settle();
        server.reset();
        ChatClientFixture::TearDown();
    }
    // The client gets a plain pointer to the listener, so the listener must outlive it.
    RefObj::Ptr<UCC::Client> connect(const std::string& login, RecordingChatListener& to) {
        RefObj::Ptr<UCC::Client> made(new UCC::Client(io, &to, ""));
        UCC::ConnectionInfo info;
        info.url = plainUrl(*server);
        info.registeredUser = true;
        info.login = login;
        info.password = "secret-pw";
        info.loginOptions = 3;
        made->connect(info);
        return made;
    }
    // The client's handle of the private chat, as if the service had opened it.
    static std::unique_ptr<UCC::BaseChat> open(UCC::Client& client, uint64_t me) {
        // Comes before findChat, so that there is a chat to find. The handle belongs to the
        // caller, who checks it for null.
        client.impl()->chatManager().needPrivateChat({kPrivate, me}, 0, 6);
        return std::unique_ptr<UCC::BaseChat>(client.findChat({kPrivate, me}));
    }

    std::unique_ptr<FakeChatServer> server;
    NotedListener annListener;
    NotedListener bobListener;
    RefObj::Ptr<UCC::Client> ann;
    RefObj::Ptr<UCC::Client> bob;
};

TEST_F(TwoClientsTest, EachSignsInAsItsOwnUserAndHearsTheOthersNotificationsAndMessages) {
    EXPECT_EQ(ann->myUID(), kAnn);
    EXPECT_EQ(bob->myUID(), kBob);
    auto annChat = open(*ann, kAnn);
    ASSERT_TRUE(annChat);

    annChat->sendNotification(R"({"type":"typing", "timeout":5})", false, 0);
    ASSERT_TRUE(runUntil(io, [&] { return !bobListener.notes.empty(); }));
    EXPECT_EQ(bobListener.notes[0]->sender, kAnn);
    EXPECT_EQ(bobListener.notes[0]->text, R"({"type":"typing", "timeout":5})");
    EXPECT_TRUE(annListener.notes.empty()) << "the sender does not hear its own";

    UCC::ChatMessage message;
    message.text = "hello";
    const uint32_t cookie = annChat->sendMessage(message);
    // Ann's progress and Bob's message are two separate arrivals, so both are awaited before
    // either is read.
    ASSERT_TRUE(runUntil(io, [&] { return !annListener.progress.empty() && !bobListener.messages.empty(); }));
    EXPECT_EQ(annListener.progress[0].cookie, cookie);
    const uint64_t stamp = annListener.progress[0].status.time;
    EXPECT_NE(stamp, 0u);
    ASSERT_EQ(bobListener.messages.size(), 1u);
    EXPECT_EQ(bobListener.messages[0]->sender, kAnn);
    EXPECT_EQ(bobListener.messages[0]->text, "hello");
    EXPECT_EQ(bobListener.messages[0]->timeStamp, stamp) << "both sides know the message by one stamp";
    // Runs what is still pending, so a second delivery to Bob or an echo to Ann would be in the
    // lists before they are checked.
    settle();
    EXPECT_EQ(bobListener.messages.size(), 1u) << "delivered once";
    EXPECT_TRUE(annListener.messages.empty());
}

// A call placed in the private chat is numbered for its caller and announced to both members with its meeting; its
// end is announced to both as ended, and the service hears the reason.
TEST_F(TwoClientsTest, ACallInThePrivateChatIsAnnouncedToBothAndSoIsItsEnd) {
    auto annChat = open(*ann, kAnn);
    auto bobChat = open(*bob, kBob);
    ASSERT_TRUE(annChat && bobChat);
    UCC::ConfInvite start;
    start.callUuid = "call-uuid-1";
    start.name = "call-name-1";
    const uint32_t cookie = annChat->startCall(start);
    ASSERT_TRUE(runUntil(io, [&] {
        return !annListener.progress.empty() && !annListener.invites.empty() && !bobListener.invites.empty();
    }));
    EXPECT_EQ(annListener.progress[0].cookie, cookie);
    EXPECT_EQ(annListener.progress[0].status.status, UCC::ProgressStatus::Done);
    struct Heard {
        const char* who;
        NotedListener& listener;
        bool mine;
    };
    // Both members must hear the same facts, with Ann as the initiator; only the mine flag
    // differs, true for the caller.
    for (const Heard& heard : {Heard{"ann", annListener, true}, Heard{"bob", bobListener, false}}) {
        SCOPED_TRACE(heard.who);
        ASSERT_EQ(heard.listener.invites.size(), 1u);
        const UCC::ConfInvite& invite = *heard.listener.invites[0];
        EXPECT_EQ(invite.chat.cid, kPrivate);
        EXPECT_EQ(invite.initiator, kAnn);
        EXPECT_EQ(invite.callId, kFirstCall);
        EXPECT_NE(invite.startValue, 0u);
        EXPECT_EQ(invite.callUuid, "call-uuid-1");
        EXPECT_EQ(invite.name, "call-name-1");
        EXPECT_EQ(invite.details, kCallDetails);
        EXPECT_EQ(invite.mine, heard.mine);
        EXPECT_FALSE(invite.ended);
    }

    annChat->stopCall(kFirstCall, "REJECTED");
    // The end comes as a second invitation with the same call id, so index 1 below is the end and
    // index 0 is still the start.
    ASSERT_TRUE(runUntil(io, [&] { return annListener.invites.size() == 2 && bobListener.invites.size() == 2; }));
    for (NotedListener* listener : {&annListener, &bobListener}) {
        EXPECT_TRUE(listener->invites[1]->ended);
        EXPECT_EQ(listener->invites[1]->callId, kFirstCall);
    }
    // Ann's start was the first packet 20 and this stop is the second; its attribute 45 carries
    // the reason.
    const auto stop = server->waitFor(20, 2);
    ASSERT_TRUE(stop);
    const auto reason = stop->find(45);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->value, "REJECTED");
    // An end of a call the service does not hold is not announced.
    annChat->stopCall(kFirstCall + 7, "UNANSWERED");
    // The zero wait makes this a poll, so runUntil can go on running the loop that sends the
    // packet.
    ASSERT_TRUE(runUntil(io, [&] { return server->waitFor(20, 3, Millis(0)).has_value(); }));
    // Gives a wrong announcement time to arrive; without this the unchanged count would prove
    // little.
    settle();
    EXPECT_EQ(bobListener.invites.size(), 2u);
}

}  // namespace two_clients_test
}  // namespace cvn::testing
