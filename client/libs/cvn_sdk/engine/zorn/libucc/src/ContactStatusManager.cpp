/*
 * Keeps one status per location of a contact and picks the one to show.
 */
#include "cvn_libucc/UCC/ContactStatusManager.h"

#include "cvn_common/Log/Logger.h"

namespace UCC {

const RefObj::ConstPtr<ContactStatus> ContactStatusManager::s_offlineStatus(new ContactStatus());

ContactStatusManager::~ContactStatusManager() { reset(); }

void ContactStatusManager::updateLocation(uint32_t location, RefObj::Ptr<ContactStatus> status) {
    m_locations[location] = std::move(status);
}

bool ContactStatusManager::removeLocation(uint32_t location) {
    if (m_locations.erase(location) != 0) return true;
    LOGF(Log::PNC, "UCC:: ContactStatusManager::delLocation(%u) - location not found", location);
    return false;
}

// The highest priority wins, and on a tie the location met first stays. Null entries are skipped,
// and with none left the shared offline status is returned. Priorities compare as signed, so
// 0xFFFFFFFF counts as -1. The pointer is borrowed from the map.
const ContactStatus* ContactStatusManager::calcActualStatus() const {
    const ContactStatus* best = nullptr;
    for (const auto& [location, status] : m_locations) {
        if (!status) continue;
        if (!best || int32_t(status->priority) > int32_t(best->priority)) best = status.get();
    }
    return best ? best : s_offlineStatus.get();
}

void ContactStatusManager::reset() { m_locations.clear(); }

}  // namespace UCC
