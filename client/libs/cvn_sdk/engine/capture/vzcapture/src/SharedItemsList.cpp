/*
 * Holds the tree of things that can be shared and rebuilds it on each refresh. The platform's
 * window enumeration feeds windows and pop-up candidates in, and the process and group above each
 * are made on demand. The old tree is kept until the new one stands, so that a known item can take
 * over its former id and, with it, its state in the selections. Selections are told of each item
 * made and released. Nothing here locks, so callers need the facade's main mutex.
 */
#include "cvn_vzcapture/SILConfig.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

uint32_t SharedItemsList::s_ourPID = 0;

MonitorInfo::MonitorInfo(std::string const& n, int l, int t, int r, int b)
    : name(n), label(n), left(l), top(t), right(r), bottom(b) {}

MonitorsList::~MonitorsList() = default;

void MonitorsList::destroyMonitorsList() { delete this; }

SharedItemsList::SharedItemsList(VZDesktopCapture* owner) : m_owner(owner) {}

SharedItemsList::~SharedItemsList() {
    // Deletes the items without telling the selections, because the facade has let go of its main
    // selection and emptied its list of selections by now.
    for (auto* c : {&m_current, &m_previous}) {
        for (auto* l : {&c->pgroups, &c->processes, &c->windows}) {
            for (SharedItemInfo* item : *l) delete item;
            l->clear();
        }
    }
    for (SharedItemInfo* item : m_popUps) delete item;
}

void SharedItemsList::destroySharedItemsList() { delete this; }

void SharedItemsList::release(SharedItemInfo* item) {
    if (item->id != 0) {
        // Selections hold a raw pointer to the item, so they are told before it is deleted.
        for (SILConfig* config : m_owner->configs()) config->il_onItemRemoved(item);
    }
    delete item;
}

void SharedItemsList::clear(std::list<SharedItemInfo*>& l) {
    for (SharedItemInfo* item : l) release(item);
    l.clear();
}

void SharedItemsList::clear(ItemCollection& c) {
    // Children go first, so an item's parent pointer stays valid for as long as the item exists.
    clear(c.windows);
    clear(c.processes);
    clear(c.pgroups);
}

// Must run in this order: set the old tree aside, enumerate, settle the pop-ups, release the old
// tree, recalculate the states. Releasing the old tree earlier would drop the selections' entries
// before the new items could claim them.
void SharedItemsList::refresh() {
    clear(m_previous);
    clear(m_popUps);
    m_previous = std::move(m_current);
    // A moved-from list has no guaranteed content, so the collection is emptied explicitly.
    m_current = {};
    m_ids.clear();
    doEnumWindows();
    for (SharedItemInfo* entry : m_popUps) {
        SharedItemInfo* process = entry->parent;
        // A pop-up counts only for a process that the enumeration left without windows. The mark
        // in extra lets further pop-ups of that process through even when it has a child by then.
        if (process->children.empty() || process->extra == 1) {
            process->extra = 1;
            acceptPopUpWindow(process, entry);
        }
    }
    clear(m_popUps);
    clear(m_previous);
    for (SharedItemInfo* group : m_current.pgroups) {
        // Windows may have come or gone, so a process or group that was Selected can now be Mixed.
        for (SILConfig* config : m_owner->configs()) config->calcPGroupState(group);
    }
}

SharedItemInfo* SharedItemsList::newItem(SharedItemInfo* parent, SharedItemInfo::Type type, std::string const& name,
                                         std::string const& key) {
    auto* item = new SharedItemInfo;
    item->type = type;
    item->name = name;
    item->key = key;
    item->parent = parent;
    return item;
}

SharedItemInfo* SharedItemsList::findPGroup(ItemCollection const& c, std::string const& key) {
    for (SharedItemInfo* g : c.pgroups) {
        if (g->key == key) return g;
    }
    return nullptr;
}

SharedItemInfo* SharedItemsList::findProcess(ItemCollection const& c, unsigned pid, std::string const& key) {
    for (SharedItemInfo* p : c.processes) {
        // The system can hand out a pid again, so the key must match too; otherwise a different
        // program would inherit the id and the selection of the one before it. The window lookup
        // below does the same for window numbers.
        if (p->processId == pid && p->key == key) return p;
    }
    return nullptr;
}

