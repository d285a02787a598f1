/*
 * Sends a chat's mute setting to the service as a configuration packet. setMuted must come before
 * execution, because doExec reads the flag when it builds the packet.
 */
#include "cvn_libucc_ui/UCC/UI/ConfigChatAction.h"

#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

const char* const ConfigChatAction::s_className = "ConfigChatAction";

namespace {
constexpr uint32_t kMuteOn = 1;
constexpr uint32_t kMuteOff = 2;
constexpr uint32_t kMuteChanged = 1;
}  // namespace

ConfigChatAction::ConfigChatAction(AChat* chat) : ChatAction(chat, s_className) {}

ConfigChatAction::~ConfigChatAction() = default;

void ConfigChatAction::setMuted(bool muted) { m_muted = muted; }

// The service does not answer a configuration packet: one lost with the connection is not sent again.
void ConfigChatAction::doExec(UCC::BaseChat* handle) {
    UCC::Client* client = chat ? chat->persona()->netClient()->client() : nullptr;
    if (client) {
        auto* packet = new UCP::PKT::ChatConfig(handle->cid(), handle->aid(), 0);
        // The low two bits carry the mute choice and the rest are kept: a mode of 7 becomes 5 when
        // muting and 6 when unmuting.
        packet->setMode((packet->mode() & ~3u) | (m_muted ? kMuteOn : kMuteOff));
        packet->setConfigValue(kMuteChanged);
        client->impl()->postPacket(packet, 0);
    }
    // Completion is posted even when there was no client and nothing was sent.
    postDone();
}

}  // namespace UCC::UI
