#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>

namespace UCC::UI {

class NetClient;

// Something on the UI thread that shows contacts ranked by the priority manager. It counts as dead while it
// has no owner or its UI client is gone.
class ContactsSource : public RefObj {
public:
    ContactsSource(NetClient* netClient, uint32_t clientId);
    ~ContactsSource() override;

    // UI thread: the priorities changed.
    virtual void onPrioritiesChanged();

    // Any thread.
    bool isAlive() const;
    void setOwner(void* owner) { m_owner = owner; }
    uint32_t clientId() const { return m_clientId; }
    NetClient* netClient() const { return m_netClient.get(); }

private:
    const RefObj::Ptr<NetClient> m_netClient;
    std::atomic<void*> m_owner{nullptr};  // Not owned; only its presence counts.
    const uint32_t m_clientId;
};

}  // namespace UCC::UI
