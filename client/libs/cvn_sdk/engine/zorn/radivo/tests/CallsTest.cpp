/*
 * Runs a softphone client against a fake service and checks what becomes of its calls: queuing,
 * matching, roles, transfers, hang-ups and teardown. A test usually creates the service, brings
 * one or more recording clients to the ready state, then lets either side act by sending call
 * elements or using the client's call objects. The client's events are delivered on the test's own
 * interface loop, so they become visible once a helper such as reach, got or ui.runUntil runs that
 * loop. What the client did is read from the service's journal of received lines, and what it
 * reported from the lists the recording client keeps.
 */
#include "SpcTesting.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace spc_calls_test {

using cvn::testing::FakeSoftphoneService;
using spc_testing::RecordingClient;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// The extra attributes are appended after the four fixed ones, so callElement(77, "ringing",
// {{"destination", "cconf:c9"}}) gives id, status, dir, remote and then destination. Nothing is
// replaced: a key that is already among the four would appear twice.
std::string callElement(uint64_t id, const std::string& status, Attrs more = {}) {
    Attrs attrs{{"id", std::to_string(id)}, {"status", status}, {"dir", "in"}, {"remote", "2002"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return FakeSoftphoneService::element("call", attrs);
}

// The service journals every command; a hook that returns true leaves the service's own answers out.
class SpcCallsTest : public spc_testing::SpcFixture {
protected:
    // Withholds the service's READY. A client still reaches SPC::Ready with it, so that state does
    // not mean the number can place calls yet; calls started now stay pending until sendReady.
    FakeSoftphoneService::Options quiet() {
        FakeSoftphoneService::Options o;
        o.sendReady = false;
        return o;
    }
    // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. A
    // client that never gets ready is therefore reported here, but the test goes on.
    RecordingClient& readyClient(FakeSoftphoneService& service, const std::string& phone = "1001") {
        RecordingClient& client = newClient();
        client.connect(info(service.url(), phone), true);
        EXPECT_TRUE(reach(client, SPC::Ready));
        return client;
    }
    // The phone is taken from the client, so the element names the number in the form the client
    // registered. The outcome of the wait is not checked; callers assert on what follows.
    void sendReady(FakeSoftphoneService& service, RecordingClient& client) {
        const size_t before = client.numberReady.size();
        service.send(FakeSoftphoneService::element("ready", {{"phone", client.ownNumber()}}));
        ui.runUntil([&] { return client.numberReady.size() > before || client.numberReady.size() == 1; });
    }
    // Runs the interface loop while it waits, so the client's own work can go on. The count covers
    // the service's whole life, so a test that has already seen commands of this name must add the
    // earlier ones.
    bool got(FakeSoftphoneService& service, const std::string& name, size_t count) {
        return ui.runUntil([&] { return service.received(name).size() >= count; });
    }
    // The type and target leave together as one attribute, here destination="cconf:c1".
    SPC::StartCallRequest to(const std::string& remote) {
        SPC::StartCallRequest r;
        r.remote = remote;
        r.destinationType = SPC::DT_CCONF;
        r.destinationTarget = "c1";
        return r;
    }
    // Id and reason must match in the same record, and the whole list is searched because calls
    // may finish in either order.
    static bool finishedWith(const RecordingClient& c, uint64_t id, const std::string& reason) {
        return std::any_of(c.finished.begin(), c.finished.end(),
                           [&](const spc_testing::Finished& f) { return f.id == id && f.reason == reason; });
    }
};

// Each case starts a call before the number is ready, ages it on the clock and then sends READY.
// The ages lie 500 ms below and 1500 ms above nineteen seconds, which leaves room for the time the
// pauses take.
TEST_F(SpcCallsTest, OutgoingCallsWaitForReadyAndAgeOutAfterNineteenSeconds) {
    struct Case {
        uint64_t ageMs;
        bool sent;
    };
    const Case cases[] = {{0, true}, {18500, true}, {20500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageMs);
        // The case before left the clock moved. It goes back before the call starts, so that ageMs
        // is the call's whole age.
        clockOffsetMs = 0;
        FakeSoftphoneService service(quiet());
        RecordingClient& client = readyClient(service);
        SPC::ACall* call = client.startCall(to("+1 (555) 200-0002"));
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(client.pendingCalls().first, call);
        // A command that must not be sent can only be ruled out after giving it time to arrive.
        ui.runFor(std::chrono::milliseconds(150));
        EXPECT_TRUE(service.received("start-call").empty());
        // The clock moves before READY goes out, so the call already has its age when the number
        // becomes ready.
        clockOffsetMs = c.ageMs;
        sendReady(service, client);
        if (c.sent) {
            ASSERT_TRUE(got(service, "start-call", 1));
            EXPECT_EQ(service.received("start-call")[0],
                      "<start-call phone=\"1001\" to=\"+1 (555) 200-0002\" intent=\"call\" destination=\"cconf:c1\"/>");
            // The service's "new" CALL gives the pending call its id.
            ASSERT_TRUE(ui.runUntil([&] { return client.activeCalls().first == call; }));
            // Id 0 marks a call the service has not named yet. The same object moves from the
            // pending to the active list, so the pointer from startCall keeps its meaning.
            EXPECT_NE(call->id(), 0u);
            EXPECT_TRUE(call->has(SPC::ACall::Confirmed));
            EXPECT_TRUE(call->impl()->connectedHere);
        } else {
            ASSERT_TRUE(ui.runUntil([&] { return !client.finished.empty(); }));
            EXPECT_EQ(client.finished[0].reason, "lost");
            EXPECT_EQ(client.pendingCalls().first, nullptr);
            ui.runFor(std::chrono::milliseconds(100));
            EXPECT_TRUE(service.received("start-call").empty());
        }
        // The clients belong to the fixture but the service to this iteration, so they are let go
        // here, before the service they are connected to is destroyed.
        dropClients();
    }
}

// Two pending calls go to the same number, so only their order can tell them apart: the first
// "new" element takes the older one, which gets id 501, while the younger keeps id 0.
TEST_F(SpcCallsTest, NewCallsMatchPendingCallsInOrderAndUnknownOnesAreRefused) {
    FakeSoftphoneService service(quiet());
    // Only start-call is kept from the service, which would otherwise hand out ids of its own.
    // Registration is still answered as usual.
    service.setCommandHook([](const FakeSoftphoneService::Command& c) { return c.name == "start-call"; });
    RecordingClient& client = readyClient(service);
    SPC::ACall* first = client.startCall(to("2002"));
    SPC::ACall* second = client.startCall(to("2002"));
    sendReady(service, client);
    ASSERT_TRUE(got(service, "start-call", 2));
    service.send(
        FakeSoftphoneService::element("call", {{"id", "501"}, {"status", "new"}, {"dir", "out"}, {"remote", "2002"}}));
    ASSERT_TRUE(ui.runUntil([&] { return first->id() == 501; }));
    EXPECT_EQ(second->id(), 0u);
    EXPECT_EQ(client.findCall(501), first);
    EXPECT_EQ(client.pendingCalls().first, second);

    // A "new" CALL for a number nobody called is dropped and its id ignored until it finishes.
    service.send(
        FakeSoftphoneService::element("call", {{"id", "900"}, {"status", "new"}, {"dir", "out"}, {"remote", "9999"}}));
    ASSERT_TRUE(got(service, "drop-call", 1));
    EXPECT_EQ(service.received("drop-call")[0], "<drop-call phone=\"1001\" id=\"900\"/>");
    // The first "ringing" falls under the refusal, "finished" lifts it, and the second "ringing"
    // counts as a new call. Since newCalls holds 900 just once, the first one was ignored. The
    // three arrive in order on one connection, so no waits are needed between them.
    service.send(callElement(900, "ringing"));
    service.send(callElement(900, "finished", {{"reason", "x"}}));
    service.send(callElement(900, "ringing"));
    ASSERT_TRUE(ui.runUntil([&] { return client.findCall(900) != nullptr; }));
    EXPECT_EQ(client.newCalls, std::vector<uint64_t>{900});
}

TEST_F(SpcCallsTest, CallsNotConfirmedAgainAfterAReconnectionAreLost) {
    FakeSoftphoneService service;
    RecordingClient& client = readyClient(service);
    service.send(callElement(77, "ringing") + callElement(78, "ringing"));
    ASSERT_TRUE(ui.runUntil([&] { return client.newCalls.size() == 2; }));
    // Forgetting has to come before the drop. With the session still known, the client could
    // resume it and keep its calls.
    service.forget();
    service.dropConnection();
    // The service lost the session with its calls: the fresh session's READY finds neither confirmed again.
    ASSERT_TRUE(ui.runUntil([&] { return service.sessions().size() == 2; }));
    ASSERT_TRUE(ui.runUntil([&] { return finishedWith(client, 77, "lost") && finishedWith(client, 78, "lost"); }));
    EXPECT_EQ(client.activeCalls().first, nullptr);
}

// Each row acts on call 77 and compares the exact line that reaches the service. The hook keeps
// back all answers, so no reply from the service changes the call between rows.
TEST_F(SpcCallsTest, EveryCallCommandLeavesAsItsLine) {
    FakeSoftphoneService service;
    service.setCommandHook([](const FakeSoftphoneService::Command&) { return true; });
    RecordingClient& client = newClient();
    client.connect(info(service.url(), "1001"), true);
    // With the hook in place nobody answers REGISTER, so the test does it by hand, and only once
    // the command has arrived.
    service.waitFor([&] { return !service.received("register").empty(); });
    service.send(FakeSoftphoneService::element("registered", {{"phone", "1001"}}) +
                 FakeSoftphoneService::element("ready", {{"phone", "1001"}}));
    ASSERT_TRUE(reach(client, SPC::Ready));
    service.send(callElement(77, "ringing", {{"destination", "cconf:c9"}}));
    ASSERT_TRUE(ui.runUntil([&] { return client.findCall(77) != nullptr; }));
    SPC::ACall* call = client.findCall(77);
    struct Case {
        std::function<void()> act;
        const char* name;
        std::vector<std::string> lines;
    };
    // The rows share one call and run in this order, with the drop last. Mind the direction in
    // transferToCall: the argument 66 becomes callId, and the call it is made on, 77, becomes
    // toCall.
    const Case cases[] = {
        {[&] { call->accept2(true, ""); },
         "accept-call",
         {"<accept-call phone=\"1001\" id=\"77\" destination=\"\" mode=\"ttd\"/>"}},
        {[&] { call->moveToMeeting("555", "42"); },
         "accept-call",
         {"<accept-call phone=\"1001\" id=\"77\" destination=\"meeting:555_42\"/>"}},
        {[&] { call->hungup(false); }, "connect-call", {"<connect-call id=\"77\" connected=\"no\"/>"}},
        {[&] { call->impl()->transferToNumber(client.netClient(), "3003"); },
         "transfer-call",
         {"<transfer-call callId=\"77\" toNumber=\"3003\"/>"}},
        {[&] { call->impl()->transferToCall(client.netClient(), 66); },
         "transfer-call",
         {"<transfer-call callId=\"66\" toCall=\"77\"/>"}},
        {[&] { call->detach(false, true); },
         "detach-call",
         {"<detach-call phone=\"1001\" id=\"77\" mode=\"session\"/>"}},
        {[&] { call->drop(false); }, "drop-call", {"<drop-call phone=\"1001\" id=\"77\"/>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some names come up twice. For the second accept-call row this is 1, so the test waits
        // for two lines and compares only the second.
        const size_t before = service.received(c.name).size();
        c.act();
        ASSERT_TRUE(got(service, c.name, before + c.lines.size()));
        const auto lines = service.received(c.name);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), c.lines);
    }
    // A call outside a conference becomes a group conference of its own when made master.
    service.send(callElement(88, "ringing", {{"destination", "cconf:c8"}}));
    ASSERT_TRUE(ui.runUntil([&] { return client.findCall(88) != nullptr; }));
    // The table has left two accept-call lines, so index 2 is the first one makeMaster causes.
    // Only update-call is waited for, so accept-call must have left before it.
    const size_t accepts = service.received("accept-call").size();
    client.findCall(88)->makeMaster();
    ASSERT_TRUE(got(service, "update-call", 1));
    EXPECT_EQ(service.received("accept-call").at(accepts),
              "<accept-call phone=\"\" id=\"88\" destination=\"gcconf:c8\"/>");
    EXPECT_EQ(service.received("update-call")[0], "<update-call callId=\"88\" master=\"1\"/>");
    EXPECT_TRUE(client.findCall(88)->has(SPC::ACall::Master));
}

// A role follows the whole destination text, type included: "gcconf:M1" does not join
// "meeting:M1", and a plain cconf gives no role at all. A slave keeps its master's id in masterId;
// 0 means it has none.
TEST_F(SpcCallsTest, ConferenceRolesFollowTheDestination) {
    FakeSoftphoneService service;
    RecordingClient& client = readyClient(service);
    struct Case {
        uint64_t id;
        Attrs attrs;
        bool master;
        uint64_t masterId;
    };
    const Case cases[] = {
        {1, {{"destination", "meeting:M1"}, {"master", "yes"}}, true, 0},
        {2, {{"destination", "meeting:M1"}}, false, 1},
        {3, {{"destination", "meeting:M2"}}, true, 0},  // no master of its own yet: a virtual master
        {4, {{"destination", "gcconf:M1"}}, true, 0},   // another destination text
        {5, {{"destination", "cconf:M1"}}, false, 0},
    };
    for (const Case& c : cases) service.send(callElement(c.id, "ringing", c.attrs));
    ASSERT_TRUE(ui.runUntil([&] { return client.newCalls.size() == std::size(cases); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SPC::ACall* call = client.findCall(c.id);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->has(SPC::ACall::Master), c.master);
        EXPECT_EQ(call->has(SPC::ACall::Slave), c.masterId != 0);
        EXPECT_EQ(call->masterId, c.masterId);
    }
    // A meeting call keeps its destination when the service later names a cconf one.
    service.send(callElement(2, "established", {{"destination", "cconf:X"}}));
    // This one serves as a marker. It was sent after the element for call 2, so once call 5 is
    // established that element has been handled and the destination of call 2 can be judged.
    service.send(callElement(5, "established"));
    ASSERT_TRUE(ui.runUntil([&] { return client.findCall(5)->impl()->status == SPP::CallStatusEstablished; }));
    EXPECT_EQ(client.findCall(2)->impl()->destination.text(), "meeting:M1");
    // The master leaves: its first slave takes over and the service hears of it.
    service.send(callElement(1, "finished", {{"reason", "bye"}}));
    ASSERT_TRUE(got(service, "update-call", 1));
    EXPECT_EQ(service.received("update-call")[0], "<update-call callId=\"2\" master=\"1\"/>");
    EXPECT_TRUE(client.findCall(2)->has(SPC::ACall::Master));
    EXPECT_FALSE(client.findCall(2)->has(SPC::ACall::Slave));
    EXPECT_TRUE(finishedWith(client, 1, "bye"));
}

TEST_F(SpcCallsTest, TransferLegsKnowEachOtherUntilOneEnds) {
    FakeSoftphoneService service;
    RecordingClient& client = readyClient(service);
    // Waits for the number itself to be ready, so that the second leg is not held back as a
    // pending call.
    ASSERT_TRUE(ui.runUntil([&] { return client.numberReady.size() == 1; }));
    service.send(callElement(10, "established"));
    ASSERT_TRUE(ui.runUntil([&] { return client.findCall(10) != nullptr; }));
    SPC::StartCallRequest second = to("4004");
    // Naming call 10 here ties the two legs together. Once the service has given the new leg an
    // id, each leg holds the other's id in transferCallId.
    second.transferCallId = 10;
    SPC::ACall* leg = client.startCall(second);
    ASSERT_TRUE(ui.runUntil([&] { return leg->id() != 0; }));
    SPC::ACall* original = client.findCall(10);
    EXPECT_TRUE(leg->has(SPC::ACall::Transfer));
    EXPECT_EQ(leg->transferCallId, 10u);
    EXPECT_TRUE(original->has(SPC::ACall::Transfer));
    EXPECT_EQ(original->transferCallId, leg->id());
    // Saved before the drop, because the leg may no longer be used once it has finished.
    const uint64_t legId = leg->id();
    leg->drop(false);  // the client lets the leg go once it has finished
    ASSERT_TRUE(ui.runUntil([&] { return !original->has(SPC::ACall::Transfer); }));
    EXPECT_EQ(original->transferCallId, 0u);
    EXPECT_TRUE(finishedWith(client, legId, "dropped"));
}

// HungupPending means the hang-up still waits for the service. An established call hung up locally
// never gets it and reports one change; without local it is set and then cleared by the answer,
// which makes two. A ringing call keeps it even after the answer, with one change.
TEST_F(SpcCallsTest, HangUpsWaitForTheServiceUnlessLocalOnAnEstablishedCall) {
    struct Case {
        const char* status;
        bool local;
        bool pending;       // right after the hang-up
        bool pendingAfter;  // once the service has answered
        long changes;
    };
    // A device that no longer holds the call takes the service's answer as "already disconnected".
    const Case cases[] = {{"established", true, false, false, 1},
                          {"established", false, true, false, 2},
                          {"ringing", true, true, true, 1}};
    uint64_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.local ? " local" : ""));
        FakeSoftphoneService service;
        RecordingClient& client = readyClient(service);
        service.send(callElement(++id, c.status));
        ASSERT_TRUE(ui.runUntil([&] { return client.findCall(id) != nullptr; }));
        SPC::ACall* call = client.findCall(id);
        // The call came from the service and was not accepted here, so the connection that the
        // hang-up gives up is set by hand.
        call->impl()->connectedHere = true;
        // Leaves out the changes from the call's arrival, so the count below starts with the
        // hang-up.
        client.changed.clear();
        call->hungup(c.local);
        call->postCallChanged();  // a second change before the interface thread runs: still one notification
        EXPECT_EQ(call->has(SPC::ACall::HungupPending), c.pending);
        // A local hang-up lets go of the audio side at once; the other kind keeps it until the
        // service has answered.
        EXPECT_EQ(call->impl()->connectedHere, !c.local);
        ASSERT_TRUE(got(service, "connect-call", 1));
        ui.runFor(std::chrono::milliseconds(150));
        EXPECT_EQ(call->has(SPC::ACall::HungupPending), c.pendingAfter);
        EXPECT_FALSE(call->impl()->connectedHere);
        EXPECT_EQ(std::count(client.changed.begin(), client.changed.end(), id), c.changes);
        dropClients();
    }
}

