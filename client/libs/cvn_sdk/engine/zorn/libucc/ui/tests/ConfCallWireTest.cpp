/*
 * Runs chat calls against a fake chat server and checks both sides: the call state the chat shows
 * and the packets the server received. The fixture signs in, answers the requests needed to start
 * a call and opens one private chat. Tests then push invitations from the server, change the call
 * state and pump the main loop until the effects arrive. Because actions and packets travel
 * asynchronously, each check first waits for the expected amount and then runs some extra turns to
 * catch surplus packets.
 */
#include "ChatModelTesting.h"
#include "UITesting.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallPlugin.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace conf_call_wire_test {

namespace cw = chatwire;
using UCC::UI::AChat;

using chat_model::kMe;
using chat_model::kPeer;
constexpr uint64_t kFirstCall = 0x90;

// A signed-in client with the private chat with kPeer resolved and open; the service numbers the calls started
// here and its invitations come as it sends them.
class ConfCallWireTest : public chat_model::ChatModelFixture {
protected:
    void SetUp() override {
        FakeChatServer::Options options;
        options.firstCallId = kFirstCall;
        signIn<AChat>(
            [](const cw::Packet& request) -> std::vector<cw::Packet> {
                // Builds a reply under the id of the request it answers. Only the closing packet
                // carries the Last flag, so a reply can consist of several packets.
                auto answer = [&](uint32_t command, size_t fixed, bool last) {
                    return cw::make(command, fixed, uint32_t(cw::Response) | (last ? uint32_t(cw::Last) : 0u),
                                    request.requestId);
                };
                // Starting a call is answered with two packets: the launch, which names both users
                // of the chat, and then an empty closing one. The launch must not carry Last,
                // since the closing packet follows it.
                if (request.command == 12) {
                    cw::Packet launch = answer(12, 48, false);
                    cw::setU64(launch, 32, kMe);
                    cw::setU64(launch, 40, kPeer);
                    cw::setU32(launch, 48, 31);
                    return {launch, answer(1, 0, true)};
                }
                if (request.command == 26) return chat_model::resolveAnswer(request);
                if (request.command == 28) return {answer(1, 0, true)};
                return {};
            },
            options);
        // A fatal failure inside signIn only leaves signIn itself, so it has to be checked here
        // before the chat is resolved.
        if (HasFatalFailure()) return;
        chat = resolvePrivateChat();
        ASSERT_NE(chat, nullptr);
    }
    // Filters everything received since the sign-in, so the result only grows. Tests that want the
    // packets of one step remember the size before it.
    std::vector<cw::Packet> sent(uint32_t command) const {
        std::vector<cw::Packet> found;
        for (const auto& p : server->received())
            if (p.command == command) found.push_back(p);
        return found;
    }
    FakeChatServer::ConfInviteRecord inviteFor(uint64_t callId, uint64_t from) const {
        FakeChatServer::ConfInviteRecord invite;
        invite.chatWord0 = kMe;
        invite.chatWord1 = kPeer;
        invite.initiator = from;
        invite.callId = callId;
        invite.startValue = 1;
        // The call id is written in decimal: 0x90 gives {"ciid":"c144"}.
        invite.details = R"({"ciid":"c)" + std::to_string(callId) + R"("})";
        invite.messageId = uint64_t(60) << 32;
        return invite;
    }
    // Once the chat's actions ran and the service holds at least that many, the subscriptions it received, as
    // 1 (join) and 0 (leave); a few more turns show any extra one.
    std::vector<uint32_t> subscriptions(size_t atLeast) {
        // An empty action queue alone is not enough, because the last packet may still be on its
        // way to the server.
        pumpUntil([&] { return chat->firstAction() == nullptr && sent(21).size() >= atLeast; });
        settle(8);
        std::vector<uint32_t> out;
        // Offset 36 of a subscription packet holds the join or leave value.
        for (const auto& p : sent(21)) out.push_back(p.u32At(36));
        return out;
    }

    AChat* chat = nullptr;
};

TEST_F(ConfCallWireTest, JoinsAndLeavesReachTheServiceOnceEachAndTheEndedInvitationEndsTheCall) {
    UCC::UI::ACallInfo* call = chat->startCall(nullptr);
    ASSERT_NE(call, nullptr);
    // The first start is still waiting for its answer, and the chat allows only one at a time.
    EXPECT_EQ(chat->startCall(nullptr), nullptr) << "a second start before the answer";
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() == call && chat->firstAction() == nullptr; }));
    EXPECT_EQ(call->invite()->callId, kFirstCall);
    auto invite = inviteFor(kFirstCall, kMe);
    // The invitation takes over the id and name of the started call, so it is matched to that call
    // and does not replace it.
    invite.name = call->invite()->name;
    server->sendConfInvite(invite);
    ASSERT_TRUE(pumpUntil([&] { return call->isPlaced(); }));

    struct Step {
        std::vector<int> states;  // set in one main-loop turn
        std::vector<uint32_t> sentSoFar;
    };
    // Each list holds everything sent so far, so a step shows what it added. The first leave gives
    // a single 0, which means starting the call sent no join of its own. Setting JOINED twice adds
    // only one 1.
    const Step steps[] = {
        {{UCC::LEAVE}, {0}},
        {{UCC::JOINED}, {0, 1}},
        {{UCC::JOINED}, {0, 1}},
        {{UCC::LEAVE}, {0, 1, 0}},
        // A join and a leave before the join's check: the leave still goes after it.
        {{UCC::JOINED, UCC::LEAVE}, {0, 1, 0, 1, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.states.size());
        // The main loop does not run between these calls, so in the last step the leave is set
        // while the join is still waiting.
        for (int state : step.states) chat->setCallState(state);
        EXPECT_EQ(subscriptions(step.sentSoFar.size()), step.sentSoFar);
    }
    for (const auto& p : sent(21)) EXPECT_EQ(p.u64At(40), kFirstCall);

    // Another call's invitation, with its alert word, replaces this one; its ended invitation ends it.
    auto other = inviteFor(kFirstCall + 5, kPeer);
    other.alert = true;
    server->sendConfInvite(other);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() && chat->callInfo()->invite()->callId == kFirstCall + 5; }));
    EXPECT_TRUE(chat->callInfo()->invite()->inviteFlag);
    // The peer is the initiator of this invitation, so the call that replaced the user's own is
    // not theirs.
    EXPECT_FALSE(chat->callInfo()->isMine());
    // The same record is sent again with only the ended mark added, so the call id is what ties it
    // to the running call.
    other.ended = true;
    server->sendConfInvite(other);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() == nullptr; }));
}

