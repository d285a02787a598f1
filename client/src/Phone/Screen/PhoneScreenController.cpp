/*
 * Drives the phone screen: it follows the signals of the three stores and of the phone, keeps the
 * shown panel and the plan's limits in m_state, and tells the pages when what they show has
 * changed. start must come first, on a controller owned by a shared pointer; stop drops the
 * connections. Each item signal goes to the counters and then, if the item belongs to the shown
 * panel, to the pages. switchPanel picks the store that deleteAll later works on, and onPhoneReady
 * recomputes the state from the plan.
 */
#include "Phone/Screen/PhoneScreenController.h"

#include "Phone/IPhoneController.h"
#include "Phone/Resources/Resources.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

#include <utility>

namespace Phone {

PhoneScreenController::PhoneScreenController(PhoneScreenServices services) : m_services(std::move(services)) {}

PhoneScreenController::~PhoneScreenController() = default;

void PhoneScreenController::start(IUIResourcesNotifications* sink) {
    CVN_DCHECK_MAIN_THREAD();
    // Raises bad_weak_ptr unless a shared pointer already owns the controller.
    const std::shared_ptr<PhoneScreenController> self = shared_from_this();
    m_notifications = sink;
    m_resources = m_services.resources ? m_services.resources() : nullptr;
    // The counters report to the same sink by themselves, so the handlers below need not announce
    // a count change.
    m_counters.notifications = sink;
    if (m_resources) {
        for (const ResourceType type : {ResourceHistory, ResourceVoiceMail, ResourceRecording}) {
            const auto store = m_resources->getResourceStore(type);
            auto& s = store->signals;
            m_connections.emplace_back(s.itemsCleared.connect([self, type] { self->onResourceChanged(type); }));
            m_connections.emplace_back(
                s.itemChanged.connect([self](const ResourceItemPtr& item) { self->onResourceItemChanged(item); }));
            m_connections.emplace_back(
                s.itemAdded.connect([self](const ResourceItemPtr& item) { self->onResourceItemAdded(item); }));
            m_connections.emplace_back(
                s.itemRemoved.connect([self](const ResourceItemPtr& item) { self->onResourceItemRemoved(item); }));
        }
    }
    if (IPhoneController* phone = m_services.phone ? m_services.phone() : nullptr) {
        m_connections.emplace_back(phone->readyChanged.connect([self](bool ready) { self->onPhoneReady(ready); }));
    }
    if (m_resources) {
        m_connections.emplace_back(m_resources->resourcesCleared.connect([self] { self->onResourcesCleared(); }));
    }
}

void PhoneScreenController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_resources.reset();
    // The slots hold the controller: the last of them may be what keeps it alive.
    const std::shared_ptr<PhoneScreenController> keep = weak_from_this().lock();
    while (!m_connections.empty()) m_connections.pop_back();
}

void PhoneScreenController::showScreen(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    switchPanel(show ? ResourceHistory : ResourceNone, false);
}

void PhoneScreenController::switchPanel(ResourceType type, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    // Choosing the shown panel again returns here, so the counts and old marks are not touched a
    // second time.
    if (type == m_state.currentResource) return;
    m_state.currentResource = type;
    m_state.resourcesListVisible = true;
    if (type == ResourceRecording) {
        // Until onPhoneReady has seen a level of 2 or more, the flag is false and the panel opens
        // with its list hidden.
        if (!m_state.recordingsVisible) m_state.resourcesListVisible = false;
        m_state.itemsDisabled = false;
    } else if (type == ResourceVoiceMail) {
        if (!m_state.voicemailsVisible) m_state.resourcesListVisible = false;
        m_state.itemsDisabled = m_state.voicemailsDisabled;
    } else {
        m_state.itemsDisabled = false;
    }
    // ResourceNone has no store, so after leaving the screen deleteAll finds nothing selected and
    // returns.
    m_selectedStore = m_resources ? m_resources->getResourceStore(type) : nullptr;
    // The counters learn of the new panel before markAllItemsOld and the page notification, so
    // code run by either finds the counts already adjusted.
    m_counters.selectResource(type);
    if ((type == ResourceHistory || type == ResourceVoiceMail) && m_selectedStore) m_selectedStore->markAllItemsOld();
    if (notify) notifyResourcesChange();
}

