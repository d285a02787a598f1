#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstdint>

namespace UCC::UI {

class ContactInfo;

// A roster group's information that came with the roster, for the persona's users list.
class GroupInfoTask final : public ResolvTask {
public:
    GroupInfoTask(uint64_t groupId, uint64_t owner, ContactInfo* contact);

    bool isReady(Resolver* resolver) override;
    // The resolver keeps the group too, before the users list gets it.
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;

private:
    const uint64_t m_groupId;
    const uint64_t m_owner;
    const RefObj::Ptr<ContactInfo> m_contact;
};

}  // namespace UCC::UI