// Owned by the network client once set; what it hears lives in the test.
class ConfCallUpdatesPlugin final : public UCC::UI::NCPlugin {
public:
    explicit ConfCallUpdatesPlugin(std::vector<uint64_t>& updated) : m_updated(updated) {}
    void uccOnCallUpdated(AChat*, UCC::UI::ACallInfo* call) override { m_updated.push_back(call->invite()->callId); }

private:
    std::vector<uint64_t>& m_updated;
};

// Accepting from the phone side is handed over with a chat id and no call id, so the chat's
// current call is the one answered. Each case compares the traffic after the accept with counts
// taken before it: one join and one joined note when the chat has a call, and a transfer note as
// well when the call is taken over.
TEST_F(ConfCallWireTest, AcceptingAChatCallFromThePhoneSideJoinsOrTakesItOver) {
    std::vector<uint64_t> updated;
    client->netClient()->ui_setPlugin(new ConfCallUpdatesPlugin(updated));
    const UCC::UserChatID here = chat->info()->id();
    struct Case {
        const char* what;
        UCC::UserChatID chatId;
        bool transfer;
        bool found;
    };
    const Case cases[] = {
        {"accept", here, false, true},
        {"transfer to this device", here, true, true},
        {"a chat the client does not have yet", UCC::UserChatID{UCP::ChatID(kMe, 7777), kMe}, false, false},
    };
    uint64_t callId = kFirstCall + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rings with a call of its own from the peer.
        ++callId;
        server->sendConfInvite(inviteFor(callId, kPeer));
        ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() && chat->callInfo()->invite()->callId == callId; }));
        // The ringing itself may have reported updates. They are dropped so that only those caused
        // by the accept are compared.
        updated.clear();
        const uint32_t stateBefore = chat->callInfo()->userCallState();
        const size_t subscriptionsBefore = sent(21).size();
        const size_t notesBefore = sent(19).size();
        LogCapture log;

        UCC::UI::PhoneCallPlugin::any_AcceptChatCall(client->netClient(), c.chatId, c.transfer);
        if (c.found) {
            ASSERT_TRUE(pumpUntil([&] { return !updated.empty(); }));
            EXPECT_EQ(updated, (std::vector<uint64_t>{callId}));
        } else {
            // A chat the client did not have is made for the answer; it holds no call, so nothing is joined.
            ASSERT_TRUE(pumpUntil([&] { return client->findByUserChatID(c.chatId) != nullptr; }));
            settle(8);
            EXPECT_FALSE(log.contains(Log::PNC, "for accept call"));
            EXPECT_TRUE(updated.empty());
        }
        pumpUntil([&] { return chat->firstAction() == nullptr; });
        size_t joins = 0;
        size_t joinedNotes = 0;
        size_t transfers = 0;
        const std::string id = std::to_string(callId);
        // Counts again from zero on each run, since the wait below calls it many times over a
        // growing list of packets.
        const auto count = [&] {
            joins = 0;
            for (size_t i = subscriptionsBefore; i < sent(21).size(); ++i) joins += sent(21)[i].u32At(36) == 1;
            joinedNotes = 0;
            transfers = 0;
            for (size_t i = notesBefore; i < sent(19).size(); ++i) {
                // A packet may lack this field, and then there is no text to search.
                auto text = sent(19)[i].find(15);
                if (!text) continue;
                // For call 155 the text must contain "call_id":155, "state":"JOINED". The comma
                // after the number keeps a longer id that starts with the same digits from
                // matching.
                joinedNotes += text->value.find("\"call_id\":" + id + ", \"state\":\"JOINED\"") != std::string::npos;
                transfers += text->value.find("\"transfer_call\", \"call\": " + id + ",") != std::string::npos;
            }
        };
        // What the client sent as the action ended may still be on its way to the server.
        pumpUntil([&] {
            // The counts must reach at least the expected numbers here. The exact comparison comes
            // after some more turns, so that a duplicate sent late is noticed too.
            count();
            return joins >= (c.found ? 1u : 0u) && joinedNotes >= (c.found ? 1u : 0u) &&
                   transfers >= (c.transfer ? 1u : 0u);
        });
        settle(8);
        count();
        EXPECT_EQ(joinedNotes, c.found ? 1u : 0u);
        EXPECT_EQ(joins, c.found ? 1u : 0u);
        EXPECT_EQ(transfers, c.transfer ? 1u : 0u);
        // When the answered chat was a different one, the call ringing in this chat must keep the
        // state it had before.
        EXPECT_EQ(chat->callInfo()->userCallState(), c.found ? uint32_t(UCC::JOINED) : stateBefore);
    }
}

}  // namespace conf_call_wire_test
}  // namespace cvn::testing
