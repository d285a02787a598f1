/*
 * Checks the WS2SIP signalling session from three sides: the XML text its writer queues, the
 * listener calls its parser makes, and a greeting and offer/answer exchange with a fake gateway
 * over a local connection. Parsed commands reach a recorder that turns them into text lines, so
 * expected results can be written as plain strings. Writer cases go through write, then flush,
 * then a look at the newest queued frame, with no transport attached. The session's version field
 * ties the two directions together: a parsed greeting sets it, and the writer reads it to choose
 * the form of later commands.
 */
#include "cvn_libws2sip/WS2SIP/Session.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libws2sip/XFL/WSProtocol.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <functional>

using cvn::testing::FakeSignallingServer;
using cvn::testing::runUntil;

namespace {

// Every call as one line of text.
class Recorder : public WS2SIP::FrameParserListener {
public:
    void onRedirect(const std::string& url) override { add("redirect " + url); }
    // Values are joined without quoting, so an empty field shows as nothing after its equals sign,
    // and booleans print as 0 or 1. Expected strings in the tests depend on this exact order and
    // spacing.
    void onHello(const WS2SIP::HelloCmd& h) override {
        add("hello " + std::to_string(h.version) + " to=" + h.to + " name=" + h.userName + " email=" + h.userEmail +
            " number=" + h.userNumber + " token=" + h.userToken + " ua=" + h.ua + " rtp=" + std::to_string(h.rtp) +
            " chat=" + std::to_string(h.chat));
    }
    void onWelcome(const WS2SIP::WelcomeCmd& w) override {
        add("welcome " + std::to_string(w.version) + " sid=" + std::to_string(w.sid) + " key=" + std::to_string(w.key) +
            " rtpKey=" + std::to_string(w.rtpKey) + " sbc=" + w.sbcURL + " gw=" + w.gwURL + " vqr=" + w.vqr +
            " stun=" + w.stun);
    }
    void onInvite(const std::string& sdp) override { add("invite " + sdp); }
    void onResponse(int status, const std::string& sdp) override {
        add("response " + std::to_string(status) + " " + sdp);
    }
    void onMessage(const std::string& text) override { add("message " + text); }
    // The three leading fields are separated by slashes, so an empty one still leaves its place
    // visible: sender 1 named A with no recipient gives "chatmsg 1/A/ text=...".
    void onChatMessage(const WS2SIP::ChatMessage& m) override {
        add("chatmsg " + m.fromSID + "/" + m.fromName + "/" + m.toSID + " text=" + m.text + " meta=" + m.meta);
    }
    void onStoped(const std::string& reason) override { add("stoped " + reason); }
    void onConnectionReplaced() override { add("replaced"); }
    void onDTMF(const std::string& event) override { add("dtmf " + event); }
    void onASNMode(bool on) override { add("asn " + std::to_string(on)); }
    void onVZPresenter(bool paused) override { add("vzpresent " + std::to_string(paused)); }
    void onVQR(const std::string& text) override { add("vqr " + text); }
    void onVideoCfg(uint32_t version, const std::string& streams, const std::string& slots) override {
        add("video-cfg " + std::to_string(version) + " " + streams + " " + slots);
    }

