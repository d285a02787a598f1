#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class VZDesktopCapture;

// One monitor, in global desktop coordinates (origin at the primary monitor's top-left, y downwards).
struct MonitorInfo {
    MonitorInfo() = default;
    MonitorInfo(std::string const& name, int left, int top, int right, int bottom);

    uint32_t id = 0;
    std::string name;
    std::string label;  // "%i. %s [%ix%i]"
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t dpi = 0;  // 0 unknown, 96 is 100 %
    int32_t extra = 0;
    std::string extraText;
};

// The monitors, the primary one first.
class MonitorsList : public std::vector<MonitorInfo> {
public:
    virtual void refresh() = 0;
    virtual ~MonitorsList();
    virtual void destroyMonitorsList();

    // The platform's list, over the owner's desktop.
    static MonitorsList* createNewInstance(VZDesktopCapture* owner);
};

struct SharedItemInfo {
    enum Type : uint32_t { ProcessGroup = 1, Process = 2, Window = 3 };

    uint32_t id = 0;  // 0 only for a transient pop-up entry
    Type type = Window;
    std::string name;
    std::string key;
    SharedItemInfo* parent = nullptr;
    std::list<SharedItemInfo*> children;
    uint32_t windowId = 0;
    uint32_t processId = 0;
    uint32_t extra = 0;
};

struct SharedItemCfg {
    enum State : uint32_t { Undefined = 0, NotSelected = 1, Mixed = 2, Selected = 3 };
    static State fromBool(bool b) { return State(2 * uint32_t(b) + 1); }

    SharedItemInfo* item = nullptr;
    State state = Undefined;
};

class SILConfig;

// The tree of shareable items: process groups (by executable), their processes and the processes' windows. Item
// ids stay the same from one refresh to the next while the thing they stand for is still there. Changed only under
// the owner's main mutex.
class SharedItemsList {
public:
    struct ItemCollection {
        std::list<SharedItemInfo*> pgroups;
        std::list<SharedItemInfo*> processes;
        std::list<SharedItemInfo*> windows;
    };

    explicit SharedItemsList(VZDesktopCapture* owner);
    virtual void doEnumWindows() = 0;
    virtual void acceptPopUpWindow(SharedItemInfo* process, SharedItemInfo* entry) = 0;
    virtual ~SharedItemsList();
    virtual void destroySharedItemsList();
    virtual bool isWindowSharedUnder(int x, int y) = 0;
    virtual bool isActiveWindowShared(MonitorInfo const& monitor) = 0;
    // Whether the main selection captures the window now on screen with this X window id.
    virtual bool isWindowShared(unsigned windowId) = 0;

    static SharedItemsList* createNewInstance(VZDesktopCapture* owner);
    bool isWindowOnMonitor(SharedItemInfo* window, MonitorInfo const* monitor);

    void refresh();
    SharedItemInfo* addWindow(unsigned windowId, unsigned pid, unsigned extra, std::string const& title,
                              std::string const& name, std::string const& key);
    void addPopUp(unsigned windowId, unsigned pid, unsigned extra, std::string const& title, std::string const& name,
                  std::string const& key);
    SharedItemInfo* needProcess(unsigned pid, std::string const& name, std::string const& key);
    SharedItemInfo* needPGroup(std::string const& name, std::string const& key);
    SharedItemInfo* newItem(SharedItemInfo* parent, SharedItemInfo::Type type, std::string const& name,
                            std::string const& key);
    static SharedItemInfo* findPGroup(ItemCollection const& c, std::string const& key);
    static SharedItemInfo* findProcess(ItemCollection const& c, unsigned pid, std::string const& key);
    static SharedItemInfo* findWindowByEXE(ItemCollection const& c, unsigned windowId, std::string const& key);
    void clear(ItemCollection& c);
    void clear(std::list<SharedItemInfo*>& l);

    // Takes no lock.
    void getWindowsOnMonitor(std::list<SharedItemInfo*>& out, MonitorInfo const* monitor);
    SharedItemInfo* ourProcess() const;
    SharedItemInfo* item(unsigned id) const;

    VZDesktopCapture* owner() const { return m_owner; }
    ItemCollection const& current() const { return m_current; }

    static uint32_t s_ourPID;

    bool m_inherit = true;
    std::set<uint32_t> m_drawToolWindows;
    uint32_t m_mainWindow = 0;
    bool m_keepMainWindow = false;
    bool m_hideOwnWindows = false;

protected:
    bool isDrawToolWindow(uint32_t windowId) const { return m_drawToolWindows.count(windowId) != 0; }

private:
    void release(SharedItemInfo* item);

    VZDesktopCapture* m_owner;
    uint32_t m_idCounter = 0;
    ItemCollection m_current;
    ItemCollection m_previous;
    std::map<uint32_t, SharedItemInfo*> m_ids;
    std::list<SharedItemInfo*> m_popUps;
};

// One share selection: the monitor and a state per item. Reference counted; a selection other than the main one
// keeps its capture facade alive.
class SILConfig : public RefObj {
public:
    SILConfig(VZDesktopCapture* owner, bool main);
    ~SILConfig() override;

    void il_loadFrom(SILConfig const& other);
    bool il_fixSelectedMonitor();
    // Takes the owner's main mutex.
    unsigned selectMonitor(unsigned index);
    unsigned selectedMonitorIdx();

    void il_onItemCreated(SharedItemInfo* item);
    void il_onItemRemoved(SharedItemInfo* item);

    SharedItemCfg::State getItemState(unsigned id) const;
    void setItemState(unsigned id, SharedItemCfg::State state);
    SharedItemCfg::State calcProcessState(SharedItemInfo* process);
    SharedItemCfg::State calcPGroupState(SharedItemInfo* group);
    void setProcessState(SharedItemInfo* process, SharedItemCfg::State state);
    void setPGroupState(SharedItemInfo* group, SharedItemCfg::State state);
    void selectItem(unsigned id, bool selected);
    bool isItemSelected(unsigned id) const;
    bool isOurAppSelected() const;
    void setOurAppSelected(bool selected);
    bool isNewWindowSelected4PID(unsigned pid);

    bool isMain() const { return m_main; }
    MonitorInfo const& currentMonitor() const { return m_monitor; }
    int32_t monitorIndex() const { return m_monitorIndex; }

    bool desktopShared = true;
    bool newItemsSelected = true;

private:
    SharedItemCfg::State defaultState() const { return SharedItemCfg::fromBool(newItemsSelected); }
    void eraseItems();

    VZDesktopCapture* m_owner;
    const bool m_main;
    int32_t m_monitorIndex = 0;
    MonitorInfo m_monitor;
    std::map<uint32_t, SharedItemCfg*> m_entries;
};
