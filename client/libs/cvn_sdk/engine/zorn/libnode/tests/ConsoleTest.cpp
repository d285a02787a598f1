// The session's console commands answer from what the session knows, and refuse what they cannot find.
#include "cvn_common/Protocols/AppDebug.h"
#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/LibNodeDbg.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::Millis;
using cvn::testing::runUntil;
namespace dw = cvn::testing::datawire;

// Both ways of sending end in one string, so a command's answer reads as a single text whichever
// way the plug-in sends it. The start and result notices are dropped, which leaves only the answer
// itself to compare.
class Capture : public Protocols::AppDebugPlugins::Transport {
public:
    void sendRaw(ASIO::IOStream*, const char* data, size_t length) override { text.append(data, length); }
    void sendBuffer(ASIO::IOStream*, Utils::IBuffer* buffer) override {
        text.append(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
        // The override ends the buffer's life itself, so the bytes have to be copied out before
        // this.
        buffer->destroyBuffer();
    }
    void cmdStarted(ASIO::IOStream*) override {}
    void cmdResult(ASIO::IOStream*, const std::string&) override {}
    std::string text;
};

// Of all the session's events only the server connection's state is kept; the tests read
// everything else from the session or the fake server.
class Silent : public DP::IEventListener {
public:
    explicit Silent(std::shared_ptr<int> state) : m_state(std::move(state)) {}
    // The object deletes itself here, so it must come from new, and the fixture keeps no pointer
    // to it.
    void detstroyEventListener() override { delete this; }
    void onSrvConnectionChanged(int state) override { *m_state = state; }
    void onCnfJoined(uint32_t) override {}
    void onCnfKicked(uint32_t) override {}
    void onCnfDeclined(const char*, const char*) override {}
    void onAddNewNode(uint32_t, uint32_t) override {}
    void onGetNodeInfo(uint32_t, uint32_t) override {}
    void onNodeLeave(uint32_t, uint32_t) override {}
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override {}
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override {}
    void onStrmStarted(uint32_t, uint32_t) override {}
    void onStrmJoined(uint32_t, uint32_t) override {}
    void onStrmData(uint32_t, uint32_t) override {}
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}

private:
    // Shared with the fixture, so the last state stays readable whether or not the listener still
    // exists.
    std::shared_ptr<int> m_state;
};

// Each test starts with one connected session that is the only member of 'VOIP_5' and has started
// stream 1, 'test'. The node, conference and stream counts in the expected texts rest on this.
class ConsoleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::SOM::instance().initAll();
        ::setenv("QX_DP_P2PPORT", "0", 1);
    }
    void SetUp() override {
        // The transport is set for the whole process and points into this fixture, so TearDown has
        // to take it back before capture is destroyed.
        Protocols::AppDebugPlugins::setTransport(&capture);
        FakeDataProtocolServer::Options options;
        options.dataServer = true;
        options.readyQuiet = Millis(20);
        server = std::make_unique<FakeDataProtocolServer>(options);
        session = DP::SessionImpl::retainSession("dp://console/", io, nullptr);
        // Set before the session starts; the answer expected from CloseP2PConnection counts on
        // there being no peer link.
        session->useP2P = false;
        session->start(new Silent(state));
        session->connectToServer("127.0.0.1", server->port(), "me:1", 5);
        // Joining waits for the connected state. A fatal failure here leaves SetUp at once;
        // GoogleTest then skips the test body but still runs TearDown, which releases the session.
        ASSERT_TRUE(runUntil(io, [&] { return *state == 3; }));
        session->join2Conference("VOIP_5");
        ASSERT_TRUE(runUntil(io, [&] {
            // The server hands out the ID, and it reads as 0 until the conference exists there.
            // The checks run from left to right, so members() is reached only when the session
            // knows the conference too.
            conference = server->conferenceId("VOIP_5");
            return conference && session->cnfManager().get(conference) &&
                   session->cnfManager().get(conference)->members().size() == 1;
        }));
        session->startStream(conference, 1, "test");
        ASSERT_TRUE(runUntil(io, [&] { return bool(session->cnfManager().getStream(conference, 1)); }));
        did = session->myNodeDid();
    }
    void TearDown() override {
        DP::SessionImpl::releaseSession(session, true);
        // The waits may have left the context stopped, and run() would then return without doing
        // anything. After the restart it works until nothing is left, so what the release queued
        // is done while the server and the transport still exist.
        io.restart();
        io.run();
        Protocols::AppDebugPlugins::setTransport(nullptr);
    }

    // The plug-in's answer; "<false>" when it did not take the command.
    std::string run(const std::string& command, std::vector<std::string> words) {
        // Without this the answer would begin with the text of the command before.
        capture.text.clear();
        // The view gets only a pointer and a length, so this vector has to live until the command
        // has returned.
        std::vector<Utils::EString> args(words.begin(), words.end());
        const Protocols::AppDebugPlugins::Args view(args.data(), uint32_t(args.size()));
        DP::LibNodeDbg* plugin = session->client().debugPlugin();
        if (!plugin) return "<no plug-in>";
        // The command runs on the test's own thread with no stream behind it; Capture ignores the
        // stream argument.
        const bool taken = plugin->appDbgRunCommand(nullptr, Utils::EString(command), view);
        return taken ? capture.text : "<false>";
    }

    // Declared first and so destroyed last, after the server and the transport.
    boost::asio::io_context io;
    Capture capture;
    std::unique_ptr<FakeDataProtocolServer> server;
    std::shared_ptr<int> state = std::make_shared<int>(0);
    // Retained in SetUp and given back in TearDown; the tests only borrow it.
    DP::SessionImpl* session = nullptr;
    uint32_t conference = 0;
    uint32_t did = 0;
};

