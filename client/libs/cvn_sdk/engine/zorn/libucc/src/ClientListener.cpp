/*
 * Supplies default bodies for the client's callbacks, so that a listener overrides only those it
 * needs. The defaults ignore the event, except that storage info is logged and
 * destroyUCCListener() ends the listener's life.
 */
#include "cvn_libucc/UCC/ClientListener.h"

#include "cvn_common/Log/Logger.h"

namespace UCC {

Client::Listener::~Listener() = default;

// ~ClientImpl() calls this as its last step, so with this default the listener must have been made
// with new and must not be deleted by its owner as well. A listener that lives elsewhere has to
// override it.
void Client::Listener::destroyUCCListener() { delete this; }
void Client::Listener::onRequestStarted(uint32_t) {}
void Client::Listener::onRequestFinished(uint32_t) {}
void Client::Listener::onServerTime(uint64_t) {}

void Client::Listener::uccOnStorageInfo(const CVN4D::StorageInfo& info) {
    LOGF(Log::PNC, "UCC:: ignore storage info [%s]", info.baseAddress.c_str());
}

void Client::Listener::uccOnSelfInfo(uint64_t, bool) {}
void Client::Listener::uccOnSubChannelReady(uint32_t, uint64_t, const std::string&) {}
void Client::Listener::uccOnSessionReady(uint32_t, uint64_t) {}
void Client::Listener::uccOnCloseChat(uint32_t, uint64_t, const UCP::ChatID&) {}
void Client::Listener::uccOnRosterItemUpdated(uint32_t, RefObj::Ptr<RosterContactInfo>, bool) {}
void Client::Listener::uccOnRosterItemRemoved(uint32_t, RefObj::Ptr<RosterContactInfo>) {}
void Client::Listener::uccOnContactStatus(uint32_t, uint64_t, uint32_t, RefObj::Ptr<ContactStatus>) {}
void Client::Listener::uccOnContactOff(uint32_t, uint64_t, uint32_t) {}
void Client::Listener::uccRosterChanged(uint32_t) {}
// The only callback here with an answer; the default is false and leaves the iterator where it
// was.
bool Client::Listener::uccOnRosterGroupInfo(uint32_t, uint64_t, UCP::PKT::KVPacket::Iterator&) { return false; }
void Client::Listener::uccOnUserInfo(uint32_t, uint64_t, UCP::PKT::KVPacket::Iterator&) {}
void Client::Listener::uccOnContactInfo(uint32_t, UCP::PKT::KVPacket*) {}
void Client::Listener::uccOnSubscriptionUpdated(uint64_t, uint64_t) {}
void Client::Listener::uccOnPhoneHistoryItem(uint32_t, UCP::PKT::CallMessage*) {}
void Client::Listener::uccOnPhoneCallPacket(uint32_t, UCP::PKT::PhoneCall*) {}

}  // namespace UCC
