/*
 * Pins what the meeting types hold before anything is set, which controller states count as being
 * in a conference, and what a state change logs. The exported state is turned into a sciter value
 * first, so its member names, their order and their values can all be compared. The conference
 * check runs a table of cases against a fake controller, and the logging check captures the log
 * around two setState() calls. Each test builds its own objects, so none depends on another having
 * run.
 */
#include "Meeting/IMeetingController.h"

#include "Meeting/IMeeting.h"
#include "Meeting/Start/StartResultInfo.h"
#include "Meeting/State/MeetingControllerStateFields.h"
#include "cvn_platform_uikit/ValueFieldSetter.h"

#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// getType() is the one override, so state, control and setState() as used below are the base
// class's own.
class StateOnlyMeeting final : public Meeting::IMeeting {
public:
    int getType() override { return TypeConference; }
};

// The keys come in the map's iteration order, so a caller can check order as well as names. The
// result of map_items() is dereferenced, so v has to be a map.
std::vector<std::string> mapKeys(const sciter::value& v) {
    std::vector<std::string> keys;
    for (const auto& [k, _] : *v.map_items()) keys.push_back(k);
    return keys;
}

TEST(MeetingRecordsTest, ControllerStatePublishesTheExportedMembersInOrderWithTheirDefaults) {
    const Meeting::IMeetingController::State state;
    const sciter::value v = sciter::serialization::toValue(state);

    // Fatal on purpose: mapKeys() below may only be given a map.
    ASSERT_TRUE(v.is_map());
    // Comparing whole vectors makes a missing, extra, renamed or moved member fail, so a newly
    // exported member has to be added here at its place.
    EXPECT_EQ(mapKeys(v), (std::vector<std::string>{"host",
                                                    "hostExtra",
                                                    "inMeeting",
                                                    "joining",
                                                    "leaving",
                                                    "hasSubscription",
                                                    "attendeeListShownCompact",
                                                    "attendeeListShownViewer",
                                                    "attendeeChatShownCompact",
                                                    "attendeeChatShownViewer",
                                                    "chatEnabled",
                                                    "lobbyShown",
                                                    "chatCall",
                                                    "outgoingCall",
                                                    "incomingCall",
                                                    "roomTimerShown",
                                                    "endMeetingTimerShown",
                                                    "endMeetingNotificationShown",
                                                    "totalTime",
                                                    "attendeeCountShown",
                                                    "broadcasterControlShown"}));
    // Everything starts off except the attendee count; no time limit.
    for (const auto& key : mapKeys(v)) {
        SCOPED_TRACE(key);
        // The one number among booleans. For the other keys the expected value is the comparison
        // itself: "host" gives false, "attendeeCountShown" gives true.
        if (key == "totalTime")
            EXPECT_EQ(v.get_item(key), sciter::value(-1));
        else
            EXPECT_EQ(v.get_item(key), sciter::value(key == "attendeeCountShown"));
    }
    // These three are not among the exported keys, so they are read from the struct itself.
    EXPECT_FALSE(state.subscriptionWait);
    EXPECT_FALSE(state.switching);
    EXPECT_FALSE(state.pendingStop.has_value());
}

TEST(MeetingRecordsTest, RecordDefaults) {
    const Meeting::MeetingStartRequest request;
    EXPECT_TRUE(request.replaceCurrent);
    EXPECT_FALSE(request.skipLobby);
    EXPECT_FALSE(request.startVideo);
    EXPECT_TRUE(request.welcomePrompt);
    EXPECT_FALSE(request.joinedOwnMeeting);

    const StateOnlyMeeting meeting;
    EXPECT_EQ(meeting.state, Meeting::Idle);
    EXPECT_EQ(meeting.control, nullptr);

    const Meeting::StartResultInfo info;
    EXPECT_EQ(info.result, Meeting::StartIncomplete);
    EXPECT_FALSE(info.updateConfig.has_value());
}

TEST(MeetingRecordsTest, IsInConferenceCountsConferencesAndChatCallsFromInMeetingOn) {
    struct Case {
        Meeting::MeetingState state;
        int kind;  // -1: no meeting object
        bool expected;
    };
    using M = Meeting::IMeeting;
    // Stopping still counts, Starting does not yet. A soft phone call never counts, and neither
    // does InMeeting with no meeting object.
    const Case cases[] = {
        {Meeting::Idle, M::TypeConference, false},     {Meeting::Starting, M::TypeConference, false},
        {Meeting::InMeeting, M::TypeConference, true}, {Meeting::Stopping, M::TypeConference, true},
        {Meeting::InMeeting, M::TypeChatCall, true},   {Meeting::Stopping, M::TypeChatCall, true},
        {Meeting::Starting, M::TypeChatCall, false},   {Meeting::InMeeting, M::TypeSoftPhone, false},
        {Meeting::Stopping, M::TypeSoftPhone, false},  {Meeting::InMeeting, -1, false},
    };
    cvn::testing::CallLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state=" << c.state << " kind=" << c.kind);
        // A new controller for each case, so that no conference or phone call is left over from
        // the case before.
        cvn::testing::FakeMeetingController controller(log);
        controller.state = c.state;
        // The kind decides which member is filled: a soft phone sets phoneCall, another kind from
        // 0 up sets conference with that type, and -1 leaves both as they were built.
        if (c.kind == M::TypeSoftPhone) {
            controller.phoneCall = std::make_shared<cvn::testing::FakePhoneCall>();
        } else if (c.kind >= 0) {
            controller.conference = std::make_shared<cvn::testing::FakeConference>(log);
            controller.conference->type = c.kind;
        }
        EXPECT_EQ(controller.isInConference(), c.expected);
    }
}

TEST(MeetingRecordsTest, SetStateLogsTheChangeAndStoresIt) {
    cvn::testing::LogCapture log;
    StateOnlyMeeting meeting;

    meeting.setState(Meeting::Starting);
    meeting.setState(Meeting::InMeeting);

    EXPECT_EQ(meeting.state, Meeting::InMeeting);
    // The log line ends in the object's address, so the expected text is built at run time with
    // %p.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&meeting));
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        // Lines of other levels or with other texts are passed over, so additional logging does
        // not upset the count of two.
        if (line.level == Log::EVT && line.text.find("[meeting] Set meeting state") != std::string::npos)
            lines.push_back(line.text);
    }
    // Fatal, since lines[0] and lines[1] are read next.
    ASSERT_EQ(lines.size(), 2u);
    // The new state comes first, then the old one, both as numbers. This also fixes Idle as 0,
    // Starting as 1 and InMeeting as 2.
    EXPECT_NE(lines[0].find(std::string("[meeting] Set meeting state to 1 from 0 for this=") + address),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(std::string("[meeting] Set meeting state to 2 from 1 for this=") + address),
              std::string::npos)
        << lines[1];
}

}  // namespace
