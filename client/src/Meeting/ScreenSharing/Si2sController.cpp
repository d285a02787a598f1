/*
 * Runs the view in which the user picks what to share and turns that choice into capture
 * configurations. While the view is open, a periodic task rebuilds the list of monitors and
 * windows and carries the ticks over from the previous list. Selections are written to a preview
 * configuration per monitor; only starting to present writes the main configuration. Start may
 * pause to install the sound device and is then repeated by the device's state signal. The entry
 * points run on the main thread. startup must obtain a capture before lists or configurations can
 * be filled, and shutdown gives it back.
 */
#include "Meeting/ScreenSharing/Si2sController.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_vzcapture/SILConfig.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <algorithm>
#include <list>
#include <optional>
#include <set>

namespace Meeting {

using Type = Si2sController::SharedObjectType;

namespace {

// A configuration's items are guarded by its capture's main mutex, which the capture thread also takes.
void reloadFrom(SILConfig& config, const SILConfig& base) {
    // Without a capture there is no mutex to take, and the load runs unguarded.
    VZDesktopCaptureThread* thread = VZDesktopCaptureThread::s_globalCaptureThread.load();
    VZDesktopCapture* capture = thread ? thread->capture() : nullptr;
    if (!capture) {
        config.il_loadFrom(base);
        return;
    }
    Utils::LockGuard lock(capture->mainMutex());
    config.il_loadFrom(base);
}

}  // namespace

void Si2sController::Monitor::selectAll(bool b) {
    // Our own window is never ticked by a bulk selection, only by selectItem.
    for (auto& item : sharedItems) item.selected = b && item.type != Type::Ourself;
}

void Si2sController::Monitor::selectItem(uint32_t itemId, bool b) {
    const auto it =
        std::find_if(sharedItems.begin(), sharedItems.end(), [itemId](const auto& i) { return i.id == itemId; });
    // An unknown id is ignored, for instance when the window has left the list since the caller
    // read it.
    if (it != sharedItems.end()) it->selected = b;
}

// Derives both flags from the items, so it must run after any change to their ticks. Our own
// window counts for `selected` but not for `selectedAll`: with the desktop and two apps ticked and
// our window not, 3 of 3 others are selected and selectedAll is true. With only our window ticked,
// selected is true and selectedAll false.
void Si2sController::Monitor::updateState() {
    size_t selectedCount = 0, others = 0;
    bool any = false;
    for (const auto& item : sharedItems) {
        any = any || item.selected;
        if (item.type == Type::Ourself) continue;
        ++others;
        if (item.selected) ++selectedCount;
    }
    selected = any;
    selectedAll = selectedCount == others;
}

Si2sController::Si2sController(Si2sOwner* owner, Services services)
    : WithStateChangedSignal("meeting-screensharing-si2s-change"), m_owner(owner), m_services(std::move(services)) {}

Si2sController::~Si2sController() {
    if (m_listening) m_services.meetingEvents().screenSharing.removeListener(this);
    if (m_updateTask) m_updateTask->cancel();
    for (const auto& [monitor, config] : m_ownPreviewConfigs) config->releaseRef();
}

void Si2sController::startup() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.applyCaptureMethod) m_services.applyCaptureMethod();
    // m_listening prevents a second registration and tells shutdown and the destructor whether
    // there is one to remove.
    if (m_services.meetingEvents && !m_listening) {
        m_services.meetingEvents().screenSharing.addListener(this);
        m_listening = true;
    }
    m_capture = m_services.capture ? m_services.capture() : nullptr;
    if (!m_capture) {
        LOGS(Log::FLT, "No valid RZ capture feature found");
        return;
    }
    if (m_services.loadAutoShare) m_savedAutoSharing = m_services.loadAutoShare();
    notifyStateChanged(true);
}

void Si2sController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listening) m_services.meetingEvents().screenSharing.removeListener(this);
    m_listening = false;
    close();
    for (const auto& [monitor, config] : m_ownPreviewConfigs) config->releaseRef();
    // Cleared after the release so that the destructor does not give up the same references again.
    m_ownPreviewConfigs.clear();
    m_capture.reset();
    // This is the value in use when presenting last started, or the one loaded at startup; a
    // toggle changed in the view without starting is not saved.
    if (m_services.saveAutoShare) m_services.saveAutoShare(m_savedAutoSharing);
}

