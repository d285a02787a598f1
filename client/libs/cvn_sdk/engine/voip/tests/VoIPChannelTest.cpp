/*
 * Drives a voice channel through its public calls and checks the signalling it emits, with no
 * network and no real clock. Notices go in through doNotify or direct calls, remote answers and
 * text through onSDPAnswer, onSDPOffer and onMessage, and the results come out in two lists: what
 * a wire double was told to send and what a recording client heard. Most tests first bring a call
 * up with establish, then empty both lists so that later checks see just their own traffic. The
 * rule under test in many of them is that one queued notice is in flight at a time and the next
 * one waits for its completion. Signalling timers run on the test's own thread, when the clock is
 * advanced and the engine's handlers are polled.
 */
#include "cvn_voip/VoIPChannel.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_voip/MediaParams.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vz::MediaParams;
using vz::SIPNotice;
using vz::VoIPClient;

// The concrete half of a channel, as the wire sees it: what it was asked to send, in order.
class ChannelWire : public vz::VoIPChannel {
public:
    using VoIPChannel::VoIPChannel;

    // The leading word tells the checks which operation was used: INVITE for an offer of ours, 200
    // for the reply to a remote offer, RT for a conference text line. The rest is the payload, so
    // a check can look into the SDP with find.
    void sendInvite(std::shared_ptr<MediaParams> params) override { sent.push_back("INVITE " + params->sdpOffer()); }
    void sendResponse(std::shared_ptr<MediaParams> params) override { sent.push_back("200 " + params->sdpOffer()); }
    void sendMessage(const std::string& line) override { sent.push_back("RT " + line); }
    void sendChatMessage(const VoIPClient::ChatMessage& message) override { sent.push_back("CHAT " + message.text); }
    void closeChannel() override { sent.push_back("CLOSE"); }
    // What the concrete channel does when a 491 answer's retry time has passed: the head runs again.
    void repeatHead() {
        // The flag has to drop before the queue is run, because a busy channel holds its notices
        // back. The head was not removed from the queue, so the same notice goes out a second
        // time.
        busy = false;
        fixUpNotices();
    }

    std::vector<std::string> take() {
        // Swapping with an empty vector hands over the list and clears it in one step, so each
        // check sees just what was sent since the previous take.
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }

    std::vector<std::string> sent;
};

// Codes and texts the client hears, in the order it hears them.
class ChannelReportClient : public mediatest::TestClient {
public:
    void onDTMFSent(ErrorCode code) override { heard.push_back("dtmf " + std::to_string(code)); }
    void onCallHeld(ErrorCode code) override { heard.push_back("held " + std::to_string(code)); }
    void onMessageSent(ErrorCode code) override { heard.push_back("sent " + std::to_string(code)); }
    void onCallMessage(const std::string& text) override { heard.push_back("text " + text); }

    std::vector<std::string> heard;
};

// The id 41 on the i= line is what getCallSessionId reports once this answer is applied. There is
// no direction attribute, which SDP reads as sending and receiving.
const char* const kChannelAudioAnswer =
    "i=connectionId:41\nc=IN IP4 10.0.0.1\nm=audio 4000 RTP/AVP 120\na=rtpmap:120 opus/48000/2\n";

class VoIPChannelTest : public mediatest::MediaFixture {
protected:
    VoIPChannelTest() {
        session = recorder.session();
        session->setAttr("SESSION_ID", 78u);
    }
    ~VoIPChannelTest() override {
        // This body runs before the members are destroyed. Dropping the channel first and then
        // running both queues lets handlers that are still pending finish while the recorder and
        // the clock exist.
        channel.reset();
        runSignalling();
        drain();
    }