TEST_F(SpcCallsTest, HangingUpAPendingCallCancelsItWithoutAWord) {
    FakeSoftphoneService service(quiet());
    RecordingClient& client = readyClient(service);
    SPC::ACall* call = client.startCall(to("2002"));
    call->hungup(true);
    EXPECT_EQ(client.pendingCalls().first, nullptr);
    // The finish is delivered from the loop and not from inside hungup, so the callback does not
    // re-enter the code that hung up.
    EXPECT_TRUE(client.finished.empty());  // on a later turn
    ASSERT_TRUE(ui.runUntil([&] { return !client.finished.empty(); }));
    EXPECT_EQ(client.finished[0].reason, "canceled");
    // READY is what releases pending calls, so it is sent now to show that the canceled one is no
    // longer among them.
    sendReady(service, client);
    ui.runFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(service.received("start-call").empty());
    EXPECT_TRUE(service.received("connect-call").empty());
}

TEST_F(SpcCallsTest, ACallRoutedBetweenTwoDevices) {
    FakeSoftphoneService service;
    RecordingClient& ann = readyClient(service, "1001");
    RecordingClient& bob = readyClient(service, "1002");
    // One loop serves both clients. Ann's number must be ready or her call would stay pending, and
    // bob's so that the call can reach him.
    ASSERT_TRUE(ui.runUntil([&] { return ann.numberReady.size() == 1 && bob.numberReady.size() == 1; }));
    SPC::ACall* out = ann.startCall(to("1002"));
    ASSERT_TRUE(ui.runUntil([&] { return bob.newCalls.size() == 1 && out->id() != 0; }));
    SPC::ACall* in = bob.findCall(bob.newCalls[0]);
    // Both ends share the service's id, which is why one id finds the call in either client later.
    EXPECT_EQ(in->id(), out->id());
    EXPECT_EQ(in->impl()->direction, SPP::DirIn);
    EXPECT_EQ(in->impl()->remote, "1001");
    EXPECT_EQ(in->impl()->status, SPP::CallStatusRinging);
    in->accept2(false, "");
    ASSERT_TRUE(ui.runUntil([&] { return out->impl()->status == SPP::CallStatusEstablished; }));
    EXPECT_EQ(out->impl()->hostPin, "4321");
    EXPECT_EQ(out->voipSBC(), FakeSoftphoneService::Options{}.sbc);
    EXPECT_EQ(out->impl()->destination.text(), "cconf:c1");
    // The host number is built from the conference number and the destination's target, here "c1".
    EXPECT_EQ(out->voipHostDID(), FakeSoftphoneService::Options{}.confDID + "_c1_host");
    EXPECT_TRUE(in->impl()->connectedHere);
    out->drop(false);
    // Read before the loop runs again, since the finish is handled there and the client then lets
    // the call go.
    const uint64_t id = out->id();
    ASSERT_TRUE(ui.runUntil([&] { return finishedWith(ann, id, "dropped") && finishedWith(bob, id, "dropped"); }));
    EXPECT_EQ(ann.findCall(id), nullptr);
    EXPECT_EQ(bob.findCall(id), nullptr);
}

// Destroys the client at varying moments while work is queued in both directions, and checks that
// no event follows.
TEST_F(SpcCallsTest, DestroyWithCommandsQueuedBothWaysCallsNothingBack) {
    FakeSoftphoneService service;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        RecordingClient& client = newClient();
        client.connect(info(service.url(), "1001"), true);
        // Odd rounds wait for the ready state and even ones do not. With the pause of 0, 5 or 10
        // ms below there are six combinations, and twelve rounds run each of them twice.
        if (round % 2) reach(client, SPC::Ready);
        std::string burst;
        for (int i = 0; i < 20; ++i) burst += callElement(uint64_t(1000 + i), "ringing");
        service.send(burst);
        client.startCall(to("2002"));
        client.requestNumberLookup("3003", "");
        client.history()->loadCalls(10);
        ui.runFor(std::chrono::milliseconds(round % 3 * 5));
        client.destroy();
        // Taken as soon as destroy returns. Notifications queued earlier may still be in the loop,
        // but running it must not raise the count. The object can still be read until dropClients.
        const int events = client.events;
        ui.runFor(std::chrono::milliseconds(30));
        EXPECT_EQ(client.events, events);
        dropClients();
    }
}

}  // namespace spc_calls_test