// Returns the preview configuration for a monitor, creating it on first use unless the service
// supplies one. Configurations made here are kept in the map and hold a reference until shutdown
// or destruction. m_capture must be set; the callers test it first.
SILConfig* Si2sController::previewConfig(int monitor) {
    if (m_services.previewConfig) return m_services.previewConfig(monitor);
    if (const auto it = m_ownPreviewConfigs.find(monitor); it != m_ownPreviewConfigs.end()) return it->second;
    // -1 is the base the other previews are reloaded from.
    SILConfig* config = m_capture->createNewConfig();
    if (config && monitor >= 0) config->selectMonitor(unsigned(monitor));
    m_ownPreviewConfigs[monitor] = config;
    return config;
}

void Si2sController::show(State::Mode mode, const std::string& remoteName) {
    CVN_DCHECK_MAIN_THREAD();
    if (mode == State::Mode::None || mode == m_state.mode) return;
    if (!isOpen()) {
        m_shareObjects.clear();
        // The ticks of an opening view start empty, but during a presentation the first refresh
        // reads them from the main configuration, so the view shows what is being shared.
        if (m_owner->isPresenting()) m_syncFromMainConfig = true;
    }
    // The options survive close, so the earlier choice decides whether the preview window appears
    // at once.
    const auto selected = std::find_if(m_state.shareOptions.begin(), m_state.shareOptions.end(),
                                       [](const ShareOption& o) { return o.selected; });
    m_owner->showPreviewWindow(selected != m_state.shareOptions.end() &&
                               (selected->type == Type::Monitor || selected->type == Type::ChooseApps));
    m_state.mode = mode;
    m_state.remoteName = remoteName;
    m_state.view = State::View::Main;
    // These values and the mode must be set before updateShareObjects, which copies the automatic
    // sharing flag into the previews and leaves out some options in remote mode.
    m_state.soundSharingEnabled = m_savedSoundSharing;
    m_state.autoSharingEnabled = m_savedAutoSharing;
    m_installOffered = false;
    startUpdateTask(true);
    if (m_capture) applySILConfig(false, -1);
    updateShareObjects();
    m_owner->showSi2sWindow(true);
    notifyStateChanged(true);
}

void Si2sController::close() {
    CVN_DCHECK_MAIN_THREAD();
    if (!isOpen()) return;
    m_state.mode = State::Mode::None;
    m_owner->showSi2sWindow(false);
    startUpdateTask(false);
    // Otherwise a device signal arriving later would still call into the controller, and its slot
    // would keep the controller alive.
    m_soundDeviceConnection.disconnect();
}

// Stops a running task before starting another, so there is at most one refresh cycle and a
// restart begins a full period anew.
void Si2sController::startUpdateTask(bool start) {
    if (m_updateTask) {
        m_updateTask->cancel();
        m_updateTask.reset();
    }
    if (!start) return;
    // The callback owns the controller and the controller owns the task. That cycle lasts until
    // startUpdateTask(false) resets m_updateTask, so an open view has to be closed before the
    // controller can be released.
    m_updateTask = std::make_shared<async::cancellablePeriodicTask>(
        kRefreshPeriodMs, [self = shared_from_this()] { self->updateShareObjects(); });
    // The first step only arms the deadline: the first refresh comes one period later.
    (*m_updateTask)();
    async::add_task(m_updateTask);
}

