/*
 * Holds a call's invite by reference, counts the live records, and treats a call without an invite
 * as not started.
 */
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"

#include "cvn_common/Log/Logger.h"

namespace UCC::UI {

std::atomic<int> ACallInfo::s_objectsCount{0};

ACallInfo::ACallInfo(UCC::ConfInvite* invite) : m_invite(invite, true) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::ACallInfo[%p]::ACallInfo()", static_cast<void*>(this));
}

ACallInfo::~ACallInfo() {
    LOGF(Log::MA1, "UCC::UI::ACallInfo[%p]::~ACallInfo()", static_cast<void*>(this));
    --s_objectsCount;
}

bool ACallInfo::isStarted() const { return m_invite && m_invite->startValue != 0; }

}  // namespace UCC::UI
