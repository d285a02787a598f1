/*
 * Holds what belongs to one signed-in user: the users list, the contacts list, the call history,
 * the channel id and the sync time. baseInit builds the parts, and after that the connection
 * drives the state: connected, channel assigned, ready, disconnected, each step passed on to the
 * parts that need it. The sync time moves forward while the persona is ready.
 */
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/ACallHistory.h"
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

unsigned hi32(uint64_t t) { return static_cast<unsigned>(t >> 32); }
unsigned lo32(uint64_t t) { return static_cast<unsigned>(t & 0xFFFFFFFF); }

}  // namespace

BasePersona::BasePersona(NetClient* netClient, uint64_t uid, uint32_t clientId)
    : m_netClient(netClient, true), m_uid(uid), m_clientId(clientId) {
    // A uid of 0 counts as the main persona too, which covers one made before the own uid is
    // known.
    if (uid == 0 || uid == netClient->myUID()) m_flags |= Main;
    LOGF(Log::MA1, "UCC::UI::Persona[%p]::Persona(%llu)", static_cast<void*>(this),
         static_cast<unsigned long long>(uid));
}

BasePersona::~BasePersona() {
    LOGF(Log::MA1, "UCC::UI::APersona[%p]::~APersona(%llu)", static_cast<void*>(this),
         static_cast<unsigned long long>(m_uid));
    m_callHistory = nullptr;
    // The lists are reference counted and may outlive the persona, so their pointer back to it is
    // cleared.
    if (m_contactsList) m_contactsList->setOwner(nullptr);
    if (m_usersList) m_usersList->setOwner(nullptr);
}

AUsersList* BasePersona::createUsersList() { return new AUsersList(m_netClient.get(), m_clientId); }

// No contacts list and no call history by default, so the code checks both for null before use.
AContactsList* BasePersona::createContactsList() { return nullptr; }

ACallHistory* BasePersona::createCallHistory() { return nullptr; }

void BasePersona::baseInit() {
    CVN_DCHECK_MAIN_THREAD();
    m_usersList = RefObj::Ptr<AUsersList>(createUsersList());
    // The users list gets its owner before fixUpMe runs on it.
    m_usersList->setOwner(this);
    m_usersList->fixUpMe();
    m_contactsList = RefObj::Ptr<AContactsList>(createContactsList());
    m_callHistory = RefObj::Ptr<ACallHistory>(createCallHistory());
}

AUser* BasePersona::user() const { return m_usersList ? m_usersList->me() : nullptr; }

void BasePersona::onClientConnectedBase() {
    CVN_DCHECK_MAIN_THREAD();
    // The main persona uses channel 0 as soon as the client connects; the others wait for
    // onChannelReadyBase to bring their number.
    if (isMain()) m_channelId = 0;
    if (m_callHistory) m_callHistory->onClientConnected();
}

void BasePersona::onClientDisconnectedBase() {
    CVN_DCHECK_MAIN_THREAD();
    // Channel and ready flag are reset before the parts are told, so a part that asks the persona
    // during the call already finds it offline.
    m_channelId = kNoChannel;
    m_flags &= ~uint32_t(Ready);
    if (m_usersList) m_usersList->onClientDisconnected();
    if (m_contactsList) m_contactsList->onClientDisconnected();
    if (m_callHistory) m_callHistory->onClientDisconnected();
}

void BasePersona::onChannelReadyBase(uint32_t channel) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "UCC::UI persona %llu assign channel id %u", static_cast<unsigned long long>(m_uid), channel);
    m_channelId = channel;
    m_flags &= ~uint32_t(Removed);
}

void BasePersona::setReadyTrueBase() {
    CVN_DCHECK_MAIN_THREAD();
    // Set before the parts are told, because they may send requests that depend on isReady. The
    // call history gets the channel as well, so that must have been assigned earlier.
    m_flags |= Ready;
    LOGF(Log::INF, "UCC::UI::Persona[%p] %llu is ready", static_cast<void*>(this),
         static_cast<unsigned long long>(m_uid));
    if (m_usersList) m_usersList->onClientReady();
    if (m_contactsList) m_contactsList->onClientReady();
    if (m_callHistory) m_callHistory->onClientReady(m_channelId);
}

// Tells whether the sync time equals this login's time. The first login sets it: with 0 stored and
// a login at 500 it becomes 500 and the result is true. After a later login at 900 it stays 500
// and the result is false, so the time between is still to be fetched. Without a client the login
// time counts as 0.
bool BasePersona::fixupSyncTime() {
    CVN_DCHECK_MAIN_THREAD();
    UCC::Client* client = m_netClient->client();
    const uint64_t login = client ? client->loginServerTime() : 0;
    if (m_syncTime == 0) {
        m_syncTime = login;
        LOGF(Log::EVT, "UCC::UI::Persona[%p] %llu set sync time to login time %u.%u", static_cast<void*>(this),
             static_cast<unsigned long long>(m_uid), hi32(login), lo32(login));
    } else {
        LOGF(Log::DBG, "UCC::UI::Persona[%p] %llu have sync time %u.%u %016llX login time %016llX",
             static_cast<void*>(this), static_cast<unsigned long long>(m_uid), hi32(m_syncTime), lo32(m_syncTime),
             static_cast<unsigned long long>(m_syncTime), static_cast<unsigned long long>(login));
    }
    return m_syncTime == login;
}

// The time never goes back here, and a persona that isn't ready keeps its old one, so what it has
// yet to catch up on is not skipped.
void BasePersona::tryUpdateSyncTime(uint64_t time) {
    if (!isReady() || time <= m_syncTime) return;
    m_syncTime = time;
    LOGF(Log::DBG, "UCC::UI::Persona[%p] %llu set sync time to %u.%u", static_cast<void*>(this),
         static_cast<unsigned long long>(m_uid), hi32(time), lo32(time));
}

// The call history hears of the time even when it is not newer than the sync time; before
// readiness both are left alone.
void BasePersona::onFlushTime(uint64_t time) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isReady()) {
        LOGF(Log::WRN, "UCC::UI::Persona[%p] %llu ignore flush time for not ready persona", static_cast<void*>(this),
             static_cast<unsigned long long>(m_uid));
        return;
    }
    tryUpdateSyncTime(time);
    if (m_callHistory) m_callHistory->onFlushTime(time);
}

}  // namespace UCC::UI
