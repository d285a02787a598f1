#include "cvn_libucc_ui/UCC/UI/PhoneCallInfo.h"

#include "cvn_libucc_ui/UCC/UI/PCMemberInfo.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallMoveInfo.h"

namespace UCC::UI {

namespace phone_call_info_detail {

std::string text(const Utils::EString& e) { return std::string(e.data(), e.size()); }

}  // namespace phone_call_info_detail

using phone_call_info_detail::text;

PhoneCallInfo::PhoneCallInfo(uint64_t callId, uint64_t personaId, const UCP::EPhoneCallInfo& info)
    : callId(callId),
      bridgeId(info.u132),
      refId(info.u139),
      personaId(personaId),
      localNumber(text(info.text120)),
      remoteUid(info.u133),
      remoteAddress(text(info.text134)),
      remoteName(text(info.text135)),
      sbc(text(info.text136)),
      did(text(info.text137)),
      accessCode(text(info.text131)),
      pin(text(info.text140)),
      key(text(info.text138)),
      placement(uint32_t(info.packed48 >> 8) & 0xF),
      direction(uint32_t(info.packed48) & 0xF),
      intent(uint32_t(info.packed48 >> 4) & 0xF) {}

void PhoneCallInfo::onMoved(PhoneCallMoveInfo* move) {
    sbc = move->sbc;
    did = move->did;
    accessCode = move->accessCode;
    pin = move->pin;
    placement = move->placement;
}

bool PhoneCallInfo::isEq(const PhoneCallInfo& o) const {
    return callId == o.callId && bridgeId == o.bridgeId && refId == o.refId && remoteUid == o.remoteUid &&
           placement == o.placement && direction == o.direction && intent == o.intent && localNumber == o.localNumber &&
           remoteAddress == o.remoteAddress && remoteName == o.remoteName && sbc == o.sbc && did == o.did &&
           accessCode == o.accessCode && pin == o.pin && key == o.key;
}

PhoneCallMoveInfo::PhoneCallMoveInfo(uint64_t callId, const UCP::EPhoneCallMoveInfo& info, uint32_t placement)
    : callId(callId),
      bridgeId(info.u132),
      sbc(text(info.text136)),
      did(text(info.text137)),
      accessCode(text(info.text131)),
      pin(text(info.text140)),
      placement(placement) {}

PCMemberInfo::PCMemberInfo(uint64_t memberId, const UCP::ECallMmberInfo& info)
    : memberId(memberId), uid(info.memberId), number(text(info.text)), label(text(info.name)) {}

}  // namespace UCC::UI
