/*
 * Keeps one share selection: a chosen monitor plus a state for each item id, with windows under
 * processes under process groups. The items list reports items as they come and go, and entries
 * outlive its refreshes because known items get their old ids back. Choosing an item pushes its
 * state down to its children, and the states above are worked out again from the windows. The two
 * monitor selection calls take the facade's main mutex; the item methods take no lock, so callers
 * must keep them apart from a refresh.
 */
#include "cvn_vzcapture/SILConfig.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

SILConfig::SILConfig(VZDesktopCapture* owner, bool main) : m_owner(owner), m_main(main) {
    // The facade owns its main selection, so a reference back would keep both alive for good.
    // Other selections hold the facade, which therefore cannot go before them.
    if (!m_main) m_owner->addRef();
    LOGF(Log::MA1, "SILConfig::SILConfig(%p)", static_cast<void*>(this));
}

SILConfig::~SILConfig() {
    LOGF(Log::MA1, "SILConfig::~SILConfig(%p)", static_cast<void*>(this));
    eraseItems();
    if (!m_main) {
        m_owner->onConfigDestoyed(this);
        // Has to come last: this may be the final reference, and the facade must still exist for
        // the call before it.
        m_owner->releaseRef();
    }
}

void SILConfig::eraseItems() {
    for (auto& [id, entry] : m_entries) delete entry;
    m_entries.clear();
}

void SILConfig::il_loadFrom(SILConfig const& other) {
    eraseItems();
    m_monitorIndex = other.m_monitorIndex;
    m_monitor = other.m_monitor;
    desktopShared = other.desktopShared;
    newItemsSelected = other.newItemsSelected;
    // Entries are copied, so a later state change in one selection leaves the other alone.
    for (const auto& [id, entry] : other.m_entries) m_entries[id] = new SharedItemCfg(*entry);
}

bool SILConfig::il_fixSelectedMonitor() {
    MonitorsList* monitors = m_owner->monitors();
    if (!monitors || monitors->empty()) return false;
    // An index left from a longer list falls back to the first monitor: with two monitors, index 2
    // becomes 0. With no monitors the index and the monitor keep their old values.
    if (m_monitorIndex < 0 || size_t(m_monitorIndex) >= monitors->size()) m_monitorIndex = 0;
    m_monitor = (*monitors)[size_t(m_monitorIndex)];
    return true;
}

unsigned SILConfig::selectMonitor(unsigned index) {
    Utils::LockGuard lock(m_owner->mainMutex());
    m_owner->refreshMonitors();
    m_monitorIndex = int32_t(index);
    if (il_fixSelectedMonitor() && m_main) m_owner->setCursorOrigin(m_monitor);
    // The index really in use, which differs from the one asked for when that was out of range.
    return unsigned(m_monitorIndex);
}

unsigned SILConfig::selectedMonitorIdx() {
    Utils::LockGuard lock(m_owner->mainMutex());
    il_fixSelectedMonitor();
    return unsigned(m_monitorIndex);
}

void SILConfig::il_onItemCreated(SharedItemInfo* item) {
    // A known id means the list was rebuilt: the entry keeps its state and only moves on to the
    // new item object.
    if (const auto it = m_entries.find(item->id); it != m_entries.end()) {
        it->second->item = item;
        return;
    }
    auto* entry =
        new SharedItemCfg{item, item->type == SharedItemInfo::Window ? defaultState() : SharedItemCfg::Undefined};
    if (item->parent && m_owner->items() && m_owner->items()->m_inherit) {
        const auto parent = m_entries.find(item->parent->id);
        // Only a clear state passes down. Under a Mixed or Undefined parent a window keeps the
        // default, and a process or group stays Undefined until the states are recalculated.
        if (parent != m_entries.end() &&
            (parent->second->state == SharedItemCfg::NotSelected || parent->second->state == SharedItemCfg::Selected))
            entry->state = parent->second->state;
    }
    m_entries[item->id] = entry;
}

void SILConfig::il_onItemRemoved(SharedItemInfo* item) {
    const auto it = m_entries.find(item->id);
    // During a refresh the new item takes over the id before the old one is released, so the
    // pointer must match too; otherwise releasing the old item would wipe the state just carried
    // over.
    if (it == m_entries.end() || it->second->item != item) return;
    delete it->second;
    m_entries.erase(it);
}

