// The fake conference bridge as a bare VoIP client sees it: admission by the hello's number, the join script after
// the answer, a RESPONSE for every command, and the end of the call.
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"

#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/UdpPeer.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeConferenceServer;
using vz::VoIPClient;
using namespace std::chrono_literals;

class BareClient : public VoIPClient {
public:
    void onCallStarted(ErrorCode code) override { events.push_back("started " + std::to_string(code)); }
    void onCallHungUp(ErrorCode code) override { events.push_back("hungup " + std::to_string(code)); }
    void onCallStateChanged(State state) override { events.push_back("call " + std::to_string(state)); }
    void onMediaStateChanged(MediaType, State) override {}
    void onCallMessage(const std::string& text) override { received += text + "\n"; }

    bool saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

    std::vector<std::string> events;
    std::string received;
};

class FakeConferenceServerTest : public ::testing::Test {
protected:
    explicit FakeConferenceServerTest(FakeConferenceServer::Options options = {}) : server(std::move(options)) {}
    ~FakeConferenceServerTest() override {
        client.reset();
        environment.stop();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::runUntil(io, done, bound);
    }

    BareClient& call(const std::string& toNumber) {
        client = std::make_unique<BareClient>();
        client->setSBCURL(server.wsURL());
        VoIPClient::CallInfo info;
        info.ToNumber = toNumber;
        client->startCall(info, "");
        return *client;
    }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    FakeConferenceServer server;
    std::unique_ptr<BareClient> client;
};

TEST_F(FakeConferenceServerTest, AdmittedCallerGetsTheJoinScriptAndAnswers) {
    server.addAttendee({7, "Ann \"A\" Lee", "Moderator", "audio,video", "5550107"});
    BareClient& c = call("8005550100_m-1_4321_en");
    ASSERT_TRUE(runUntil([&] {
        return c.saw("call 4") && c.received.find("NOTIFY-ENDOFJOINING") != std::string::npos;
    })) << c.received;
    EXPECT_TRUE(server.lastCallerIsModerator());
    EXPECT_EQ(server.lastToNumber(), "8005550100_m-1_4321_en");
    EXPECT_EQ(c.sessionID(), server.connectionId()) << "the answer carries the connection id";
    const std::string& r = c.received;
    const size_t version = r.find("NOTIFY-VERSION 4.0.190\n");
    const size_t conference = r.find("NOTIFY-CONFERENCE 8005550100 31337 False False False 1700000000\n");
    const size_t other = r.find("NOTIFY-JOIN 7 audio,video Private 7 Moderator ");
    const size_t own = r.find("NOTIFY-JOIN " + std::to_string(server.connectionId()) + " audio Private");
    ASSERT_NE(version, std::string::npos) << r;
    EXPECT_LT(version, conference);
    EXPECT_LT(conference, r.find("NOTIFY-GUID 0f3c-guid"));
    EXPECT_LT(r.find("NOTIFY-PIN 246810"), r.find("NOTIFY-CHAT-ID chat-77"));
    EXPECT_LT(other, own);
    EXPECT_NE(r.find("\"Ann \\\"A\\\" Lee\""), std::string::npos) << "names travel quoted";

    // Commands are answered 0, a scripted code, or held until released.
    server.setResponseCode("SET-TIMER", 5);
    c.sendMessage("QA-TALK-NEXT 11");
    c.sendMessage("SET-TIMER 12 60 \"x\"");
    ASSERT_TRUE(runUntil([&] {
        return r.find("RESPONSE 11 0\n") != std::string::npos && r.find("RESPONSE 12 5\n") != std::string::npos;
    })) << r
        << testing::PrintToString(server.clientLines());
    server.holdResponses(true);
    c.sendMessage("SECURE 13 True");
    ASSERT_TRUE(runUntil([&] { return server.clientSent("SECURE 13"); }));
    EXPECT_EQ(r.find("RESPONSE 13"), std::string::npos);
    server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return r.find("RESPONSE 13 0\n") != std::string::npos; }));

    server.terminate("Conference-Ended");
    ASSERT_TRUE(runUntil([&] { return c.saw("call 7"); })) << r;
    EXPECT_NE(r.find("NOTIFY-TERMINATION " + std::to_string(server.connectionId()) + " \"Conference-Ended\""),
              std::string::npos);
}

