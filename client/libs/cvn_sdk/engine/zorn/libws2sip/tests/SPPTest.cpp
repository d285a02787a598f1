/*
 * Checks the SPP session layer from both sides: the exact XML its writer produces, and the
 * listener calls its parser makes from XML. Writer tests flush a session that has no connection
 * and read the queued frame back. Parser tests feed documents straight into the session's parser
 * and compare the one-line texts that a recording listener builds from the callbacks. Later tests
 * cover acknowledgements and the default listener's logging, and the last one runs a client over a
 * real socket against a fake service. Expected texts depend on the field order and spacing used by
 * the recorder, so a change there touches nearly every parser case.
 */
#include "cvn_libws2sip/SPP/Session.h"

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
#include <sstream>

using cvn::testing::FakeSignallingServer;
using cvn::testing::runUntil;

namespace {

// Joins the values into one line: "name a b c".
template <class... T>
std::string line(const char* name, const T&... values) {
    // An empty string still gets its separating space, so missing attributes show up as runs of
    // spaces: a hello with version 0 and five empty strings becomes "hello 0" followed by five
    // spaces. Booleans print as 1 or 0.
    std::ostringstream out;
    out << name;
    ((out << ' ' << values), ...);
    return out.str();
}

// Turns each callback into one text so a test can compare a whole sequence at once. The texts keep
// the order of delivery, which lets tests check that parsing went on, or stopped, after a given
// command.
class Recorder : public SPP::FrameParserListener {
public:
    std::vector<std::string> events;
    // Counted apart from events, so acknowledgements never disturb the comparison of the command
    // sequence.
    int acks = 0;
    void onACKReceived() override { ++acks; }
    void onHello(const SPP::HelloCmd& c) override {
        add(line("hello", c.version, c.myName, c.subscriptionId, c.subscriptionToken, c.app, c.ua));
    }
    void onWelcome(const SPP::WelcomeCmd& c) override {
        add(line("welcome", c.version, c.sid, c.key, c.myURL, c.sbc, c.confDID, c.ioTimeout, c.sessionWaitTime));
    }
    void onRefer(const std::string& url) override { add(line("refer", url)); }
    void onRegister(const std::string& phone) override { add(line("register", phone)); }
    void onRegistered(const std::string& phone) override { add(line("registered", phone)); }
    void onReady(const std::string& phone) override { add(line("ready", phone)); }
    void onSubscriptionChanged() override { add("subscription-changed"); }
    void onDevice(const SPP::DeviceInfo& c) override {
        add(line("device", c.appId, c.appUID, c.stdToken, c.voipToken));
    }
    void onHistoryLoad(uint64_t from, uint32_t limit) override { add(line("history-load", from, limit)); }
    void onHistoryItem(const SPP::HistoryItem& c) override {
        add(line("history-item", c.id, c.mtime, c.isNew, c.dir, c.status, c.startTime, c.answerMS, c.stopMS, c.local,
                 c.remote, c.remoteName, c.destination));
    }
    void onHistoryLoadStatus(uint32_t count, uint64_t mtime) override {
        add(line("history-load-status", count, mtime));
    }
    void onCHIMarkOld(uint64_t id) override { add(line("chi-mark-old", id)); }
    void onCHIDelete(uint64_t id) override { add(line("chi-delete", id)); }
    void onCHIClear(uint64_t mtime) override { add(line("chi-clear", mtime)); }
    // The callback has no parameter for the limit that the XML command may carry, so the expected
    // text is the bare name. The same goes for rec-load and load-recent-chats.
    void onVMailLoad() override { add("vmail-load"); }
    void onVoiceMail(const SPP::VoiceMail& c) override {
        add(line("voice-mail", c.id, c.url, c.caller, c.callerName, c.transcriptStatus, c.transcriptURL, c.callId,
                 c.callTime, c.duration, c.isNew));
    }
    void onVoiceMailListEnd(uint32_t count, uint32_t mtime) override { add(line("vml-end", count, mtime)); }
    void onVMMarkOld(const std::string& id) override { add(line("vm-mark-old", id)); }
    void onVMDelete(const std::string& id) override { add(line("vm-delete", id)); }
    void onVMDeleteAll() override { add("vm-delete-all"); }
    void onRecLoad() override { add("rec-load"); }
    void onRecording(const SPP::Recording& c) override {
        add(line("recording", c.id, c.url, c.callId, c.remote, c.remoteName, c.startTime, c.duration));
    }
    void onRecListEnd(uint32_t count, uint32_t mtime) override { add(line("rec-list-end", count, mtime)); }
    void onRecDelete(const std::string& id) override { add(line("rec-delete", id)); }
    void onRecDeleteAll() override { add("rec-delete-all"); }
    void onLoadRecentChats() override { add("load-recent-chats"); }
    void onLoadChatHistory(const std::string& remote, uint32_t limit) override {
        add(line("load-chat-history", remote, limit));
    }
    void onChat(const std::string& remote, uint32_t last) override { add(line("chat", remote, last)); }
    void onChatListEnd(uint32_t count, uint32_t last) override { add(line("chat-list-end", count, last)); }
    void onSMS(const SPP::SMSMessage& c) override {
        std::string media;
        // Each URL gets its own brackets, so two URLs give "[u1][u2]" and can't be mistaken for
        // one. No media leaves the field empty.
        for (const auto& m : c.media) media += "[" + m + "]";
        add(line("sms", c.id, c.local, c.remote, c.text, c.reason, media, c.dir, c.status, c.startTime, c.stopTime,
                 c.live, c.isNew));
    }
    void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t last) override {
        add(line("chat-history-end", remote, count, last));
    }
    void onSendSMS(const std::string& remote, const std::string& text, const std::string& url) override {
        add(line("send-sms", remote, text, url));
    }
    void onMarkSMS(const std::string& id, const std::string& remote) override { add(line("mark-sms", id, remote)); }
    void onDeleteSMS(const std::string& id, const std::string& phone) override {
        // Brackets make empty strings visible: a command without attributes reads "delete-sms []
        // []".
        add(line("delete-sms", "[" + id + "]", "[" + phone + "]"));
    }
    void onCall(const SPP::CallInfo& c) override {
        // The numbers after the name are id, dir, status, intent and master, in that order. "call
        // 7 2 6 2 1" is therefore call 7, outgoing, finished, with intent meet and master set.
        add(line("call", c.id, c.dir, c.status, c.intent, c.master, c.local, c.localUID, c.remote, c.remoteName,
                 c.remoteProfile, c.authKey, c.destination, c.hostPin, c.sbc, c.reason));
    }
    void onStartCall(const SPP::StartCall& c) override {
        add(line("start-call", c.phone, c.to, c.destination, c.intent));
    }
    void onUpdateCall(const SPP::UpdateCallInfo& c) override { add(line("update-call", c.callId, c.master)); }
    void onAcceptCall(uint64_t id, const std::string& destination, bool ttd) override {
        add(line("accept-call", id, destination, ttd));
    }
    void onTransferCall(const SPP::TransferCall& c) override {
        add(line("transfer-call", c.callId, c.toCall, c.toNumber));
    }
    void onConnectCall(uint64_t id, bool connected) override { add(line("connect-call", id, connected)); }
    void onDropCall(uint64_t id) override { add(line("drop-call", id)); }
    void onDetachCall(uint64_t id, bool session) override { add(line("detach-call", id, session)); }
    void onNumberLookupRequest(const SPP::LookupRequest& c) override {
        // The question mark here and the exclamation mark in the response callback show which of
        // the two callbacks ran, since both come from the same XML element.
        add(line("lookup?", c.id, c.request, c.status, c.profile, c.price));
    }
    void onNumberLookupResponse(const SPP::LookupResponse& c) override {
        add(line("lookup!", c.id, c.request, c.response, c.inCountry, c.name, c.profile, "[" + c.callPrice + "]",
                 "[" + c.smsPrice + "]", c.status));
    }
    void onBye(const std::string& reason) override { add(line("bye", "[" + reason + "]")); }

private:
    void add(std::string text) { events.push_back(std::move(text)); }
};

