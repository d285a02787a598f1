// The session client's decisions: whether it should be connected, under which conference name, which stream it
// should hold and what becomes of the one it holds; how each kind of connection is made; the node's host name.
#include "SSE/EngineState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sse_engine_state_test {

using vz::SSE::ConnectionPlan;
using vz::SSE::EngineFacts;
using vz::SSE::EnginePlan;
using vz::SSE::planConnection;
using vz::SSE::planEngine;
using vz::SSE::StoredServer;

// Everything present; this client (7) views session 9 in conference 100, not yet connected.
EngineFacts readyFacts() {
    // Both plan tables start from these facts. They amount to a complete set for a viewer, so a
    // row only has to change the fields it is about.
    EngineFacts f;
    f.conferenceId = 100;
    f.hasAgent = true;
    f.ownSessionId = 7;
    f.broadcaster = 9;
    f.serverHost = "dp.example";
    f.serverPort = 443;
    f.started = true;
    return f;
}

// Each row takes a fresh complete set, spoils exactly one fact and expects the same full teardown,
// which shows that every listed fact is needed on its own.
TEST(SSEEngineStateTest, AnyMissingFactTearsEverythingDown) {
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer. A row that needs to capture something would need another type here.
        void (*spoil)(EngineFacts&);
    };
    const std::vector<Case> cases = {
        {"conference", [](EngineFacts& f) { f.conferenceId = 0; }},
        {"agent", [](EngineFacts& f) { f.hasAgent = false; }},
        {"own session", [](EngineFacts& f) { f.ownSessionId = 0; }},
        {"broadcaster", [](EngineFacts& f) { f.broadcaster = 0; }},
        {"server host", [](EngineFacts& f) { f.serverHost.clear(); }},
        {"server port", [](EngineFacts& f) { f.serverPort = 0; }},
        {"started", [](EngineFacts& f) { f.started = false; }},
    };
    for (const Case& c : cases) {
        // Built anew for each row. A shared object would carry one row's spoiled field into the
        // next, and the later rows would prove nothing.
        EngineFacts f = readyFacts();
        // Even a connected client with a fitting stream goes.
        f.clientActive = true;
        // Name, type and broadcaster match what the complete facts ask for. The row "same viewer
        // kept" in the next test has the same values and plans kKeep with kKeepStream, so the
        // teardown here comes from the spoiled fact alone.
        f.clientConference = "VOIP_100";
        f.currentType = vz::SSE::kViewer;
        f.currentBroadcaster = 9;
        c.spoil(f);
        const EnginePlan plan = planEngine(f);
        EXPECT_EQ(plan.client, EnginePlan::kTearDown) << c.what;
        EXPECT_EQ(plan.stream, EnginePlan::kDrop) << c.what;
        EXPECT_EQ(plan.streamType, vz::SSE::kNoStream) << c.what;
    }
}

// Each row gives the wanted state and the present one and checks the four results together: what
// to do with the client, the conference name, the wanted stream type and what to do with the
// stream.
TEST(SSEEngineStateTest, WantedStreamConferenceNameAndActions) {
    struct Case {
        const char* what;
        // 0 stands for the main conference, named after conference 100. Another value takes its
        // place in the name: 4242 gives VOIP_4242.
        uint64_t subConference;
        uint32_t broadcaster;
        // Chooses between the two host streams when the broadcaster is this client's own session
        // 7: 1 gives the screen host, while 2 and 5 both give the whiteboard host.
        uint32_t sourceKind;
        bool active;
        const char* activeConference;
        // The present stream as a plain number: 0 is none, 1 the screen host, 2 the viewer and 3
        // the whiteboard host. With 0 a wanted stream is created; otherwise it is kept or
        // replaced.
        uint32_t currentType;
        // Matters for a viewer: with 9 held and 11 wanted, the type still fits but the stream is
        // replaced. The host rows carry 0 here and are still kept when the type fits.
        uint32_t currentBroadcaster;
        EnginePlan::Client client;
        const char* name;
        uint32_t type;
        EnginePlan::Stream stream;
    };
    using E = EnginePlan;
    const std::vector<Case> cases = {
        {"first viewer", 0, 9, 1, false, "", 0, 0, E::kConnect, "VOIP_100", vz::SSE::kViewer, E::kCreate},
        {"own screen", 0, 7, 1, false, "", 0, 0, E::kConnect, "VOIP_100", vz::SSE::kScreenHost, E::kCreate},
        {"own whiteboard", 0, 7, 2, false, "", 0, 0, E::kConnect, "VOIP_100", vz::SSE::kWhiteboardHost, E::kCreate},
        {"same viewer kept", 0, 9, 1, true, "VOIP_100", 2, 9, E::kKeep, "VOIP_100", vz::SSE::kViewer, E::kKeepStream},
        {"whiteboard kept", 0, 7, 5, true, "VOIP_100", 3, 0, E::kKeep, "VOIP_100", vz::SSE::kWhiteboardHost,
         E::kKeepStream},
        {"other broadcaster", 0, 11, 1, true, "VOIP_100", 2, 9, E::kKeep, "VOIP_100", vz::SSE::kViewer, E::kReplace},
        {"screen to whiteboard", 0, 7, 2, true, "VOIP_100", 1, 0, E::kKeep, "VOIP_100", vz::SSE::kWhiteboardHost,
         E::kReplace},
        {"presenter becomes viewer", 0, 9, 1, true, "VOIP_100", 1, 0, E::kKeep, "VOIP_100", vz::SSE::kViewer,
         E::kReplace},
        {"sub-conference named", 4242, 9, 1, false, "", 0, 0, E::kConnect, "VOIP_4242", vz::SSE::kViewer, E::kCreate},
        // A new name disconnects: the stream goes with the old session even when it would fit.
        {"sub-conference change", 4242, 9, 1, true, "VOIP_100", 2, 9, E::kReconnect, "VOIP_4242", vz::SSE::kViewer,
         E::kReplace},
        {"back to the main conference", 0, 9, 1, true, "VOIP_4242", 0, 0, E::kReconnect, "VOIP_100", vz::SSE::kViewer,
         E::kCreate},
    };
    for (const Case& c : cases) {
        EngineFacts f = readyFacts();
        f.subConferenceId = c.subConference;
        // Replaces the 9 from the complete facts. A value of 7 equals ownSessionId and makes this
        // client the presenter; any other value in the table makes it a viewer.
        f.broadcaster = c.broadcaster;
        f.sourceKind = c.sourceKind;
        f.clientActive = c.active;
        f.clientConference = c.activeConference;
        f.currentType = c.currentType;
        f.currentBroadcaster = c.currentBroadcaster;
        const EnginePlan plan = planEngine(f);
        EXPECT_EQ(plan.client, c.client) << c.what;
        // For "sub-conference change" the client holds VOIP_100 and the facts give 4242, so the
        // name becomes VOIP_4242 and the client reconnects.
        EXPECT_EQ(plan.conferenceName, c.name) << c.what;
        EXPECT_EQ(plan.streamType, c.type) << c.what;
        EXPECT_EQ(plan.stream, c.stream) << c.what;
    }
}