TEST_F(FakeConferenceServerTest, CallerOfAnotherNumberIsNotAdmitted) {
    BareClient& c = call("8009999999_m-1");
    ASSERT_TRUE(runUntil([&] { return !server.signalling().commands().empty(); }));
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.calls(), 0);
    EXPECT_EQ(c.received.find("NOTIFY-"), std::string::npos);
    EXPECT_FALSE(server.lastCallerIsModerator());
}

class PasswordBridgeTest : public FakeConferenceServerTest {
protected:
    static FakeConferenceServer::Options withPassword() {
        FakeConferenceServer::Options options;
        options.password = "open sesame";
        return options;
    }
    PasswordBridgeTest() : FakeConferenceServerTest(withPassword()) {}
};

// The bridge asks for the password instead of joining the caller, refuses a wrong one and joins on the right one.
TEST_F(PasswordBridgeTest, JoinWaitsForTheRightPassword) {
    BareClient& c = call("8005550100_m-1");
    const std::string& r = c.received;
    ASSERT_TRUE(runUntil([&] { return r.find("PASSWORD-REQUIRED\n") != std::string::npos; })) << r;
    EXPECT_EQ(r.find("NOTIFY-"), std::string::npos) << "nobody joins before the password";
    c.sendMessage("PASSWORD 21 open");
    ASSERT_TRUE(runUntil([&] { return r.find("RESPONSE 21 1\n") != std::string::npos; })) << r;
    c.sendMessage("PASSWORD 22 open sesame");
    ASSERT_TRUE(runUntil([&] {
        return r.find("RESPONSE 22 0\n") != std::string::npos && r.find("NOTIFY-ENDOFJOINING") != std::string::npos;
    })) << r;
    EXPECT_LT(r.find("RESPONSE 22 0\n"), r.find("NOTIFY-VERSION"));
    EXPECT_NE(r.find("NOTIFY-JOIN " + std::to_string(server.connectionId())), std::string::npos);
}

// Several callers in one conference, each through its own gateway.
class ConferenceOfSeveralTest : public ::testing::Test {
protected:
    ~ConferenceOfSeveralTest() override {
        clients.clear();
        environment.stop();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::runUntil(io, done, bound);
    }

    std::unique_ptr<FakeConferenceServer> conference(const std::string& lobbyMode = "off",
                                                     FakeConferenceServer::Options options = {}) {
        options.gateways = 2;
        options.lobbyMode = lobbyMode;
        return std::make_unique<FakeConferenceServer>(options);
    }

    // Calls through the gateway and waits for the end of the join script; the host calls with the host PIN.
    BareClient& call(FakeConferenceServer& server, unsigned gateway, const std::string& name, bool host) {
        clients.push_back(std::make_unique<BareClient>());
        BareClient& c = *clients.back();
        c.setSBCURL(server.wsURL(gateway));
        VoIPClient::CallInfo info;
        info.ToNumber = host ? "8005550100_m-1_4321" : "8005550100_m-1";
        info.UserName = name;
        c.startCall(info, "");
        EXPECT_TRUE(runUntil([&] { return c.received.find("NOTIFY-ENDOFJOINING") != std::string::npos; }))
            << c.received;
        return c;
    }

    // The words of the first received line that starts with the prefix; empty when there is none.
    static std::vector<std::string> line(const BareClient& c, const std::string& prefix) {
        std::istringstream in(c.received);
        for (std::string text; std::getline(in, text);) {
            if (text.rfind(prefix, 0) != 0) continue;
            std::vector<std::string> words;
            std::istringstream split(text);
            for (std::string word; split >> word;) words.push_back(word);
            return words;
        }
        return {};
    }

    static bool has(const BareClient& c, const std::string& text) { return c.received.find(text) != std::string::npos; }
    // Whether the client received the second line right after the first.
    static bool then(const BareClient& c, const std::string& first, const std::string& second) {
        std::istringstream in(c.received);
        std::string previous;
        for (std::string text; std::getline(in, text);) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (text.empty()) continue;
            if (previous == first && text == second) return true;
            previous = text;
        }
        return false;
    }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    std::vector<std::unique_ptr<BareClient>> clients;
};