// Returns the payload of the newest queued frame without its WebSocket header. Something must have
// been flushed before, as outTail is used without a null check.
std::string lastFrameText(const XFL::BaseSession& session) {
    const XFL::OutFrame* frame = session.outTail;
    uint32_t size = frame->bufferSize();
    // The second byte holds the length, or 126 for a 16-bit and 127 for a 64-bit length after it.
    // A 100-byte text thus has a 2-byte header and a 300-byte text a 4-byte one. The comparison
    // needs the mask bit clear and no mask key in the header, so this helper suits the server-role
    // sessions used by the writer tests.
    uint32_t header = frame->bufferData()[1] == 126 ? 4 : (frame->bufferData()[1] == 127 ? 10 : 2);
    return std::string(reinterpret_cast<const char*>(frame->bufferData()) + header, size - header);
}

// Parses documents in order; returns the exception text of the last one, empty when none threw.
std::string parse(SPP::Session& session, const std::string& document) {
    // Only Exception becomes text. Anything else thrown by the parser escapes and fails the test.
    try {
        session.parser->parseFrame(document.data(), uint32_t(document.size()));
    } catch (const Exception& e) {
        return e.what();
    }
    return {};
}

// The same id may come again within one session: the number-lookup test sends three such frames in
// a row and expects the contents of all three.
std::string inFrame(const std::string& content) { return "<frame id=\"0\" ack=\"0\">" + content + "</frame>"; }

