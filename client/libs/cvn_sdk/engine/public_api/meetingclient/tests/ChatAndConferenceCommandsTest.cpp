// In-meeting chat and the meeting client's conference commands (attributes, rooms, application data, bundles,
// retained calls) against the fake bridge.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/ChatController.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace rz {
namespace chat_commands_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::LogCapture;
using cvn::testing::MeetingCall;
using types::SessionId;

class ChatAndConferenceCommandsTest : public ::testing::Test {
protected:
    ChatAndConferenceCommandsTest() : server(call.server()), rec(call.delegates()), client(call.client()) {
        FakeConferenceServer::Attendee ann;
        ann.id = 7;
        ann.name = "Ann";
        server.addAttendee(ann);
    }
    void SetUp() override { ASSERT_TRUE(call.join()); }

    // The client's lines that start with the prefix.
    std::vector<std::string> sent(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : server.clientLines())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    size_t bridgeSent(const std::string& prefix) const {
        const auto lines = server.lines();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const FakeConferenceServer::Line& l) {
            return !l.fromClient && l.text.rfind(prefix, 0) == 0;
        }));
    }
    // Lets every line the bridge has sent be read, for checks that something did not happen.
    void settle() {
        server.send("NOTIFY-ATTENDEE-LAST");
        const size_t before = rec.count("sessionLastAttendeeUpdated");
        ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionLastAttendeeUpdated") > before; }));
    }

    MeetingCall call;
    FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    const boost::shared_ptr<MeetingClient>& client;
};

TEST(ChatGroupsTest, GroupListTakesTheThreeRoleBitsInOrder) {
    const struct {
        unsigned groups;
        const char* list;
    } cases[] = {{0x7, "Moderator,Speaker,Listener"},
                 {0x5, "Moderator,Listener"},
                 {0x6, "Speaker,Listener"},
                 {0x4, "Listener"},
                 {0x8, ""},
                 {0, ""},
                 {0xF, "Moderator,Speaker,Listener"}};
    ChatController chat(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups);
        EXPECT_EQ(chat.getAttendeesGroupString(c.groups), c.list);
    }
}

TEST_F(ChatAndConferenceCommandsTest, ChatRequestsTravelAsBase64AndReportTheirOutcome) {
    LogCapture log;
    const auto chat = client->getChatController();
    ASSERT_TRUE(chat);
    const std::string text = "two words \"quoted\"\nnext line";
    chat->sendPrivateMessage(SessionId(12), text, 1007);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("onMessageSent") == 1; }));
    const std::vector<std::string> lines = sent("CHAT-SEND ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CHAT-SEND 1007 12 " + FakeConferenceServer::base64Encode(text));
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ' '), 3) << "four tokens";
    ASSERT_EQ(server.chatDeliveries().size(), 1u);
    EXPECT_EQ(server.chatDeliveries()[0].text, text);
    EXPECT_EQ(rec.callsNamed("onMessageSent")[0].args, std::vector<std::string>{"1007"});

    // Role groups that take in the caller (a speaker): the bridge delivers the message back as a broadcast.
    chat->sendBroadcastMessage(0x2, "to speakers", 1009);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("onMessageReceived") == 1; }));
    EXPECT_EQ(sent("CHAT-SEND 1009 ")[0].rfind("CHAT-SEND 1009 Speaker ", 0), 0u);
    EXPECT_EQ(rec.callsNamed("onMessageReceived")[0].args, (std::vector<std::string>{"41", "1", "to speakers"}));
    // A room, refused by the bridge.
    server.setResponseCode("CHAT-SEND", 3);
    chat->sendRoomMessage(-1, "to the room", 1008);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("onMessageSendFailed") == 1; }));
    EXPECT_EQ(sent("CHAT-SEND 1008 ")[0].rfind("CHAT-SEND 1008 SC:-1 ", 0), 0u);
    EXPECT_EQ(rec.callsNamed("onMessageSendFailed")[0].args, (std::vector<std::string>{"1008", "3"}));

    // Requests that fail their checks send nothing and never complete.
    const size_t before = server.clientLines().size();
    chat->sendPrivateMessage(SessionId(0), "x", 1010);
    chat->sendPrivateMessage(SessionId(12), "", 1011);
    chat->sendRoomMessage(2, "", 1012);
    chat->sendBroadcastMessage(0x8, "x", 1013);
    chat->sendBroadcastMessage(0x1, "", 1014);
    settle();
    EXPECT_EQ(server.clientLines().size(), before);

    // A message of a virtual attendee reaches the delegate decoded.
    server.attendeeChats(7, "h\xc3\xa9llo w\xc3\xb6rld", "BroadcastSC");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("onMessageReceived") == 2; }));
    EXPECT_EQ(rec.callsNamed("onMessageReceived")[1].args,
              (std::vector<std::string>{"7", "2", "h\xc3\xa9llo w\xc3\xb6rld"}));

    // A request still unanswered at the end of the call fails with 255.
    server.holdResponses(true);
    chat->sendPrivateMessage(SessionId(7), "late", 1015);
    ASSERT_TRUE(call.runUntil([&] { return !sent("CHAT-SEND 1015 ").empty(); }));
    client->destroyMeetingObjects();
    EXPECT_EQ(rec.callsNamed("onMessageSendFailed").back().args, (std::vector<std::string>{"1015", "255"}));

    for (const auto& line : log.lines()) {
        SCOPED_TRACE(line.text);
        for (const char* secret : {"two words", "to the room", "to speakers", "llo w", "late"})
            EXPECT_EQ(line.text.find(secret), std::string::npos);
    }
}

