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
        std::string code = "before";
        auto task = controller.createTask(c.isHost, plan, code);
        EXPECT_EQ(bool(task), c.task);
        EXPECT_EQ(code, c.code);
        if (!task) continue;
        EXPECT_FALSE(task->is_done());
        EXPECT_TRUE((*task)());
        EXPECT_FALSE(task->success);
        EXPECT_EQ(task->errorCode, -2);
        EXPECT_TRUE(task->code.empty());
    }
}

TEST(ChatCallInfoTest, OnlyATeamChatCallGivesItsMeetingFacts) {
    class OtherCall final : public UCC::UI::ACallInfo {};
    UCC::UI::AChat chat;
    EXPECT_EQ(chat.teamChatCall(), nullptr);
    chat.callInfo = std::make_shared<OtherCall>();
    EXPECT_EQ(chat.teamChatCall(), nullptr);
    auto call = std::make_shared<UCC::UI::TCCCallInfo>();
    call->onlineId = "room-1";
    call->accessCode = "123456";
    call->pin = "9876";
    chat.callInfo = call;
    ASSERT_NE(chat.teamChatCall(), nullptr);
    EXPECT_EQ(chat.teamChatCall()->onlineId, "room-1");
    EXPECT_EQ(chat.teamChatCall()->accessCode, "123456");
    EXPECT_EQ(chat.teamChatCall()->pin, "9876");
}

}  // namespace