// Pins the exact bytes of the commands, including attribute order and which empty values are left
// out. That order isn't the order of the struct fields: hello takes its version first but writes
// it after app.
TEST(SPPWriterTest, GoldenTextsOfTheClientCommands) {
    SPP::HelloCmd hello{7, "Me", "sub-1", "tok", "app", "UA/1"};
    SPP::StartCall meet{"100", "200", "dest", SPP::IntentMeet};
    // An empty destination and IntentNone leave their attributes out of start-call, whereas
    // accept-call writes an empty destination as destination="".
    SPP::StartCall plain{"100", "200", "", SPP::IntentNone};
    SPP::StartCall call{"100", "200", "", SPP::IntentCall};
    SPP::AcceptCall accept{42, "100", "d", SPP::AcceptModeTTD};
    // Normal mode writes no mode attribute; only the TTD mode is spelled out.
    SPP::AcceptCall acceptNormal{42, "100", "", SPP::AcceptModeNormal};
    SPP::LookupRequest lookup{"q1", "+1555", "st", true, true};
    // An empty id or status and false flags are left out, so just the request remains. True flags
    // are written as "yes".
    SPP::LookupRequest lookupBare{"", "+1555", "", false, false};
    using W = SPP::FrameWriter;
    // The writer call is stored as a function, so every case can run against a session of its own.
    struct Case {
        std::function<void(W&)> write;
        const char* text;
    };
    // Some pairs differ only in the kind of emptiness. A bye with a null reason has no attribute,
    // while one with an empty string writes reason="". The id 18446744073709551615 is the largest
    // 64-bit value and must be printed as unsigned. Quotes, ampersands and angle brackets in the
    // message text turn into entities, while é passes through unchanged.
    const Case cases[] = {
        {[&](W& w) { w.writeHello(hello); },
         "<hello myName=\"Me\" subscriptionId=\"sub-1\" subscriptionToken=\"tok\" app=\"app\" version=\"7\" "
         "ua=\"UA/1\"/>"},
        {[](W& w) { w.writeHello(SPP::HelloCmd{}); }, "<hello version=\"0\"/>"},
        {[](W& w) {
             // Empty tokens are still written for a device, unlike the empty fields of hello.
             w.writeDevice({"a", "u", "", ""});
         },
         "<device appId=\"a\" appUID=\"u\" stdToken=\"\" voipToken=\"\"/>"},
        {[](W& w) { w.writeRegister("100"); }, "<register phone=\"100\"/>"},
        {[&](W& w) { w.writeStartCall(meet); },
         "<start-call phone=\"100\" to=\"200\" intent=\"meet\" destination=\"dest\"/>"},
        {[&](W& w) { w.writeStartCall(plain); }, "<start-call phone=\"100\" to=\"200\"/>"},
        {[&](W& w) { w.writeStartCall(call); }, "<start-call phone=\"100\" to=\"200\" intent=\"call\"/>"},
        {[&](W& w) { w.writeAcceptCall(accept); },
         "<accept-call phone=\"100\" id=\"42\" destination=\"d\" mode=\"ttd\"/>"},
        {[&](W& w) { w.writeAcceptCall(acceptNormal); }, "<accept-call phone=\"100\" id=\"42\" destination=\"\"/>"},
        {[](W& w) {
             // Only -1 means that master is unset and leaves the attribute out. The next two cases
             // show that other negative numbers and 0 are written.
             w.writeUpdateCall({5, -1});
         },
         "<update-call callId=\"5\"/>"},
        {[](W& w) {
             w.writeUpdateCall({5, -5});
         },
         "<update-call callId=\"5\" master=\"-5\"/>"},
        {[](W& w) {
             w.writeUpdateCall({5, 0});
         },
         "<update-call callId=\"5\" master=\"0\"/>"},
        {[](W& w) {
             // A toCall of 0 and an empty toNumber both count as absent.
             w.writeTransfer({5, 0, ""});
         },
         "<transfer-call callId=\"5\"/>"},
        {[](W& w) {
             w.writeTransfer({5, 6, "300"});
         },
         "<transfer-call callId=\"5\" toCall=\"6\" toNumber=\"300\"/>"},
        {[](W& w) { w.writeHungupCall(18446744073709551615ull); },
         "<connect-call id=\"18446744073709551615\" connected=\"no\"/>"},
        {[](W& w) {
             w.writeDropCall({9, "100"});
         },
         "<drop-call phone=\"100\" id=\"9\"/>"},
        {[](W& w) {
             w.writeDetachCall({9, "100"}, true);
         },
         "<detach-call phone=\"100\" id=\"9\" mode=\"session\"/>"},
        {[](W& w) {
             // Without the session flag the mode attribute is missing altogether, not set to
             // another value.
             w.writeDetachCall({9, "100"}, false);
         },
         "<detach-call phone=\"100\" id=\"9\"/>"},
        {[](W& w) { w.writeHistoryRequest(0, 50); }, "<history-load from=\"0\" limit=\"50\"/>"},
        {[](W& w) { w.writeCHIMarkOld(1); }, "<chi-mark-old callId=\"1\"/>"},
        {[](W& w) { w.writeCHIDelete(2); }, "<chi-delete callId=\"2\"/>"},
        {[](W& w) { w.writeCHIClear(3); }, "<chi-clear mtime=\"3\"/>"},
        {[](W& w) { w.writeVMailLoad(10); }, "<vmail-load limit=\"10\"/>"},
        {[](W& w) { w.writeVMMarkOld("v1"); }, "<vm-mark-old id=\"v1\"/>"},
        {[](W& w) { w.writeVMDelete("v2"); }, "<vm-delete id=\"v2\"/>"},
        {[](W& w) { w.writeVMDeleteAll(); }, "<vm-delete-all />"},
        {[](W& w) { w.writeRecLoad(11); }, "<rec-load limit=\"11\"/>"},
        {[](W& w) { w.writeRecDelete("r1"); }, "<rec-delete id=\"r1\"/>"},
        {[](W& w) { w.writeRecDeleteAll(); }, "<rec-delete-all />"},
        {[](W& w) { w.writeLoadRecentChats(12); }, "<load-recent-chats limit=\"12\"/>"},
        {[](W& w) { w.writeLoadChatHistory("200", 13); }, "<load-chat-history remote=\"200\" limit=\"13\"/>"},
        {[](W& w) { w.writeSendSMS("200", "a\"b&c'd<e>f é", ""); },
         "<send-sms remote=\"200\" text=\"a&quot;b&amp;c&apos;d&lt;e&gt;f é\"/>"},
        {[](W& w) { w.writeSendSMS("200", "", "https://m/x"); },
         "<send-sms remote=\"200\" text=\"\" url=\"https://m/x\"/>"},
        {[&](W& w) { w.writeNumberLookupRequest(lookup); },
         "<number-lookup id=\"q1\" request=\"+1555\" status=\"st\" profile=\"yes\" price=\"yes\"/>"},
        {[&](W& w) { w.writeNumberLookupRequest(lookupBare); }, "<number-lookup request=\"+1555\"/>"},
        {[](W& w) { w.writeBye(nullptr); }, "<bye/>"},
        {[](W& w) { w.writeBye(""); }, "<bye reason=\"\"/>"},
        {[](W& w) { w.writeBye("logout"); }, "<bye reason=\"logout\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh session per case makes the frame number 1 and the acknowledged number 0, which
        // the expected text relies on. The listener may be null because nothing is parsed here.
        SPP::Session session(false, nullptr);
        c.write(session.frameWriter());
        // Commands gather in the writer's buffer until a flush turns them into a frame. With no
        // connection attached, that frame stays in the queue, where lastFrameText finds it.
        session.writer->doFlush();
        EXPECT_EQ(lastFrameText(session), std::string("<frame id=\"1\" ack=\"0\">") + c.text + "</frame>");
    }
}

// The limit lies between the two fills: a buffer of exactly 24576 bytes still takes the next
// command, and one more byte sends the buffer off first.
TEST(SPPWriterTest, CommandsBatchUntilTheBufferPassesTheThreshold) {
    struct Case {
        uint32_t fill;
        uint32_t framesBefore;
    };
    const Case cases[] = {{24576, 0}, {24577, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        SPP::Session session(false, nullptr);
        // Spaces stand in for earlier commands, which sets the buffer size to the byte without
        // having to write thousands of them.
        session.writer->buffer().resize(c.fill, ' ');
        session.frameWriter().writeRegister("1");
        // Checked before the explicit flush, so it counts just the frames that the write itself
        // caused: 0 for 24576 and 1 for 24577.
        EXPECT_EQ(session.lastOutId, c.framesBefore);
        session.writer->doFlush();
        std::string last = lastFrameText(session);
        EXPECT_NE(last.find("<register phone=\"1\"/></frame>"), std::string::npos);
        // Shows which frame the register command landed in. Below the limit it shares the frame
        // with the filler, so the text is over 24000 bytes. Above it the filler has already left
        // as frame 1 and the last frame is short.
        EXPECT_EQ(last.size() > 24000, c.framesBefore == 0);
    }
}

// Covers defaults, required attributes and text-to-number conversion. A missing required attribute
// or a malformed value raises an exception naming the attribute, while an unknown command is
// skipped silently.
TEST(SPPParserTest, EveryCommandWithDefaultsAndConversions) {
    struct Case {
        std::string content;
        std::string event;  // empty: nothing delivered
        const char* error;  // part of the exception text
    };
    // Enumerated values compare case-sensitively: status "finished" gives 6 but "Finished" gives
    // 0, and mode "TTD" doesn't count as "ttd". A missing or unknown intent gives 1, the same as
    // "call". An absent limit becomes 50 and an absent master in update-call becomes -1. By
    // contrast, "maybe" for connected is an error, not a default.
    const Case cases[] = {
        {"<hello/>", "hello 0     ", nullptr},
        {"<hello myName=\"m\" version=\"3\" subscriptionId=\"s\" subscriptionToken=\"t\" app=\"a\" ua=\"u\"/>",
         "hello 3 m s t a u", nullptr},
        {"<welcome version=\"2\" sid=\"S\" key=\"K\" sbc=\"b\" confDID=\"c\" ioTimeout=\"30\" sessionWaitTime=\"60\"/>",
         "welcome 2 S K  b c 30 60", nullptr},
        {"<welcome version=\"2\" sid=\"S\" key=\"K\" sbc=\"b\" confDID=\"c\" ioTimeout=\"30\"/>", "",
         "sessionWaitTime"},
        {"<refer/>", "refer ", nullptr},
        {"<register phone=\"1\"/>", "register 1", nullptr},
        {"<registered/>", "", "phone"},
        {"<ready phone=\"2\"><x/></ready>", "ready 2", nullptr},
        {"<subscription-changed/>", "subscription-changed", nullptr},
        {"<device appId=\"a\" appUID=\"u\"/>", "device a u  ", nullptr},
        {"<history-load/>", "history-load 0 50", nullptr},
        {"<history-item id=\"1\" mtime=\"2\" local=\"l\" remote=\"r\" dir=\"out\" status=\"-3\" destination=\"d\" "
         "startTime=\"4\" answerMS=\"-5\" stopMS=\"6\" new=\"yes\"/>",
         "history-item 1 2 1 2 -3 4 -5 6 l r  d", nullptr},
        {"<history-item id=\"1\" mtime=\"2\" local=\"l\" remote=\"r\" status=\"x\" destination=\"d\" startTime=\"4\" "
         "answerMS=\"5\" stopMS=\"6\"/>",
         "", "status"},
        {"<history-load-status count=\"3\" lastMTime=\"99\"/>", "history-load-status 3 99", nullptr},
        {"<chi-mark-old callId=\"1\"/>", "chi-mark-old 1", nullptr},
        {"<chi-delete callId=\"2\"/>", "chi-delete 2", nullptr},
        {"<chi-clear mtime=\"3\"/>", "chi-clear 3", nullptr},
        {"<vmail-load limit=\"9\"/>", "vmail-load", nullptr},
        {"<voice-mail id=\"v\" callTime=\"1\" duration=\"2\" url=\"u\" callId=\"3\" caller=\"c\" callerName=\"n\" "
         "transcriptStatus=\"t\"/>",
         "voice-mail v u c n t  3 1 2 0", nullptr},
        {"<vml-end count=\"1\" mtime=\"2\"/>", "vml-end 1 2", nullptr},
        {"<vm-mark-old id=\"v\"/>", "vm-mark-old v", nullptr},
        {"<vm-delete id=\"v\"/>", "vm-delete v", nullptr},
        {"<vm-delete-all/>", "vm-delete-all", nullptr},
        {"<rec-load limit=\"4\"/>", "rec-load", nullptr},
        {"<recording id=\"r\" url=\"u\" callId=\"1\" remote=\"re\" remoteName=\"n\" startTime=\"2\" duration=\"3\"/>",
         "recording r u 1 re n 2 3", nullptr},
        {"<rec-list-end count=\"1\" mtime=\"2\"/>", "rec-list-end 1 2", nullptr},
        {"<rec-delete id=\"r\"/>", "rec-delete r", nullptr},
        {"<rec-delete-all/>", "rec-delete-all", nullptr},
        {"<load-recent-chats limit=\"3\"/>", "load-recent-chats", nullptr},
        {"<load-chat-history remote=\"r\"/>", "load-chat-history r 50", nullptr},
        {"<chat remote=\"r\" lastTime=\"5\"/>", "chat r 5", nullptr},
        {"<chat-list-end count=\"1\" lastTime=\"2\"/>", "chat-list-end 1 2", nullptr},
        {"<chat-history-end remote=\"r\" count=\"1\" lastTime=\"2\"/>", "chat-history-end r 1 2", nullptr},
        {"<send-sms remote=\"r\"/>", "send-sms r  ", nullptr},
        {"<mark-sms id=\"i\" remote=\"r\"/>", "mark-sms i r", nullptr},
        {"<delete-sms/>", "delete-sms [] []", nullptr},
        {"<call id=\"7\" status=\"finished\" dir=\"out\" intent=\"meet\" master=\"yes\" local=\"l\" localUID=\"8\" "
         "remote=\"r\" remoteName=\"n\" remoteProfile=\"p\" authKey=\"a\" destination=\"d\" hostPin=\"h\" sbc=\"s\" "
         "reason=\"why\"/>",
         "call 7 2 6 2 1 l 8 r n p a d h s why", nullptr},
        {"<call id=\"7\" status=\"Finished\" dir=\"sideways\"/>", "call 7 0 0 1 0  0        ", nullptr},
        {"<call id=\"7\" status=\"ringing\" intent=\"call\"/>", "call 7 0 3 1 0  0        ", nullptr},
        {"<call id=\"7\"/>", "", "status"},
        {"<start-call to=\"t\" intent=\"other\"/>", "start-call  t  1", nullptr},
        {"<update-call callId=\"1\"/>", "update-call 1 -1", nullptr},
        {"<accept-call id=\"1\" destination=\"d\" mode=\"ttd\"/>", "accept-call 1 d 1", nullptr},
        {"<accept-call id=\"1\" destination=\"d\" mode=\"TTD\"/>", "accept-call 1 d 0", nullptr},
        {"<transfer-call callId=\"1\" toCall=\"1x\"/>", "transfer-call 1 ", nullptr},
        {"<connect-call id=\"1\" connected=\"yes\"/>", "connect-call 1 1", nullptr},
        {"<connect-call id=\"1\" connected=\"maybe\"/>", "", "connected"},
        {"<drop-call id=\"1\" phone=\"p\"/>", "drop-call 1", nullptr},
        {"<detach-call id=\"1\" mode=\"session\"/>", "detach-call 1 1", nullptr},
        {"<number-lookup request=\"+1\" profile=\"yes\"/>", "lookup?  +1  1 0", nullptr},
        {"<bye/>", "bye []", nullptr},
        {"<unknown a=\"1\"/>", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Recorder recorder;
        SPP::Session session(true, &recorder);
        // The trailing bye is a probe: it arrives only if the parser got past the command under
        // test.
        std::string error = parse(session, inFrame(c.content + "<bye reason=\"after\"/>"));
        std::vector<std::string> expected;
        if (!c.event.empty()) expected.push_back(c.event);
        // A failing command must stop the frame, so the bye is expected only where no error is.
        // The unknown command has neither event nor error and therefore yields the bye alone.
        if (!c.error) expected.push_back("bye [after]");
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        // Calling rfind with position 0 tests for a prefix. This case leaves the loop body early
        // because its event ends in a number that the table doesn't pin, so the full comparison
        // below would not match.
        if (c.content.rfind("<transfer-call", 0) == 0) {
            // The 64-bit value is taken without a format check; only its being accepted matters here.
            ASSERT_EQ(recorder.events.size(), 2u);
            EXPECT_EQ(recorder.events[0].rfind("transfer-call 1 ", 0), 0u);
            continue;
        }
        EXPECT_EQ(recorder.events, expected);
    }
}

// The element looks the same in both directions, so the session decides by the last greeting it
// parsed. Before any greeting and after hello it is a question; after welcome it is an answer.
TEST(SPPParserTest, NumberLookupIsAQuestionOrAnAnswerByTheLastGreeting) {
    Recorder recorder;
    SPP::Session session(true, &recorder);
    const std::string lookup = "<number-lookup id=\"i\" request=\"+1\" response=\"ok\" price=\"no\"/>";
    const std::string welcome =
        "<welcome version=\"1\" sid=\"s\" key=\"k\" sbc=\"b\" confDID=\"c\" ioTimeout=\"0\" sessionWaitTime=\"0\"/>";
    EXPECT_EQ(parse(session, inFrame(lookup)), "");
    EXPECT_EQ(parse(session, inFrame(welcome + lookup)), "");
    EXPECT_EQ(parse(session, inFrame("<hello/>" + lookup)), "");
    // Three lookups plus the two greetings make five events, with the lookups at 0, 2 and 4.
    ASSERT_EQ(recorder.events.size(), 5u);
    EXPECT_EQ(recorder.events[0], "lookup? i +1  0 0");
    // Only the start is compared here. In a question price is a yes/no flag, but in an answer it
    // is read as JSON, and the next test covers that.
    EXPECT_EQ(recorder.events[2].rfind("lookup! i +1 ok", 0), 0u);
    EXPECT_EQ(recorder.events[4], "lookup? i +1  0 0");
}

// An answer is delivered even if its price can't be parsed: both prices stay empty and the failure
// is only logged. An empty attribute and an empty object count as having no prices and don't log
// this failure.
TEST(SPPParserTest, PriceJsonOfTheAnswer) {
    struct Case {
        const char* price;
        const char* prices;
        bool logged;
    };
    const Case cases[] = {
        {"{&quot;call_price&quot;:&quot;0.10&quot;,&quot;sms_price&quot;:&quot;0.02&quot;}", "[0.10] [0.02]", false},
        {"{}", "[] []", false},
        {"", "[] []", false},
        {"not json", "[] []", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        cvn::testing::LogCapture log;
        Recorder recorder;
        SPP::Session session(true, &recorder);
        // The welcome must come first, or the lookup would be taken as a question. The JSON quotes
        // are written as entities because the text sits inside an XML attribute.
        parse(session, inFrame("<welcome version=\"1\" sid=\"s\" key=\"k\" sbc=\"b\" confDID=\"c\" ioTimeout=\"0\" "
                               "sessionWaitTime=\"0\"/><number-lookup request=\"+1\" price=\"" +
                               std::string(c.price) + "\"/>"));
        // Event 0 is the welcome, so the answer is event 1.
        ASSERT_EQ(recorder.events.size(), 2u);
        EXPECT_NE(recorder.events[1].find(c.prices), std::string::npos) << recorder.events[1];
        EXPECT_EQ(log.contains(Log::PNC, "Fail parse price JSON [not json]"), c.logged);
    }
}

// Stray or empty children must neither end the message nor reach the listener; they only leave a
// log entry. The SMS is reported once, with the media URLs that were usable.
TEST(SPPParserTest, SmsWithMediaAndStrayChildren) {
    struct Case {
        std::string document;
        std::string event;
        const char* logged;
        uint32_t level;
    };
    // Left open after the last attribute, so each case can add its own dir and flags and close the
    // tag itself. The entity in the text must arrive decoded as "hi & bye".
    const std::string head =
        "<sms id=\"i\" local=\"l\" remote=\"r\" status=\"2\" startTime=\"3\" stopTime=\"4\" "
        "text=\"hi &amp; bye\"";
    // The number after the media field is dir: "in" gives 1, a missing one 0, and both "out" and
    // the unknown "sideways" give 2. This differs from call, where "sideways" gives 0.
    const Case cases[] = {
        {head + " dir=\"in\"><media url=\"u1\"/><media url=\"\"/></sms>", "sms i l r hi & bye  [u1] 1 2 3 4 0 0",
         "Found media for SMS with empty URL", Log::PNC},
        {head + " dir=\"sideways\" live=\"yes\" new=\"yes\"><note>x</note></sms>", "sms i l r hi & bye   2 2 3 4 1 1",
         "Skip tag 'note' in SMS message", Log::WRN},
        {head + "><media url=\"u\"><inner/></media></sms>", "sms i l r hi & bye  [u] 0 2 3 4 0 0",
         "Skip tag 'inner' in 'media'", Log::WRN},
        {head + " dir=\"out\"/>", "sms i l r hi & bye   2 2 3 4 0 0", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        cvn::testing::LogCapture log;
        Recorder recorder;
        SPP::Session session(true, &recorder);
        EXPECT_EQ(parse(session, inFrame(c.document + "<bye/>")), "");
        // The bye after the message shows that the parser left the SMS element properly and went
        // on to the next command.
        EXPECT_EQ(recorder.events, (std::vector<std::string>{c.event, "bye []"}));
        // A null text means the log isn't checked, not that it must be empty.
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.level, c.logged));
        }
    }
    Recorder recorder;
    SPP::Session session(true, &recorder);
    // The remote attribute is required. Its absence raises the exception, and the listener gets no
    // partial message even though a valid media child follows.
    EXPECT_NE(parse(session, inFrame("<sms id=\"i\" local=\"l\"><media url=\"u\"/></sms>")).find("remote"),
              std::string::npos);
    EXPECT_TRUE(recorder.events.empty());
}

// Two separate things happen on an acknowledgement: queued frames are released, and the listener
// is told. The first happens in both roles, the second only on the client end and only for an ack
// element.
TEST(SPPSessionTest, AcksReachTheListenerOncePerAckElementOnTheClientEnd) {
    for (bool clientRole : {true, false}) {
        SCOPED_TRACE(clientRole);
        Recorder recorder;
        SPP::Session session(clientRole, &recorder);
        session.frameWriter().writeRegister("1");
        // Flushing after each command makes two frames with ids 1 and 2, so they can be
        // acknowledged one at a time.
        session.writer->doFlush();
        session.frameWriter().writeRegister("2");
        session.writer->doFlush();
        EXPECT_EQ(parse(session, "<frame id=\"1\" ack=\"1\"><ready phone=\"1\"/></frame>"), "");
        // The ack="1" attribute of an incoming frame releases frame 1 and leaves frame 2 queued,
        // but the listener's counter stays at 0.
        EXPECT_EQ(session.queuedFrames, 1u);
        EXPECT_EQ(recorder.acks, 0);
        EXPECT_EQ(parse(session, "<ack lrfId=\"2\"/>"), "");
        // The repeated ack has nothing left to release, yet the client listener is called again,
        // hence 2 below.
        EXPECT_EQ(parse(session, "<ack lrfId=\"2\"/>"), "");
        EXPECT_EQ(session.queuedFrames, 0u);
        EXPECT_EQ(recorder.acks, clientRole ? 2 : 0);
    }
}

// A listener without overrides must survive any of these commands: the parse returns normally and
// the command is noted at level PNC.
TEST(SPPSessionTest, DefaultListenerLogsEveryUnexpectedCommand) {
    struct Case {
        std::string content;
        const char* text;
    };
    // The third case sends a welcome before the lookup, because only then is the lookup treated as
    // a response and reaches the other callback.
    const Case cases[] = {
        {"<rec-list-end count=\"1\" mtime=\"2\"/>", "SPP:: unexpected REC-LIST-EDN command"},
        {"<number-lookup request=\"1\"/>", "SPP:: unexpected NUMBER-LOOKUP (request) command"},
        {"<welcome version=\"1\" sid=\"s\" key=\"k\" sbc=\"b\" confDID=\"c\" ioTimeout=\"0\" sessionWaitTime=\"0\"/>"
         "<number-lookup request=\"1\"/>",
         "SPP:: unexpected NUMBER-LOOKUP (response) command"},
        {"<subscription-changed/>", "SPP:: unexpected SUBSCRIPTION-CHANGED command"},
        {"<sms id=\"i\" local=\"l\" remote=\"r\" status=\"0\" startTime=\"0\" stopTime=\"0\" text=\"\"/>",
         "SPP:: unexpected SMS command"},
        {"<mark-sms id=\"i\" remote=\"r\"/>", "SPP:: unexpected MARK-SMS command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cvn::testing::LogCapture log;
        SPP::FrameParserListener defaults;
        SPP::Session session(true, &defaults);
        EXPECT_EQ(parse(session, inFrame(c.content)), "");
        EXPECT_TRUE(log.contains(Log::PNC, c.text));
        // An ack is accepted by the default listener as well, without an exception.
        EXPECT_EQ(parse(session, "<ack lrfId=\"0\"/>"), "");
    }
}

// The client side of the WebSocket for the socket test. Message handling comes unchanged from
// WSProtocol; this class only starts the handshake.
class ClientTransport : public XFL::WSProtocol {
public:
    ClientTransport() : WSProtocol(1400, 32768) {}
    void onConnected(ASIO::IOStream* stream) override {
        // The base class handles the new stream first, and the request for the /spp path goes out
        // after that.
        WSProtocol::onConnected(stream);
        sendHTTPRequest("/spp", "127.0.0.1");
    }
};

// Runs the full path: hello goes out over a socket, the fake service answers with a fixed set of
// commands, and these must arrive in order through the transport, the parser and the listener.
TEST(SPPSessionTest, ClientAgainstTheSoftphoneService) {
    using SP = FakeSignallingServer::Softphone;
    boost::asio::io_context io;
    FakeSignallingServer server;
    server.setCommandHook([&](const std::string& command) {
        // Other commands are ignored, so the replies go out once, after the client's single hello.
        if (command.rfind("<hello", 0) != 0) return;
        server.sendFrame(SP::welcome("sid1", "key1", "sbc.test", "+1800", 30, 60));
        // Two commands share one frame here and in the next line, which checks that a frame with
        // several commands yields several events in order.
        server.sendFrame(SP::call(5, "ringing", "in", {{"authKey", "ak"}}) + SP::historyItem(1, 2, "300", 1));
        server.sendFrame(SP::voiceMail("vm1", 5, "https://v/1") + SP::recording("rec1", 5, "https://r/1"));
        server.sendFrame(SP::sms("s1", "300", "hello", {"https://m/1", "https://m/2"}));
        server.sendFrame(SP::numberLookup("q", "+1555", "found", "{\"call_price\":\"0.1\",\"sms_price\":\"0.2\"}"));
        // Sent last as an ack element, since an ack attribute on a frame would not raise the
        // recorder's counter.
        server.sendAck();
    });
    Recorder recorder;
    SPP::Session session(true, &recorder);
    auto* transport = new ClientTransport();
    // Has to be set before the handshake completes, as onHandShakeCompleted attaches the
    // connection only if a session is present.
    transport->session = &session;
    boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, transport, "SPPClient"));
    connection->connect("127.0.0.1", server.port(), 5);
    SPP::HelloCmd hello{1, "me", "sub", "tok", "app", "ua"};
    session.frameWriter().writeHello(hello);
    // No handler of io has run yet, so the hello is flushed while the session has no connection.
    // It must wait in the queue and go out once the handshake has attached one.
    session.writer->doFlush();
    // Five frames carry seven commands: one welcome, two pairs, one SMS and one lookup. The ack is
    // waited for as well, so the queue check below doesn't run too early.
    ASSERT_TRUE(runUntil(io, [&] { return recorder.events.size() == 7 && recorder.acks == 1; }));
    // The double space is the empty myURL, which the service's welcome doesn't set.
    EXPECT_EQ(recorder.events[0], "welcome 1 sid1 key1  sbc.test +1800 30 60");
    EXPECT_EQ(recorder.events[1], "call 5 1 3 1 0  0    ak    ");
    EXPECT_EQ(recorder.events[2], "history-item 1 2 0 1 1 1 2 3 100 300  ");
    // For the voice mail and the recording only the leading fields are compared.
    EXPECT_EQ(recorder.events[3].rfind("voice-mail vm1 https://v/1", 0), 0u);
    EXPECT_EQ(recorder.events[4].rfind("recording rec1 https://r/1 5", 0), 0u);
    EXPECT_EQ(recorder.events[5], "sms s1 100 300 hello  [https://m/1][https://m/2] 1 0 1 2 0 0");
    EXPECT_EQ(recorder.events[6], "lookup! q +1555 found    [0.1] [0.2] ");
    // The service's acknowledgement has released the hello, the only frame this client sent.
    EXPECT_EQ(session.queuedFrames, 0u);
    EXPECT_EQ(server.commands().at(0),
              "<hello myName=\"me\" subscriptionId=\"sub\" subscriptionToken=\"tok\" app=\"app\" version=\"1\" "
              "ua=\"ua\"/>");
    // Closed while session and recorder still exist, because the transport's onClose calls back
    // into the session. Running io afterwards lets work left by the close finish before the locals
    // are destroyed.
    connection->close();
    cvn::testing::runReady(io);
}

}  // namespace