TEST_F(ConferenceOfSeveralTest, CallersSeeEachOtherComeAndGoAndShareTheConferenceState) {
    const auto server = conference();
    BareClient& host = call(*server, 0, "Hal", true);
    const std::string hostId = std::to_string(host.sessionID());
    BareClient& guest = call(*server, 1, "Bea", false);
    const std::string guestId = std::to_string(guest.sessionID());
    ASSERT_NE(hostId, guestId);
    EXPECT_EQ(server->callers(), (std::vector<uint32_t>{host.sessionID(), guest.sessionID()}));

    // The newcomer hears of the host before itself; the host hears of the newcomer. Each line names the caller
    // with the name of its hello and the role the host PIN gave it; only the own line is local (user id 0).
    const auto hostSeen = line(guest, "NOTIFY-JOIN " + hostId + " ");
    ASSERT_EQ(hostSeen.size(), 23u) << guest.received;
    EXPECT_EQ(hostSeen[5], "Moderator");
    EXPECT_EQ(hostSeen[17], "\"Hal\"");
    EXPECT_EQ(hostSeen[20], std::to_string(1000 + host.sessionID()));
    EXPECT_LT(guest.received.find("NOTIFY-JOIN " + hostId + " "), guest.received.find("NOTIFY-JOIN " + guestId + " "));
    EXPECT_EQ(line(guest, "NOTIFY-JOIN " + guestId + " ").at(20), "0");
    ASSERT_TRUE(runUntil([&] { return has(host, "NOTIFY-JOIN " + guestId + " "); })) << host.received;
    const auto guestSeen = line(host, "NOTIFY-JOIN " + guestId + " ");
    EXPECT_EQ(guestSeen.at(5), "Speaker");
    EXPECT_EQ(guestSeen.at(17), "\"Bea\"");
    EXPECT_EQ(guestSeen.at(21), "False") << "nobody waits while the lobby is off";

    // The answer goes to the one who asked; the lock is the whole conference's.
    host.sendMessage("SECURE 5 True");
    ASSERT_TRUE(runUntil([&] { return has(guest, "NOTIFY-LOCK True " + hostId) && has(host, "NOTIFY-LOCK"); }))
        << guest.received;
    EXPECT_TRUE(then(host, "RESPONSE 5 0", "NOTIFY-LOCK True " + hostId)) << host.received;
    EXPECT_FALSE(has(guest, "RESPONSE 5"));

    // A chat line to the guest reaches the guest only.
    host.sendMessage("CHAT-SEND 6 " + guestId + " " + FakeConferenceServer::base64Encode("hi"));
    ASSERT_TRUE(runUntil([&] { return has(guest, "CHAT-MSG " + hostId + " Private aGk="); })) << guest.received;
    EXPECT_FALSE(has(host, "CHAT-MSG"));

    guest.hangUpCall(-1);
    ASSERT_TRUE(runUntil([&] { return has(host, "NOTIFY-DROP " + guestId + " - \"Hangup\""); })) << host.received;
    EXPECT_EQ(server->callers(), (std::vector<uint32_t>{host.sessionID()}));
}

