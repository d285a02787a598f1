#include "cvn_libucc_ui/UCC/UI/TransferCallAction.h"

#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

const char* const TransferCallAction::s_className = "TransferCallAction";

TransferCallAction::TransferCallAction(AChat* chat, ACallInfo* callInfo)
    : ChatAction(chat, s_className), m_callId(callInfo && callInfo->invite() ? callInfo->invite()->callId : 0) {}

TransferCallAction::~TransferCallAction() = default;

// Addressed to this user alone: only this user's other devices hear of it.
void TransferCallAction::doExec(UCC::BaseChat* handle) {
    std::string text;
    Utils::strcatf(text, "{\"type\":\"transfer_call\", \"call\": %llu, \"target\": \"%s\"}",
                   static_cast<unsigned long long>(m_callId), chat->persona()->netClient()->deviceUUID().c_str());
    handle->sendNotification(text, false, chat->info()->id().uid);
    postDone();
}

// A move to this device is about now: not worth sending after a reconnection.
bool TransferCallAction::onClientDisconnected() { return false; }

}  // namespace UCC::UI
