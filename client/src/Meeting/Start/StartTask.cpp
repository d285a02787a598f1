/*
 * Picks the enter-conference task for each kind of start input and settles the names that go into
 * it. A present account supplies them for join, peer and chat starts, while both host forms pass
 * empty names. The tasks are only created here; stepping them is left to the caller.
 */
#include "Meeting/Start/StartTask.h"

#include "Account/IAccount.h"
#include "Meeting/Start/TaskEnterConference.h"
#include "Teamchat/TeamChat.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "cvn_common/Log/Logger.h"

#include <utility>

namespace Meeting {

StartTask::result_type StartTask::operator()(const std::shared_ptr<web::Subscription>& subscription) const {
    return std::make_shared<TaskHostConference>(subscription, Names{});
}

StartTask::result_type StartTask::operator()(const JoinCredentials& credentials) const {
    JoinCredentials copy = credentials;
    if (const auto account = Controllers::getAccount()) {
        // The account sees the typed credentials and its answer replaces name and email; without
        // an account the typed ones stay.
        Names names = account->getNamesForJoinConference(copy);
        copy.name = std::move(names.name);
        copy.email = std::move(names.email);
    }
    return std::make_shared<TaskJoinConference>(std::move(copy));
}

StartTask::result_type StartTask::operator()(const HostCredentials& credentials) const {
    // This input brings no subscription, so the credentials are passed in addition to a null one.
    return std::make_shared<TaskHostConference>(nullptr, Names{}, credentials);
}

StartTask::result_type StartTask::operator()(const PeerMeetingCredentials& credentials) const {
    const auto account = Controllers::getAccount();
    Names names = account ? account->getNamesForHostConference(nullptr) : Names{};
    return std::make_shared<TaskJoinPeerMeeting>(credentials, std::move(names));
}

StartTask::result_type StartTask::operator()(Team::TeamChat* chat) const {
    const auto account = Controllers::getAccount();
    Names names = account ? account->getNamesForTeamChatConference(nullptr) : Names{};
    // The cast gives null both for a chat without a call and for a call of another type, so the
    // single test below covers these and a null chat.
    const auto* call = chat ? dynamic_cast<const UCC::UI::TCCCallInfo*>(chat->callInfo()) : nullptr;
    if (call == nullptr) {
        // Without the call's meeting there is nothing to join: refuse rather than start an empty one.
        LOGS(Log::WRN, "[meeting] Chat call start refused: the chat has no team-chat call");
        return TaskJoinChatCall::refused(std::move(names));
    }
    return std::make_shared<TaskJoinChatCall>(call->info().onlineId, call->info().accessCode, call->info().pin,
                                              std::move(names));
}

}  // namespace Meeting
