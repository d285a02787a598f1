/*
 * Keeps the personas of one connection and works out when the client as a whole is ready. setMyUID
 * makes the main persona, which is held apart from the others; needPersona makes those on first
 * mention and stores them by uid. Both channel events give a persona its channel, but only
 * onChannelReady marks it ready and then checks the rest. Calls that touch this state belong on
 * the main thread.
 */
#include "cvn_libucc_ui/UCC/UI/AClient2.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_libucc_ui/UCC/UI/NLCache.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

using ULL = unsigned long long;

// A persona with a channel gets the connection and the channel; one that has a channel keeps it.
bool startChannel(BasePersona* persona, uint32_t channel) {
    if (persona->hasChannel()) return false;
    persona->onClientConnectedBase();
    persona->onChannelReadyBase(channel);
    return true;
}

}  // namespace

AClient2::AClient2(NetClient* netClient, uint32_t clientId) : m_clientId(clientId), m_netClient(netClient, true) {}

AClient2::~AClient2() = default;

void AClient2::onReady() {}
void AClient2::onReserved() {}

BasePersona* AClient2::createPersona(uint64_t uid) { return new BasePersona(m_netClient.get(), uid, m_clientId); }

bool AClient2::IsAlive(NetClient* netClient, uint32_t clientId) {
    CVN_DCHECK_MAIN_THREAD();
    if (!netClient || !netClient->hasUIClient()) return false;
    AClient2* second = netClient->client2();
    return second && second->clientId() == clientId;
}

void AClient2::setMyUID(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mainPersona) {
        m_mainPersona = RefObj::Ptr<BasePersona>(createPersona(uid));
        m_mainPersona->baseInit();
    }
    m_mainPersona->setMyUID(uid);
}

BasePersona* AClient2::findPersona(uint64_t uid) const {
    CVN_DCHECK_MAIN_THREAD();
    // The main persona is not kept in m_personas, so it is tried first, and uid 0 stands for it
    // too. With main uid 7, both 0 and 7 return it, while 9 goes to the map.
    if (m_mainPersona && (uid == 0 || uid == m_mainPersona->uid())) return m_mainPersona.get();
    auto found = m_personas.find(uid);
    return found == m_personas.end() ? nullptr : found->second.get();
}

BasePersona* AClient2::needPersona(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    if (BasePersona* known = findPersona(uid)) return known;
    RefObj::Ptr<BasePersona> made(createPersona(uid));
    BasePersona* persona = made.get();
    // Stored before baseInit, so that a lookup of the same uid during it finds this persona
    // instead of making another.
    m_personas[uid] = std::move(made);
    persona->baseInit();
    return persona;
}

void AClient2::onSubChannelStarted(uint64_t uid, uint32_t channel) {
    CVN_DCHECK_MAIN_THREAD();
    BasePersona* persona = needPersona(uid);
    if (!startChannel(persona, channel))
        LOGF(Log::WRN, "UCC::UI::Persona[%p] %llu already started with channel %u (new %u)",
             static_cast<void*>(persona), static_cast<ULL>(uid), persona->channelId(), channel);
}

void AClient2::onChannelReady(uint64_t uid, uint32_t channel) {
    CVN_DCHECK_MAIN_THREAD();
    BasePersona* persona = needPersona(uid);
    startChannel(persona, channel);
    if (!persona->isReady()) persona->setReadyTrueBase();
    if (m_ready) return;
    if (!m_mainPersona || !m_mainPersona->isReady()) {
        LOGF(Log::DBG, "UCC::UI main persona is not ready");
        return;
    }
    // A persona without a channel does not hold the client back. One with a channel that is not
    // ready does, until its own onChannelReady runs this check again.
    for (const auto& [id, other] : m_personas) {
        if (other->hasChannel() && !other->isReady()) {
            LOGF(Log::DBG, "UCC::UI persona %llu is not ready", static_cast<ULL>(id));
            return;
        }
    }
    // Set before the callbacks, so readiness is announced once even if one of them leads back
    // here.
    m_ready = true;
    LOGF(Log::INF, "UCC::UI client2 become ready");
    if (m_nlCache) m_nlCache->onClientReady();
    onReady();
}

}  // namespace UCC::UI
