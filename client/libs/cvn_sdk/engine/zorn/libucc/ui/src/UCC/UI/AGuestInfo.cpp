/*
 * Carries a guest's identifier and name to the chat that shows them. syncInfo takes the fields
 * from a record and tells whether they still have to be published, clone4UI makes a separate copy,
 * and ui_updateUI looks up the chat on the main thread and hands the info to it.
 */
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

AGuestInfo::AGuestInfo(const UCC::UserChatID& chat, uint64_t guestId)
    : AObjectInfo(Guest), m_chat(chat), m_guestId(guestId) {
    LOGF(Log::MA1, "UCC::UI::AGuestInfo[%p]::AGuestInfo(%u)", static_cast<void*>(this), roId());
}

AGuestInfo::AGuestInfo(const AGuestInfo& other)
    : AObjectInfo(other),
      m_chat(other.m_chat),
      m_guestId(other.m_guestId),
      m_identifier(other.m_identifier),
      m_name(other.m_name) {
    LOGF(Log::MA1, "UCC::UI::AGuestInfo[%p]::AGuestInfo(%p) [cpy]", static_cast<void*>(this),
         static_cast<const void*>(&other));
}

AGuestInfo::~AGuestInfo() {
    LOGF(Log::MA1, "UCC::UI::AGuestInfo[%p]::~AGuestInfo()", static_cast<void*>(this));
    // The resolver is told before this object is gone, so that it can drop its pending entry.
    if (m_resolver) m_resolver->onPendingGuestRemoved(this);
}

void AGuestInfo::verifyObject(Resolver*) {}

AObjectInfo* AGuestInfo::clone4UI() const { return new AGuestInfo(*this); }

void AGuestInfo::ui_updateUI(NetClient* netClient, uint64_t) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = netClient ? netClient->uiClient() : nullptr;
    AChat* chat = client ? client->findByUserChatID(m_chat) : nullptr;
    if (!chat) {
        LOGF(Log::PNC, "Chat %s not found", AChatInfo::logId(m_chat).c_str());
        return;
    }
    chat->syncGuestInfo(this);
}

bool AGuestInfo::syncInfo(const UCC::GuestInfo& guest) {
    // A changed field clears Published, so the result is true for new data and also for data not
    // published yet. If "Ann" was published, "Anna" returns true, while "Ann" again returns false.
    if (m_identifier != guest.identifier) m_identifier = guest.identifier, clearFlags(Published);
    if (m_name != guest.name) m_name = guest.name, clearFlags(Published);
    setFlags(Resolved);
    return !(flags() & Published);
}

}  // namespace UCC::UI