void PhoneScreenController::deleteAll() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.itemsDisabled || !m_selectedStore) return;
    const char* question = nullptr;
    switch (m_state.currentResource) {
        case ResourceHistory:
            question = "Are you sure you want to clear call history?";
            break;
        case ResourceVoiceMail:
            question = "Are you sure you want to clear voicemail history?";
            break;
        case ResourceRecording:
            question = "Are you sure you want to clear recording?";
            break;
        default:
            return;
    }
    if (!m_services.confirm) return;
    // The store shown when the user was asked is the one emptied, whatever panel shows by the answer.
    m_services.confirm(boost::locale::translate(question).str(), [store = m_selectedStore](const std::string& answer) {
        if (answer == "yes") store->deleteAll();
    });
}

std::shared_ptr<ResourceStore> PhoneScreenController::getSelectedResource() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_selectedStore;
}

std::shared_ptr<ResourceStore> PhoneScreenController::getResource(ResourceType type) const {
    CVN_DCHECK_MAIN_THREAD();
    // Null before start, after stop, and for ResourceNone.
    return m_resources ? m_resources->getResourceStore(type) : nullptr;
}

const PhoneScreenController::State& PhoneScreenController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

const PhoneCounters& PhoneScreenController::getCounters() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_counters;
}

void PhoneScreenController::onPhoneReady(bool ready) {
    CVN_DCHECK_MAIN_THREAD();
    // While the phone is not ready the last known plan holds.
    if (!ready) return;
    IPhoneController* phone = m_services.phone ? m_services.phone() : nullptr;
    if (!phone) return;
    const auto& phoneState = phone->getState();
    const uint32_t level = phoneState.level;
    m_state.voicemailsVisible = level >= 2;
    m_state.recordingsVisible = level >= 2;
    // Level 1 makes both flags above false; level 2 shows voice mail but disables it unless
    // freePlusEnabled is set; level 3 shows and enables it.
    m_state.voicemailsDisabled = level < 3 && !phoneState.freePlusEnabled;
    const bool planPanel = m_state.currentResource == ResourceVoiceMail || m_state.currentResource == ResourceRecording;
    // The open panel was laid out under the old plan, so its list is worked out again: at level 1
    // an open voice mail panel loses its list, while call history keeps it.
    m_state.resourcesListVisible = !(planPanel && level < 2);
    // Only voice mail can be disabled, as in switchPanel; a rise from level 2 to 3 enables an open
    // panel without switching.
    m_state.itemsDisabled = m_state.currentResource == ResourceVoiceMail && m_state.voicemailsDisabled;
}

void PhoneScreenController::onResourcesCleared() {
    CVN_DCHECK_MAIN_THREAD();
    // The counts go to zero first, so a page that reads them on the notification finds no stale
    // number.
    m_counters.clear();
    if (m_state.currentResource != ResourceNone) notifyResourcesChange();
}

void PhoneScreenController::onResourceChanged(ResourceType type) {
    CVN_DCHECK_MAIN_THREAD();
    if (type == m_state.currentResource) notifyResourcesChange();
}

void PhoneScreenController::onResourceItemAdded(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    // The item is counted before the page check, so new items of a hidden panel still raise the
    // badge.
    m_counters.onItemAdded(item);
    if (item && item->getType() == m_state.currentResource) notifyResourcesChange();
}

void PhoneScreenController::onResourceItemRemoved(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    m_counters.onItemRemoved(item);
    if (item && item->getType() == m_state.currentResource) notifyResourcesChange();
}

void PhoneScreenController::onResourceItemChanged(const ResourceItemPtr& item) {
    CVN_DCHECK_MAIN_THREAD();
    m_counters.onItemChanged(item);
    // The set of entries is unchanged, so the pages get the id of the one entry and not the
    // whole-list notification.
    if (item && item->getType() == m_state.currentResource && m_notifications) {
        m_notifications->notifyResourceItemChange(item->resourceId);
    }
}

void PhoneScreenController::notifyResourcesChange() {
    if (m_notifications) m_notifications->notifyResourcesChange();
}

}  // namespace Phone
