/*
 * Checks how phone calls are kept and reported, from single PhoneCall flags up to a signed-in
 * client talking to a fake chat server. Most tests call the service-side entry points of a
 * manager, such as onPhoneCallInfo and onClientReady, and compare the notices it gives with an
 * exact list of text lines. The manager comes from the client under test, whose factory method is
 * overridden to build the recording kind. Other tests enter further out, through packets given to
 * NetPCM, chat calls given to PhoneCallPlugin or a real socket, and must run the event loop before
 * they look. Taking the recorded lines also clears them, so each comparison covers what happened
 * since the last one.
 */
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"

#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallPlugin.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "UITesting.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/NetPCM.h"
#include "cvn_libucc_ui/UCC/UI/PCMember.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCall.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
namespace phone_call_test {

namespace cw = chatwire;
using UCC::UI::APhoneCallManager;
using UCC::UI::PCMember;
using UCC::UI::PCMemberInfo;
using UCC::UI::PhoneCall;
using UCC::UI::PhoneCallInfo;
using UCC::UI::PhoneMeeting;

constexpr uint64_t kMe = 1001;
// The part after "chat:" has the full 48 characters. A shorter one still gives a chat call, but
// with an empty chatId, as the test with "chat:12" shows.
const std::string kChatAddress = "chat:" + std::string(48, '0');

// Describes a call by the few values the tests vary, with setters that chain. The default callId
// is 0x10, so a test that needs a call without an id has to ask for id(0); in the flags table that
// alone makes a call Connected.
struct CallShape {
    uint64_t callId = 0x10;
    uint32_t direction = 0;
    uint32_t intent = 0;
    uint32_t placement = 0;
    std::string remoteAddress;
    uint64_t bridgeId = 0;
    uint64_t personaId = kMe;

    // The comma operator does the assignment first and then yields *this, which lets one line be
    // both setter and chain link.
    CallShape& id(uint64_t v) { return callId = v, *this; }
    CallShape& dir(uint32_t v) { return direction = v, *this; }
    CallShape& want(uint32_t v) { return intent = v, *this; }
    CallShape& place(uint32_t v) { return placement = v, *this; }
    CallShape& address(const std::string& v) { return remoteAddress = v, *this; }
    CallShape& bridge(uint64_t v) { return bridgeId = v, *this; }
};

// The result holds a reference of its own. Callers write makeInfo(shape).get(), where the
// temporary pointer keeps the info alive only to the end of that full expression.
RefObj::Ptr<PhoneCallInfo> makeInfo(const CallShape& shape) {
    UCP::EPhoneCallInfo body;
    // Direction takes the low four bits, intent the next four, and placement starts at bit 8.
    // Direction 2 with placement 2 gives 0x002 | 0x200 = 0x202. Nothing is masked, so a direction
    // or intent above 15 would spill into its neighbour.
    body.packed48 = shape.direction | (shape.intent << 4) | (shape.placement << 8);
    body.text134 = Utils::EString(shape.remoteAddress);
    body.u132 = shape.bridgeId;
    return RefObj::Ptr<PhoneCallInfo>(new PhoneCallInfo(shape.callId, shape.personaId, body));
}

// The body is left at its defaults because the tests that use it look only at the member's id and
// at the status passed beside it.
RefObj::Ptr<PCMemberInfo> makeMember(uint64_t id) {
    return RefObj::Ptr<PCMemberInfo>(new PCMemberInfo(id, UCP::ECallMmberInfo{}));
}

// Records every notice as a line.
class RecordingManager final : public APhoneCallManager {
public:
    using APhoneCallManager::APhoneCallManager;
    void onPhoneCallAdded(PhoneCall* c) override { events.push_back("added " + id(c)); }
    // The " info" suffix separates a change of the call's details from a change of its state, so
    // "updated 1 info" and "updated 1" are different results for a test.
    void onPhoneCallUpdated(PhoneCall* c, bool info) override {
        events.push_back("updated " + id(c) + (info ? " info" : ""));
    }
    void onPhoneCallRemoved(PhoneCall* c) override { events.push_back("removed " + id(c)); }
    void onCallMemberAdded(PhoneCall* c, PCMember* m) override {
        events.push_back("member+ " + id(c) + " " + std::to_string(m->info->memberId));
    }
    void onCallMemberRemoved(PhoneCall* c, PCMember* m) override {
        events.push_back("member- " + id(c) + " " + std::to_string(m->info->memberId));
    }
    void onPhoneMeetingShown(PhoneMeeting* m) override { events.push_back("shown " + std::to_string(m->meetingId)); }
    void onPhoneMeetingHidden(PhoneMeeting* m) override { events.push_back("hidden " + std::to_string(m->meetingId)); }

