// The conference handler's keyword table and field parsers, on a meeting client without a call.
#include "BasicHandler.h"
#include "BasicHandlerSupport.h"
#include "GroupDescriptor.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace rz {
namespace basic_handler_test {

using types::MediaHoldType;

// Drives a BasicHandler directly with words and notices. The member order matters: client takes
// the address of io, and handler takes client, so they are built as declared and destroyed in
// reverse. delegates comes before client and so is still there when the fixture lets go of the
// client.
class BasicHandlerTest : public ::testing::Test {
protected:
    BasicHandlerTest()
        : client(boost::make_shared<MeetingClient>(&io)),
          handler(client, boost::make_shared<ConferenceDescriptor>(), boost::make_shared<GroupDescriptor>(),
                  boost::make_shared<BridgeDetails>()) {
        // Callbacks are recorded from here on; the tests that count or read them through delegates
        // depend on it.
        client->setSessionNotificationsDelegate(delegates.getSessionDelegate());
    }
    ~BasicHandlerTest() override {
        // The client is cleaned up before the services stop, and while io, delegates and handler
        // still exist, since members are destroyed after this body.
        client->cleanupClient();
        environment.stop();
    }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    cvn::testing::RecordingDelegates delegates;
    boost::shared_ptr<MeetingClient> client;
    BasicHandler handler;
};

TEST_F(BasicHandlerTest, ListsItsFiftyOneKeywordsInTableOrder) {
    const std::vector<std::string> keywords = handler.getSupportedNotifications();
    // The count guards the indexes below. A keyword added to the table changes it, and one
    // inserted in the middle also shifts the positions checked after it.
    ASSERT_EQ(keywords.size(), 51u);
    EXPECT_EQ(keywords.front(), "NOTIFY-SET_CUSTOMNAME");
    EXPECT_EQ(keywords[1], "NOTIFY-JOIN");
    EXPECT_EQ(keywords[12], "CHAT-MSG");
    EXPECT_EQ(keywords[29], "NOTIFY-ATTRIBUTES");
    EXPECT_EQ(keywords[38], "PASSWORD-REQUIRED");
    EXPECT_EQ(keywords.back(), "NOTIFY-DROP-CONF");
    // Matched exactly: a keyword in another case is not this handler's.
    handler.handle({"password-required"});
    // The keyword is the first word, so an empty list has none and must cause no callback.
    handler.handle({});
    EXPECT_EQ(delegates.count("sessionPasswordRequired"), 0u);
    handler.handle({"PASSWORD-REQUIRED"});
    EXPECT_EQ(delegates.count("sessionPasswordRequired"), 1u);
}

// Flags add up: audio 1, screensharing 2, video 4, and ":p" adds 8 to sharing or 16 to video. So
// "audio,video:p" is 1 + 4 + 16 = 21, and "audio:h(confmax),screensharing:p:h(overload)" is 1 + 2
// + 8 = 11. On audio, or as an item of its own, p adds nothing. Words are matched in exact case
// and empty items are skipped.
TEST_F(BasicHandlerTest, MediaFlagsAndTheirHolds) {
    const struct {
        const char* text;
        unsigned flags;
        // The holds expected afterwards. Unavailable means that the parser left the target as it
        // was, not that it read a hold.
        MediaHoldType audio, video, sharing;
    } cases[] = {
        {"audio,video:p", 21, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"video,p", 4, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"audio:p", 1, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"screensharing:p", 10, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"", 0, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {",,audio,,", 1, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"video:h(license)", 4, MediaHoldType::Unavailable, MediaHoldType::License, MediaHoldType::Unavailable},
        {"h(license):video", 4, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"video:H(license)", 4, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
        {"audio:h(confmax),screensharing:p:h(overload)", 11, MediaHoldType::ConferenceLimit, MediaHoldType::Unavailable,
         MediaHoldType::Overload},
        {"Audio,VIDEO", 0, MediaHoldType::Unavailable, MediaHoldType::Unavailable, MediaHoldType::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Holds start at a value no word gives here, to show which ones the parser wrote.
        MediaHoldType audio = MediaHoldType::Unavailable, video = MediaHoldType::Unavailable,
                      sharing = MediaHoldType::Unavailable;
        // A hold counts only behind its medium: "h(license):video" still sets the flag 4 but
        // leaves the video hold alone.
        EXPECT_EQ(handler.getCallMediaFlags(c.text, &audio, &video, &sharing), c.flags);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(sharing, c.sharing);
        EXPECT_EQ(handler.getCallMediaFlags(c.text), c.flags);  // without targets
    }
}

TEST_F(BasicHandlerTest, WordTables) {
    // The text must have two pieces, True in exact case and then the reason. Empty pieces are
    // dropped, so "True:::confmax" still has two, while "True:license:x" has three and gives None.
    // The reason may be written in other case, as "Overload" and "UNAVAIL" show.
    const struct {
        const char* text;
        MediaHoldType hold;
    } holds[] = {{"True:Overload", MediaHoldType::Overload},
                 {"true:overload", MediaHoldType::None},
                 {"False:confmax", MediaHoldType::None},
                 {"True", MediaHoldType::None},
                 {"True:license:x", MediaHoldType::None},
                 {"True:UNAVAIL", MediaHoldType::Unavailable},
                 {"True:::confmax", MediaHoldType::ConferenceLimit}};
    for (const auto& c : holds) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(handler.getMediaHoldType(c.text), c.hold);
    }
    const struct {
        const char* text;
        types::CallRole role;
    } roles[] = {{"Moderator", types::CallRole::Moderator}, {"Speaker", types::CallRole::Speaker},
                 {"Team", types::CallRole::Team},           {"Listener", types::CallRole::Listener},
                 {"CoHost", types::CallRole::Listener},     {"moderator", types::CallRole::Listener}};
    for (const auto& c : roles) {
        SCOPED_TRACE(c.text);
        // Words outside the table fall back to Listener, so a role the client doesn't know, or one
        // in the wrong case, is not promoted to a higher one.
        EXPECT_EQ(handler.getCallRole(c.text), c.role);
    }
    EXPECT_EQ(handler.getMutePolicy("Strict"), types::MutePolicy::Strict);
    EXPECT_EQ(handler.getMutePolicy("Relaxed"), types::MutePolicy::Relaxed);
    // Wrong case makes an unknown word, which gives None here and Other for the origins below.
    EXPECT_EQ(handler.getMutePolicy("strict"), types::MutePolicy::None);
    EXPECT_EQ(handler.getCallOrigin("Private"), types::CallOrigin::Private);
    EXPECT_EQ(handler.getCallOrigin("Private-ASD"), types::CallOrigin::PrivateAsd);
    EXPECT_EQ(handler.getCallOrigin("private"), types::CallOrigin::Other);
    EXPECT_EQ(handler.getChatMessageType("Broadcast"), types::ChatMessageType::Broadcast);
    EXPECT_EQ(handler.getChatMessageType("BroadcastSC"), types::ChatMessageType::BroadcastSC);
    // Private is a word for the call origin but not for the chat type, so here it gives Other.
    EXPECT_EQ(handler.getChatMessageType("Private"), types::ChatMessageType::Other);
    EXPECT_EQ(handler.parseChatId({"NOTIFY-CHAT-ID", "c-1"}), types::ChatId("c-1"));
    // A notice without the argument gives the empty id instead of reading past the end.
    EXPECT_EQ(handler.parseChatId({"NOTIFY-CHAT-ID"}), types::EMPTY_CHAT_ID);
}

// Lobby words are read without regard to case, as "WAIT", "Team" and "off" show, while a dialout
// word in lower case is unknown. An unknown word gives Unknown and a warning that quotes it.
TEST_F(BasicHandlerTest, LobbyModesAndDialoutStatesLogUnknownWords) {
    cvn::testing::LogCapture log;
    EXPECT_EQ(handler.getLobbyMode("WAIT"), types::LobbyMode::Wait);
    EXPECT_EQ(handler.getLobbyMode("Team"), types::LobbyMode::Team);
    EXPECT_EQ(handler.getLobbyMode("off"), types::LobbyMode::Off);
    EXPECT_EQ(handler.getLobbyMode("reject"), types::LobbyMode::Reject);
    // Has to come before the unknown word is tried, as the capture would then hold the warning.
    EXPECT_FALSE(log.contains(Log::WRN, "Cannot parse lobby mode"));
    EXPECT_EQ(handler.getLobbyMode("waiting"), types::LobbyMode::Unknown);
    EXPECT_TRUE(log.contains(Log::WRN, "Cannot parse lobby mode: waiting"));

    const char* words[] = {"RINGING",    "ANSWER",      "CONFIRM", "NOCONFIRM", "NOANSWER",
                           "CONGESTION", "UNAVAILABLE", "BUSY",    "CANCEL"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(words[i]);
        // The words stand in the order of DialoutState, counted from 1: RINGING is 1 and CANCEL is
        // 9. A state inserted between them breaks this pairing.
        EXPECT_EQ(handler.getDialoutState(words[i]), static_cast<types::DialoutState>(i + 1));
    }
    EXPECT_FALSE(log.contains(Log::WRN, "Cannot parse dialout status"));
    EXPECT_EQ(handler.getDialoutState("busy"), types::DialoutState::Unknown);
    EXPECT_TRUE(log.contains(Log::WRN, "Cannot parse dialout status: busy"));
}

TEST_F(BasicHandlerTest, ProposalParameters) {
    cvn::testing::LogCapture log;
    // mode is 1 for return, 2 for director and 0 otherwise; from is 0 unless a number was read. A
    // later item replaces an earlier one, so "mode=return,mode=director" gives 2, but a number
    // that can't be read changes nothing, so "from=3,from=y" keeps 3. "4=5" is no number, which
    // leaves from at 0.
    const struct {
        const char* text;
        uint32_t mode;
        uint32_t from;
    } cases[] = {
        {"mode=director,from=17", 2, 17},
        {"from=x,mode=return", 1, 0},
        {"mode", 0, 0},
        {"mode=other", 0, 0},
        {"mode=return,mode=director", 2, 0},
        {"from=3,from=y", 0, 3},
        {"=5,from=,mode=return", 1, 0},
        {"from=4=5", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const types::ProposalParams p = handler.parseBroadcastProposalParams(c.text);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.from.value(), c.from);
    }
    // A bad number is logged but doesn't end the parsing: "from=x,mode=return" still gave mode 1
    // above.
    EXPECT_TRUE(log.contains(Log::FLT, "parseBroadcastProposalParams - sessionId - Failed to cast BaseIdentity"));
}

TEST_F(BasicHandlerTest, AttributeItemsAreTrimmedAndOnlyValidOnesCached) {
    // Three of the six items are dropped: one without "=", one without a name and one with an
    // unknown name. They don't stop the good items behind them.
    handler.processConferenceAttributes({" conference_recording = on ", "conference_entrytones", "=on",
                                         "call_jobcodeonenter=on", "conference_mute_policy=h=p",
                                         "\tconference_lobby=\rwait\n"});
    const auto changed = delegates.callsNamed("sessionAttributeChanged");
    // Ends the test on a wrong count, since the lines below index into changed.
    ASSERT_EQ(changed.size(), 3u);
    // The recorded argument is type, number and text: Recording is 9, "on" reads as 1, and the
    // spaces around name and value are gone.
    EXPECT_EQ(changed[0].args.at(0), "9:1:on");
    // Split at the first "=" only: the value "h=p" reads as hosts and participants.
    EXPECT_EQ(changed[1].args.at(0), "4:3:hp");
    // Tab, carriage return and newline are trimmed like spaces, around the name as well as the
    // value.
    EXPECT_EQ(changed[2].args.at(0), "3843:2:wait");
    EXPECT_EQ(client->getCachedAttribute(types::ConferenceAttributeType::Recording), 1u);
    // The item without "=" left nothing in the cache, which then answers 0xFFFFFFFF.
    EXPECT_EQ(client->getCachedAttribute(types::ConferenceAttributeType::EntryTones), 0xFFFFFFFFu);
}

// Splitting of notice arguments: empty pieces only on request, never one after a trailing separator.
TEST(BasicHandlerSplitTest, PiecesByTheFlags) {
    struct Case {
        const char* text;
        char separator;
        // When off, empty pieces vanish and positions shift: "=v" gives just "v", so a caller
        // can't take the first piece for the key without checking the count.
        bool keepEmpty;
        // When off, the text is cut at the first separator only, so "k=v=w" gives "k" and "v=w".
        // The rest then counts as a piece even when empty, if keepEmpty is set: "k=" gives "k" and
        // "".
        bool all;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,,b,", ',', false, true, {"a", "b"}}, {"a,,b,", ',', true, true, {"a", "", "b"}},
        {",a", ',', true, true, {"", "a"}},      {"", ',', true, true, {}},
        {"abc", ',', true, true, {"abc"}},       {"k=v=w", '=', false, false, {"k", "v=w"}},
        {"=v", '=', false, false, {"v"}},        {"k=", '=', true, false, {"k", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitText(c.text, c.separator, c.keepEmpty, c.all), c.pieces);
    }
}

TEST(BasicHandlerParseTokenTest, LenientNumbersLogAndGiveFalse) {
    cvn::testing::LogCapture log;
    uint32_t value = 5;
    EXPECT_TRUE(parseToken<uint32_t>("12", &value));
    EXPECT_EQ(value, 12u);
    // The whole token has to be a number, so digits followed by letters fail. The target keeps
    // what it had, here the 12 from the call before, which lets a caller preset a default.
    EXPECT_FALSE(parseToken<uint32_t>("12abc", &value));
    EXPECT_EQ(value, 12u);
    EXPECT_TRUE(log.contains(Log::FLT, "Can't parse 12abc, error="));
    std::string text;
    // Text is taken whole, blanks included, not cut at the first one as a stream read would do.
    EXPECT_TRUE(parseToken<std::string>("x y", &text));
    EXPECT_EQ(text, "x y");
}

}  // namespace basic_handler_test
}  // namespace rz