// Checks which way a connection of each kind is made and, for connector rows, where its internal
// address, fingerprint, common name and gateway come from.
TEST(SSEEngineStateTest, ConnectionKinds) {
    // The stored fingerprint differs from the 11:22 passed as an argument below, so the result
    // shows which of the two was used.
    const StoredServer server{"10.0.0.5", 8443, "AB:CD", "dp.internal"};
    struct Case {
        const char* what;
        uint32_t kind;
        // For kind 2 this is the gateway name. A trailing "tcp.gw" is cut, so "abctcp.gw" gives
        // "abc". What remains must be a bare host name: nothing left, a slash, a colon or a space
        // refuses the connection, while an empty argument falls back to the session's gateway.
        const char* tlsName;
        ConnectionPlan::Way way;
        const char* internalHost;
        uint32_t internalPort;
        const char* fingerprint;
        const char* commonName;
        const char* gateway;
    };
    using C = ConnectionPlan;
    const std::vector<Case> cases = {
        // The server connection uses what setServerAddr stored, never the argument.
        {"server", 1, "", C::kConnector, "10.0.0.5", 8443, "AB:CD", "dp.internal", "gw.session"},
        {"proxy without gateway", 2, "", C::kConnector, "", 0, "11:22", "", "gw.session"},
        {"proxy gateway", 2, "abc", C::kConnector, "", 0, "11:22", "", "abc"},
        {"proxy gateway suffix cut", 2, "abctcp.gw", C::kConnector, "", 0, "11:22", "", "abc"},
        {"proxy gateway host", 2, "gw-1.example.nettcp.gw", C::kConnector, "", 0, "11:22", "", "gw-1.example.net"},
        {"suffix alone", 2, "tcp.gw", C::kRefused, "", 0, "", "", ""},
        {"gateway with a path", 2, "evil/x", C::kRefused, "", 0, "", "", ""},
        {"gateway with a port", 2, "abc:99tcp.gw", C::kRefused, "", 0, "", "", ""},
        {"gateway with a space", 2, "a b", C::kRefused, "", 0, "", "", ""},
        {"node", 3, "abc", C::kPlain, "", 0, "", "", ""},
        // Unknown kinds go as a proxy would, without its gateway name.
        {"other kind", 9, "abc", C::kConnector, "", 0, "11:22", "", "gw.session"},
    };
    for (const Case& c : cases) {
        const ConnectionPlan plan = planConnection(c.kind, "11:22", c.tlsName, server, "gw.session");
        EXPECT_EQ(plan.way, c.way) << c.what;
        // The refused and plain rows hold empty fillers in the remaining columns, so those fields
        // are not compared for them.
        if (plan.way != C::kConnector) {
            continue;
        }
        EXPECT_EQ(plan.internalHost, c.internalHost) << c.what;
        EXPECT_EQ(plan.internalPort, c.internalPort) << c.what;
        EXPECT_EQ(plan.fingerprint, c.fingerprint) << c.what;
        EXPECT_EQ(plan.commonName, c.commonName) << c.what;
        EXPECT_EQ(plan.gatewayUrl, c.gateway) << c.what;
    }
}

// The name is cut at the first dot and then limited to 63 characters: 70 letters give 63,
// "name.a.b" gives "name", and a leading dot leaves an empty name.
TEST(SSEEngineStateTest, ShortHostName) {
    struct Case {
        std::string host;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"name.suffix", "name"},
        {"name.a.b", "name"},
        {"plain", "plain"},
        {".leading", ""},
        {"", ""},
        {std::string(70, 'h'), std::string(63, 'h')},
        {std::string(63, 'h') + ".x", std::string(63, 'h')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vz::SSE::shortHostName(c.host), c.expected) << c.host;
    }
}

}  // namespace sse_engine_state_test