    // A call started here: pending until the service gives it an id.
    PhoneCall* startCall(const CallShape& shape) {
        RefObj::Ptr<PhoneCallInfo> info = makeInfo(shape);
        // makeInfo has put the shape's id in, 0x10 by default. It must be zero before the
        // PhoneCall is built, since the constructor already works out flags that depend on it.
        info->callId = 0;
        // The call goes straight into the pending list without a notice, so no "added" line comes
        // before the later "removed 0".
        m_pending.emplace_back(new PhoneCall(netClient(), info.get(), 0, 0));
        return m_pending.back().get();
    }
    size_t pendingCount() const { return m_pending.size(); }
    // Returns the lines so far and leaves the list empty in one step. A test calls it after its
    // setup to throw away notices it does not want to compare.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    // Reads the id at the moment of the notice, so a call that is still pending is written as 0.
    static std::string id(PhoneCall* c) { return std::to_string(c->info->callId); }
    std::vector<std::string> events;
};

// Makes the client create the recording manager in place of its usual one. The static_cast in
// SetUp is valid only because of this override.
class ManagerClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    APhoneCallManager* createPhoneCallManager() override { return new RecordingManager(netClient()); }
};

class PhoneCallTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    // The order matters: the thread team must be running before the client is built on its io
    // service, and the client is initialised for persona kMe before its manager is fetched.
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<ManagerClient>(team.ioService());
        client->init(kMe, "", false);
        manager = static_cast<RecordingManager*>(client->phoneCallManager());
        ASSERT_NE(manager, nullptr);
    }
    // Plays the service announcing a call, or announcing it again, with the given status.
    void info(const CallShape& shape, uint32_t status) { manager->onPhoneCallInfo(makeInfo(shape).get(), status); }

    RecordingManager* manager = nullptr;
};

