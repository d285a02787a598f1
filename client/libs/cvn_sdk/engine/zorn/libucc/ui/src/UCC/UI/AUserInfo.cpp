#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"

#include "cvn_common/Log/Logger.h"

namespace UCC::UI {

AUserInfo::AUserInfo(uint64_t uid) : AObjectInfo(User) { info.uid = uid; }

AUserInfo::AUserInfo(const AUserInfo& other) : AObjectInfo(other), info(other.info) {}

void AUserInfo::verifyObject(Resolver*) {}

AObjectInfo* AUserInfo::clone4UI() const { return new AUserInfo(*this); }

void AUserInfo::ui_updateUI(NetClient*, uint64_t personaUID) {
    // The personas and their users lists are not part of the model yet.
    LOGF(Log::PNC, "UCC::UI persona %llu not found", static_cast<unsigned long long>(personaUID));
}

ANetUserInfo::ANetUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster) : AUserInfo(uid) {
    if (!roster) return;
    info.displayName = roster->displayName;
    info.firstName = roster->firstName;
    info.lastName = roster->lastName;
    info.email = roster->email;
    info.profile = roster->profile;
    info.value117 = roster->profileStamp;
    info.contactState = 1;
    setFlags(Resolved);
}

}  // namespace UCC::UI