SharedItemCfg::State SILConfig::getItemState(unsigned id) const {
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) return it->second->state;
    LOGF(Log::PNC, "SILConfig::getItemState(%u) - item not found", id);
    return defaultState();
}

void SILConfig::setItemState(unsigned id, SharedItemCfg::State state) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) {
        LOGF(Log::PNC, "SILConfig::setItemState(%u) - item not found", id);
        return;
    }
    it->second->state = state;
}

// Derives the state from the windows and stores it: Selected, Selected, NotSelected gives Mixed at
// the third window. Without windows the default state results.
SharedItemCfg::State SILConfig::calcProcessState(SharedItemInfo* process) {
    SharedItemCfg::State state = defaultState();
    bool first = true;
    for (SharedItemInfo* w : process->children) {
        const SharedItemCfg::State s = getItemState(w->id);
        if (first) {
            state = s, first = false;
        } else if (s != state) {
            state = SharedItemCfg::Mixed;
            break;
        }
    }
    setItemState(process->id, state);
    return state;
}

SharedItemCfg::State SILConfig::calcPGroupState(SharedItemInfo* group) {
    SharedItemCfg::State state = defaultState();
    bool first = true;
    // Runs to the end even once the result is Mixed, because calcProcessState also stores the
    // state of each process.
    for (SharedItemInfo* p : group->children) {
        const SharedItemCfg::State s = calcProcessState(p);
        if (first) {
            state = s, first = false;
        } else if (s != state) {
            state = SharedItemCfg::Mixed;
        }
    }
    setItemState(group->id, state);
    return state;
}

void SILConfig::setProcessState(SharedItemInfo* process, SharedItemCfg::State state) {
    setItemState(process->id, state);
    for (SharedItemInfo* w : process->children) setItemState(w->id, state);
}

void SILConfig::setPGroupState(SharedItemInfo* group, SharedItemCfg::State state) {
    setItemState(group->id, state);
    for (SharedItemInfo* p : group->children) setProcessState(p, state);
}

void SILConfig::selectItem(unsigned id, bool selected) {
    const auto it = m_entries.find(id);
    if (it == m_entries.end()) {
        LOGF(Log::PNC, "SILConfig::setState(%u, %u) - item not found!", id, unsigned(selected));
        return;
    }
    SharedItemInfo* item = it->second->item;
    const SharedItemCfg::State state = SharedItemCfg::fromBool(selected);
    switch (item->type) {
        case SharedItemInfo::Process:
            setProcessState(item, state);
            if (item->parent) calcPGroupState(item->parent);
            break;
        case SharedItemInfo::Window:
            it->second->state = state;
            // Recalculating from the group covers the window's process as well.
            if (item->parent && item->parent->parent) calcPGroupState(item->parent->parent);
            break;
        case SharedItemInfo::ProcessGroup:
            setPGroupState(item, state);
            break;
    }
}

bool SILConfig::isItemSelected(unsigned id) const {
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) return it->second->state == SharedItemCfg::Selected;
    return newItemsSelected;
}

bool SILConfig::isOurAppSelected() const {
    const SharedItemInfo* process = m_owner->items() ? m_owner->items()->ourProcess() : nullptr;
    return process ? isItemSelected(process->id) : newItemsSelected;
}

void SILConfig::setOurAppSelected(bool selected) {
    const SharedItemInfo* process = m_owner->items() ? m_owner->items()->ourProcess() : nullptr;
    if (!process) {
        LOGS(Log::PNC, "Ignore setOurAppSelected - process not found");
        return;
    }
    selectItem(process->id, selected);
}

// The first listed process with this pid decides, if inheriting is on and its state is clear;
// Mixed, Undefined or an unlisted process falls through to the setting for new items.
bool SILConfig::isNewWindowSelected4PID(unsigned pid) {
    SharedItemsList* items = m_owner->items();
    if (items && items->m_inherit) {
        for (SharedItemInfo* p : items->current().processes) {
            if (p->processId != pid) continue;
            const auto it = m_entries.find(p->id);
            if (it == m_entries.end()) break;
            if (it->second->state == SharedItemCfg::Selected) return true;
            if (it->second->state == SharedItemCfg::NotSelected) return false;
            break;
        }
    }
    return newItemsSelected;
}
