/*
 * Keeps one personal invite, sent or received, from its creation until it is answered or times
 * out. The constructor works out which side is ours and starts a timer if the invite has a
 * time-out. An answer stops the timer, takes the invite off the client's list and sends the status
 * to the peer; a time-out informs the client first and then sends TimedOut.
 */
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <cstdint>

namespace UCC::UI {

std::atomic<int> APersonalInvite::s_objectsCount{0};

APersonalInvite::Timer::Timer(NetClient* netClient, APersonalInvite* invite)
    : UITimer(netClient, 0), m_invite(invite) {}

bool APersonalInvite::Timer::onTick() {
    m_invite->onTimeout();
    return false;
}

APersonalInvite::APersonalInvite(NetClient* netClient, const UCC::PersonalInviteInfo& info, bool locallyCreated)
    : m_netClient(netClient, true), m_locallyCreated(locallyCreated) {
    CVN_DCHECK_MAIN_THREAD();
    ++s_objectsCount;
    LOGF(Log::DBG, "UCC::UI::APersonalInvite[%p]::APersonalInvite(%s)", static_cast<void*>(this), info.uuid.c_str());
    // The peer is whichever side is not us; answers go to it, and fromUID and toUID rebuild the
    // direction from m_mine.
    m_mine = netClient->myUID() == info.from;
    m_peerUID = m_mine ? info.to : info.from;
    m_uuid = info.uuid;
    m_content = info.content;
    m_timeout = info.timeout;
    m_creationTime = static_cast<uint32_t>(Utils::HRClock::msec64() / 1000);
    // A zero time-out means no timer at all, which is why stopTimer accepts a null one.
    if (m_timeout == 0) return;
    m_timer = RefObj::Ptr<Timer>(new Timer(netClient, this));
    // A time-out from the service may not fit in milliseconds: the longest wait is taken instead.
    const uint64_t ms = (uint64_t(m_timeout) + (locallyCreated ? 2 : 0)) * 1000;
    // A time-out of 30 gives 30000 ms for a received invite and 32000 ms for a locally created
    // one. The sum is widened to 64 bits before multiplying, so 4294968 is capped at UINT32_MAX
    // instead of wrapping to a short wait.
    m_timer->start(static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX)));
}

APersonalInvite::~APersonalInvite() {
    LOGF(Log::DBG, "UCC::UI::APersonalInvite[%p]::~APersonalInvite()", static_cast<void*>(this));
    stopTimer();
    m_netClient = nullptr;
    --s_objectsCount;
}

void APersonalInvite::onTimeout() {
    CVN_DCHECK_MAIN_THREAD();
    // The client's handler may drop the invite, and its fields are read after that call.
    RefObj::Ptr<APersonalInvite> hold(this, true);
    if (AClient* client = m_netClient->uiClient()) client->onPersonalInviteTimer(this);
    UCC::PersonalInviteInfo info;
    info.to = m_peerUID;
    info.uuid = m_uuid;
    info.status = TimedOut;
    if (UCC::Client* client = m_netClient->client()) client->sendPersonalInvite(info);
}

void APersonalInvite::accept() { answer(Accepted); }
void APersonalInvite::decline() { answer(Declined); }
void APersonalInvite::cancel() { answer(Cancelled); }

void APersonalInvite::answer(uint32_t status) {
    CVN_DCHECK_MAIN_THREAD();
    // The list may hold the last reference; the answer below still needs the fields.
    RefObj::Ptr<APersonalInvite> hold(this, true);
    postDestroy();
    UCC::PersonalInviteInfo info;
    info.to = m_peerUID;
    info.uuid = m_uuid;
    info.status = status;
    if (UCC::Client* client = m_netClient->client()) client->sendPersonalInvite(info);
}

uint64_t APersonalInvite::fromUID() const { return m_mine ? m_netClient->myUID() : m_peerUID; }
uint64_t APersonalInvite::toUID() const { return m_mine ? m_peerUID : m_netClient->myUID(); }

void APersonalInvite::postDestroy() {
    CVN_DCHECK_MAIN_THREAD();
    stopTimer();
    AClient* client = m_netClient->uiClient();
    if (!client) return;
    // The empty call exists only for its captured reference: it keeps the invite alive past
    // delPersonalInvite, until the posted call is gone. It has to be posted before the removal.
    client->uiPostUICall([hold = RefObj::Ptr<APersonalInvite>(this, true)] {});
    client->delPersonalInvite(this);
}

void APersonalInvite::stopTimer() {
    if (!m_timer) return;
    m_timer->stop();
    m_timer = nullptr;
}

}  // namespace UCC::UI