    SIPNotice notice(int32_t type, std::map<std::string, std::string> attributes = {}) {
        // The notice is tied to the recorder's session, which is how the channel's reports about
        // it end up in recorder.heard.
        SIPNotice n(type, session);
        for (const auto& [name, value] : attributes) n.setAttribute(name, value);
        return n;
    }
    SIPNotice addMedia(std::set<VoIPClient::MediaInfo> media, int32_t type = SIPNotice::SetMedia) {
        // secure_media must be present and an integer whenever this builds a start notice, since
        // the channel's constructor throws without it.
        SIPNotice n = notice(type, {{"set_media", "1"}, {"audio_codec", "-1"}, {"secure_media", "0"}});
        n.setMedia(media);
        return n;
    }
    static VoIPClient::MediaInfo audio() { return VoIPClient::MediaInfo(VoIPClient::MT_Audio, -1); }
    static VoIPClient::MediaInfo video() { return VoIPClient::MediaInfo(VoIPClient::MT_Video, -1); }

    // A channel whose transport is up and whose audio call the bridge has answered.
    void establish(const std::string& answerText = kChannelAudioAnswer) {
        // The order matters: create, start, transport ready, answer. The start notice is held
        // until the transport is up, then goes out as a single INVITE, and the answer makes the
        // call active. A failing ASSERT leaves just this helper, not the calling test, so a later
        // failure in the test may follow from one here.
        const SIPNotice start = addMedia({audio()}, SIPNotice::StartCall);
        channel = std::make_unique<ChannelWire>(start);
        channel->startCall(start);
        ASSERT_TRUE(channel->sent.empty()) << "nothing goes out before the transport is ready";
        channel->setTransportReady(true);
        const auto sent = channel->take();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].rfind("INVITE ", 0), 0u);
        answer(answerText);
        ASSERT_EQ(channel->getCallState(), VoIPClient::ST_Active);
    }
    void answer(const std::string& text) {
        // The answer is parsed against the media the channel holds locally, so a channel must
        // exist and have been started before this is called.
        channel->onSDPAnswer(MediaParams::paramsFromSDPOffer(text, *channel->localMedia()));
    }
    // Runs the signalling engine's ready handlers (its timers) on this thread.
    void runSignalling() {
        auto& io = vz::SIPEngine::instance()->ioService();
        // An io_context that has run out of work is stopped, and poll on it returns at once
        // without running anything. The restart makes repeated calls work.
        io.restart();
        io.poll();
    }
    std::vector<std::string> heard() {
        // Draining first brings in reports that are still waiting for delivery; without it they
        // would turn up in the next check instead.
        drain();
        std::vector<std::string> out;
        out.swap(recorder.heard);
        return out;
    }
    std::string channelName() const {
        char buffer[32];
        // The log lines name a channel by its address, so the expected text is built from the same
        // pointer with %p, which requires a void pointer.
        std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(channel.get()));
        return buffer;
    }

    // Declared before the recorder and the channel and so destroyed after them: the timers it
    // drives belong to the channel.
    cvn::testing::ManualTimerQueue signallingClock{vz::SIPEngine::instance()->ioService()};
    ChannelReportClient recorder;
    std::unique_ptr<ChannelWire> channel;
};

TEST_F(VoIPChannelTest, OneNoticeAtATimeEachCompletedByTheGatewaysAnswer) {
    cvn::testing::LogCapture log;
    establish();
    // The 41 comes from the connectionId in the canned answer. In the log lines below, state 4 is
    // ST_Active and media 1 is audio, with mode 0 for both directions.
    EXPECT_EQ(channel->getCallSessionId(), 41);
    EXPECT_TRUE(log.contains(Log::EVT, "VoIPChannel(" + channelName() + "): set call state [4]"));
    EXPECT_TRUE(log.contains(Log::EVT, "SIPChannel(" + channelName() + "): media(1) has state [4] and mode [0]"));

    // A media change is in flight: the text line and the chat message behind it wait.
    channel->doNotify(addMedia({video()}));
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "SAY 3 hello"}}));
    SIPNotice chat = notice(SIPNotice::ChatMessage);
    VoIPClient::ChatMessage message;
    message.text = "hi";
    std::string serialized;
    // A chat message travels serialized inside the msg attribute. The wire double later shows the
    // plain text "hi", which proves that the channel unpacked it again.
    message.serializeTo(serialized);
    chat.setAttribute("msg", serialized);
    channel->doNotify(chat);
    // Three notices were queued but one INVITE left, the one offering video. The other two stay
    // behind it until its answer comes.
    auto sent = channel->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("m=video"), std::string::npos) << sent[0];
    EXPECT_TRUE(channel->isBusy());

    // Losing the transport keeps the head in progress; the rest waits for the transport too.
    channel->setTransportReady(false);
    // The answer arrives while the transport is down. It completes the media change, yet the text
    // line may not leave until the transport returns, so the wire stays empty here and shows the
    // line after the next call.
    answer(std::string(kChannelAudioAnswer) + "m=video 5000 RTP/AVP 120\na=rtpmap:120 VP8/90000\n");
    EXPECT_TRUE(channel->take().empty());
    channel->setTransportReady(true);
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT SAY 3 hello"});

    // The line's confirmation completes it; the chat message completes as soon as it is sent.
    channel->onMessage("RESPONSE 3 0\n");
    EXPECT_EQ(channel->take(), std::vector<std::string>{"CHAT hi"});
    EXPECT_FALSE(channel->isBusy());
    EXPECT_EQ(channel->queuedNotices(), 0u);
}

