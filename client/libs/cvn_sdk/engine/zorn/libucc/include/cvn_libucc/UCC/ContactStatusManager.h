#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/ContactStatus.h"

#include <cstdint>
#include <map>

namespace UCC {

// The presence of one user signed in at several locations, and the one status shown for the user. Chat io
// thread only.
class ContactStatusManager {
public:
    ContactStatusManager() = default;
    ContactStatusManager(const ContactStatusManager&) = delete;
    ContactStatusManager& operator=(const ContactStatusManager&) = delete;
    ~ContactStatusManager();

    void updateLocation(uint32_t location, RefObj::Ptr<ContactStatus> status);
    // False (and a log line) for an unknown location.
    bool removeLocation(uint32_t location);
    // The highest priority, the lowest location among equals; the offline status with no location. The
    // caller takes its own reference to keep it.
    const ContactStatus* calcActualStatus() const;
    void reset();

    // Every field zero or empty: a user with no location. Shared by every manager, never changed.
    static const RefObj::ConstPtr<ContactStatus> s_offlineStatus;

private:
    std::map<uint32_t, RefObj::Ptr<ContactStatus>> m_locations;
};

}  // namespace UCC