// Each case builds a fresh call, adds its members and compares the whole flag word, so an
// unexpected extra flag fails as well as a missing one.
TEST_F(PhoneCallTest, FlagsFollowDirectionPlacementStatusAndMembers) {
    using F = PhoneCall::CallFlag;
    struct Case {
        const char* name;
        CallShape shape;
        uint32_t status;
        std::vector<std::pair<uint64_t, uint32_t>> members;
        // The status that counted, which is not always the call's own: the first case passes
        // status 3 and expects 0.
        uint32_t maxStatus;
        uint32_t flags;
    };
    // For a plain outgoing call below status 4 the member with the lowest id decides. With members
    // 9 at status 2 and 5 at status 3, member 5 wins although it is listed second, so the result
    // is 3 and Alerting. At status 4, or when placed into a conference, the call's own status is
    // used. Intent 2 swaps Ringing for RingingIntent. A connected incoming call has ActiveAlert at
    // status 3 but no longer at 5.
    const Case cases[] = {
        {"outgoing without a status source", CallShape().dir(2), 3, {}, 0, F::Outgoing},
        {"the lowest member's status counts", CallShape().dir(2), 3, {{9, 2}, {5, 3}}, 3, F::Outgoing | F::Alerting},
        {"its own status from 4 on", CallShape().dir(2), 4, {{5, 3}}, 4, F::Outgoing},
        {"placed into a conference", CallShape().dir(2).place(2), 2, {{5, 3}}, 2, F::Outgoing | F::Conference},
        {"a chat call",
         CallShape().dir(1).address(kChatAddress),
         2,
         {},
         2,
         F::Incoming | F::ChatCall | F::Conference | F::Ringing},
        {"incoming ringing", CallShape().dir(1), 2, {}, 2, F::Incoming | F::Ringing},
        {"incoming ringing by intent",
         CallShape().dir(1).want(2),
         2,
         {},
         2,
         F::Incoming | F::IntentTwo | F::RingingIntent},
        {"dialing here by intent",
         CallShape().id(0).dir(2).want(2),
         0,
         {},
         0,
         F::Outgoing | F::IntentTwo | F::Connected | F::DialingIntent},
        {"connected with a status alerts actively",
         CallShape().id(0).dir(1),
         3,
         {},
         3,
         F::Incoming | F::Connected | F::ActiveAlert},
        {"no active alert at 5", CallShape().id(0).dir(1), 5, {}, 5, F::Incoming | F::Connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefObj::Ptr<PhoneCall> call(new PhoneCall(client->netClient(), makeInfo(c.shape).get(), c.status, 0));
        for (auto [id, status] : c.members) call->putMember(new PCMember(makeMember(id).get(), status));
        // The constructor ran before the members were there, so the flags have to be worked out
        // again with them.
        call->fixUpCallFlags();
        EXPECT_EQ(call->maxStatus, c.maxStatus);
        EXPECT_EQ(call->flags, c.flags) << std::hex << call->flags;
    }
}

// Follows one incoming call with intent 2 through a falling status and then an answer, without any
// connection to a service.
TEST_F(PhoneCallTest, HighestStatusNeverFallsAndAcceptEndsTheRingingIntent) {
    RefObj::Ptr<PhoneCall> call(new PhoneCall(client->netClient(), makeInfo(CallShape().dir(1).want(2)).get(), 2, 0));
    EXPECT_TRUE(call->flags & PhoneCall::RingingIntent);
    // The status drops from 2 to 1, yet maxStatus stays 2 and fixUpCallFlags returns false.
    call->status = 1;
    EXPECT_FALSE(call->fixUpCallFlags());
    EXPECT_EQ(call->maxStatus, 2u);
    // Accepting marks the call Connected at once, before any word from the service, and that ends
    // RingingIntent.
    call->accept(false);
    EXPECT_TRUE(call->flags & PhoneCall::Connected);
    EXPECT_TRUE(call->state & PhoneCall::Accepted);
    EXPECT_FALSE(call->flags & PhoneCall::RingingIntent);
    // Not ready: the answer waits for the connection.
    EXPECT_EQ(call->actions.size(), 1u);
    // A chat address of the wrong length still makes a chat call, of no chat.
    RefObj::Ptr<PhoneCall> chat(
        new PhoneCall(client->netClient(), makeInfo(CallShape().dir(1).address("chat:12")).get(), 2, 0));
    EXPECT_TRUE(chat->flags & PhoneCall::ChatCall);
    EXPECT_EQ(chat->chatId, UCC::UserChatID{});
}

// A lost connection removes no established call by itself. The old calls stay until the client is
// ready again, and only those not named in between are dropped.
TEST_F(PhoneCallTest, AReconnectionKeepsTheCallsAndMembersTheServiceNamesAgain) {
    info(CallShape().id(1).dir(1), 3);
    info(CallShape().id(2).dir(2), 3);
    // Connecting call 2 matters later: it is the reason this call is answered again after the
    // reconnection.
    manager->onCallConnected(2);
    for (uint64_t member : {7, 8}) manager->onMemberInfo(2, makeMember(member).get(), 3);
    manager->take();

    manager->onClientDisconnected();
    // Call 2 and its member 8 are named between the disconnection and onClientReady, which is what
    // saves them. Call 1 and member 7 are left out on purpose.
    info(CallShape().id(2).dir(2), 3);
    manager->onMemberInfo(2, makeMember(8).get(), 4);
    // Ends the member list of call 2. Member 7 was not named since the disconnection, so it goes
    // here, before onClientReady removes call 1; the expected order of lines shows this.
    manager->onMemberFlush(2);
    manager->onClientReady(kMe);
    const auto events = manager->take();
    EXPECT_EQ(events, (std::vector<std::string>{"member- 2 7", "removed 1"}));
    EXPECT_EQ(manager->findCall(1), nullptr);
    PhoneCall* kept = manager->findCall(2);
    ASSERT_NE(kept, nullptr);
    // It was connected: answered again, and the answer goes out now that the client is ready.
    EXPECT_TRUE(kept->state & PhoneCall::Accepted);
    EXPECT_TRUE(kept->state & PhoneCall::Ready);
    EXPECT_TRUE(kept->actions.empty());
    ASSERT_EQ(kept->members.size(), 1u);
    // The member was updated in place from status 3 to 4, and no "member+" line was given for it.
    EXPECT_EQ(kept->members.begin()->second->status, 4u);
}

// The steps run in order on the same call, so each one depends on the state its predecessors left.
// A step's expected list is complete: an empty one means no notice at all.
TEST_F(PhoneCallTest, ChangesAreReportedOnceAndUnknownCallsOnlyLogged) {
    info(CallShape().id(1).dir(2), 0);
    manager->take();
    struct Step {
        std::function<void()> run;
        std::vector<std::string> events;
    };
    // The first price of 12 is a change and is reported; the same price again is not. Announcing
    // the call with equal details is silent too, while placement 2 changes the packed word from
    // 0x002 to 0x202 and counts as new info. Call 99 does not exist, so its price and its closing
    // give no notice.
    const Step steps[] = {
        {[&] { manager->onCallPrice(1, 12); }, {"updated 1 info"}},
        {[&] { manager->onCallPrice(1, 12); }, {}},
        {[&] { manager->onShare(1, "code"); }, {"updated 1 info"}},
        {[&] { manager->onShare(1, "code"); }, {}},
        {[&] { manager->onCallConnected(1); }, {"updated 1"}},
        {[&] { manager->onCallConnected(1); }, {}},
        {[&] { manager->onCallDisconnected(1); }, {"updated 1"}},
        {[&] { manager->onCallDisconnected(1); }, {}},
        {[&] { info(CallShape().id(1).dir(2), 0); }, {}},
        {[&] { info(CallShape().id(1).dir(2).place(2), 0); }, {"updated 1 info"}},
        {[&] { manager->onCallPrice(99, 1); }, {}},
        {[&] { manager->onCallClosed(99, true); }, {}},
        {[&] { manager->onCallClosed(1, true); }, {"removed 1"}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i].run();
        EXPECT_EQ(manager->take(), steps[i].events);
    }
}

// The bridge id of a call ties it to a meeting, and a meeting is shown only while no call has its
// id as bridge.
TEST_F(PhoneCallTest, AMeetingIsShownExactlyWhileNoCallIsBridgedIntoIt) {
    // The call into meeting 500 comes first, so the start of 500 gives no notice while the
    // unbridged 600 is shown at once.
    info(CallShape().id(1).dir(2).bridge(500), 3);
    manager->take();
    manager->onMeetingStart(kMe, 500, 0);
    manager->onMeetingStart(kMe, 600, 0);
    EXPECT_EQ(manager->take(), (std::vector<std::string>{"shown 600"}));
    // Closing the only call bridged into 500 brings that meeting up, after the removal is
    // reported. Ending it twice then hides it once.
    manager->onCallClosed(1, true);
    EXPECT_EQ(manager->take(), (std::vector<std::string>{"removed 1", "shown 500"}));
    manager->onMeetingEnd(500);
    manager->onMeetingEnd(500);
    EXPECT_EQ(manager->take(), (std::vector<std::string>{"hidden 500"}));
    // After a lost connection a meeting the service does not name again is ended.
    manager->onClientDisconnected();
    manager->onClientReady(kMe);
    EXPECT_EQ(manager->take(), (std::vector<std::string>{"hidden 600"}));
}

TEST_F(PhoneCallTest, APendingCallTakesItsIdFromItsStartAndGoesWithTheConnection) {
    PhoneCall* first = manager->startCall(CallShape().dir(2));
    manager->startCall(CallShape().dir(2));
    // The service's answer is matched by the call's objectId. The same PhoneCall object moves from
    // the pending list to the known calls under id 0x77, so pointers to it stay good.
    manager->onCallStart(0x77, first->objectId);
    EXPECT_EQ(manager->findCall(0x77), first);
    EXPECT_EQ(manager->pendingCount(), 1u);
    // Only the second call, still pending, is lost here. The first already has an id and waits for
    // the next onClientReady, so there is no "removed 119".
    manager->onClientDisconnected();
    EXPECT_EQ(manager->pendingCount(), 0u);
    EXPECT_EQ(manager->take(), (std::vector<std::string>{"removed 0"}));
}

// Io-thread events of one persona, built from packets as the service sends them.
TEST_F(PhoneCallTest, EventsWaitForThePersonaAndWithoutAManagerAreDropped) {
    auto packet = [](uint64_t callId, uint16_t sub, uint64_t value1) {
        RefObj::Ptr<UCP::PKT::PhoneCall> p(new UCP::PKT::PhoneCall(callId, sub, 64));
        p->putU64(32, value1);
        // The value is 0x2001. Its low bits give direction 1, as in makeInfo, and the call comes
        // out ringing.
        if (sub == 1) p->kvAddU64(48, 1 | (2u << 12));
        return p;
    };
    UCC::UI::NetPCM pcm;
    pcm.init(kMe);
    // The manager is set before any packet comes in; the second NetPCM below leaves this step out
    // to reach the dropping path.
    pcm.setUI(manager);
    pcm.onPacket(packet(5, 1, 0).get());
    pcm.onPacket(packet(5, 17, 40).get());
    pcm.onPacket(packet(5, 8, 0).get());  // member id 0: the end of the member list
    // Running the loop here proves that the events are held back, not merely posted and not yet
    // delivered.
    loop.runPending();
    EXPECT_TRUE(manager->events.empty());
    pcm.onPersonaReady();
    // The second call must not deliver the held events again: one "added" and one "updated" line
    // are expected. The end of the member list gives no line.
    pcm.onPersonaReady();
    loop.runPending();
    EXPECT_EQ(manager->take(), (std::vector<std::string>{"added 5", "updated 5 info"}));
    EXPECT_TRUE(manager->findCall(5)->flags & PhoneCall::Ringing);

    LogCapture log;
    UCC::UI::NetPCM none;
    none.init(kMe);
    // These three and the unknown command arrive before the persona is ready, one more call packet
    // after it. That makes 3 + 1 = 4 drops, with command 99 logged apart from them.
    for (int i = 0; i < 3; ++i) none.onPacket(packet(6, 4, 0).get());
    none.onPacket(packet(6, 99, 0).get());
    none.onPersonaReady();
    none.onPacket(packet(6, 4, 0).get());
    // The logger folds a run of equal lines into the first and a count of the others.
    LOGF(Log::PNC, "phone call test: end of drops");
    const std::string drop = "UCC::UI::NetPCM drop call, ui is NULL";
    const std::string repeated = "The previous message repeated ";
    size_t drops = 0;
    std::string last;
    for (const auto& line : log.lines()) {
        if (line.text == drop) {
            ++drops;
        } else if (last == drop && line.text.rfind(repeated, 0) == 0) {
            // The number leads the rest of the line and stoul stops after it. A drop line followed
            // by a repeat count of 3 adds up to 4.
            drops += std::stoul(line.text.substr(repeated.size()));
            // Skipping the update keeps last at the drop line, so a further count line would still
            // be added to the drops.
            continue;
        }
        last = line.text;
    }
    EXPECT_EQ(drops, 4u);
    EXPECT_TRUE(log.contains(Log::PNC, "unsuported phone call command 99"));
}

// Over a signed-in connection: a call the service announces rings, its answer and the hang-up of an unknown
// start go out as the service expects them.
TEST_F(PhoneCallTest, TheServiceRingsAndHearsTheAnswerAndTheHangUp) {
    UCC::Client::setAllowPlainLoginForTesting(true);
    LogCapture log;
    FakeChatServer server(FakeChatServer::Options{});
    server.setHandler([](const cw::Packet& p) -> std::vector<cw::Packet> {
        // Only command 26 is answered, by a response marked as last that carries the request's own
        // id. Other packets get no reply and are just there for waitFor to find.
        if (p.command != 26) return {};
        return {cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), p.requestId)};
    });
    UCC::ConnectionInfo connection;
    connection.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
    connection.registeredUser = true;
    connection.login = "ann";
    connection.password = "secret-pw";
    connection.loginOptions = 3;
    client->connect(connection, true);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));

    server.sendPhoneCall(1, 0xABCDEF, 0, 0,
                         cw::Body().u64(48, 1 | (2u << 12)).str(134, "+15550100").str(138, "call-key").bytes());
    // The packet arrives over the socket, so the call is not there yet when sendPhoneCall returns;
    // the loop has to be pumped until it is.
    ASSERT_TRUE(pumpUntil([&] { return manager->findCall(0xABCDEF) != nullptr; }));
    PhoneCall* call = manager->findCall(0xABCDEF);
    EXPECT_TRUE(call->flags & PhoneCall::Ringing);
    EXPECT_EQ(call->info->remoteAddress, "+15550100");
    // Its price, and a member that joins.
    server.sendPhoneCall(17, 0xABCDEF, 25);
    server.sendPhoneCall(8, 0xABCDEF, 0x33, 3, cw::Body().u64(65, 2002).str(71, "+15550101").str(3, "Bea").bytes());
    // Waiting for the member is enough for the price too, because the price was sent earlier on
    // the same connection.
    ASSERT_TRUE(pumpUntil([&] { return call->findMember(0x33) != nullptr; }));
    EXPECT_EQ(call->price, 25u);
    EXPECT_EQ(call->findMember(0x33)->info->label, "Bea");
    EXPECT_EQ(call->findMember(0x33)->status, 3u);

    struct Answer {
        bool transfer;
        uint16_t callFlags;
    };
    // Counts the packets of command 40 so far. The two answers are numbers 1 and 2, and the
    // hang-up below is number 3.
    size_t sent = 0;
    // The second answer goes to a call that is already accepted and must still be sent, now with
    // the transfer flag as 1 in place of 0.
    for (const Answer& a : {Answer{false, 0}, Answer{true, 1}}) {
        SCOPED_TRACE(a.transfer);
        call->accept(a.transfer);
        const auto accept = server.waitFor(40, ++sent);
        ASSERT_TRUE(accept);
        EXPECT_EQ(accept->u16At(16), 3u);
        EXPECT_EQ(accept->u16At(18), a.callFlags);
        EXPECT_EQ(accept->u64At(24), 0xABCDEFu);
        EXPECT_EQ(accept->u64At(32), 0u);
        EXPECT_EQ(accept->channel(), 0u);
        EXPECT_TRUE(accept->entries().empty());
    }
    // No pending call has object id 4242, so nobody here wants the call the service has just
    // started. The manager asks for it to be hung up, with subcommand 5 where an answer has 3.
    manager->onCallStart(0x5151, 4242);
    const auto hangUp = server.waitFor(40, ++sent);
    ASSERT_TRUE(hangUp);
    EXPECT_EQ(hangUp->u16At(16), 5u);
    EXPECT_EQ(hangUp->u64At(24), 0x5151u);
    EXPECT_EQ(hangUp->channel(), 0u);
    // The call's key reaches no log line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("call-key"), std::string::npos) << line.text;
    UCC::Client::setAllowPlainLoginForTesting(false);
}

