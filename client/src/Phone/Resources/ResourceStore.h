#pragma once

#include "Phone/Client/PhoneNotifications.h"
#include "Phone/Resources/ResourceItem.h"
#include "Platform/Player/AudioPlayer.h"
#include "Utils/Signals/SignalSlots.h"

#include <memory>

namespace Phone {

// A phone list fed by the phone client's notifications. Main thread; the signals run synchronously.
class ResourceStore : public PhoneNotificationsListener {
public:
    struct Signals {
        Util::SignalSlots<void(const ResourceItemPtr&)> itemChanged;
        Util::SignalSlots<void(const ResourceItemPtr&)> itemAdded;
        Util::SignalSlots<void(const ResourceItemPtr&)> itemRemoved;
        Util::SignalSlots<void()> itemsCleared;
    };

    explicit ResourceStore(std::shared_ptr<const ResourceEnvironment> env) : m_env(std::move(env)) {}
    ~ResourceStore() override;
    ResourceStore(const ResourceStore&) = delete;
    ResourceStore& operator=(const ResourceStore&) = delete;

    virtual unsigned totalItems() const = 0;
    virtual ResourceItemPtr itemAt(unsigned index) const = 0;
    virtual void deleteAll() = 0;
    virtual void clearItems() = 0;
    virtual void markAllItemsOld() = 0;

    // Leaves the current client; with a client, listens to it and empties a non-empty list. An empty pointer
    // keeps the items.
    void reset(std::shared_ptr<IResourceClient> newClient);

    Signals signals;

protected:
    // Only a destructor of a concrete store calls it, while its list still exists.
    void detach() { reset(nullptr); }
    std::shared_ptr<IResourceClient> client;
    std::shared_ptr<const ResourceEnvironment> m_env;
};

}  // namespace Phone
