#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>
#include <map>
#include <string>

namespace UCC::UI {

class NetClient;

// One phone number of the lookup cache and what the service said of it.
class NLCEntry : public RefObj {
public:
    explicit NLCEntry(std::string number) : number(std::move(number)) {}

    // True when a value differed, and always for the first answer.
    bool sync(uint64_t uid, int value112, int value113);

    std::string number;
    uint64_t uid = 0;
    int value112 = -1;
    int value113 = -1;
    uint64_t syncTime = 0;  // monotonic ms of the last answer; 0 never
};

// The lookup side of a phone-number cache: entries awaiting an answer are looked up when the client becomes
// ready. How entries come in and are read belongs to the UI client that supplies a cache. UI thread only.
class ANLCache {
public:
    // The network client outlives the cache (the UI client owns both).
    ANLCache(NetClient* netClient, uint32_t clientId);
    virtual ~ANLCache();
    ANLCache(const ANLCache&) = delete;
    ANLCache& operator=(const ANLCache&) = delete;

    void onClientReady();
    void onClientDisconnected();
    void onEntryInfo(uint64_t key, uint64_t uid, int value112, int value113);

    // The key of a number: the number with a "+" in front, as a 64-bit value.
    static uint64_t keyOf(const std::string& number);

protected:
    virtual void onEntryChanged(NLCEntry* entry);

    NetClient* m_netClient;
    const uint32_t m_clientId;
    std::map<uint64_t, RefObj::Ptr<NLCEntry>> m_entries;
    std::map<uint64_t, RefObj::Ptr<NLCEntry>> m_pending;
    bool m_ready = false;
};

}  // namespace UCC::UI