// Rebuilds monitors, windows and options from a fresh capture listing. Ticks come from the main
// configuration on the first pass after opening during a presentation, and from the old list
// otherwise. The old list stays in place until the new one is complete, because the lookups below
// point into it.
void Si2sController::updateShareObjects() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_capture) return;
    m_capture->refresh();
    MonitorsList* monitors = m_capture->monitors();
    SharedItemsList* items = m_capture->sharedItems();
    SILConfig* mainConfig = m_capture->mainConfig();
    // All three are needed: a main configuration that this controller has filled, a request from
    // show, and the object itself. The request is cleared at the end, so later refreshes keep the
    // user's edits.
    const bool useConfig = m_mainConfigApplied && m_syncFromMainConfig && mainConfig;
    const unsigned selectedIdx = m_capture->selectedMonitorIdx();

    const std::string ownLabel = m_services.mainWindowLabel ? m_services.mainWindowLabel() : kMainWindowLabel;
    std::vector<std::unique_ptr<IShareObject>> fresh;
    const size_t count = monitors ? monitors->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const MonitorInfo& info = (*monitors)[i];
        if (SILConfig* preview = previewConfig(int(i))) {
            preview->selectMonitor(unsigned(i));
            preview->newItemsSelected = m_state.autoSharingEnabled;
        }
        auto monitor = std::make_unique<Monitor>(uint32_t(i), info.name);
        const Monitor* old = nullptr;
        for (const auto& o : m_shareObjects) {
            if (o->getType() == Type::Monitor && o->getId() == i) old = static_cast<const Monitor*>(o.get());
        }
        // Windows are matched by type and id, not by name, so a window that changes its title
        // keeps its tick. A window not seen before starts unticked.
        const auto oldSelected = [old](Type type, uint32_t id) {
            if (!old) return false;
            for (const auto& item : old->sharedItems) {
                if (item.type == type && item.id == id) return item.selected;
            }
            return false;
        };
        // The main configuration covers one monitor, so with useConfig the items of all other
        // monitors come out unticked.
        const bool onSelected = useConfig && selectedIdx == i;
        monitor->sharedItems.emplace_back(
            Type::Desktop, kDesktopItemId,
            useConfig ? onSelected && mainConfig->desktopShared : oldSelected(Type::Desktop, kDesktopItemId), "Desktop",
            "");
        std::list<SharedItemInfo*> windows;
        if (items) items->getWindowsOnMonitor(windows, &info);
        for (const SharedItemInfo* w : windows) {
            Type type = Type::App;
            // Of our own process only the window titled with the main window label is listed, as
            // Ourself; our other windows are left out.
            if (w->processId == SharedItemsList::s_ourPID) {
                if (w->name != ownLabel) continue;
                type = Type::Ourself;
            }
            const bool selected = useConfig ? onSelected && mainConfig->getItemState(w->id) == SharedItemCfg::Selected
                                            : oldSelected(type, w->id);
            monitor->sharedItems.emplace_back(type, w->id, selected, w->name, w->key);
        }
        std::sort(monitor->sharedItems.begin(), monitor->sharedItems.end(), [](const auto& a, const auto& b) {
            if (a.type != b.type) return a.type < b.type;
            return a.name < b.name;
        });
        // The items were added with their ticks directly, so the monitor's flags are still to be
        // derived.
        monitor->updateState();
        fresh.push_back(std::move(monitor));
    }
    std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a->getId() < b->getId(); });
    m_shareObjects = std::move(fresh);

    // A copy, because the options it comes from are replaced below. An option that no longer
    // exists loses its selection: if monitor 1 was chosen and only monitor 0 remains, no option is
    // selected.
    std::optional<ShareOption> previous;
    for (const auto& o : m_state.shareOptions) {
        if (o.selected) {
            previous = o;
            break;
        }
    }
    const auto was = [&previous](Type type, uint32_t id) {
        return previous && previous->type == type && previous->id == id;
    };
    std::vector<ShareOption> options;
    for (const auto& o : m_shareObjects) options.push_back({o->getType(), o->getId(), was(o->getType(), o->getId())});
    // Remote mode offers only monitors and the choice of apps. The whiteboard needs a local view,
    // and the broadcaster also a logged-in user.
    const bool remote = m_state.mode == State::Mode::Remote;
    if (m_services.isLoggedIn && m_services.isLoggedIn() && !remote) {
        options.push_back({Type::Broadcaster, 0, previous && previous->type == Type::Broadcaster});
    }
    options.push_back({Type::ChooseApps, 0, previous && previous->type == Type::ChooseApps});
    if (!remote) options.push_back({Type::Whiteboard, 0, previous && previous->type == Type::Whiteboard});
    m_state.shareOptions = std::move(options);
    m_syncFromMainConfig = false;
    notifyStateChanged(true);
}

// The result belongs to m_shareObjects and is valid only until the next refresh replaces the list,
// so callers must not keep it. Options that are not monitors have no object and give null.
const Si2sController::IShareObject* Si2sController::getShareObject(const ShareOption& option) const {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& o : m_shareObjects) {
        if (o->getType() == option.type && o->getId() == option.id) return o.get();
    }
    return nullptr;
}

// Returns the first monitor with any ticked item, or -1. The selection methods clear the other
// monitors, so normally there is only one candidate.
int Si2sController::selectedMonitorIndex() const {
    for (const auto& o : m_shareObjects) {
        const auto* s = static_cast<const ShareObject*>(o.get());
        if (s->selected) return o->getType() == Type::Monitor ? int(o->getId()) : -1;
    }
    return -1;
}

void Si2sController::selectOption(const ShareOption& option, bool b) {
    CVN_DCHECK_MAIN_THREAD();
    // One pass selects the match and clears the rest; with b false nothing stays selected. The
    // ticks in m_shareObjects are not touched.
    for (auto& o : m_state.shareOptions) o.selected = o.type == option.type && o.id == option.id && b;
    m_owner->showPreviewWindow(option.type == Type::Monitor || option.type == Type::ChooseApps);
    notifyStateChanged(true);
}

