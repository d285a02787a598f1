/*
 * Keeps number lookup answers by key and asks for the outstanding ones whenever the client becomes
 * ready. onEntryInfo takes an entry out of m_pending when its answer arrives, while a disconnect
 * leaves the rest there to be requested again. Each answer passes through NLCEntry::sync, which
 * decides whether the onEntryChanged hook runs.
 */
#include "cvn_libucc_ui/UCC/UI/NLCache.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libucc_ui/UCC/UI/UCCNLRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace UCC::UI {

bool NLCEntry::sync(uint64_t newUid, int new112, int new113) {
    // The first answer counts as a change even if it equals the initial values. A repeat of it
    // returns false but still renews syncTime.
    bool changed = syncTime == 0;
    if (uid != newUid) uid = newUid, changed = true;
    if (value112 != new112) value112 = new112, changed = true;
    if (value113 != new113) value113 = new113, changed = true;
    // 0 means never answered; the clock reads 0 in the first millisecond of the process.
    syncTime = std::max<uint64_t>(Utils::HRClock::msec64(), 1);
    return changed;
}

ANLCache::ANLCache(NetClient* netClient, uint32_t clientId) : m_netClient(netClient), m_clientId(clientId) {}

ANLCache::~ANLCache() = default;

// The plus is added here, so the number is expected without one: 4915 is parsed as +4915.
uint64_t ANLCache::keyOf(const std::string& number) {
    const std::string plus = "+" + number;
    return Utils::EString(plus.data(), uint32_t(plus.size())).phoneNumber2U64();
}

void ANLCache::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    m_ready = true;
    for (const auto& [key, entry] : m_pending) (new UCCNLRequest(m_netClient, m_clientId, entry->number))->postExec();
}

void ANLCache::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    m_ready = false;
}

void ANLCache::onEntryInfo(uint64_t key, uint64_t uid, int value112, int value113) {
    CVN_DCHECK_MAIN_THREAD();
    // An answer that was not pending is logged, yet it still updates the entry if there is one.
    if (m_pending.erase(key) == 0)
        LOGF(Log::PNC, "UCC::UI pending NLCentry %llu not found", static_cast<unsigned long long>(key));
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        LOGF(Log::PNC, "UCC::UI NLCentry %llu not found for info", static_cast<unsigned long long>(key));
        return;
    }
    if (it->second->sync(uid, value112, value113)) {
        LOGF(Log::EVT, "UCC::UI NLEntry %llu updated", static_cast<unsigned long long>(key));
        onEntryChanged(it->second.get());
    } else {
        LOGF(Log::EVT, "UCC::UI NLEntry %llu unchanged", static_cast<unsigned long long>(key));
    }
}

void ANLCache::onEntryChanged(NLCEntry*) {}

}  // namespace UCC::UI
