#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

// A user as a persona's resolver knows it. Io thread, apart from snapshots.
class AUserInfo : public AObjectInfo {
public:
    struct Info {
        uint64_t uid = 0;
        std::vector<uint64_t> groups;
        std::string displayName;
        std::string firstName;
        std::string lastName;
        std::string email;
        std::string phone;
        std::string profile;
        uint64_t value117 = 0;
        uint32_t contactState = 0;  // 1: known from the roster
        uint32_t value130 = 0;
        uint64_t value76 = 0;
        uint32_t value110 = 0;  // kept with value76
    };

    explicit AUserInfo(uint64_t uid);
    AUserInfo(const AUserInfo& other);

    void verifyObject(Resolver* resolver) override;
    AObjectInfo* clone4UI() const override;
    void ui_updateUI(NetClient* netClient, uint64_t personaUID) override;

    uint64_t uid() const { return info.uid; }

    Info info;
};

// A user of the network side: it can wait on the resolver's list of users that lack details.
class ANetUserInfo : public AUserInfo {
public:
    // With a roster entry the user is known at once.
    ANetUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster);

private:
    friend class Resolver;
    ANetUserInfo* m_prev = nullptr;
    ANetUserInfo* m_next = nullptr;
    bool m_listed = false;
};

}  // namespace UCC::UI