TEST_F(ConsoleTest, CommandsAnswerWithTheirTextsOrTheirErrors) {
    // The server assigns both IDs, so the expected texts are built from them instead of holding
    // fixed numbers.
    const std::string c = std::to_string(conference), d = std::to_string(did);
    struct Case {
        std::string command;
        std::vector<std::string> args;
        std::string answer;
    };
    // The cases share one session and run in this order, and io does not run between them.
    // Anything a command leaves queued there takes effect only after the loop.
    const Case cases[] = {
        {"nodelist", {"A"}, "ERROR: please specify list tupe. Use 'a' for active nodes or 'i' for inactive nodes.\r\n"},
        {"nodelist",
         {"all"},
         "ERROR: please specify list tupe. Use 'a' for active nodes or 'i' for inactive nodes.\r\n"},
        {"nodelist", {"a"}, "Found 1 active node(s):\r\n  Node #" + d + " 'me:1'\r\n"},
        {"nodelist", {"i"}, "Found 0 inactive node(s):\r\n"},
        {"nodeinfo", {}, "ERROR: Please specify the node dynamic id\r\n"},
        {"nodeinfo", {"999"}, "ERROR: Node with dynamic ID 999 not found.\r\n"},
        {"cnfinfo", {"77"}, "ERROR: Conference with dynamic ID 77 not found.\r\n"},
        {"strminfo", {"77"}, "ERROR: Conference with dynamic ID 77 not found.\r\n"},
        {"strminfo", {c}, "ERROR: Please specify the stream dynamic id\r\n"},
        {"strminfo", {c, "9"}, "ERROR: Stream with dynamic ID 9 not found.\r\n"},
        {"nodemsg", {c, d}, "ERROR: Please specify conference ID, node ID and message\r\n"},
        {"nodemsg", {c, d, "hello", "world"}, "ERROR: can't send data to this node (check logs)\r\n"},
        {"cnflist", {}, "Found 1 conference(s):\r\n  #" + c + " 'VOIP_5' (nodes: 1, streams: 1)\r\n"},
        {"cnfinfo",
         {c},
         "Conference #" + c + " 'VOIP_5'. My seeder priority: 0\r\nNodes:\r\n  Node " + d +
             " 'me:1', seed priority: 0\r\n\r\nStreams:\r\n  Stream 1 'test' (node0: " + d +
             ", leeches (hav/had): NO/NO)\r\n"},
        {"cnfleave", {c}, "dpLeaveConference() - return 0\r\n"},
        {"cnfjoin", {}, "ERROR: Please specify the conference UID/Name\r\n"},
        {"cnfjoin", {"VOIP_other"}, "dpJoin2Conference() - return 0\r\n"},
        {"fixstrm", {c, "1"}, "DONE (see details in log file)\r\n"},
        {"CloseP2PConnection", {d}, "ERROR: I am not connected with node " + d + " 'me:1'\r\n"},
        {"NodeList", {"a"}, "<false>"},
        {"nodelists", {"a"}, "<false>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command + " " + std::to_string(k.args.size()));
        EXPECT_EQ(run(k.command, k.args), k.answer);
    }
    // Neither console join nor leave touched the session's conferences.
    io.restart();
    // The condition never holds, so this runs io for the full 100 ms and gives a join or leave
    // time to reach both sides.
    runUntil(
        io, [] { return false; }, Millis(100));
    // A leave and a join that both worked could bring this count back to 1, so the server's member
    // list for the first conference is checked as well.
    EXPECT_EQ(session->cnfManager().size(), 1u);
    EXPECT_EQ(server->members(conference).size(), 1u);
}

TEST_F(ConsoleTest, TheNodeDescriptionListsTheNodesThatTakeAStreamFromIt) {
    FakeDataProtocolServer::Node wanted;
    wanted.name = "peer:2";
    wanted.netId = 0x0A000002;
    const auto peer = server->announce(conference, wanted);
    ASSERT_TRUE(runUntil(io, [&] { return session->cnfManager().get(conference)->members().size() == 2; }));
    // Taken before anyone joins the stream, to show that the leech list appears only because of
    // the joins below.
    const std::string before = run("myinfo", {});
    EXPECT_NE(before.find(" Stream 1 'test' level "), std::string::npos) << before;
    EXPECT_EQ(before.find("Leeches"), std::string::npos) << before;

    // One leech the conference knows, one it does not; the map lists them by DID.
    const uint32_t stranger = peer.did + 1000;
    // The stranger joins first but is expected second: with a peer DID of 3 it would have 1003,
    // and the list goes by DID, not by arrival.
    ASSERT_TRUE(server->joinStream(conference, 1, stranger, did, 2, 0));
    ASSERT_TRUE(server->joinStream(conference, 1, peer.did, did, 1, 0));
    ASSERT_TRUE(runUntil(io, [&] {
        // An entry's sn is the node it takes the stream from. Both have to name this node before
        // the description is asked for, since the two joins arrive through io.
        return session->cnfManager().getStream(conference, 1)->snmEntry(peer.did).sn == did &&
               session->cnfManager().getStream(conference, 1)->snmEntry(stranger).sn == did;
    }));
    const std::string after = run("myinfo", {});
    // Only the member the conference knows has a name and an SP value; the stranger's line ends
    // after its level.
    const std::string leeches = ". Leeches (2):\r\n   --> " + std::to_string(peer.did) +
                                " 'peer:2' with level 1 SP: 0\r\n   --> " + std::to_string(stranger) +
                                " with level 2\r\n";
    EXPECT_NE(after.find(leeches), std::string::npos) << after;
    // The peer's own description takes nothing from it.
    const std::string theirs = run("nodeinfo", {std::to_string(peer.did)});
    EXPECT_EQ(theirs.find("Leeches"), std::string::npos) << theirs;
}

TEST_F(ConsoleTest, DescriptionsNameTheNodeAndTheStream) {
    const std::string mine = run("myinfo", {});
    // A find result of 0 means the text starts with this line, not merely that it occurs
    // somewhere.
    EXPECT_EQ(mine.find("NODE #" + std::to_string(did) + " 'me:1' - SELF\r\n"), 0u) << mine;
    // The same address in two notations: 0x0A000001 is 10 * 16777216 + 1 = 167772161.
    EXPECT_NE(mine.find("  NetId: 167772161 (0x0A000001)\r\n"), std::string::npos) << mine;
    EXPECT_NE(mine.find(" Stream 1 'test' level "), std::string::npos) << mine;
    const std::string stream = run("strminfo", {std::to_string(conference), "1"});
    EXPECT_EQ(stream.find("  Last received data IDX: 0\r\n  No seeder for this stream\r\n"), 0u) << stream;
    EXPECT_NE(stream.find("  Nodes connections map:\r\n"), std::string::npos);

    capture.text.clear();
    // Memory lines come through their own entry point, not through run(), so the captured text is
    // cleared by hand first.
    session->client().debugPlugin()->appDbgOnMemStat(nullptr, Protocols::AppDebugPlugins::Args());
    EXPECT_NE(capture.text.find("  --- LibNode ---\r\n  Node              in use: "), std::string::npos);
    EXPECT_NE(capture.text.find("(active: 1, inactive: 0)\r\n"), std::string::npos) << capture.text;
    EXPECT_NE(capture.text.find("  Limits balance          : 20\r\n"), std::string::npos) << capture.text;
}

// What a developer sees: the console opened by the develop switch, a session that gave its token, the plug-in's
// help, answers and memory lines in that session, each followed by the prompt.
TEST_F(ConsoleTest, ASessionOverTheConsolePortReachesThePlugin) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/cvn_libnode_console_XXXXXX";
    const std::string runtime = ::mkdtemp(pattern);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    // The text is copied because setenv may invalidate the pointer from getenv. Later the pointer
    // is only tested for null, to tell an unset variable from an empty one.
    const std::string keptRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QX_IS_DEVELOP", "YES", 1);
    boost::asio::io_context consoleIo;
    // Keeps run() from returning whenever the console has nothing to do.
    auto work = boost::asio::make_work_guard(consoleIo);
    auto console = Protocols::AppDebugConsole::openIfDevelop(consoleIo, 0, 1);
    ::unsetenv("QX_IS_DEVELOP");
    ASSERT_NE(console, nullptr);
    // The console needs its own thread because the test blocks in its reads. From here on the
    // checks are EXPECT only: a fatal one would return with the thread still joinable, and that
    // terminates the process.
    std::thread thread([&] { consoleIo.run(); });

    std::string token;
    std::getline(std::ifstream(Protocols::AppDebugConsole::tokenPath(console->port())), token);
    cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(uint16_t(console->port()));
    // The first prompt comes before the token is given, the second after it, with no other text
    // between them.
    EXPECT_EQ(peer.readExactly(5), "cmd> ");
    peer.sendAll(token + "\r\n");
    EXPECT_EQ(peer.readExactly(5), "cmd> ");
    auto ask = [&](const std::string& line) {
        peer.sendAll(line + "\r\n");
        std::string answer;
        // Up to the prompt at the start of a line: the help text holds "<cmd> " as well.
        for (int i = 0; i < 20 && !(answer.ends_with("\ncmd> ") || answer == "cmd> "); ++i) {
            std::string more = peer.readUntil("cmd> ");
            // An empty read ends the loop, and there are at most 20 reads, so a missing prompt
            // shows up as a wrong answer and not as a hang.
            if (more.empty()) break;
            answer += more;
        }
        return answer;
    };

    const std::string d = std::to_string(did);
    EXPECT_EQ(ask("nodelist a"), "Found 1 active node(s):\r\n  Node #" + d + " 'me:1'\r\ncmd> ");
    EXPECT_EQ(ask("nodeinfo 999"), "ERROR: Node with dynamic ID 999 not found.\r\ncmd> ");
    EXPECT_EQ(ask("CloseP2PConnection " + d), "ERROR: I am not connected with node " + d + " 'me:1'\r\ncmd> ");
    const std::string help = ask("help");
    EXPECT_NE(help.find("  --- LibNode plugin commands ---\r\n  nodelist a|i - list all ACTIVE or INACTIVE nodes\r\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("  CloseP2PConnection <did> - close peer 2 peer connection with node <did>\r\n"),
              std::string::npos);
    const std::string memory = ask("memstat");
    EXPECT_NE(memory.find("  --- LibNode ---\r\n  Node              in use: "), std::string::npos) << memory;
    EXPECT_NE(memory.find("  Limits balance          : 20\r\n"), std::string::npos) << memory;
    // The plug-in refuses this spelling, as the "<false>" cases show, and the console turns the
    // refusal into its own error.
    EXPECT_EQ(ask("NodeList a"), "ERROR: Unknown command 'NodeList'. Try 'help'\r\ncmd> ");
    peer.sendAll("quit\r\n");
    EXPECT_EQ(peer.readExactly(6), "BYE!\r\n");
    EXPECT_TRUE(peer.waitForClose());
    peer.close();

    const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
    // The count drops on the console's thread some time after the peer has gone, so it is polled
    // up to a limit.
    while (Protocols::AppDebug::s_sessionsCount.load() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(Millis(1));
    EXPECT_EQ(Protocols::AppDebug::s_sessionsCount.load(), 0);
    console.reset();
    work.reset();
    // Makes run() return even if handlers are still waiting; the join then ends the thread before
    // the context it uses is destroyed.
    consoleIo.stop();
    thread.join();
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

}  // namespace
