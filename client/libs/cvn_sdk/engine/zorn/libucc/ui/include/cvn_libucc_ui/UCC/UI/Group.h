#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"

#include <cstdint>

namespace UCC::UI {

class BasePersona;
class NetClient;

// One roster group of a persona's users list, shown through its contact record. UI thread only.
class Group : public RefObj {
public:
    Group(uint64_t groupId, NetClient* netClient, BasePersona* persona);
    ~Group() override;

    uint64_t groupId() const { return m_groupId; }
    AContact* contact() const { return m_contact.get(); }

    uint64_t version = 0;
    bool loaded = false;
    bool failed = false;

private:
    friend class AUsersList;
    Group* m_prev = nullptr;
    Group* m_next = nullptr;
    const uint64_t m_groupId;
    RefObj::Ptr<AContact> m_contact;
};

}  // namespace UCC::UI