TEST_F(VoIPChannelTest, RTLinesArePacedByResponses) {
    cvn::testing::LogCapture log;
    establish();
    heard();
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "MUTE 7 on\r\nBROKEN\nUNMUTE 8 \"a b\""}}));
    EXPECT_TRUE(log.contains(Log::FLT, "Skipping malformed RT request: BROKEN"));
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT MUTE 7 on"});

    struct Row {
        const char* incoming;
        std::vector<std::string> sentAfter;
        std::vector<std::string> heardAfter;
    };
    const Row rows[] = {
        // Another command's answer: passed up, the head stays.
        {"RESPONSE 99 0", {}, {"text RESPONSE 99 0\n"}},
        // A ping is answered behind the head and not passed up.
        {"PING", {}, {}},
        // Ordinary conference text passes up, several lines in one report.
        {"NOTIFY 1 x\nNOTIFY 2 y", {}, {"text NOTIFY 1 x\nNOTIFY 2 y\n"}},
        // The head's own answer completes it and the next line goes.
        {"RESPONSE 7 0", {"RT UNMUTE 8 \"a b\""}, {"text RESPONSE 7 0\n"}},
        {"RESPONSE 8 1", {"RT PONG 1"}, {"text RESPONSE 8 1\n"}},
        {"RESPONSE 1 0", {}, {"text RESPONSE 1 0\n"}},
    };
    // The rows share one channel and depend on their order. PING queues "PONG 1" behind UNMUTE 8,
    // so the reply appears only after response 8 has completed that line. Response 8 carries the
    // code 1 and still completes it, and response 1 then confirms the PONG and empties the queue.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.incoming);
        channel->onMessage(row.incoming);
        EXPECT_EQ(channel->take(), row.sentAfter);
        EXPECT_EQ(heard(), row.heardAfter);
    }
    EXPECT_TRUE(log.contains(Log::FLT, "SIPChannel(" + channelName() + "): received unknown RT response [id=99]"));
    EXPECT_EQ(channel->queuedNotices(), 0u);
}

TEST_F(VoIPChannelTest, RetransmitCodeResendsTheHeadLineAfter300ms) {
    cvn::testing::LogCapture log;
    establish();
    heard();
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "CMD 5 a\nCMD 6 b"}}));
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT CMD 5 a"});

    // The second number of a response is its code. Code 6 asks for the line again, so CMD 5
    // remains the head and CMD 6 stays behind it.
    channel->onMessage("RESPONSE 5 6");
    EXPECT_TRUE(log.contains(Log::EVT, "SIPChannel(" + channelName() + "): have to retransmit the last message"));
    EXPECT_TRUE(heard().empty()) << "the retransmit answer is not passed up";
    // Stopping at 299 ms and then adding one checks the exact edge: nothing before 300 ms, one
    // resend at 300 ms.
    signallingClock.advance(299);
    runSignalling();
    EXPECT_TRUE(channel->take().empty());
    signallingClock.advance(1);
    runSignalling();
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT CMD 5 a"});

    // Each such answer arms one resend.
    channel->onMessage("RESPONSE 5 6\nRESPONSE 5 6");
    signallingClock.advance(300);
    runSignalling();
    EXPECT_EQ(channel->take(), (std::vector<std::string>{"RT CMD 5 a", "RT CMD 5 a"}));

    // A resend armed for a line that was confirmed meanwhile never sends the next line twice.
    channel->onMessage("RESPONSE 5 6\nRESPONSE 5 0");
    // The first line armed a resend of CMD 5 and the second confirmed CMD 5, so CMD 6 went out at
    // once. When the timer fires 300 ms later the head is another line and nothing is sent. One
    // notice remains queued because CMD 6 has not been confirmed.
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT CMD 6 b"});
    signallingClock.advance(300);
    runSignalling();
    EXPECT_TRUE(channel->take().empty());
    EXPECT_EQ(channel->queuedNotices(), 1u);
}

