#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>
#include <map>

namespace UCC::UI {

class ANLCache;
class BasePersona;
class NetClient;

// A second, light client with personas of its own, reached through the network client's second-client slot;
// nothing in this system fills that slot. UI thread only.
class AClient2 {
public:
    // clientId: never 0.
    AClient2(NetClient* netClient, uint32_t clientId);
    virtual ~AClient2();

    virtual void onReady();
    // Never called here.
    virtual void onReserved();
    // A plain persona on this client by default.
    virtual BasePersona* createPersona(uint64_t uid);

    static bool IsAlive(NetClient* netClient, uint32_t clientId);
    // Makes the main persona on first use.
    void setMyUID(uint64_t uid);
    BasePersona* findPersona(uint64_t uid) const;
    BasePersona* needPersona(uint64_t uid);
    void onSubChannelStarted(uint64_t uid, uint32_t channel);
    void onChannelReady(uint64_t uid, uint32_t channel);
    // Not owned; may stay null.
    void setNLCache(ANLCache* cache) { m_nlCache = cache; }

    uint32_t clientId() const { return m_clientId; }
    bool isReady() const { return m_ready; }
    BasePersona* mainPersona() const { return m_mainPersona.get(); }

protected:
    const uint32_t m_clientId;
    bool m_ready = false;
    RefObj::Ptr<BasePersona> m_mainPersona;
    ANLCache* m_nlCache = nullptr;
    std::map<uint64_t, RefObj::Ptr<BasePersona>> m_personas;
    RefObj::Ptr<NetClient> m_netClient;
};

}  // namespace UCC::UI