SharedItemInfo* SharedItemsList::findWindowByEXE(ItemCollection const& c, unsigned windowId, std::string const& key) {
    for (SharedItemInfo* w : c.windows) {
        if (w->windowId == windowId && w->key == key) return w;
    }
    return nullptr;
}

namespace {

// Registers a new item under its id and tells every selection.
void announce(std::map<uint32_t, SharedItemInfo*>& ids, VZDesktopCapture* owner, SharedItemInfo* item) {
    if (item->id != 0) ids[item->id] = item;
    for (SILConfig* config : owner->configs()) config->il_onItemCreated(item);
}

}  // namespace

SharedItemInfo* SharedItemsList::needPGroup(std::string const& name, std::string const& key) {
    if (SharedItemInfo* g = findPGroup(m_current, key)) return g;
    SharedItemInfo* g = newItem(nullptr, SharedItemInfo::ProcessGroup, name, key);
    const SharedItemInfo* old = findPGroup(m_previous, key);
    // A group seen in the last refresh keeps its id, say 7; an unknown one gets the next number,
    // so a counter at 12 gives 13.
    g->id = old ? old->id : ++m_idCounter;
    m_current.pgroups.push_back(g);
    announce(m_ids, m_owner, g);
    return g;
}

SharedItemInfo* SharedItemsList::needProcess(unsigned pid, std::string const& name, std::string const& key) {
    if (SharedItemInfo* p = findProcess(m_current, pid, key)) return p;
    // The group is made and announced first, so that selections already have the parent's entry
    // when the process wants to inherit from it.
    SharedItemInfo* group = needPGroup(name, key);
    SharedItemInfo* p = newItem(group, SharedItemInfo::Process, name, key);
    const SharedItemInfo* old = findProcess(m_previous, pid, key);
    p->id = old ? old->id : ++m_idCounter;
    p->processId = pid;
    group->children.push_back(p);
    m_current.processes.push_back(p);
    announce(m_ids, m_owner, p);
    return p;
}

SharedItemInfo* SharedItemsList::addWindow(unsigned windowId, unsigned pid, unsigned extra, std::string const& title,
                                           std::string const& name, std::string const& key) {
    // Each call adds an item without looking for a duplicate, so the enumeration has to report a
    // window once.
    SharedItemInfo* process = needProcess(pid, name, key);
    SharedItemInfo* w = newItem(process, SharedItemInfo::Window, title, key);
    const SharedItemInfo* old = findWindowByEXE(m_previous, windowId, key);
    w->id = old ? old->id : ++m_idCounter;
    w->windowId = windowId;
    w->processId = pid;
    w->extra = extra;
    process->children.push_back(w);
    m_current.windows.push_back(w);
    announce(m_ids, m_owner, w);
    return w;
}

void SharedItemsList::addPopUp(unsigned windowId, unsigned pid, unsigned extra, std::string const& title,
                               std::string const& name, std::string const& key) {
    SharedItemInfo* process = needProcess(pid, name, key);
    // Only an early exit: a window of this process may still be added later in the enumeration, so
    // refresh checks again. The process stays listed even if the pop-up is dropped.
    if (!process->children.empty()) return;
    auto* entry = new SharedItemInfo;
    entry->type = SharedItemInfo::Window;
    entry->name = title;
    entry->windowId = windowId;
    entry->processId = pid;
    entry->extra = extra;
    entry->parent = process;
    m_popUps.push_back(entry);
}

void SharedItemsList::getWindowsOnMonitor(std::list<SharedItemInfo*>& out, MonitorInfo const* monitor) {
    for (SharedItemInfo* w : m_current.windows) {
        if (isWindowOnMonitor(w, monitor)) out.push_back(w);
    }
}

SharedItemInfo* SharedItemsList::ourProcess() const {
    for (SharedItemInfo* p : m_current.processes) {
        if (p->processId == s_ourPID) return p;
    }
    return nullptr;
}

SharedItemInfo* SharedItemsList::item(unsigned id) const {
    // The index holds current items only, and the next refresh deletes them, so callers should
    // keep the id and not the pointer.
    const auto it = m_ids.find(id);
    return it == m_ids.end() ? nullptr : it->second;
}