TEST_F(VoIPChannelTest, DTMFCodes) {
    enum Stage { Offered, Active, HungUp };
    struct Row {
        const char* name;
        bool audio;
        Stage stage;
        const char* digits;
        VoIPClient::ErrorCode code;
    };
    const Row rows[] = {
        {"digits on an active audio call", true, Active, "12#*", VoIPClient::EC_Success},
        {"empty digits pass", true, Active, "", VoIPClient::EC_Success},
        {"a letter", true, Active, "12a3", VoIPClient::EC_InvalidArgument},
        {"a call that is ending", true, HungUp, "1", VoIPClient::EC_Failed},
        {"audio offered but not answered yet", true, Offered, "1", VoIPClient::EC_NoMedia},
        {"no audio on an active call", false, Active, "1", VoIPClient::EC_NoMedia},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cvn::testing::LogCapture log;
        const SIPNotice start =
            row.audio ? addMedia({audio()}, SIPNotice::StartCall) : addMedia({}, SIPNotice::StartCall);
        // Each row gets a new channel while the recorder and session are shared, so the lists are
        // emptied before the digits are sent.
        channel = std::make_unique<ChannelWire>(start);
        channel->startCall(start);
        channel->setTransportReady(true);
        // In the Offered stage no answer is given, so audio exists but is not active. The second
        // answer text has an audio line with payload 22 alone; it makes the call active without
        // giving it usable audio.
        if (row.stage != Offered)
            answer(row.audio ? kChannelAudioAnswer : "i=connectionId:41\nc=IN IP4 10.0.0.1\nm=audio 4000 RTP/AVP 22\n");
        if (row.stage == HungUp) channel->hangUp();
        heard();
        channel->take();
        channel->sendDTMF(row.digits);
        EXPECT_EQ(heard(), std::vector<std::string>{"dtmf " + std::to_string(row.code)});
        EXPECT_TRUE(channel->take().empty()) << "DTMF goes to the media, never on the signalling wire";
        // Comparing two booleans checks both directions: the message must appear for "12a3", where
        // the letter refuses the whole sequence, and must be absent in the other rows.
        EXPECT_EQ(log.contains(Log::FLT, " * ERROR: found invalid code in DTMF sequence: a"),
                  row.code == VoIPClient::EC_InvalidArgument);
    }
}

TEST_F(VoIPChannelTest, HoldReinvitesWithTheNullAddressAndCompletesOnItsAnswer) {
    establish();
    heard();
    channel->doNotify(notice(SIPNotice::Hold, {{"enable", "1"}}));
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "AFTER 4 hold"}}));
    auto sent = channel->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("INVITE ", 0), 0u);
    EXPECT_NE(sent[0].find("\nc=IN IP4 0.0.0.0\n"), std::string::npos) << sent[0];
    // The hold is reported with 1, EC_Success, when the re-invitation goes out and before the
    // remote side answers. The queue is stricter: the text line waits for the answer.
    EXPECT_EQ(heard(), std::vector<std::string>{"held 1"});

    answer("c=IN IP4 0.0.0.0\nm=audio 4000 RTP/AVP 120\na=rtpmap:120 opus/48000/2\n");
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT AFTER 4 hold"}) << "the hold's answer completed it";

    // Taking it off hold drops the null address again.
    channel->onMessage("RESPONSE 4 0");
    // The response just before this had to confirm "AFTER 4 hold"; otherwise that line would still
    // be the head and this notice would wait behind it, leaving the wire empty.
    channel->doNotify(notice(SIPNotice::Hold, {{"enable", "0"}}));
    sent = channel->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].find("0.0.0.0"), std::string::npos) << sent[0];
}

