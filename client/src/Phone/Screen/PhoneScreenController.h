#pragma once

#include "Phone/Resources/ResourceStore.h"
#include "Phone/Screen/PhoneCounters.h"
#include "UI/IUINotifications.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Phone {

class IPhoneController;
class Resources;

// What the phone screen reaches outside itself. Main thread only.
struct PhoneScreenServices {
    // The started phone controller and its resource set.
    std::function<IPhoneController*()> phone;
    std::function<std::shared_ptr<Resources>()> resources;
    // Asks the user the question; the answer is "yes" or anything else.
    std::function<void(const std::string& question, std::function<void(const std::string& answer)>)> confirm;
};

// The native side of the phone screen: the shown panel, which panels the plan offers, the counters of new items,
// and what the pages are told when the shown list changes. Main thread only; owned by a shared pointer (its
// connections hold one until stop).
class PhoneScreenController final : public std::enable_shared_from_this<PhoneScreenController> {
public:
    struct State {
        ResourceType currentResource = ResourceNone;
        bool voicemailsVisible = false;
        bool voicemailsDisabled = false;
        bool recordingsVisible = false;
        bool resourcesListVisible = false;
        bool itemsDisabled = false;
    };

    explicit PhoneScreenController(PhoneScreenServices services);
    ~PhoneScreenController();
    PhoneScreenController(const PhoneScreenController&) = delete;
    PhoneScreenController& operator=(const PhoneScreenController&) = delete;

    void start(IUIResourcesNotifications* sink);
    void stop();
    // Entering opens the call history without telling the pages; leaving clears every new mark.
    void showScreen(bool show);
    void switchPanel(ResourceType type, bool notify);
    void deleteAll();
    std::shared_ptr<ResourceStore> getSelectedResource() const;
    std::shared_ptr<ResourceStore> getResource(ResourceType type) const;
    const State& getState() const;
    const PhoneCounters& getCounters() const;

    void onPhoneReady(bool ready);
    void onResourcesCleared();
    void onResourceChanged(ResourceType type);
    void onResourceItemAdded(const ResourceItemPtr& item);
    void onResourceItemRemoved(const ResourceItemPtr& item);
    void onResourceItemChanged(const ResourceItemPtr& item);

private:
    void notifyResourcesChange();

    const PhoneScreenServices m_services;
    IUIResourcesNotifications* m_notifications = nullptr;
    std::vector<boost::signals2::scoped_connection> m_connections;
    std::shared_ptr<Resources> m_resources;
    std::shared_ptr<ResourceStore> m_selectedStore;
    State m_state;
    PhoneCounters m_counters;
};

}  // namespace Phone
