// The call record's user data, which reads and writes its chat: part of the chat model, so that the records alone
// (what the meeting links) need none of it.
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/MUDAction.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include <exception>

namespace UCC::UI {

// The user data comes from other clients: text that does not parse or fit is logged and left.
void ACallInfo::syncMUDJSON(AChat* chat, const std::string& json) {
    static const std::string kEmpty;
    JSON::Object object;
    try {
        // The length is passed along, so the text need not be free of zero bytes to be read whole.
        object.parse(Utils::EString(json.data(), uint32_t(json.size())));
    } catch (const Exception& e) {
        LOGF(Log::PNC, "UCC::UI fail parse MUD [%s]: %s", json.c_str(), e.what());
        return;
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "UCC::UI fail parse MUD [%s]: %s", json.c_str(), e.what());
        return;
    }
    // A missing type reads as empty text and ends here too, so only an explicit call_state object
    // can change the call.
    if (object.string("type", kEmpty) != "call_state") {
        LOGF(Log::PNC, "UCC::UI unknown MUD json [%s]", json.c_str());
        return;
    }
    syncMUDValue(chat, uint32_t(UCC::str2ucs(object.string("state", kEmpty))));
}

// Applies a call state that came from outside. An unknown state, 0, is ignored, and once the value
// is JOINED it is final here: a later state from another client cannot take it back.
void ACallInfo::syncMUDValue(AChat* chat, uint32_t state) {
    if (state == 0) {
        LOGF(Log::DBG, "UCC::UI::ACallInfo[%p] ignore unknown MUD value", static_cast<void*>(this));
        return;
    }
    if (m_mudValue.load() == UCC::JOINED) {
        LOGF(Log::DBG, "UCC::UI::ACallInfo[%p] ignore MUD value for joined call", static_cast<void*>(this));
        return;
    }
    LOGF(Log::DBG, "UCC::UI::ACallInfo[%p] set MUD value to %i", static_cast<void*>(this), int(state));
    m_mudValue = state;
    // Without a chat the value is stored and nobody is told.
    if (!chat) return;
    // The hook and the plugin get the chat's current call, which need not be this record.
    ACallInfo* current = chat->callInfo();
    chat->onCallUpdated(current);
    NetClient* netClient = chat->persona()->netClient();
    if (NCPlugin* plugin = netClient ? netClient->plugin() : nullptr) plugin->uccOnCallUpdated(chat, current);
}

// Sends this user's own call state out as user data of the invite's message, in the same JSON form
// that syncMUDJSON reads. It does nothing when the value is already JOINED, when no user call
// state is known, or when there is no message to attach it to.
void ACallInfo::fixUpMUD(AChat* chat) {
    if (m_mudValue.load() == UCC::JOINED) {
        LOGF(Log::DBG, "UCC::UI::ACallInfo[%p] MUD is joined for chat %p", static_cast<void*>(this),
             static_cast<void*>(chat));
        return;
    }
    if (m_userCallState == 0) {
        LOGF(Log::DBG, "UCC::UI::ACallInfo[%p] user call state unknown for chat %p", static_cast<void*>(this),
             static_cast<void*>(chat));
        return;
    }
    const uint64_t messageId = m_invite ? m_invite->messageId : 0;
    // The value is left untouched here, so a later call can still send the state once the message
    // id is known.
    if (messageId == 0) {
        LOGF(Log::PNC, "UCS::UI need update call state to %i for chat %p, but message id is zero", int(m_userCallState),
             static_cast<void*>(chat));
        return;
    }
    // Stored before the action is queued; after JOINED, both this method and syncMUDValue return
    // early, so the state is not sent twice.
    m_mudValue = m_userCallState;
    LOGF(Log::DBG, "UCC::UI::ACallInfo[%p] set user call state to %i for chat %p", static_cast<void*>(this),
         int(m_userCallState), static_cast<void*>(chat));
    std::string json;
    Utils::strcatf(json, "{\"type\":\"call_state\", \"state\":\"%s\"}", UCC::ucs2str(int(m_userCallState)));
    // The new action is handed to the chat's queue, which releases it when it is done.
    chat->putAction(new MUDAction(chat, messageId, json));
}

}  // namespace UCC::UI
