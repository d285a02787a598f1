#include "Meeting/Calls/ChatCall.h"

#include "I18n/Text/Translate.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Video/VideoCallController.h"
#include "Phone/IPhoneController.h"
#include "Teamchat/TeamChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

constexpr uint32_t kPrivateChatType = 1;

ChatCallServices& processChatCallServices() {
    static ChatCallServices services;
    return services;
}

// Every stop asked for here: a plain leave, nothing to follow.
StopMeeting chatCallStopRequest() {
    StopMeeting request;
    request.kind = StopMeeting::KindReplacedOrEnded;
    request.flags = StopMeeting::PlainLeave;
    return request;
}

}  // namespace

const ChatCallServices& getChatCallServices() { return processChatCallServices(); }

void setChatCallServices(ChatCallServices services) { processChatCallServices() = std::move(services); }

ChatCall::ChatCall(IMeetingControl* control, Team::TeamChat* chat, bool skipLobby, bool startVideo,
                   std::optional<ConferenceServices> services, std::optional<ChatCallServices> chatServices)
    : Conference(control, true, chat, std::move(services)),
      teamChat(chat),
      skipLobby(skipLobby),
      startVideo(startVideo),
      m_chatServices(chatServices ? std::move(*chatServices) : getChatCallServices()) {
    setState(Starting);
    if (auto* p = phone()) p->playRingingSound(Phone::SOUND_CONNECTION, true);
}

ChatCall::~ChatCall() = default;

int ChatCall::getType() {
    CVN_DCHECK_MAIN_THREAD();
    return TypeChatCall;
}

Phone::IPhoneController* ChatCall::phone() const { return m_chatServices.phone ? m_chatServices.phone() : nullptr; }

void ChatCall::start(std::optional<MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    if (startRequested) {
        LOGS(Log::WRN, "[meeting] Chat call start already under way");
        return;
    }
    startRequested = true;
    startVariant = teamChat;
    Conference::start(std::move(request));
}

Team::TeamChat* ChatCall::chat() {
    CVN_DCHECK_MAIN_THREAD();
    return teamChat;
}

void ChatCall::stopConnectionSound() {
    if (auto* p = phone()) p->stopPlayRingingSound();
}

void ChatCall::leaveChatCall() {
    if (!teamChat) return;
    teamChat->setCallState(UCC::LEAVE);
    teamChat->setCallSID("");
}

void ChatCall::stopChatCall() {
    if (const auto meetings = getMeetingController()) meetings->stop(chatCallStopRequest());
}

void ChatCall::onChatStartCallFail(UCC::UI::ACallInfo*, unsigned code, const std::string& reason, Team::TeamChat*) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::WRN, "[meeting] Chat call start failed code=%u reason=\"%s\"", code, reason.c_str());
    callEndReason = 0;
    leaveChatCall();
    // A start that is under way ends on its own. One that was never asked for would keep the connection sound
    // looping and the controller's pending slot taken for ever: it ends here as a failed start.
    if (startRequested || state != Starting) return;
    stopConnectionSound();
    setState(Idle);
    if (control) control->notifyMeetingStartFailed(shared_from_this(), StartIncomplete);
}

void ChatCall::onChatCallBusy(UCC::UI::ACallInfo*, Team::TeamChat*) { CVN_DCHECK_MAIN_THREAD(); }

void ChatCall::onChatCallStarted(UCC::UI::ACallInfo* info, Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    if (chat) teamChat = chat;
    if (!info || !info->isMine()) return;
    const auto meetings = getMeetingController();
    if (meetings && meetings->getMeetingState() != InMeeting) meetings->joinChatCall(teamChat, false, false);
}

void ChatCall::onChatCallRestarted(UCC::UI::ACallInfo* info, Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    onChatCallStarted(info, chat);
}

void ChatCall::onChatCallUpdated(UCC::UI::ACallInfo*, Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    teamChat = chat;
}

void ChatCall::onChatCallFinished(UCC::UI::ACallInfo*, Team::TeamChat*) {
    CVN_DCHECK_MAIN_THREAD();
    stopChatCall();
}

void ChatCall::onChatCallDeclined(UCC::UI::ACallInfo* info, Team::TeamChat*) {
    CVN_DCHECK_MAIN_THREAD();
    if (!info || !info->isMine()) return;
    callEndReason = UCC::REJECTED;
    stopChatCall();
}

void ChatCall::sessionRingingTerminated(bool busyTone) {
    LOGF(Log::EVT, "[meeting] Chat call %s tone ended", busyTone ? "busy" : "ringing");
    callEndReason = busyTone ? 0 : static_cast<int>(UCC::UNANSWERED);
    stopChatCall();
}

void ChatCall::handleSessionStarted(std::shared_ptr<TaskEnterConference> task) {
    Conference::handleSessionStarted(std::move(task));
    stopConnectionSound();
    if (teamChat) teamChat->setCallState(UCC::JOINED);
    // Declined or rung out while the session started, or the chat's call is gone: nothing to join.
    if (callEndReason != 0 || (teamChat && !teamChat->callInfo())) {
        stopChatCall();
        return;
    }
    if (audio) audio->startAudioCall(!skipLobby);
    if (startVideo && videoCall) videoCall->toggleCall();
}

void ChatCall::handleSessionStartFailed(std::shared_ptr<TaskEnterConference> task) {
    Conference::handleSessionStartFailed(std::move(task));
    stopConnectionSound();
    callEndReason = 0;
    leaveChatCall();
}

void ChatCall::handleSessionEnded(EndNotification notification) {
    // The conference handles one end (a termination is followed by the call's end); so does the chat.
    const bool first = !gotEndSession;
    Conference::handleSessionEnded(notification);
    if (!first) return;
    const int reason = std::exchange(callEndReason, 0);
    if (!teamChat) return;
    if (reason != 0)
        teamChat->stopCall(static_cast<UCC::ConfEndReason>(reason));
    else
        leaveChatCall();
    if (reason != UCC::UNANSWERED || !m_chatServices.showContactUnavailable) return;
    const std::string& shown = teamChat->name().main;
    const std::string name = shown.empty() ? I18n::tr("User") : shown;
    // The two users of a private chat are its id's two words; a group chat has none.
    const UCC::UI::AChatInfo::Info& info = teamChat->info()->info;
    const bool isPrivate = info.type == kPrivateChatType;
    m_chatServices.showContactUnavailable(name, isPrivate ? info.userChatId.cid.w[0] : 0,
                                          isPrivate ? info.userChatId.cid.w[1] : 0);
}

}  // namespace Meeting