void Si2sController::selectShareObject(const ShareOption& object, bool b) {
    CVN_DCHECK_MAIN_THREAD();
    for (auto& o : m_shareObjects) {
        // Any object other than the match is cleared, which keeps the ticks on a single monitor.
        o->selectAll(o->getType() == object.type && o->getId() == object.id && b);
        o->updateState();
    }
    if (m_capture) applySILConfig(false, selectedMonitorIndex());
    notifyStateChanged(true);
}

void Si2sController::selectShareObjectItem(const ShareOption& object, uint32_t itemId, bool b) {
    CVN_DCHECK_MAIN_THREAD();
    for (auto& o : m_shareObjects) {
        if (o->getType() == object.type && o->getId() == object.id) {
            o->selectItem(itemId, b);
        } else {
            o->selectAll(false);
        }
        o->updateState();
    }
    if (m_capture) applySILConfig(false, selectedMonitorIndex());
    notifyStateChanged(true);
}

// Writes the ticks into the main configuration or into the preview of monitor `index`. A preview
// call also resets the previews of all other monitors to the base, so an index of -1 resets every
// one and writes no ticks. The caller makes sure that m_capture is set.
void Si2sController::applySILConfig(bool main, int index) {
    m_capture->refresh();
    SILConfig* config = nullptr;
    if (main) {
        config = m_capture->mainConfig();
    } else {
        if (index >= 0) config = previewConfig(index);
        for (const auto& o : m_shareObjects) {
            if (o->getType() != Type::Monitor || int(o->getId()) == index) continue;
            SILConfig* other = previewConfig(int(o->getId()));
            SILConfig* base = previewConfig(-1);
            // A configuration cannot be reloaded from itself, and a service may return the same
            // one for both.
            if (!other || !base || other == base) continue;
            reloadFrom(*other, *base);
            // The base is not tied to this monitor, so the preview is pointed at its own monitor
            // again after the load.
            other->selectMonitor(o->getId());
        }
    }
    if (index < 0 || !config) return;
    config->newItemsSelected = m_state.autoSharingEnabled;
    config->selectMonitor(unsigned(index));
    if (main) {
        // From now on updateShareObjects may read ticks back from the main configuration.
        m_mainConfigApplied = true;
        m_owner->selectDirectorScreen(index);
    } else {
        m_capture->refresh();
    }
    // Keeps other monitors from overwriting the chosen one. Each has an item named "Desktop": if
    // monitor 0 is chosen with it ticked, monitor 1's unticked one is skipped and desktopShared
    // stays true. If monitor 1 is chosen, monitor 0 writes false first and monitor 1 then writes
    // true, since the list is sorted by id.
    std::set<std::string> seen;
    for (const auto& o : m_shareObjects) {
        if (o->getType() != Type::Monitor) continue;
        const auto* monitor = static_cast<const Monitor*>(o.get());
        const bool chosen = int(monitor->id) == index;
        for (const auto& item : monitor->sharedItems) {
            if (chosen) {
                seen.insert(item.name);
            } else if (seen.count(item.name) != 0) {
                continue;
            }
            if (item.type == Type::Desktop) {
                config->desktopShared = item.selected;
                if (main && m_services.enableDesktopSharing) m_services.enableDesktopSharing();
            } else if (item.type == Type::Ourself) {
                config->setOurAppSelected(item.selected);
            } else {
                // Windows on the other monitors follow the automatic sharing flag instead of their
                // own ticks.
                config->selectItem(item.id, chosen ? item.selected : m_state.autoSharingEnabled);
            }
        }
    }
}

void Si2sController::applyShareObjects(bool main, bool fromSelection) {
    if (!m_capture) return;
    const int index = fromSelection ? selectedMonitorIndex() : -1;
    // The main configuration is left as it was when there is no monitor to write.
    if (main && index < 0) {
        LOGS(Log::FLT, "[Si2SController] No monitor selected for main config");
        return;
    }
    applySILConfig(main, index);
}

void Si2sController::openView(State::View view) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.view = view;
    // The main view shows no single choice, so all previews go back to the base; the other views
    // fill the preview of the selected monitor.
    if (m_capture) applySILConfig(false, view == State::View::Main ? -1 : selectedMonitorIndex());
    startUpdateTask(view != State::View::Broadcaster);
    notifyStateChanged(true);
}

void Si2sController::action(Action a) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isOpen()) return;
    switch (a) {
        case Action::Cancel:
            m_owner->cancelPresenting();
            break;
        case Action::Stop:
            m_owner->stopPresenting();
            break;
        case Action::Start:
            // A refused start leaves the view open, unlike the actions that reach close below.
            if (!m_owner->mayStartPresenting()) return;
            // Waiting for the sound device: the view stays open until its installation ends.
            if (!startPresenting()) return;
            break;
        case Action::Pause:
            m_owner->pausePresenting();
            break;
        case Action::Resume:
            m_owner->resumePresenting();
            break;
    }
    close();
}