// While the lobby waits, a caller who is not the host joins held; the host's decision reaches both.
TEST_F(ConferenceOfSeveralTest, LobbyHoldsTheJoinerUntilTheHostDecides) {
    struct Case {
        const char* name;
        std::string lobbyMode;  // of the conference at its start
        std::string setMode;    // the host's command that makes the lobby wait
        std::string decision;   // the host's command; empty: the host decides through the fake itself
        bool admit;
    };
    const Case cases[] = {
        {"waiting from the start, admitted", "wait", "", "LOBBY-ADMIT", true},
        {"set by the lobby mode, rejected", "off", "LOBBY-MODE 3 Wait", "LOBBY-REJECT", false},
        {"set by the lobby attribute, admitted by the host", "off", "ATTRIBUTE-SET 3 conference_lobby wait", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clients.clear();
        const auto server = conference(c.lobbyMode);
        BareClient& host = call(*server, 0, "Hal", true);
        EXPECT_EQ(line(host, "NOTIFY-JOIN " + std::to_string(host.sessionID()) + " ").at(21), "False")
            << "the host never waits";
        if (!c.setMode.empty()) {
            host.sendMessage(c.setMode);
            ASSERT_TRUE(runUntil([&] { return has(host, "RESPONSE 3 0"); })) << host.received;
        }
        EXPECT_EQ(server->lobbyMode(), "wait");

        BareClient& guest = call(*server, 1, "Bea", false);
        const uint32_t guestId = guest.sessionID();
        const std::string joinOfGuest = "NOTIFY-JOIN " + std::to_string(guestId) + " ";
        EXPECT_EQ(line(guest, joinOfGuest).at(21), "True") << guest.received;
        ASSERT_TRUE(runUntil([&] { return has(host, joinOfGuest); })) << host.received;
        EXPECT_EQ(line(host, joinOfGuest).at(21), "True");
        EXPECT_EQ(server->lobby(), std::vector<uint32_t>{guestId});

        const std::string notice =
            std::string(c.admit ? "NOTIFY-LOBBY-ADMIT " : "NOTIFY-LOBBY-REJECT ") + std::to_string(guestId);
        if (c.decision.empty()) {
            EXPECT_TRUE(server->admitFromLobby(guestId));
        } else {
            host.sendMessage(c.decision + " 8 " + std::to_string(guestId));
            ASSERT_TRUE(runUntil([&] { return then(host, "RESPONSE 8 0", notice); })) << host.received;
        }
        ASSERT_TRUE(runUntil([&] { return has(guest, notice + "\n") && has(host, notice + "\n"); })) << guest.received;
        EXPECT_TRUE(server->lobby().empty());

        // Nobody is waiting any more: a second decision is refused and changes nothing.
        host.sendMessage("LOBBY-ADMIT 9 " + std::to_string(guestId));
        ASSERT_TRUE(runUntil([&] { return has(host, "RESPONSE 9 1"); })) << host.received;
        EXPECT_FALSE(server->admitFromLobby(guestId));
        EXPECT_FALSE(server->rejectFromLobby(host.sessionID()));
    }
}

TEST_F(ConferenceOfSeveralTest, ConferenceDropEndsEveryCall) {
    const auto server = conference();
    BareClient& host = call(*server, 0, "Hal", true);
    BareClient& guest = call(*server, 1, "Bea", false);
    host.sendMessage("CONF-DROP 4");
    ASSERT_TRUE(runUntil([&] { return host.saw("call 7") && guest.saw("call 7"); })) << host.received << "\n---\n"
                                                                                     << guest.received;
    EXPECT_TRUE(then(host, "RESPONSE 4 0",
                     "NOTIFY-TERMINATION " + std::to_string(host.sessionID()) + " \"Conference dropped by moderator\""))
        << host.received;
    EXPECT_TRUE(
        has(guest, "NOTIFY-TERMINATION " + std::to_string(guest.sessionID()) + " \"Conference dropped by moderator\""));
    EXPECT_FALSE(has(guest, "RESPONSE 4"));
    EXPECT_TRUE(server->callers().empty());
}

// The conference's direct-path switch for video: both callers are told to probe once the second has joined, each
// one's description reaches the other under the sender's session id (candidates pointing at the conference's
// relay), both are told to send directly once both report ESTABLISHED, and the one left is told to stop.
TEST_F(ConferenceOfSeveralTest, TwoCallersAreMovedToTheDirectPathForVideo) {
    FakeConferenceServer::Options options;
    options.peerToPeer = {"video"};
    options.relayPeerToPeer = true;
    const auto server = conference("off", options);
    const auto toCaller = [&](uint32_t caller, const std::string& text) {
        for (const FakeConferenceServer::Line& l : server->linesOf(caller))
            if (!l.fromClient && l.text == text) return true;
        return false;
    };
    const auto count = [&](uint32_t caller, const std::string& prefix) {
        size_t n = 0;
        for (const FakeConferenceServer::Line& l : server->linesOf(caller))
            n += !l.fromClient && l.text.rfind(prefix, 0) == 0;
        return n;
    };
    BareClient& host = call(*server, 0, "Hal", true);
    const uint32_t hostId = host.sessionID();
    EXPECT_EQ(count(hostId, "P2P-"), 0u) << "nobody to talk to directly yet";
    BareClient& guest = call(*server, 1, "Bea", false);
    const uint32_t guestId = guest.sessionID();
    ASSERT_TRUE(runUntil([&] { return toCaller(hostId, "P2P-PROBE video") && toCaller(guestId, "P2P-PROBE video"); }));

    cvn::testing::UdpPeer hostSocket;
    cvn::testing::UdpPeer guestSocket;
    const std::string info = "id:1003,key:9,strm:8,sec:c2VjcmV0";
    host.sendMessage("P2P-INFO 11 video " + info);
    host.sendMessage("P2P-ICE 12 video type:1,id:1,priority:7,ip4:7F000001,port:" + std::to_string(hostSocket.port()));
    ASSERT_TRUE(runUntil([&] { return count(guestId, "NOTIFY-P2P-ICE") == 1; }));
    EXPECT_TRUE(toCaller(guestId, "NOTIFY-P2P-INFO " + std::to_string(hostId) + " video " + info));
    EXPECT_TRUE(toCaller(hostId, "RESPONSE 11 0"));
    EXPECT_EQ(server->p2pInfo(hostId, "video"), info);
    std::string relayed;
    for (const FakeConferenceServer::Line& l : server->linesOf(guestId))
        if (l.text.rfind("NOTIFY-P2P-ICE ", 0) == 0) relayed = l.text;
    const std::string prefix =
        "NOTIFY-P2P-ICE " + std::to_string(hostId) + " video type:1,id:1,priority:7,ip4:7F000001,port:";
    ASSERT_EQ(relayed.rfind(prefix, 0), 0u) << relayed;
    const auto relayPort = uint16_t(std::stoul(relayed.substr(prefix.size())));
    EXPECT_NE(relayPort, hostSocket.port());
    // What the guest sends to the relayed candidate reaches the host; its media is kept, tagged with the host.
    const std::string media = std::string{char(0x80), char(122), 0, 1} + "media";
    const std::string ping = std::string(8, '\0');
    guestSocket.sendTo(relayPort, ping);
    guestSocket.sendTo(relayPort, media);
    EXPECT_EQ(hostSocket.receive().value_or(""), ping);
    EXPECT_EQ(hostSocket.receive().value_or(""), media);
    ASSERT_NE(server->peerToPeerRelay(), nullptr);
    const auto kept = server->peerToPeerRelay()->packets();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].to, hostId);
    EXPECT_EQ(kept[0].bytes, media);

    // Audio stays with the bridge; video goes direct once both sides are ready.
    struct Step {
        BareClient* from;
        const char* line;
        size_t starts;  // P2P-START lines each caller has got afterwards
    };
    const Step steps[] = {
        {&host, "P2P-STATUS 13 video ESTABLISHED", 0}, {&guest, "P2P-STATUS 14 audio ESTABLISHED", 0},
        {&host, "P2P-STATUS 15 audio ESTABLISHED", 0}, {&guest, "P2P-STATUS 16 video ESTABLISHED", 1},
        {&host, "P2P-STATUS 17 video ACTIVE", 1},      {&host, "P2P-STATUS 18 video ESTABLISHED", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const std::string number = std::string(step.line).substr(11, 2);
        step.from->sendMessage(step.line);
        ASSERT_TRUE(runUntil([&] { return has(*step.from, "RESPONSE " + number + " 0"); }));
        runUntil([] { return false; }, 50ms);
        EXPECT_EQ(count(hostId, "P2P-START"), step.starts);
        EXPECT_EQ(count(guestId, "P2P-START"), step.starts);
    }
    EXPECT_TRUE(toCaller(hostId, "P2P-START video"));
    EXPECT_EQ(server->p2pState(hostId, "video"), "ESTABLISHED");
    EXPECT_EQ(server->p2pState(guestId, "audio"), "ESTABLISHED");

    guest.hangUpCall(-1);
    ASSERT_TRUE(runUntil([&] { return toCaller(hostId, "P2P-CLOSE video"); }));
    EXPECT_EQ(count(hostId, "P2P-CLOSE"), 1u);
}

