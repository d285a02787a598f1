#include "cvn_libucc_ui/UCC/UI/Group.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"

namespace UCC::UI {

// No persona here keeps an address book, so the record is always a contact of our own.
Group::Group(uint64_t groupId, NetClient*, BasePersona* persona)
    : m_groupId(groupId), m_contact(new AContact(persona ? persona->uid() : 0)) {
    LOGF(Log::MA1, "UCC::UI::Group[%p]::Group(%llu)", static_cast<void*>(this),
         static_cast<unsigned long long>(groupId));
    m_contact->userPart().groupId = groupId;
}

Group::~Group() {
    LOGF(Log::MA1, "UCC::UI::Group[%p]::~Group(%llu)", static_cast<void*>(this),
         static_cast<unsigned long long>(m_groupId));
}

}  // namespace UCC::UI
