#pragma once

#include "cvn_platform_uikit/Om.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Phone {
class ResourceItem;
}

namespace OM {

struct PhoneResourceActions;

// The phone screen's controller as its script object reads it; the root fills each member from the controller it
// holds. An empty member answers nothing (no list, zero counts).
struct PhoneScreenSource {
    struct State {
        int32_t currentResource = 0;  // a Phone::ResourceType
        bool resourcesListVisible = false;
        bool voicemailsVisible = false;
        bool voicemailsDisabled = false;
        bool recordingsVisible = false;
        bool itemsDisabled = false;
    };
    struct Counters {
        uint32_t all = 0;
        uint32_t history = 0;
        uint32_t voicemail = 0;
    };
    // The current panel's list: whether there is one, its size and its entry at an index (null past the end).
    std::function<bool()> hasList;
    std::function<uint32_t()> totalItems;
    std::function<std::shared_ptr<::Phone::ResourceItem>(uint32_t index)> itemAt;
    // The call history's newest entry, or null.
    std::function<std::shared_ptr<::Phone::ResourceItem>()> lastHistoryItem;
    std::function<void(int32_t type)> switchPanel;
    std::function<void()> deleteAll;
    std::function<State()> state;
    std::function<Counters()> counters;
};

// `phone.screen`: the three phone lists for the pages' virtual list, the panel switch and the screen's state and
// counters. Each entry goes out as a new OM::ResourceItem. Main thread only.
class PhoneScreen : public sciter::om::asset<PhoneScreen> {
public:
    PhoneScreen(std::shared_ptr<const PhoneScreenSource> source, std::shared_ptr<const PhoneResourceActions> actions);
    ~PhoneScreen() override;

    sciter::value itemAt(int index);
    uint32_t totalItems();
    int indexOf(sciter::value item);
    void switchPanel(std::string type);
    sciter::value getState();
    void deleteAll();
    sciter::value getCounters();
    sciter::value currentResource();
    sciter::value lastHistoryItem();

    som_passport_t* asset_get_passport() const override;

    // The resource type's script name and back: "history", "voicemail", "recording"; undefined and 0 otherwise.
    static sciter::value resourceTypeValue(int32_t type);
    static int32_t resourceTypeOf(const std::string& text);

private:
    sciter::value wrap(std::shared_ptr<::Phone::ResourceItem> item) const;

    std::shared_ptr<const PhoneScreenSource> m_source;
    std::shared_ptr<const PhoneResourceActions> m_actions;
};

}  // namespace OM