// Returns false only while the sound device is awaited. True means the view may close, even when
// no option was selected or its type starts nothing here.
bool Si2sController::startPresenting() {
    const auto option = std::find_if(m_state.shareOptions.begin(), m_state.shareOptions.end(),
                                     [](const ShareOption& o) { return o.selected; });
    if (option == m_state.shareOptions.end()) return true;
    if (option->type == Type::Monitor) {
        // A copy, since `option` points into the vector that updateShareObjects replaces.
        const ShareOption chosen = *option;
        for (auto& o : m_shareObjects) {
            if (o->getType() != chosen.type || o->getId() != chosen.id) continue;
            selectShareObject(chosen, true);
            auto* monitor = static_cast<Monitor*>(o.get());
            for (auto& item : monitor->sharedItems) {
                if (item.type == Type::Ourself) {
                    item.selected = false;
                    break;
                }
            }
            break;
        }
    } else if (option->type == Type::Whiteboard) {
        m_owner->startPresenting(2, false);
        return true;
    } else if (option->type != Type::ChooseApps) {
        return true;
    }
    if (!checkSoundSharingInstalled()) return false;
    if (m_services.trackInMeeting) m_services.trackInMeeting("share_screen_on", "", "");
    // The main configuration is filled before the owner starts presenting, so that capture begins
    // with the chosen items.
    applyShareObjects(true, true);
    m_owner->startPresenting(1, m_state.soundSharingEnabled);
    // The toggles are remembered only here; after a cancel, the next show restores the earlier
    // values.
    m_savedSoundSharing = m_state.soundSharingEnabled;
    m_savedAutoSharing = m_state.autoSharingEnabled;
    return true;
}

// Returns true if presenting can go on. The first Start with sound enabled but no device installed
// begins the installation and returns false. The Start repeated by the device signal finds
// m_installOffered set and goes on, whether or not the device was installed. show clears the flag,
// so the offer is made once per opening.
bool Si2sController::checkSoundSharingInstalled() {
    Si2sSoundSharing* sound = m_services.soundSharing ? m_services.soundSharing() : nullptr;
    if (!sound) {
        LOGS(Log::FLT, "[Si2s] no valid SoundSharingController found");
        return true;
    }
    if (!sound->supported() || !m_state.soundSharingEnabled || m_installOffered) return true;
    if (sound->installationInProgress()) return false;
    if (sound->isInstalled()) return true;
    m_installOffered = true;
    // Connected before install, so that a state change during that call is not missed.
    m_soundDeviceConnection = sound->connectDeviceState(
        [self = shared_from_this()](int state) { self->onSoundSharingDeviceStateChanged(state); });
    sound->install();
    return false;
}

void Si2sController::onSoundSharingDeviceStateChanged(int state) {
    CVN_DCHECK_MAIN_THREAD();
    // State 0 keeps the wait going; any other value ends it and tries Start once more. If the view
    // was closed meanwhile, action does nothing.
    if (state == 0) return;
    m_soundDeviceConnection.disconnect();
    action(Action::Start);
}

void Si2sController::setSoundSharingEnabled(bool b) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.soundSharingEnabled == b) return;
    m_state.soundSharingEnabled = b;
    notifyStateChanged(true);
}

void Si2sController::setAutoSharingEnabled(bool b) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.autoSharingEnabled == b) return;
    m_state.autoSharingEnabled = b;
    // Resets the previews to the base; the new flag reaches them with the next refresh, which sets
    // newItemsSelected.
    if (m_capture) applySILConfig(false, -1);
    notifyStateChanged(true);
}

void Si2sController::setInitialSoundSharingDisabled() {
    CVN_DCHECK_MAIN_THREAD();
    // The saved value has to go too, or the next show would copy it back into the state.
    m_savedSoundSharing = false;
    if (!m_state.soundSharingEnabled) return;
    m_state.soundSharingEnabled = false;
    if (isOpen()) notifyStateChanged(true);
}

void Si2sController::screenSharingPaused() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.paused) return;
    m_state.paused = true;
    // The flag is kept while the view is closed and show does not reset it, so the next opening
    // still reports the pause.
    if (isOpen()) notifyStateChanged(true);
}

void Si2sController::screenSharingUnpaused() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.paused) return;
    m_state.paused = false;
    if (isOpen()) notifyStateChanged(true);
}

}  // namespace Meeting