// Runs each chat call through its whole life, started, updated and finished, and checks the phone
// call the manager makes of it.
TEST_F(PhoneCallTest, AChatCallIsPresentedAsAPhoneCall) {
    struct Case {
        const char* name;
        uint64_t peer;
        bool mine;
        bool inviteAlert;
        uint32_t userState;
        uint32_t mud;
        uint32_t direction;
        uint32_t status;
        bool connected;
        bool noAlert;
    };
    // An own invitation gives direction 2, another's gives 1. Status is 2 only when nothing is
    // known of the user, and 3 once a state is published or the call is joined. NoAlert needs an
    // invitation without alert from someone else that is not joined: the second case has it, the
    // fourth does not, although its inviteFlag is false as well.
    const Case cases[] = {
        {"started here, not joined", 3001, true, true, 0, 0, 2, 3, false, false},
        {"from someone else, nothing known", 3002, false, false, 0, 0, 1, 2, false, true},
        {"from someone else, a published state", 3003, false, true, 0, 3, 1, 3, false, false},
        {"joined, alert whatever the invitation says", 3004, false, false, 2, 0, 1, 3, true, false},
    };
    UCC::UI::PhoneCallPlugin plugin(manager);
    uint64_t callId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UCC::UserChatID chatId{UCP::ChatID(kMe, c.peer), kMe};
        RefObj::Ptr<UCC::UI::AChatInfo> chatInfo(new UCC::UI::AChatInfo(chatId, 1));
        RefObj::Ptr<UCC::UI::AChat> chat(new UCC::UI::AChat(chatInfo.get(), client->mainPersona()));
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
        invite->chat = chatId;
        // Raised for each case, from 101 on, so a call left over from one case could not pass for
        // the next one's.
        invite->callId = ++callId;
        invite->mine = c.mine;
        invite->inviteFlag = c.inviteAlert;
        invite->details = R"({"ciid":"c","access_code":"","conf_ac":"4455","pin":"77","conf_sbc":"sbc.test"})";
        RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
        call->setUserCallState(c.userState);
        if (c.mud != 0) call->syncMUDValue(nullptr, c.mud);

        // The waits below look for a list that is not empty, so old lines must be gone before the
        // plugin is called.
        manager->take();
        plugin.uccOnCallStarted(chat.get(), call.get());
        ASSERT_TRUE(pumpUntil([&] { return !manager->events.empty(); }));
        EXPECT_EQ(manager->take(), (std::vector<std::string>{"added " + std::to_string(callId)}));
        PhoneCall* phone = manager->findCall(callId);
        ASSERT_NE(phone, nullptr);
        EXPECT_EQ(phone->info->direction, c.direction);
        EXPECT_EQ(phone->status, c.status);
        EXPECT_EQ(bool(phone->flags & PhoneCall::Connected), c.connected);
        EXPECT_EQ(bool(phone->state & PhoneCall::NoAlert), c.noAlert);
        EXPECT_TRUE(phone->flags & PhoneCall::ChatCall);
        EXPECT_EQ(phone->chatId, chatId);
        EXPECT_EQ(phone->info->remoteAddress, "chat:" + UCC::ucid2str(chatId));
        EXPECT_EQ(phone->info->personaId, kMe);
        // The persona's own user has no numbers.
        EXPECT_EQ(phone->info->localNumber, "");
        // Taken from conf_ac in the invitation's details, not from access_code.
        EXPECT_EQ(phone->info->accessCode, "4455");
        EXPECT_EQ(phone->info->pin, "77");
        EXPECT_EQ(phone->info->sbc, "sbc.test");

        // Presented again with nothing new: the same call, unchanged.
        plugin.uccOnCallUpdated(chat.get(), call.get());
        ASSERT_TRUE(pumpUntil([&] { return !manager->events.empty(); }));
        // Unlike a repeated onPhoneCallInfo, a repeated chat call does give a notice, though one
        // without the info suffix.
        EXPECT_EQ(manager->take(), (std::vector<std::string>{"updated " + std::to_string(callId)}));
        plugin.uccOnCallFinished(chat.get(), call.get());
        ASSERT_TRUE(pumpUntil([&] { return !manager->events.empty(); }));
        EXPECT_EQ(manager->take(), (std::vector<std::string>{"removed " + std::to_string(callId)}));
    }
}

TEST_F(PhoneCallTest, PluginEventsStopOnceTheClientHasGone) {
    UCC::UI::PhoneCallPlugin plugin(manager);
    // Fetched while the client is alive, since it is needed after destroy.
    UCC::UI::NetClient* net = manager->netClient();
    int heard = 0;
    // The right manager adds 1 and a wrong one 100, so a total of exactly 1 proves a single call
    // with the right manager.
    plugin.postPCMCall([&](APhoneCallManager* m) { heard += m == manager ? 1 : 100; });
    ASSERT_TRUE(pumpUntil([&] { return heard != 0; }));
    EXPECT_EQ(heard, 1);

    client->destroy();
    LogCapture log;
    plugin.postPCMCall([&](APhoneCallManager*) { heard += 10; });
    // Would look the chat up in a UI client that is no longer there.
    UCC::UI::PhoneCallPlugin::any_AcceptChatCall(net, UCC::UserChatID{UCP::ChatID(kMe, 3001), kMe}, false);
    // Gives anything posted in spite of the destroyed client the time to run. A late call would
    // make heard 11.
    settle(8);
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(log.contains(Log::PNC, "for accept call"));
}

}  // namespace phone_call_test
}  // namespace cvn::testing
