/*
 * Ties a guest in the UI to its current info object; the numeric id is parsed from the identifier
 * once, at construction, and syncInfo replaces the info without parsing it again.
 */
#include "cvn_libucc_ui/UCC/UI/AGuest.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"

namespace UCC::UI {

std::atomic<int> AGuest::s_objectsCount{0};

AGuest::AGuest(AGuestInfo* guestInfo) : info(guestInfo, true) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::AGuest[%p]::AGuest(%p)", static_cast<void*>(this), static_cast<void*>(guestInfo));
    numericId = Utils::EString(info->identifier()).toU64();
}

AGuest::~AGuest() {
    LOGF(Log::MA1, "UCC::UI::AGuest[%p]::~AGuest()", static_cast<void*>(this));
    info.reset();
    --s_objectsCount;
}

void AGuest::syncInfo(AGuestInfo* newInfo) { info = RefObj::Ptr<AGuestInfo>(newInfo, true); }

}  // namespace UCC::UI