TEST_F(VoIPChannelTest, HoldRepeatedAfterAConflictReinvitesAgainAndReportsOnce) {
    establish();
    heard();
    channel->doNotify(notice(SIPNotice::Hold, {{"enable", "1"}}));
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "AFTER 5 hold"}}));
    const auto first = channel->take();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(heard(), std::vector<std::string>{"held 1"});

    // Running the head a second time must give an identical INVITE, so repeating a hold may not
    // toggle it or alter the offer. The client got its report on the first run and must not get
    // another.
    channel->repeatHead();
    EXPECT_EQ(channel->take(), first) << "the same re-invitation goes again";
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "the hold was already reported";

    answer("c=IN IP4 0.0.0.0\nm=audio 4000 RTP/AVP 120\na=rtpmap:120 opus/48000/2\n");
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT AFTER 5 hold"});
    EXPECT_TRUE(heard().empty());
}

TEST_F(VoIPChannelTest, RefusedHoldCompletesOnlyItself) {
    const SIPNotice start = addMedia({audio()}, SIPNotice::StartCall);
    channel = std::make_unique<ChannelWire>(start);
    channel->startCall(start);
    channel->setTransportReady(true);
    channel->take();
    // The call is not active yet; the start notice waits for its answer.
    channel->hold(true);
    // hold was called directly, without a notice of its own. Its refusal, code 4, therefore must
    // not complete whatever is at the head: the one queued notice is still the start, waiting for
    // its answer.
    EXPECT_EQ(heard(), std::vector<std::string>{"held 4"});
    EXPECT_TRUE(channel->isBusy()) << "the start notice in flight stays in flight";
    EXPECT_EQ(channel->queuedNotices(), 1u);

    answer(kChannelAudioAnswer);
    heard();

    // Queued, a refused hold completes itself and lets the next notice go.
    channel->setCallState(VoIPClient::ST_Ringing);
    // The call was just put back to ringing, so the queued hold is refused like the direct one.
    // This time it is the head itself, and it has to remove itself without waiting for an answer,
    // or NEXT 9 would never go out.
    channel->doNotify(notice(SIPNotice::Hold, {{"enable", "1"}}));
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "NEXT 9 x"}}));
    EXPECT_EQ(heard(), std::vector<std::string>{"held 4"});
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT NEXT 9 x"});
}

TEST_F(VoIPChannelTest, OffersAndAnswersSetMediaStates) {
    cvn::testing::LogCapture log;
    establish();
    const std::string name = channelName();

    // The remote side offers audio it only sends: the local side only receives it.
    channel->onSDPOffer(MediaParams::paramsFromSDPOffer(
        "c=IN IP4 10.0.0.1\nm=audio 4000 RTP/AVP 120\na=rtpmap:120 opus/48000/2\na=sendonly\n",
        *channel->localMedia()));
    // The reply mirrors the direction, so the remote sendonly becomes recvonly here, and the audio
    // mode in the log moves from 0 to 1.
    auto sent = channel->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("200 ", 0), 0u);
    EXPECT_NE(sent[0].find("a=recvonly"), std::string::npos) << sent[0];
    EXPECT_TRUE(log.contains(Log::EVT, "SIPChannel(" + name + "): media(1) has state [4] and mode [1]"));

    // A media change that changes nothing completes at once.
    channel->onSDPOffer(MediaParams::paramsFromSDPOffer(kChannelAudioAnswer, *channel->localMedia()));
    // The second offer had no direction attribute and brought audio back to both ways. Its 200
    // reply is discarded here, so that the empty wire below can be blamed on the media change
    // alone.
    channel->take();
    channel->doNotify(addMedia({audio()}));
    EXPECT_TRUE(log.contains(Log::EVT, "Skipping set media request: no changes have been found"));
    EXPECT_TRUE(channel->take().empty());
    EXPECT_FALSE(channel->isBusy());

    // An answer bringing media that were not offered.
    channel->doNotify(addMedia({video()}));
    channel->take();
    // Video was offered and the answer adds a viziano line that was not. The exception names it as
    // media type 9 and reaches the caller of onSDPAnswer.
    try {
        answer(std::string(kChannelAudioAnswer) +
               "m=viziano 6000 RTP/AVP 125\nm=video 5000 RTP/AVP 120\n"
               "a=rtpmap:120 VP8/90000\n");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to establish call with media type 9");
    }
}