TEST_F(ChatAndConferenceCommandsTest, AttributesAreSetAndNotifiedOncePerChange) {
    client->conferenceAttributeSet("conference_recording", "on");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionAttributeChanged") == 1; }));
    EXPECT_EQ(sent("ATTRIBUTE-SET ").at(0).substr(sent("ATTRIBUTE-SET ")[0].find(' ', 14)), " conference_recording on");
    EXPECT_EQ(server.attributes().at("conference_recording"), "on");
    EXPECT_EQ(client->getCachedAttribute(types::ConferenceAttributeType::Recording), 1u);
    EXPECT_EQ(client->getCachedAttribute(types::ConferenceAttributeType::Switch), 0xFFFFFFFFu);

    // The same value again is notified by the bridge but not to the application.
    client->conferenceAttributeSet("conference_recording", "on");
    ASSERT_TRUE(call.runUntil([&] { return bridgeSent("NOTIFY-ATTRIBUTES ") == 2; }));
    settle();
    EXPECT_EQ(rec.count("sessionAttributeChanged"), 1u);
    client->conferenceAttributeSet("conference_recording", "auto");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionAttributeChanged") == 2; }));
    EXPECT_EQ(rec.callsNamed("sessionAttributeChanged")[1].args.at(0), "9:2:auto");

    server.setResponseCode("ATTRIBUTE-SET", 3);
    client->conferenceAttributeSet("conference_lobby", "wait");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionAttributeSetFailed") == 1; }));
    EXPECT_EQ(rec.callsNamed("sessionAttributeSetFailed")[0].args, std::vector<std::string>{"3"});
}

TEST_F(ChatAndConferenceCommandsTest, RoomsAppDataBundlesAndRetainedCalls) {
    LogCapture log;
    client->createSubConferenceRooms(4);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionSubConferenceRoomsChanged") == 1; }));
    EXPECT_EQ(rec.callsNamed("sessionSubConferenceRoomsChanged")[0].args, std::vector<std::string>{"1,2,3,4"});
    client->updateSubConferenceRooms({3, 1});
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionSubConferenceRoomsChanged") == 2; }));
    EXPECT_EQ(server.rooms(), "13");
    client->closeSubConferenceRooms();
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionSubConferenceRoomsChanged") == 3; }));
    EXPECT_EQ(server.rooms(), "-");
    const std::vector<std::string> rooms = sent("SUBCONFERENCE-ROOMS ");
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(rooms[0].substr(rooms[0].rfind(' ')), " +4");
    EXPECT_EQ(rooms[1].substr(rooms[1].rfind(' ')), " 13");
    EXPECT_EQ(rooms[2].substr(rooms[2].rfind(' ')), " -");
    // Room 12 would read as rooms 1 and 2: refused here, with one warning.
    client->updateSubConferenceRooms({1, 12});
    settle();
    EXPECT_EQ(sent("SUBCONFERENCE-ROOMS ").size(), 3u);
    EXPECT_TRUE(log.contains(Log::WRN, "room 12 is outside 0-9"));

    client->setAppData("blue");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionAppDataChanged") == 1; }));
    EXPECT_EQ(rec.callsNamed("sessionAppDataChanged")[0].args, std::vector<std::string>{"blue"});
    server.setResponseCode("APPDATA", 2);
    client->setAppData("red");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionAppDataSetFailed") == 1; }));
    EXPECT_EQ(rec.callsNamed("sessionAppDataSetFailed")[0].args, std::vector<std::string>{"2"});

    // Save answers with the bundle; restore reports the bundle it sent.
    server.setBundle("state-1");
    client->saveBundle();
    ASSERT_TRUE(call.runUntil([&] { return rec.count("voipBundleSaved") == 1; }));
    EXPECT_EQ(rec.callsNamed("voipBundleSaved")[0].args, std::vector<std::string>{"state-1"});
    client->restoreBundle("state-2");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("voipBundleRestored") == 1; }));
    EXPECT_EQ(rec.callsNamed("voipBundleRestored")[0].args, std::vector<std::string>{"state-2"});
    EXPECT_EQ(server.bundle(), "state-2");
    server.setResponseCode("BUNDLE-SAVE", 4);
    client->saveBundle();
    ASSERT_TRUE(call.runUntil([&] { return rec.count("voipBundleSaveFailed") == 1; }));
    EXPECT_EQ(rec.callsNamed("voipBundleSaveFailed")[0].args, std::vector<std::string>{"4"});

    // Released at the end of the call: failures, not bundles made of the command lines.
    server.holdResponses(true);
    client->saveBundle();
    client->restoreBundle("state-3");
    // Commands leave one at a time: the restore waits behind the unanswered save, pending all the same.
    ASSERT_TRUE(call.runUntil([&] { return sent("BUNDLE-SAVE ").size() == 3; }));
    client->destroyMeetingObjects();
    EXPECT_EQ(rec.callsNamed("voipBundleSaveFailed").back().args, std::vector<std::string>{"255"});
    EXPECT_EQ(rec.callsNamed("voipBundleRestoreFailed").back().args, std::vector<std::string>{"255"});
    EXPECT_EQ(rec.count("voipBundleSaved"), 1u);
    EXPECT_EQ(rec.count("voipBundleRestored"), 1u);

    const types::CallId callId = client->getPrimaryCallID();
    EXPECT_TRUE(client->retainCall(callId));
    EXPECT_TRUE(log.contains(Log::INF, "[rz][advanced] retainCall cid = " + std::to_string(callId)));
    client->hangupCall(callId);
    EXPECT_TRUE(log.contains(Log::INF, "[rz][advanced] hangupCall cid = " + std::to_string(callId)));
}

}  // namespace chat_commands_test
}  // namespace rz