    // Optional hook, called synchronously from inside the listener call, so whatever it writes to
    // the session happens while the parser is still handling the document.
    std::function<void(const std::string&)> onEvent;
    std::vector<std::string> events;

private:
    // Stores the line before calling the hook, so the hook already finds it in events. The hook
    // gets the caller's string rather than the vector element, which keeps the reference valid
    // even if more events are added meanwhile.
    void add(const std::string& line) {
        events.push_back(line);
        if (onEvent) onEvent(line);
    }
};

// The text of the newest queued frame of a session that does not mask.
std::string lastFrameText(const WS2SIP::Session& session) {
    const XFL::OutFrame* frame = session.outTail;
    uint32_t size = frame->bufferSize();
    uint32_t header = frame->bufferData()[1] == 126 ? 4 : (frame->bufferData()[1] == 127 ? 10 : 2);
    return std::string(reinterpret_cast<const char*>(frame->bufferData()) + header, size - header);
}

TEST(WS2SIPWriterTest, GoldenTextsOfEveryCommand) {
    WS2SIP::HelloCmd newForm;
    newForm.version = 65545;
    newForm.to = "+1 555";
    newForm.userName = "Ann & Bob";
    newForm.userEmail = "ann@example.test";
    newForm.userNumber = "100";
    newForm.userToken = "tok";
    newForm.ua = "Corvana/1";
    newForm.chat = WS2SIP::ChatOn;
    // Leaves userNumber and userToken empty, and the expected text then uses the older attribute
    // names: userName goes out as fromName and userEmail as fromNumber. The version written is
    // 65543, although 65545 is set here.
    WS2SIP::HelloCmd oldForm;
    oldForm.version = 65545;
    oldForm.to = "room";
    oldForm.userName = "Ann";
    oldForm.userEmail = "ann@example.test";
    oldForm.ua = "UA";
    oldForm.rtp = false;
    oldForm.chat = WS2SIP::ChatOff;
    // Same command with rtp and chat at values that need no attribute, so both vanish from the
    // text, while the emptied email is still written as fromNumber="".
    WS2SIP::HelloCmd plain = oldForm;
    plain.rtp = true;
    plain.chat = WS2SIP::ChatDefault;
    plain.userEmail.clear();
    WS2SIP::ChatMessage chat{"1", "Ann", "", "a<b", "m\"1"};
    // Only the recipient is set; empty attributes and empty child elements are left out
    // altogether.
    WS2SIP::ChatMessage bare{"", "", "9", "", ""};
    struct Case {
        const char* name;
        // Stands for the version the other side announced, with the major number in the upper 16
        // bits: 65537 is 1 * 65536 + 1, or 1.1. Zero means no greeting yet, which the writer
        // treats like 1.0 by sending reInvite instead of response.
        uint32_t peerVersion;
        std::function<void(WS2SIP::FrameWriter&)> write;
        std::string text;
    };
    const Case cases[] = {
        {"hello new form", 0, [&](auto& w) { w.writeHello(newForm); },
         "<hello toNumber=\"+1 555\" userName=\"Ann &amp; Bob\" userEmail=\"ann@example.test\" userNumber=\"100\" "
         "userToken=\"tok\" chat=\"on\" version=\"65545\" ua=\"Corvana/1\" />"},
        {"hello old form", 0, [&](auto& w) { w.writeHello(oldForm); },
         "<hello to=\"room\" fromName=\"Ann\" fromNumber=\"ann@example.test\" chat=\"off\" rtp=\"off\" "
         "version=\"65543\" ua=\"UA\" />"},
        {"hello defaults", 0, [&](auto& w) { w.writeHello(plain); },
         "<hello to=\"room\" fromName=\"Ann\" fromNumber=\"\" version=\"65543\" ua=\"UA\" />"},
        {"invite", 0, [](auto& w) { w.writeInvite("v=0\r\na=x:<1>"); }, "<invite>v=0\r\na=x:&lt;1&gt;</invite>"},
        {"reInvite before any greeting", 0, [](auto& w) { w.writeResponse(200, "v=0"); },
         "<reInvite status=\"200\">v=0</reInvite>"},
        {"reInvite to 1.0", 65536, [](auto& w) { w.writeResponse(-1, ""); }, "<reInvite status=\"-1\"></reInvite>"},
        {"response to 1.1", 65537, [](auto& w) { w.writeResponse(491, "s'd"); },
         "<response status=\"491\">s&apos;d</response>"},
        {"message", 0, [](auto& w) { w.writeMessage("RT 1 \"x\""); }, "<message>RT 1 &quot;x&quot;</message>"},
        {"chatmsg", 0, [&](auto& w) { w.writeChatMessage(chat); },
         "<chatmsg fromSID=\"1\" fromName=\"Ann\"><text>a&lt;b</text><meta>m&quot;1</meta></chatmsg>"},
        {"chatmsg bare", 0, [&](auto& w) { w.writeChatMessage(bare); }, "<chatmsg toSID=\"9\"></chatmsg>"},
        {"stoped", 0, [](auto& w) { w.writeStop("bye <now>"); }, "<stoped reason=\"bye &lt;now&gt;\" />"},
        {"vqr escapes only & < >", 0, [](auto& w) { w.writeVQR("a\"b'c&d<e>"); }, "<vqr>a\"b'c&amp;d&lt;e&gt;</vqr>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case restarts the numbering, which is why the expected wrapper
        // can be fixed at id 1 and ack 0.
        WS2SIP::Session session(false, nullptr);
        session.version = c.peerVersion;
        c.write(session.frameWriter());
        // The command gets its frame wrapper and reaches the queue through this flush;
        // lastFrameText reads from that queue.
        session.writer->doFlush();
        EXPECT_EQ(lastFrameText(session), "<frame id=\"1\" ack=\"0\">" + c.text + "</frame>");
    }
}

TEST(WS2SIPParserTest, CommandsWithDefaultsAndFallbacks) {
    struct Case {
        const char* document;
        std::vector<std::string> events;
        const char* error;  // part of the exception text; null when none
        // Session version after parsing. It stays 0 when the document has no greeting or when the
        // greeting is rejected, as with the welcome that lacks sid.
        uint32_t version;
    };
    // Several rows pin down fallbacks. A greeting without a version counts as 65536, a missing
    // rtpKey takes the value of key, and an absent or unknown chat value becomes 3. Text is
    // gathered across repeated and nested elements: "he", "llo <" and "bold" become "hello <bold".
    // The entity for character 13 stays as written while the named ones are decoded. In rows with
    // an error, commands ahead of the faulty one are still delivered and those after it are not.
    const Case cases[] = {
        {"<frame id=\"0\" ack=\"0\"><welcome sid=\"7\" key=\"9\" mySBCURL=\"sbc\" gwDirectURL=\"gw\"/></frame>",
         {"welcome 65536 sid=7 key=9 rtpKey=9 sbc=sbc gw=gw vqr= stun="},
         nullptr,
         65536},
        {"<frame id=\"0\" ack=\"0\"><welcome version=\"65545\" sid=\"7\" key=\"9\" rtpKey=\"3\" sbcURL=\"s\" "
         "gwDirectURL=\"gw\" vqr=\"q\" stun=\"st\"><x/></welcome></frame>",
         {"welcome 65545 sid=7 key=9 rtpKey=3 sbc=s gw= vqr=q stun=st"},
         nullptr,
         65545},
        {"<frame id=\"0\" ack=\"0\"><dtmf event=\"5\"/><welcome key=\"9\"/><dtmf event=\"6\"/></frame>",
         {"dtmf 5"},
         "sid",
         0},
        {"<frame id=\"0\" ack=\"0\"><hello to=\"t\" fromName=\"n\" fromNumber=\"e\"/></frame>",
         {"hello 65536 to=t name=n email=e number= token= ua= rtp=1 chat=3"},
         nullptr,
         65536},
        {"<frame id=\"0\" ack=\"0\"><hello version=\"65545\" toNumber=\"t\" userNumber=\"5\" userToken=\"k\" "
         "rtp=\"off\" chat=\"on\" ua=\"u\"/></frame>",
         {"hello 65545 to=t name= email= number=5 token=k ua=u rtp=0 chat=1"},
         nullptr,
         65545},
        {"<frame id=\"0\" ack=\"0\"><hello toNumber=\"t\"/></frame>", {}, "to", 0},
        {"<frame id=\"0\" ack=\"0\"><hello version=\"65543\" to=\"t\" fromName=\"n\" fromNumber=\"e\" "
         "chat=\"xx\"/></frame>",
         {"hello 65543 to=t name=n email=e number= token= ua= rtp=1 chat=3"},
         nullptr,
         65543},
        {"<frame id=\"0\" ack=\"0\"><invite>v=0&#13;a&lt;b</invite><message>RT &amp; co</message>"
         "<vqr>q</vqr><response status=\"-180\">sdp</response></frame>",
         {"invite v=0&#13;a<b", "message RT & co", "vqr q", "response -180 sdp"},
         nullptr,
         0},
        {"<frame id=\"0\" ack=\"0\"><chatmsg fromSID=\"1\" fromName=\"A\"><text>he</text><text>llo &lt;"
         "<b>bold</b></text><meta>m</meta><other>zz</other></chatmsg></frame>",
         {"chatmsg 1/A/ text=hello <bold meta=m"},
         nullptr,
         0},
        {"<frame id=\"0\" ack=\"0\"><stoped reason=\"busy\"/><asn mode=\"on\"/><asn mode=\"maybe\"/></frame>",
         {"stoped busy", "asn 1"},
         "mode",
         0},
        {"<frame id=\"0\" ack=\"0\"><redirect url=\"x\"/><video-cfg version=\"2\" streams=\"s\" slots=\"l\"/>"
         "<stoped/></frame>",
         {"video-cfg 2 s l"},
         "reason",
         0},
        {"<redirect url=\"wss://b/ws2sip.new\"/>", {"redirect wss://b/ws2sip.new"}, nullptr, 0},
        {"<replaced/>", {"replaced"}, nullptr, 0},
        {"<vzpresent paused=\"on\"><x/></vzpresent>", {"vzpresent 1"}, nullptr, 0},
        {"<asn mode=\"off\"/>", {"asn 0"}, nullptr, 0},
        {"<webmt a=\"1\"><b/></webmt>", {}, nullptr, 0},
        {"<redirect/>", {}, "url", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Recorder recorder;
        WS2SIP::Session session(true, &recorder);
        std::string error;
        try {
            session.parser->parseFrame(c.document, uint32_t(std::strlen(c.document)));
        } catch (const Exception& e) {
            error = e.what();
        }
        // Compared even after an exception, because events delivered before the failure must
        // remain.
        EXPECT_EQ(recorder.events, c.events);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(session.version, c.version);
    }
}

TEST(WS2SIPParserTest, UnknownAndMisplacedElementsAreLoggedAndSkipped) {
    cvn::testing::LogCapture log;
    Recorder recorder;
    WS2SIP::Session session(true, &recorder);
    // The redirect is well formed but sits inside a frame, where it is skipped like an unknown
    // tag; the parser accepts it only as the root element. The dtmf after both shows that skipping
    // does not end the parse.
    const char doc[] = "<frame id=\"1\" ack=\"0\"><redirect url=\"x\"/><bogus/><dtmf event=\"1\"/></frame>";
    session.parser->parseFrame(doc, sizeof(doc) - 1);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"dtmf 1"});
    EXPECT_TRUE(log.contains(Log::PNC, "XFL::FrameParser skip tag [redirect] on doc level 1"));
    EXPECT_TRUE(log.contains(Log::PNC, "XFL::FrameParser skip tag [bogus] on doc level 1"));
    // The reverse case: chatmsg belongs inside a frame, so as a root it is skipped at level 0.
    // Reusing the session also shows that the parser starts afresh with each document.
    const char other[] = "<chatmsg><text>x</text></chatmsg>";
    session.parser->parseFrame(other, sizeof(other) - 1);
    EXPECT_TRUE(log.contains(Log::PNC, "XFL::FrameParser skip tag [chatmsg] on doc level 0"));
    EXPECT_EQ(recorder.events.size(), 1u);
}

// Client end of the WebSocket link. The opening HTTP request must come from this side, so it is
// sent as soon as the connection is up, after the base class has done its own handling.
class ClientTransport : public XFL::WSProtocol {
public:
    ClientTransport() : WSProtocol(2048, 1048576) {}
    void onConnected(ASIO::IOStream* stream) override {
        WSProtocol::onConnected(stream);
        sendHTTPRequest("/ws2sip.new", "127.0.0.1");
    }
};

TEST(WS2SIPSessionTest, GreetingAndOfferAnswerWithTheGateway) {
    using GW = FakeSignallingServer::Gateway;
    cvn::testing::LogCapture log;
    boost::asio::io_context io;
    FakeSignallingServer server;
    // Drives the gateway's half of the dialogue: hello brings welcome and invite, and the response
    // brings stoped. The prefix test works because the hook receives the bare command without its
    // frame wrapper.
    server.setCommandHook([&](const std::string& command) {
        if (command.rfind("<hello", 0) == 0) {
            // A key no port number or address in a log line can hold.
            server.sendFrame(GW::welcome(17, 3987654321u, "wss://sbc", "wss://gw", 65545, "", "vq", "stun:s"));
            server.sendFrame(GW::invite("v=0 offer"));
        }
        if (command.rfind("<response", 0) == 0) server.sendFrame(GW::stoped("done"));
    });
    Recorder recorder;
    WS2SIP::Session session(true, &recorder);
    // Answers the offer from within the invite callback. The welcome has by then set the session
    // version to 65545, so the answer goes out as response; as reInvite it would not match the
    // server's hook and stoped would never arrive.
    recorder.onEvent = [&](const std::string& line) {
        if (line.rfind("invite", 0) == 0) {
            session.frameWriter().writeResponse(200, "v=0 answer");
            session.writer->doFlush();
        }
    };
    auto* transport = new ClientTransport();
    // The transport keeps a plain pointer to the session, so the session is declared before the
    // connection and is destroyed after it.
    transport->session = &session;
    boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, transport, "WSChannel"));
    connection->connect("127.0.0.1", server.port(), 5);
    WS2SIP::HelloCmd hello;
    hello.version = 65545;
    hello.to = "100";
    hello.userNumber = "200";
    hello.ua = "UA";
    hello.userToken = "tok-secret";
    // The io context has not been run since connect, so this greeting is queued first and leaves
    // once runUntil drives the connection.
    session.frameWriter().writeHello(hello);
    session.writer->doFlush();
    // A fatal assertion, since the indexed checks below need all three events to exist.
    ASSERT_TRUE(runUntil(io, [&] { return recorder.events.size() == 3; }));
    EXPECT_EQ(recorder.events[0],
              "welcome 65545 sid=17 key=3987654321 rtpKey=3987654321 sbc=wss://sbc gw=wss://gw vqr=vq stun=stun:s");
    EXPECT_EQ(recorder.events[1], "invite v=0 offer");
    EXPECT_EQ(recorder.events[2], "stoped done");
    auto commands = server.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1], "<response status=\"200\">v=0 answer</response>");
    // Welcome, invite and stoped came in one frame each, so the last incoming id is 3. The
    // redirect and replaced documents sent next are roots of their own and carry no frame id.
    EXPECT_EQ(session.lastInId, 3u);
    server.sendDocument(GW::redirect("wss://other/ws2sip.new"));
    server.sendDocument(GW::replaced());
    ASSERT_TRUE(runUntil(io, [&] { return recorder.events.size() == 5; }));
    EXPECT_EQ(recorder.events[3], "redirect wss://other/ws2sip.new");
    EXPECT_EQ(recorder.events[4], "replaced");
    // Frames are logged both ways, with the token and the session key masked.
    EXPECT_TRUE(log.contains(Log::IO1, "userToken=\"***\""));
    EXPECT_TRUE(log.contains(Log::IO1, "key=\"***\""));
    // Finding the masked form is not enough, as another line could still hold the raw value; hence
    // the search through all captured lines for both secrets.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("tok-secret"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("3987654321"), std::string::npos) << line.text;
    }
    connection->close();
    // Runs the handlers that closing has made ready while the session, recorder and server still
    // exist.
    cvn::testing::runReady(io);
}

}  // namespace