TEST_F(VoIPChannelTest, AfterHangUpEveryNoticeIsRefused) {
    cvn::testing::LogCapture log;
    establish();
    heard();
    channel->hangUp();
    EXPECT_EQ(channel->take(), std::vector<std::string>{"CLOSE"});
    EXPECT_EQ(channel->getCallState(), VoIPClient::ST_Terminating);
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "LATE 1 x"}}));
    channel->doNotify(notice(SIPNotice::Hold, {{"enable", "1"}}));
    // Each refused notice reports through its own callback with code 4, so a caller waiting for an
    // outcome gets one. Neither is queued, and nothing follows CLOSE onto the wire.
    EXPECT_EQ(heard(), (std::vector<std::string>{"sent 4", "held 4"}));
    EXPECT_TRUE(channel->take().empty());
    EXPECT_TRUE(log.contains(Log::WRN, "SIPChannel(" + channelName() + "): skipping notice with type=7"));
    channel->onTerminated();
    EXPECT_EQ(channel->getCallState(), VoIPClient::ST_Terminated);
}

TEST_F(VoIPChannelTest, RetainingKeepsOnlyControlThenResumes) {
    cvn::testing::LogCapture log;
    establish();
    // With retain set, a HangUp notice does not close the channel. It sends a re-invitation whose
    // audio line offers payload 22 alone, and the answer to that completes the notice.
    channel->doNotify(notice(SIPNotice::HangUp, {{"retain", "1"}}));
    auto sent = channel->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("m=audio 1 RTP/AVP 22"), std::string::npos) << sent[0];
    EXPECT_TRUE(channel->isRetained());
    answer("i=connectionId:41\nc=IN IP4 10.0.0.1\nm=audio 4000 RTP/AVP 22\n");
    EXPECT_FALSE(channel->isBusy());

    // Retaining again puts nothing on the wire and does not stall the queue.
    channel->doNotify(notice(SIPNotice::HangUp, {{"retain", "1"}}));
    channel->doNotify(notice(SIPNotice::Message, {{"msg", "STILL 2 here"}}));
    EXPECT_EQ(channel->take(), std::vector<std::string>{"RT STILL 2 here"});
    channel->onMessage("RESPONSE 2 0");

    // Resuming is a SetMedia notice marked with retained_start, not a new start. The earlier text
    // line was confirmed first, so the queue is empty and the offer goes out at once.
    SIPNotice resume = addMedia({audio()});
    resume.setAttribute("retained_start", "1");
    channel->doNotify(resume);
    EXPECT_FALSE(channel->isRetained());
    sent = channel->take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("m=audio 65535"), std::string::npos) << sent[0];
    EXPECT_TRUE(log.contains(Log::EVT, "VoIPChannel(" + channelName() + ") is retained"));
    EXPECT_TRUE(log.contains(Log::EVT, "VoIPChannel(" + channelName() + ") is resumed"));
}

TEST_F(VoIPChannelTest, StartNoticeNeedsAnIntegerSecureMedia) {
    // The notice starts with no attributes, so the first throw is for a missing secure_media. The
    // second is for a value that is present but not a number, where the exception type is left
    // open.
    SIPNotice start(SIPNotice::StartCall, session);
    EXPECT_THROW(ChannelWire{start}, vz::VoIPException);
    start.setAttribute("secure_media", "yes");
    EXPECT_ANY_THROW(ChannelWire{start});
}

}  // namespace
