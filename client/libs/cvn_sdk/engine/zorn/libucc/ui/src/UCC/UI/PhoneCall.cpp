#include "cvn_libucc_ui/UCC/UI/PhoneCall.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"
#include "cvn_libucc_ui/UCC/UI/AcceptPhoneCallAction.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/PCMember.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallPlugin.h"
#include "cvn_libucc_ui/UCC/UI/PhoneMeeting.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace phone_call_detail {

constexpr char kChatPrefix[] = "chat:";
constexpr size_t kChatPrefixLength = sizeof(kChatPrefix) - 1;
constexpr uint32_t kConferencePlacement = 2;
constexpr uint32_t kRinging = 2;
constexpr uint32_t kInProgress = 3;
constexpr uint32_t kOwnStatusFrom = 4;
constexpr uint32_t kNoActiveAlert = 5;

// Sets or clears the bit; true when it changed.
bool putFlag(uint32_t& flags, uint32_t bit, bool on) {
    const uint32_t before = flags;
    flags = on ? (flags | bit) : (flags & ~bit);
    return flags != before;
}

}  // namespace phone_call_detail

using namespace phone_call_detail;

std::atomic<uint32_t> PhoneCall::l_maxObjectId{0};

PCMember::PCMember(PCMemberInfo* info, uint32_t status) : info(info, true), status(status) {}

PCMember::~PCMember() = default;

PhoneMeeting::PhoneMeeting(uint64_t personaId, uint64_t meetingId, uint64_t startValue)
    : personaId(personaId), meetingId(meetingId), startValue(startValue) {}

PhoneCall::PhoneCall(NetClient* netClient, PhoneCallInfo* info, uint32_t status, uint32_t objectId)
    : netClient(netClient, true), info(info, true), status(status) {
    if (info->remoteUid != 0) flags |= RemoteUser;
    if (info->direction == 1) flags |= Incoming;
    if (info->direction == 2) flags |= Outgoing;
    if (info->callId == 0) flags |= Connected;
    if (info->intent == 2) flags |= IntentTwo;
    if (info->remoteAddress.compare(0, kChatPrefixLength, kChatPrefix) == 0) {
        flags |= ChatCall;
        chatId = UCC::str2ucid(info->remoteAddress.substr(kChatPrefixLength));
    }
    this->objectId = objectId != 0 ? objectId : l_maxObjectId.fetch_add(1) + 1;
    LOGF(Log::MA1, "UCC::UI::PhoneCall[%p]::PhoneCall(%u, %016llX)", static_cast<void*>(this), this->objectId,
         static_cast<unsigned long long>(info->callId));
    fixUpCallFlags();
}

PhoneCall::~PhoneCall() {
    LOGF(Log::MA1, "UCC::UI::PhoneCall[%p]::~PhoneCall(%u, %016llX)", static_cast<void*>(this), objectId,
         static_cast<unsigned long long>(info->callId));
}

bool PhoneCall::fixUpCallFlags() {
    bool changed = false;
    const bool placed = info->placement == kConferencePlacement || (state & ForceConference);
    const bool conference = placed || (flags & ChatCall);
    bool haveSource = false;
    uint32_t source = 0;
    if (placed || (flags & (Incoming | ChatCall)) || status >= kOwnStatusFrom) {
        haveSource = true;
        source = status;
    } else if (!members.empty()) {
        haveSource = true;
        source = members.begin()->second->status;
    }
    if (haveSource && source > maxStatus) {
        maxStatus = source;
        changed = true;
    }
    const bool incoming = flags & Incoming;
    const bool intentTwo = flags & IntentTwo;
    const bool connected = flags & Connected;
    const bool noAlert = state & NoAlert;
    changed |=
        putFlag(flags, Ringing, incoming && maxStatus == kRinging && !intentTwo && !(state & (Dismissed | Accepted)));
    changed |= putFlag(flags, ActiveAlert, connected && status != 0 && maxStatus != kNoActiveAlert && !noAlert);
    changed |= putFlag(flags, Alerting, maxStatus == kInProgress && !connected && !(state & Accepted) && !noAlert);
    changed |= putFlag(flags, Conference, conference);
    changed |= putFlag(flags, RingingIntent,
                       incoming && maxStatus == kRinging && intentTwo && !connected && !(flags & ChatCall));
    changed |=
        putFlag(flags, DialingIntent,
                (flags & Outgoing) && maxStatus < kInProgress && intentTwo && connected && !(state & SuppressDialing));
    return changed;
}

void PhoneCall::putAction(PhoneCallAction* action) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<PhoneCallAction> held(action);
    if (state & Ready)
        held->ui_run(this, netClient.get());
    else
        actions.push_back(std::move(held));
}

void PhoneCall::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    state |= Ready;
    std::vector<RefObj::Ptr<PhoneCallAction>> queued;
    queued.swap(actions);
    for (const auto& action : queued) action->ui_run(this, netClient.get());
}

void PhoneCall::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    state &= ~uint32_t(Ready);
    if (flags & ChatCall) return;
    state |= Unconfirmed;
    for (const auto& [id, member] : members) member->stale = true;
}

PCMember* PhoneCall::findMember(uint64_t memberId) const {
    const auto it = members.find(memberId);
    return it == members.end() ? nullptr : it->second.get();
}

void PhoneCall::putMember(PCMember* member) {
    const uint64_t id = member->info->memberId;
    members[id] = RefObj::Ptr<PCMember>(member);
}

void PhoneCall::onStarted(uint64_t callId) { info->callId = callId; }

bool PhoneCall::syncInfo(PhoneCallInfo* newInfo, uint32_t newStatus) {
    bool changed = false;
    if (!info->isEq(*newInfo)) {
        info = RefObj::Ptr<PhoneCallInfo>(newInfo, true);
        changed = true;
    }
    if (status != newStatus) status = newStatus;
    changed |= fixUpCallFlags();
    return changed;
}

bool PhoneCall::onMoved(PhoneCallMoveInfo* move) {
    info->onMoved(move);
    return fixUpCallFlags();
}

void PhoneCall::accept(bool transfer) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX accept(%i) ...", static_cast<void*>(this), objectId,
         static_cast<unsigned long long>(info->callId), transfer ? 1 : 0);
    state = (state & ~uint32_t(Dismissed)) | Accepted;
    flags |= Connected;
    if (!(flags & ChatCall)) {
        putAction(new AcceptPhoneCallAction(transfer, 0));
        fixUpCallFlags();
        return;
    }
    if (manager) PhoneCallPlugin::any_AcceptChatCall(manager->netClient(), chatId, transfer);
}

}  // namespace UCC::UI