// What a re-invitation changes of a caller's media is announced to everyone, the caller first: video it sends
// ("video:p"), video it only receives, its voice; a caller that gains its voice hears the welcome to its end.
TEST_F(ConferenceOfSeveralTest, MediaAddedToARunningCallIsAnnouncedAndVoiceIsWelcomed) {
    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    options.joinWithOfferedMedia = true;
    options.playWelcome = true;
    const auto server = conference("off", options);
    const auto count = [&](uint32_t caller, const std::string& text) {
        size_t n = 0;
        for (const FakeConferenceServer::Line& l : server->linesOf(caller)) n += !l.fromClient && l.text == text;
        return n;
    };
    BareClient& host = call(*server, 0, "Hal", true);
    const uint32_t hostId = host.sessionID();
    const std::string announced = "NOTIFY-SET_MEDIA " + std::to_string(hostId) + " ";
    EXPECT_EQ(count(hostId, "NOTIFY-ENDOFWELCOME"), 0u) << "no voice, no welcome";

    host.enableBroadcasting(VoIPClient::MT_Video, true, true, false);
    ASSERT_TRUE(runUntil([&] { return count(hostId, announced + "video:p") == 1; })) << host.received;
    // A newcomer hears of the video in the join line.
    BareClient& guest = call(*server, 1, "Bea", false);
    const uint32_t guestId = guest.sessionID();
    EXPECT_EQ(line(guest, "NOTIFY-JOIN " + std::to_string(hostId) + " ").at(2), "video:p") << guest.received;

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* media;
        size_t welcomes;  // to the host so far
    };
    const Step steps[] = {
        {"receiving only", [&] { host.enableBroadcasting(VoIPClient::MT_Video, true, false, false); }, "video", 0},
        {"voice added", [&] { host.addMedia({VoIPClient::MediaInfo(VoIPClient::MT_Audio, -1)}); }, "audio,video", 1},
        {"video stopped", [&] { host.enableBroadcasting(VoIPClient::MT_Video, false, false, false); }, "audio", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The lines to each caller go out one after the other: wait for the host's as well as the guest's.
        ASSERT_TRUE(runUntil([&] {
            return count(guestId, announced + step.media) == 1 && count(hostId, announced + step.media) >= 1 &&
                   count(hostId, "NOTIFY-ENDOFWELCOME") >= step.welcomes;
        })) << guest.received;
        EXPECT_EQ(count(hostId, announced + step.media), 1u);
        EXPECT_EQ(count(hostId, "NOTIFY-ENDOFWELCOME"), step.welcomes);
    }
    EXPECT_EQ(count(guestId, "NOTIFY-ENDOFWELCOME"), 0u) << "the welcome is the newcomer's own";
}

