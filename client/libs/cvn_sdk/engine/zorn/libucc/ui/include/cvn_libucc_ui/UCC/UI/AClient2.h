#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>
#include <map>

namespace UCC::UI {

class ANLCache;
class BasePersona;
class NetClient;

// A second, light client with personas of its own, reached through the network client's second-client slot;
// nothing fills that slot yet. Declared for the chat lists; not built yet. UI thread only.
class AClient2 {
public:
    explicit AClient2(uint32_t clientId);
    virtual ~AClient2();

    virtual void onReady();
    // Never called here.
    virtual void onReserved();
    virtual BasePersona* createPersona(uint64_t uid);

    static bool IsAlive(NetClient* netClient, uint32_t clientId);
    void setMyUID(uint64_t uid);
    BasePersona* findPersona(uint64_t uid) const;
    BasePersona* needPersona(uint64_t uid);
    void onSubChannelStarted(uint64_t uid, uint32_t channel);
    void onChannelReady(uint64_t uid, uint32_t channel);

    uint32_t clientId() const { return m_clientId; }
    bool isReady() const { return m_ready; }

protected:
    const uint32_t m_clientId;
    bool m_ready = false;
    RefObj::Ptr<BasePersona> m_mainPersona;
    ANLCache* m_nlCache = nullptr;
    std::map<uint64_t, RefObj::Ptr<BasePersona>> m_personas;
};

}  // namespace UCC::UI
