#include "GroupDescriptor.h"

#include "cvn_common/Log/Logger.h"

namespace rz {

namespace {

constexpr types::CallRole kRoles[] = {types::CallRole::Moderator, types::CallRole::Speaker, types::CallRole::Listener,
                                      types::CallRole::Team};

int slotOf(types::CallRole role) {
    for (int i = 0; i < 4; ++i)
        if (kRoles[i] == role) return i;
    return -1;
}

}  // namespace

GroupDescriptor::GroupDescriptor() {
    for (int i = 0; i < 4; ++i) m_xGroups[size_t(i)].callRole = kRoles[i];
}

GroupDescriptor::~GroupDescriptor() {
    LOGF(Log::EVT, "GroupDescriptor::~GroupDescriptor - %p", static_cast<void*>(this));
}

GroupState GroupDescriptor::getGroupState(types::CallRole role) const {
    const int slot = slotOf(role);
    if (slot < 0) return GroupState{};
    Utils::ReadLock lock(m_xMutex);
    return m_xGroups[size_t(slot)];
}

void GroupDescriptor::updateGroup(const GroupState& state) {
    const int slot = slotOf(state.callRole);
    if (slot < 0) return;
    Utils::WriteLock lock(m_xMutex);
    m_xGroups[size_t(slot)] = state;
}

}  // namespace rz
