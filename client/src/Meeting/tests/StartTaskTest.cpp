/*
 * Applies the start visitor to chats without a team chat call, a null chat included, and expects a
 * task that is already finished as a web service failure.
 */
#include "Meeting/StartTask.h"

#include "Meeting/ChatCallInfo.h"
#include "Meeting/TaskEnterConference.h"
#include "Platform/linux/Composition.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(StartTaskTest, ChatWithoutTeamChatCallEndsAtOnceAsWebServiceFailure) {
    Team::TeamChat noCall;
    Team::TeamChat otherCall;
    // A call is present but of the base type, so a non-null callInfo alone does not count.
    otherCall.callInfo = std::make_shared<UCC::UI::ACallInfo>();
    for (Team::TeamChat* chat : {&noCall, &otherCall, static_cast<Team::TeamChat*>(nullptr)}) {
        const auto task = boost::apply_visitor(Meeting::StartTask(), Meeting::StartInput(chat));
        ASSERT_TRUE(task);
        EXPECT_TRUE(task->is_done());
        EXPECT_EQ(task->result, Meeting::WebServiceFailed);
        EXPECT_TRUE(task->isHost);
    }
    Application::resetForTesting();
}

}  // namespace
