/*
 * Tests the path of real-time text from raw block to peer-to-peer transport. A block is split into
 * lines, each line into tokens, and the plug-ins for audio and video are offered the tokens;
 * consumed lines vanish from the block and the others are handed on. The plug-in tests feed such
 * lines and compare the commands that reach a recording control. Plug-ins keep state between
 * lines, so the order of the lines matters, and work posted to the test's io context takes effect
 * when run() is called.
 */
#include "cvn_voip_core/RTFilter.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/RTFilterPlugin.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

using vz::RTFilter;
using vz::RTParser;
using vz::MTE::RTFilterPlugin;

// A plug-in that consumes the lines whose first token it was given, and raises on "BOOM".
class TokenPlugin : public RTFilter::IPlugin {
public:
    explicit TokenPlugin(std::string token) : m_token(std::move(token)) {}
    bool processRTLine(const Utils::CommandLineTokens& tokens) override {
        seen.push_back(tokens[0].toString());
        if (tokens[0].view() == "BOOM") throw std::runtime_error("boom");
        return tokens[0].view() == m_token;
    }
    std::vector<std::string> seen;

private:
    std::string m_token;
};

TEST(RTFilterTest, FilterTable) {
    struct Row {
        const char* name;
        std::string block;
        // What the block holds afterwards: the lines that were not consumed, each ended by a
        // single LF whatever line end came in.
        std::string passed;
        // True when at least one line is left over, so an empty block and a wholly consumed one
        // both give false.
        bool result;
    };
    const Row rows[] = {
        {"the audio plug-in consumes the middle line", "A 1\r\nP2P-PROBE audio\r\nB 2\r\n", "A 1\nB 2\n", true},
        {"every line consumed", "P2P-PROBE audio\nP2P-STOP video\n", "", false},
        {"empty lines are dropped", "A\n\nB\r\r", "A\nB\n", true},
        {"LF CR is one line end", "A\n\rB", "A\nB\n", true},
        {"no final line end", "X y z", "X y z\n", true},
        {"other media and other case pass", "P2P-PROBE Audio\nP2P-START screen\n",
         "P2P-PROBE Audio\nP2P-START screen\n", true},
        {"a raising plug-in passes the line on", "NOTIFY-P2P-ICE 5 audio \"type:1,id:2\"\n",
         "NOTIFY-P2P-ICE 5 audio \"type:1,id:2\"\n", true},
        {"missing tokens raise and pass", "P2P-PROBE\nRESPONSE\n", "P2P-PROBE\nRESPONSE\n", true},
        {"an unknown response passes", "RESPONSE 17 200\n", "RESPONSE 17 200\n", true},
        {"empty block", "", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new filter for each row, because a probe or a peer learned in one row would change
        // what the next row's lines do.
        RTFilter filter;
        // The filter rewrites its argument in place, so it works on a copy of the constant row.
        std::string block = row.block;
        EXPECT_EQ(filter.processRTMessages(block), row.result);
        EXPECT_EQ(block, row.passed);
    }
}

TEST(RTFilterTest, RaisingLineIsLoggedAndStillOfferedToTheNextPlugin) {
    cvn::testing::LogCapture log;
    RTFilter filter;
    // No peer is known yet, so the expected id is 0 and the candidate for peer 5 raises. The
    // filter catches that, logs the line and leaves it in the block, hence the true result.
    std::string block = "NOTIFY-P2P-ICE 5 video \"type:1,id:2\"\n";
    EXPECT_TRUE(filter.processRTMessages(block));
    EXPECT_TRUE(log.contains(Log::PNC,
                             "RTFilter fail process line [NOTIFY-P2P-ICE 5 video \"type:1,id:2\"]: "
                             "MTE:: receive ICE for peer 5, expected 0"));
    // The same for the video plug-in once it knows peer 5.
    block = "NOTIFY-P2P-INFO 5 video id:1,key:2,strm:3,sec:abc\nNOTIFY-P2P-ICE 5 video \"type:1,id:2\"\n";
    // Lines of one block are handled in order: the first sets peer 5, so the candidate right
    // behind it is accepted. Both are consumed and nothing remains, which gives false.
    EXPECT_FALSE(filter.processRTMessages(block));
    EXPECT_EQ(filter.videoPlugin()->peerCandidates().size(), 1u);
}

TEST(RTParserTest, SplitAndTokenizeTables) {
    EXPECT_EQ(RTParser::split("\r\nA\n\n\r\rB C\r\n"), (std::vector<std::string>{"A", "B C"}));
    EXPECT_TRUE(RTParser::split("\r\n\r\n").empty());
    struct Row {
        std::string line;
        // A quote opens a quoted token just at the token's start, so in ab"c d it stays an
        // ordinary character and the space still separates. A leading space yields an empty first
        // token, a trailing one yields nothing, and a lone opening quote at the end yields an
        // empty token. Tabs do not separate.
        std::vector<std::string> tokens;
    };
    const Row rows[] = {
        {"ab \"c d\" e", {"ab", "c d", "e"}},
        {"ab  c", {"ab", "c"}},
        {"ab\"c d", {"ab\"c", "d"}},
        {"ab \"", {"ab", ""}},
        {" ab", {"", "ab"}},
        {"a\tb", {"a\tb"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"", {}},
        {"ab ", {"ab"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(RTParser::tokenize(row.line), row.tokens);
    }
}

TEST(RTParserTest, MediaLists) {
    // Names match in any case and unknown ones are skipped, but the flag needs a lower-case p.
    // Here audio:p sets 1 to true and the later plain audio does not clear it; VIDEO gives 4 with
    // false and foo gives nothing.
    EXPECT_EQ(RTParser::parseMedias("audio:p,VIDEO,foo,audio"), (std::map<int, bool>{{1, true}, {4, false}}));
    EXPECT_EQ(RTParser::parseMedias("screensharing:P"), (std::map<int, bool>{{2, false}}));
    EXPECT_TRUE(RTParser::parseMedias("").empty());
    EXPECT_EQ(RTParser::str2media("ScreenSharing"), 2);
    // 0 stands for an unknown name; a prefix of a known one is not enough.
    EXPECT_EQ(RTParser::str2media("audi"), 0);
}

class CollectingParser : public RTParser {
public:
    void onRTMessage(const std::vector<std::string>& tokens) override {
        // Stands for a consumer that fails on one line. The parser has to catch this itself, or
        // the line C behind it would be lost.
        if (tokens[0] == "BAD") throw std::runtime_error("bad line");
        lines.push_back(tokens);
    }
    std::vector<std::vector<std::string>> lines;
};

TEST(RTParserTest, ConsumerErrorsAreLoggedPerLine) {
    cvn::testing::LogCapture log;
    CollectingParser parser;
    parser.parseRawData("A 1\nBAD\r\nC \"x y\"");
    EXPECT_EQ(parser.lines, (std::vector<std::vector<std::string>>{{"A", "1"}, {"C", "x y"}}));
    EXPECT_TRUE(log.contains(Log::FLT, "RT processing error: bad line"));
}

// --- The peer-to-peer plug-in -----------------------------------------------------------------------------------

class RecordingControl : public vz::MTE::P2PControl {
public:
    // Keeps a reference to the context, which must therefore outlive the control; in these tests
    // the context belongs to the fixture and the control to the test body.
    explicit RecordingControl(boost::asio::io_context& io) : m_io(io) {}
    boost::asio::io_context& controlIO() override { return m_io; }
    void startP2P() override { calls.push_back("start"); }
    void stopP2P() override { calls.push_back("stop"); }
    void selectP2P(bool p2p) override { calls.push_back(p2p ? "select 1" : "select 0"); }
    void setP2PPeerInfo(uint32_t peer, const std::string& info) override {
        calls.push_back("info " + std::to_string(peer) + " " + info);
    }
    void addP2PICE(const std::string& candidate) override { calls.push_back("ice " + candidate); }
    std::vector<std::string> calls;

private:
    boost::asio::io_context& m_io;
};

class RTFilterPluginTest : public ::testing::Test {
protected:
    RTFilterPluginTest() { vz::VoIPService::instance()->setIOServiceForTesting(&io); }
    // Takes the context away from the service before the member io is destroyed, so that the
    // service is not left with a dangling pointer.
    ~RTFilterPluginTest() override { vz::VoIPService::instance()->setIOServiceForTesting(nullptr); }

    bool feed(RTFilter& filter, const std::string& line) {
        std::string block = line;
        // The filter returns true when a line is left over, so for a single line the negation says
        // that a plug-in consumed it.
        return !filter.processRTMessages(block);
    }
    void run() {
        // A context that has run out of work counts as stopped, and poll() would then return
        // without running anything; restart() makes run() usable again and again. poll() itself
        // does not wait for work.
        io.restart();
        io.poll();
    }

    boost::asio::io_context io;
};

TEST_F(RTFilterPluginTest, MediaTokensPickThePlugin) {
    struct Row {
        const char* line;
        bool consumed;
        bool audioOn;
        bool videoOn;
    };
    const Row rows[] = {
        {"P2P-PROBE audio", true, true, false},   {"P2P-PROBE video", true, false, true},
        {"P2P-PROBE Audio", false, false, false}, {"P2P-PROBE screensharing", false, false, false},
        {"P2P-START audio", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        RTFilter filter;
        EXPECT_EQ(feed(filter, row.line), row.consumed);
        EXPECT_EQ(filter.audioPlugin()->isOn(), row.audioOn);
        EXPECT_EQ(filter.videoPlugin()->isOn(), row.videoOn);
    }
}

TEST_F(RTFilterPluginTest, NegotiationDrivesTheAttachedTransport) {
    RTFilter filter;
    RefObj::Ptr<RecordingControl> control(new RecordingControl(io));
    filter.audioPlugin()->addTransport(control.get());
    const char* lines[] = {"P2P-PROBE audio",
                           "NOTIFY-P2P-INFO 5 audio id:5,key:6,strm:7,sec:SECRET",
                           "NOTIFY-P2P-ICE 5 audio type:1,id:9,priority:80000,ip4:7F000001,port:4000",
                           "P2P-START audio",
                           "P2P-STOP audio",
                           "P2P-START audio",
                           "P2P-CLOSE audio"};
    for (const char* line : lines) EXPECT_TRUE(feed(filter, line)) << line;
    run();
    // Attaching to a plug-in that is off gives the first stop. The probe gives start, then come
    // the peer's info and the candidate; START and STOP switch between select 1 and select 0.
    // CLOSE deselects first and stops afterwards, which accounts for the last two entries.
    EXPECT_EQ(control->calls, (std::vector<std::string>{"stop", "start", "info 5 id:5,key:6,strm:7,sec:SECRET",
                                                        "ice type:1,id:9,priority:80000,ip4:7F000001,port:4000",
                                                        "select 1", "select 0", "select 1", "select 0", "stop"}));
    // CLOSE also forgets the peer, so a later negotiation begins with id 0 and no candidates.
    EXPECT_EQ(filter.audioPlugin()->peerId(), 0u);
    EXPECT_TRUE(filter.audioPlugin()->peerCandidates().empty());
}

TEST_F(RTFilterPluginTest, IceForAnotherPeerRaisesAndSameIdKeepsOneEntry) {
    RTFilter filter;
    EXPECT_FALSE(feed(filter, "NOTIFY-P2P-ICE 5 audio type:1,id:7"));
    EXPECT_TRUE(feed(filter, "NOTIFY-P2P-INFO 5 audio id:5,key:1,strm:2,sec:x"));
    EXPECT_TRUE(feed(filter, "NOTIFY-P2P-ICE 5 audio type:1,id:7,port:1"));
    EXPECT_TRUE(feed(filter, "NOTIFY-P2P-ICE 5 audio type:1,id:7,port:2"));
    EXPECT_FALSE(feed(filter, "NOTIFY-P2P-ICE 6 audio type:1,id:8"));
    ASSERT_EQ(filter.audioPlugin()->peerCandidates().size(), 1u);
    // Candidates are keyed by their id: the second line with id 7 replaces the first, so port 2
    // remains. The candidate for peer 6 was refused and left no entry.
    EXPECT_EQ(filter.audioPlugin()->peerCandidates().at(7), "type:1,id:7,port:2");
}

TEST_F(RTFilterPluginTest, LateTransportGetsTheStateReplayedInOrder) {
    RTFilter filter;
    for (const char* line : {"P2P-PROBE video", "NOTIFY-P2P-INFO 5 video id:5,key:6,strm:7,sec:S",
                             "NOTIFY-P2P-ICE 5 video type:2,id:12,port:2", "NOTIFY-P2P-ICE 5 video type:1,id:3,port:1"})
        EXPECT_TRUE(feed(filter, line));
    RefObj::Ptr<RecordingControl> control(new RecordingControl(io));
    filter.videoPlugin()->any_addTransport(control.get());
    run();
    run();
    // The replay follows the candidates' ids and not their arrival: 3 comes before 12 although 12
    // was received first. It ends with select 0 because no START has come yet.
    EXPECT_EQ(control->calls,
              (std::vector<std::string>{"start", "info 5 id:5,key:6,strm:7,sec:S", "ice type:1,id:3,port:1",
                                        "ice type:2,id:12,port:2", "select 0"}));
    // Detaching another transport keeps the attached one.
    RefObj::Ptr<RecordingControl> other(new RecordingControl(io));
    filter.videoPlugin()->delTransport(other.get());
    EXPECT_TRUE(feed(filter, "P2P-START video"));
    run();
    EXPECT_EQ(control->calls.back(), "select 1");
    filter.videoPlugin()->delTransport(control.get());
    EXPECT_TRUE(feed(filter, "P2P-STOP video"));
    run();
    // The plug-in still consumes the STOP, but the detached control hears nothing of it, so its
    // last entry is unchanged.
    EXPECT_EQ(control->calls.back(), "select 1");
}

TEST_F(RTFilterPluginTest, ReportWithoutClientIsDroppedAndNeverPending) {
    cvn::testing::LogCapture log;
    // A session made directly, without registration, has no client to report to. Its reports must
    // be dropped with a warning and not kept for later.
    auto session = std::make_shared<vz::VoIPSession>();
    RTFilterPlugin* plugin = session->rtFilter().audioPlugin();
    plugin->any_onStateChanged(session.get(), 100);
    plugin->any_onMyInfo(session.get(), "id:1,key:2,strm:3,sec:SECRETKEY");
    run();
    EXPECT_TRUE(plugin->pendingCommands().empty());
    EXPECT_TRUE(log.contains(Log::WRN, "MTE:: drop P2P state, client not found for session"));
    EXPECT_TRUE(log.contains(Log::WRN, "MTE:: drop P2P my info, client not found for session"));
    // The warning about the dropped info must not carry the key, so the whole log is searched and
    // not just that line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("SECRETKEY"), std::string::npos) << line.text;
}

TEST(RTFilterMaskTest, MediaKeyIsMasked) {
    EXPECT_EQ(vz::MTE::maskPeerInfo("id:1,key:2,strm:3,sec:abc"), "id:1,key:2,strm:3,sec:***");
    // The value is masked up to the next comma, wherever the field stands, and the fields around
    // it are kept.
    EXPECT_EQ(vz::MTE::maskPeerInfo("sec:abc,id:1"), "sec:***,id:1");
    EXPECT_EQ(vz::MTE::maskPeerInfo(""), "");
}

}  // namespace
