/*
 * Checks who is given a protected meeting's password by one createTask call: a host has it written
 * into the string passed in, while a joiner gets a task back and the string stays as it was. The
 * first test runs a table of subscriptions through a single controller and runs the task where one
 * is returned. The second casts a chat's call object to the team chat type and reads the meeting
 * facts taken from the invite's JSON details.
 */
#include "Meeting/ChatCallInfo.h"
#include "Meeting/SecurityCodeController.h"
#include "WebAPI/WebData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(SecurityCodeControllerTest, HostGetsThePasswordJoinerGetsATaskThatEndsUnaccepted) {
    struct Case {
        const char* name;
        bool present;
        std::vector<std::string> scope;
        bool isHost;
        bool task;
        const char* code;
    };
    const Case cases[] = {
        {"no subscription", false, {}, false, false, "before"},
        {"no meeting password", true, {"recording"}, false, false, "before"},
        {"no meeting password, host", true, {"recording"}, true, false, "before"},
        {"host of a protected meeting", true, {"recording", "meeting"}, true, false, "secret"},
        {"joiner of a protected meeting", true, {"meeting"}, false, true, "before"},
    };
    Meeting::SecurityCodeController controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<web::Subscription> plan;
        if (c.present) {
            plan = std::make_shared<web::Subscription>();
            plan->resource_password = "secret";
            plan->resource_password_scope = c.scope;
        }
        // Differs from the password, so a string left alone can be told from one that was filled
        // in.
        std::string code = "before";
        auto task = controller.createTask(c.isHost, plan, code);
        EXPECT_EQ(bool(task), c.task);
        EXPECT_EQ(code, c.code);
        if (!task) continue;
        EXPECT_FALSE(task->is_done());
        // The call returns true although no code was accepted; the outcome is in success and
        // errorCode.
        EXPECT_TRUE((*task)());
        EXPECT_FALSE(task->success);
        EXPECT_EQ(task->errorCode, -2);
        EXPECT_TRUE(task->code.empty());
    }
}

TEST(ChatCallInfoTest, OnlyATeamChatCallGivesItsMeetingFacts) {
    struct OtherCall final : UCC::UI::ACallInfo {
        using ACallInfo::ACallInfo;
        bool sync(UCC::ConfInvite*) override { return false; }
    };
    // A dynamic_cast of a null pointer gives null, so a chat without a call and a chat with
    // another kind of call look the same here.
    const auto teamChatCall = [](const UCC::UI::AChat& chat) {
        return dynamic_cast<const UCC::UI::TCCCallInfo*>(chat.callInfo.get());
    };
    UCC::UI::AChat chat;
    EXPECT_EQ(teamChatCall(chat), nullptr);
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
    invite->details = R"({"online_id":"room-1","access_code":"123456","pin":"9876"})";
    chat.callInfo = RefObj::Ptr<UCC::UI::ACallInfo>(new OtherCall(invite.get()));
    EXPECT_EQ(teamChatCall(chat), nullptr);
    chat.callInfo = RefObj::Ptr<UCC::UI::ACallInfo>(new UCC::UI::TCCCallInfo(invite.get()));
    ASSERT_NE(teamChatCall(chat), nullptr);
    EXPECT_EQ(teamChatCall(chat)->info().onlineId, "room-1");
    EXPECT_EQ(teamChatCall(chat)->info().accessCode, "123456");
    EXPECT_EQ(teamChatCall(chat)->info().pin, "9876");
}

}  // namespace