// The conference answers a caller's ATTRIBUTE-GET with the values it holds of those asked for, its own settings and
// what a moderator has set since, to that caller alone.
TEST_F(ConferenceOfSeveralTest, AttributesAskedForAreAnsweredWithTheConferencesValues) {
    FakeConferenceServer::Options options;
    options.attributes = {{"conference_video_policy", "hp"}};
    const auto server = conference("off", options);
    BareClient& host = call(*server, 0, "Hal", true);
    BareClient& guest = call(*server, 1, "Bea", false);
    const auto answers = [&](BareClient& c) {
        std::vector<std::string> out;
        for (const FakeConferenceServer::Line& l : server->linesOf(c.sessionID()))
            if (!l.fromClient && l.text.rfind("NOTIFY-CONFERENCE-ATTRIBUTES", 0) == 0) out.push_back(l.text);
        return out;
    };
    struct Step {
        const char* line;
        std::vector<std::string> answers;  // to the guest so far
    };
    const Step steps[] = {
        {"ATTRIBUTE-GET 3 conference_chat_policy", {}},
        {"ATTRIBUTE-GET 4 conference_chat_policy,conference_video_policy",
         {"NOTIFY-CONFERENCE-ATTRIBUTES conference_video_policy=hp"}},
        {"ATTRIBUTE-SET 5 conference_chat_policy a", {"NOTIFY-CONFERENCE-ATTRIBUTES conference_video_policy=hp"}},
        {"ATTRIBUTE-GET 6 conference_video_policy,conference_chat_policy",
         {"NOTIFY-CONFERENCE-ATTRIBUTES conference_video_policy=hp",
          "NOTIFY-CONFERENCE-ATTRIBUTES conference_video_policy=hp,conference_chat_policy=a"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const std::string line = step.line;
        BareClient& from = line.rfind("ATTRIBUTE-SET", 0) == 0 ? host : guest;
        from.sendMessage(line);
        const std::string response = "RESPONSE " + line.substr(14, 1) + " 0";
        EXPECT_TRUE(runUntil([&] { return has(from, response) && answers(guest) == step.answers; }))
            << ::testing::PrintToString(answers(guest));
    }
    EXPECT_TRUE(answers(host).empty()) << "the answers are the asker's";
}

// A host's proposal of a presenter reaches everyone, and so does the proposed one's refusal, which ends it for the
// host too.
TEST_F(ConferenceOfSeveralTest, APresenterProposalAndItsRefusalReachEveryone) {
    const auto server = conference();
    server->passProposals(true);
    BareClient& host = call(*server, 0, "Hal", true);
    BareClient& guest = call(*server, 1, "Bea", false);
    const std::string guestId = std::to_string(guest.sessionID());
    struct Step {
        BareClient* from;
        std::string command;
        std::string notification;
    };
    const Step steps[] = {
        {&host, "BROADCAST-PROPOSAL 7 " + guestId + " screensharing",
         "NOTIFY-BROADCAST-PROPOSAL " + guestId + " screensharing"},
        {&guest, "BROADCAST-REJECT 8 " + guestId + " screensharing Denied",
         "NOTIFY-BROADCAST-REJECT " + guestId + " screensharing Denied"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        step.from->sendMessage(step.command);
        EXPECT_TRUE(runUntil([&] { return has(host, step.notification) && has(guest, step.notification); }))
            << host.received;
    }
}

}  // namespace
