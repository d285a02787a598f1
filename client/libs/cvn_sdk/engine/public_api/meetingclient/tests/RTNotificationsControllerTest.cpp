#include "cvn_meetingclient/rz/RTNotificationsController.h"

#include "CallLinkStub.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/RawRTMessagesController.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace rz {
namespace {

using cvn::testing::CallLinkStub;
using cvn::testing::LogCapture;
using Response = std::tuple<uint32_t, uint32_t, std::string>;

class RTNotificationsControllerTest : public ::testing::Test {
protected:
    RTNotificationsControllerTest()
        : rt(boost::make_shared<RTNotificationsController>(link, boost::make_shared<ConferenceDescriptor>(), nullptr)) {
        link.rt = rt;
    }

    // Sends a command whose callback records what it got.
    uint32_t send(const char* keyword, const std::string& arguments = "", uint32_t id = 0) {
        return rt->sendRTCommand(
            keyword, arguments,
            [this](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                responses.emplace_back(id, uint32_t(code), text);
            },
            id);
    }

    CallLinkStub link;
    boost::shared_ptr<RTNotificationsController> rt;
    std::vector<Response> responses;
};

TEST_F(RTNotificationsControllerTest, FirstCommandOfASessionIsNumberedOne) {
    EXPECT_EQ(send("QA-TALK-NEXT"), 1u);
    EXPECT_EQ(send("MUTE", "12 True"), 2u);
    EXPECT_EQ(send("CHAT-SEND", "7 aGk=", 40), 40u);  // a caller's own id is kept
    EXPECT_EQ(link.sent, (std::vector<std::string>{"QA-TALK-NEXT 1", "MUTE 2 12 True", "CHAT-SEND 40 7 aGk="}));
}

TEST_F(RTNotificationsControllerTest, ResponsesFindTheirCommand) {
    struct Case {
        const char* line;
        std::vector<Response> delivered;
        bool stillPending;
    };
    const Case cases[] = {
        {"RESPONSE 12 0", {{12, 0, ""}}, false},
        {"RESPONSE 12 4 \"Disk space quota is exhausted\"", {{12, 4, "Disk space quota is exhausted"}}, false},
        {"RESPONSE 12 4 Disk space quota is exhausted", {{12, 4, "Disk"}}, false},
        {"RESPONSE 12 7 seven", {{12, 255, "seven"}}, false},
        {"RESPONSE 12 -1 minus", {{12, 255, "minus"}}, false},
        {"RESPONSE 12 5", {{12, 5, ""}}, false},
        {"RESPONSE 12", {}, true},              // too short
        {"RESPONSE 12 zero", {}, true},         // code not a number
        {"RESPONSE 12 99999999999", {}, true},  // code out of range
        {"RESPONSE 13 0", {}, true},            // another id
        {"RESPONSE -12 0", {}, true},
        {"RESPONSE x12 0", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        responses.clear();
        send("MUTE", "1 True", 12);
        rt->onRTMessageReceived(c.line);
        EXPECT_EQ(responses, c.delivered);
        // Whatever is still pending is released now, so each row starts afresh.
        responses.clear();
        rt->cleanup();
        EXPECT_EQ(responses.size(), c.stillPending ? 1u : 0u);
    }
}

TEST_F(RTNotificationsControllerTest, AnsweredCommandIsForgotten) {
    const uint32_t id = send("SECURE", "True");
    LogCapture logs;
    rt->onRTMessageReceived("RESPONSE " + std::to_string(id) + " 0");
    rt->onRTMessageReceived("RESPONSE " + std::to_string(id) + " 0");
    rt->onRTMessageReceived("RESPONSE 77 0");
    EXPECT_EQ(responses, (std::vector<Response>{{id, 0, ""}}));
    for (const auto& line : logs.lines())
        EXPECT_GT(line.level, uint32_t(Log::WRN)) << line.text;  // no fault or warning
}

TEST_F(RTNotificationsControllerTest, BadNumbersInResponsesAreLoggedAsFaults) {
    send("MUTE", "1 True", 12);
    for (const char* line : {"RESPONSE abc 0", "RESPONSE 12 zero"}) {
        SCOPED_TRACE(line);
        LogCapture logs;
        rt->onRTMessageReceived(line);
        EXPECT_TRUE(logs.contains(
            Log::FLT, "handleResponse - bad lexical cast: source type value could not be interpreted as target"));
    }
    LogCapture logs;
    rt->onRTMessageReceived("RESPONSE 13 0");
    EXPECT_FALSE(logs.contains(Log::FLT, "handleResponse"));
    EXPECT_TRUE(responses.empty());
}

TEST_F(RTNotificationsControllerTest, CleanupReleasesPendingCommandsInIdOrder) {
    send("HOLD", "9 True", 5);
    send("LOBBY-ADMIT", "4", 3);
    send("HOLD", "8 False", 3);  // id in use: its callback is dropped, the line still goes out
    EXPECT_EQ(link.sent.back(), "HOLD 3 8 False");
    rt->cleanup();
    EXPECT_EQ(responses, (std::vector<Response>{{3, 255, "LOBBY-ADMIT 3 4"}, {5, 255, "HOLD 5 9 True"}}));
    rt->onRTMessageReceived("RESPONSE 3 0");
    rt->cleanup();
    EXPECT_EQ(responses.size(), 2u);
}

TEST_F(RTNotificationsControllerTest, ReleaseDoesNotChaseCommandsSentMeanwhile) {
    int released = 0;
    std::function<void(uint32_t, types::RTResponseCodes, const std::string&)> resend;
    resend = [&](uint32_t, types::RTResponseCodes, const std::string&) {
        ++released;
        rt->sendRTCommand("QA-TALK-NEXT", "", resend, 0);
    };
    rt->sendRTCommand("QA-TALK-NEXT", "", resend, 0);
    rt->cleanup();
    rt->cleanup();
    EXPECT_EQ(released, 1);
}

struct RecordingHandler final : NotificationHandler {
    explicit RecordingHandler(std::vector<std::string> keywords) {
        for (const auto& keyword : keywords)
            bindKeyword(keyword, [this](const Tokens& tokens) { seen.push_back(tokens); });
    }
    mutable std::vector<Tokens> seen;
};

TEST_F(RTNotificationsControllerTest, DispatchesLinesByKeywordInOrder) {
    auto handler = boost::make_shared<RecordingHandler>(std::vector<std::string>{"NOTIFY-JOIN", "NOTIFY-DROP"});
    rt->addOwnedHandler(handler);
    send("MUTE", "1 True", 4);
    LogCapture logs;
    rt->onRTMessageReceived(
        "NOTIFY-JOIN 5 \"Ann Lee\"\r\nNOTIFY-WHATEVER 1\nRESPONSE 4 0\rnotify-drop 5\nNOTIFY-DROP 5");
    EXPECT_EQ(handler->seen,
              (std::vector<std::vector<std::string>>{{"NOTIFY-JOIN", "5", "Ann Lee"}, {"NOTIFY-DROP", "5"}}));
    EXPECT_EQ(responses, (std::vector<Response>{{4, 0, ""}}));
    EXPECT_TRUE(logs.contains(Log::WRN, "Handler for notification 'NOTIFY-WHATEVER' isn't found, ignoring"));
    EXPECT_TRUE(logs.contains(Log::WRN, "Handler for notification 'notify-drop' isn't found, ignoring"));
}

TEST_F(RTNotificationsControllerTest, FirstHandlerOfAKeywordKeepsIt) {
    auto greedy = boost::make_shared<RecordingHandler>(std::vector<std::string>{"RESPONSE", "NOTIFY-VERSION", "X"});
    auto late = boost::make_shared<RecordingHandler>(std::vector<std::string>{"X"});
    LogCapture logs;
    rt->addOwnedHandler(greedy);
    rt->addOwnedHandler(late);
    EXPECT_TRUE(logs.contains(Log::WRN, "Duplicate handler for notification 'RESPONSE', ignore"));
    EXPECT_TRUE(logs.contains(Log::WRN, "Duplicate handler for notification 'X', ignore"));
    send("MUTE", "1 True", 4);
    rt->onRTMessageReceived("RESPONSE 4 0\nNOTIFY-VERSION 4.0.190\nX 1");
    EXPECT_EQ(responses.size(), 1u);
    EXPECT_EQ(rt->getBridgeDetails()->version, "4.0.190");
    EXPECT_EQ(greedy->seen, (std::vector<std::vector<std::string>>{{"X", "1"}}));
    EXPECT_TRUE(late->seen.empty());
}

TEST_F(RTNotificationsControllerTest, BridgeVersionIsSharedAndKeptWhenTheLineIsShort) {
    const auto details = rt->getBridgeDetails();
    EXPECT_EQ(details->version, "");
    rt->onRTMessageReceived("NOTIFY-VERSION 4.0.2\nNOTIFY-VERSION");
    EXPECT_EQ(details->version, "4.0.2");
    EXPECT_TRUE(details->isVersionBelow("4.0.188"));
    rt->onRTMessageReceived("NOTIFY-VERSION 4.0.190");
    EXPECT_FALSE(rt->getBridgeDetails()->isVersionBelow("4.0.189"));
}

// A token that does not convert ends its own line with one fault line; the next line is still read.
TEST_F(RTNotificationsControllerTest, ConversionErrorEndsThatLineOnly) {
    struct Strict final : NotificationHandler {
        Strict() {
            bindKeyword("NOTIFY-N", [this](const Tokens& t) { values.push_back(boost::lexical_cast<int>(t.at(1))); });
        }
        mutable std::vector<int> values;
    };
    auto strict = boost::make_shared<Strict>();
    rt->addOwnedHandler(strict);
    LogCapture logs;
    rt->onRTMessageReceived("NOTIFY-N 1\nNOTIFY-N one\nNOTIFY-N 3");
    EXPECT_EQ(strict->values, (std::vector<int>{1, 3}));
    EXPECT_TRUE(logs.contains(Log::FLT, "NOTIFY-N: bad lexical cast"));
}

TEST_F(RTNotificationsControllerTest, BlankMessagesDoNothing) {
    for (const char* message : {"", "   ", "\r\n\r\n", " \r \n "}) {
        SCOPED_TRACE(message);
        LogCapture logs;
        rt->onRTMessageReceived(message);
        EXPECT_TRUE(logs.lines().empty());
    }
}

TEST_F(RTNotificationsControllerTest, LogLinesCarryNoSecrets) {
    LogCapture logs;
    send("PASSWORD", "hunter2");
    send("CHAT-SEND", "12 c2VjcmV0IHRleHQ=");
    rt->onRTMessageReceived("NOTIFY-PIN 482913\nCHAT-MSG 12 private c2VjcmV0IHRleHQ=\nRESPONSE 9 0 u?pswd=cXdlcnR5");
    rt->cleanup();
    EXPECT_TRUE(logs.contains(Log::EVT, "RT_COMMAND: PASSWORD 1 ***"));
    EXPECT_TRUE(logs.contains(Log::EVT, "RT_MESSAGE: NOTIFY-PIN, ***, "));
    EXPECT_TRUE(logs.contains(Log::EVT, "RT_MESSAGE: CHAT-MSG, 12, private, ***, "));
    EXPECT_TRUE(logs.contains(Log::EVT, "RT_RELEASE: PASSWORD 1 ***"));
    for (const auto& line : logs.lines()) {
        SCOPED_TRACE(line.text);
        for (const char* secret : {"hunter2", "482913", "c2VjcmV0IHRleHQ=", "cXdlcnR5"})
            EXPECT_EQ(line.text.find(secret), std::string::npos);
    }
    EXPECT_EQ(link.sent[0], "PASSWORD 1 hunter2");  // the wire still carries it
}

struct RawRecorder : RawRTMessageNotificationsNullDelegate {
    void onRawRTMessageReceived(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

TEST(RawRTMessagesControllerTest, PassesMessagesThroughUntouched) {
    CallLinkStub link;
    auto raw = boost::make_shared<RawRTMessagesController>(link);
    raw->sendRawRTMessage("");
    raw->sendRawRTMessage(" APP {\"a\": 1}\r\n");
    EXPECT_EQ(link.sent, (std::vector<std::string>{" APP {\"a\": 1}\r\n"}));
    raw->onRawRTMessageReceived("NOTIFY-JOIN 1\nANY");  // no delegate set: nothing happens
    RawRecorder recorder;
    link.raw = &recorder;
    raw->onRawRTMessageReceived("NOTIFY-JOIN 1\nANY");
    EXPECT_EQ(recorder.messages, (std::vector<std::string>{"NOTIFY-JOIN 1\nANY"}));
}

}  // namespace
}  // namespace rz
