/*
 * Decides which shortcuts can be used at the moment and carries out their commands. Events from
 * the meeting, audio, screen sharing and settings update m_state; installShortcuts() then derives
 * the set of available shortcuts from it and passes the set to the native layer if it changed.
 * Presses come back from that layer through onShortcut(), which checks availability again before
 * calling the service concerned. start() must come first, since it creates the native layer and
 * the shortcuts, and stop() saves the keys and drops the layer. Public entry points expect the
 * main thread.
 */
#include "Desktop/ShortcutsController.h"

#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeeting.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/Recording/IRecordingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Preferences/Record/Preferences.h"
#include "Screen/IScreenController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Shortcuts {

namespace {
constexpr int kPenTool = 1;
}

// Outside a conference the set is empty. A host with the dialpad disabled and shortcuts switched
// off gets ShowAttendeeList, ShowChat, ShowInvite and StartStopRecording.
std::set<ID> ShortcutsController::State::getAvailableShortcuts() const {
    std::set<ID> ids;
    if (!inMeeting || !inConference) return ids;
    if (dialpadEnabled) ids.insert(ShowDialpad);
    ids.insert({ShowAttendeeList, ShowChat, ShowInvite});
    if (host) ids.insert(StartStopRecording);
    // The user's switch governs only the shortcuts added below. Those above stay usable when it is
    // off.
    if (!enabled) return ids;
    if (audioConnected) ids.insert(ChangeMuteState);
    if (presenting) ids.insert({UsePenToAnnotate, EraseAllAnnotations});
    return ids;
}

std::string ShortcutsController::State::dumpStateAndShortcuts(const std::set<ID>& ids) const {
    std::string out = "State: ";
    // The flags all carry the same label, so only their position tells them apart when reading a
    // log. Keep the order if flags are added.
    for (bool flag : {enabled, inConference, host, inMeeting, lobbyShown, presenting, configuring, audioConnected})
        out += std::string("##prop:") + (flag ? "true" : "false") + ", ";
    out += "\nEnabled: ";
    for (ID id : ids) out += std::to_string(int(id)) + ", ";
    return out;
}

// Nothing is connected here: start() calls shared_from_this(), which needs a shared_ptr that
// already owns the controller.
ShortcutsController::ShortcutsController(Environment environment) : m_env(std::move(environment)) {}

ShortcutsController::~ShortcutsController() {
    // The native layer holds a pointer to this object and calls back through it, so it goes before
    // anything else is taken down.
    m_native.reset();
    if (m_listening && m_env.meetingEvents) m_env.meetingEvents().screenSharing.removeListener(this);
    while (!m_connections.empty()) m_connections.pop_back();
    m_meetingStatus.disconnect();
}

void ShortcutsController::start() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.enabled = m_env.preferences ? m_env.preferences().shortcuts.enabled : false;
    // Drops the connection of an earlier start(), so that a meeting status is not handled twice.
    m_meetingStatus.disconnect();
    if (auto meeting = m_env.meeting ? m_env.meeting() : nullptr) {
        // The callback holds a strong reference, so the controller lives at least as long as the
        // callback does.
        m_meetingStatus = meeting->connectMeetingStatus(
            [self = shared_from_this()](bool started) { self->onMeetingStatus(started); });
    }
    // Captures a copy of the screen accessor instead of this, so the callback does not depend on
    // the controller's lifetime.
    auto isBusy = [screen = m_env.screen] {
        auto s = screen ? screen() : nullptr;
        return s && s->isBusy(false);
    };
    m_native = m_env.createNative ? m_env.createNative(this, isBusy) : NativeShortcuts::create(this, isBusy);
    // Has to precede loadFromPreferences(), which writes the saved keys into these shortcut
    // objects and asks the native layer which keys it supports.
    m_shortcuts = m_native->loadShortcuts();
    loadFromPreferences();
}

void ShortcutsController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    storeToPreferences();
    m_meetingStatus.disconnect();
    // m_shortcuts keeps its entries, so getShortcut() still finds them after the layer is gone.
    m_native.reset();
}

void ShortcutsController::loadFromPreferences() {
    if (!m_env.preferences) return;
    for (const auto& entry : m_env.preferences().shortcuts.shortcuts) {
        const ID id = ID(entry.id);
        if (!isGlobal(id)) continue;
        const Key key{entry.keyCode, entry.modifiers, true};
        // An entry with an unsupported key is skipped and the shortcut keeps its default.
        // isSafeKey() is not consulted, so an unsafe key that was assigned with force comes back
        // after a restart.
        if (!m_native->isSupportedKey(key)) continue;
        if (auto shortcut = getShortcut(id)) shortcut->setKey(key);
    }
}

void ShortcutsController::storeToPreferences() {
    if (!m_env.preferences) return;
    auto& section = m_env.preferences().shortcuts;
    section.enabled = m_state.enabled;
    // The list is rebuilt from scratch, so that storing twice does not duplicate entries.
    section.shortcuts.clear();
    // Just the global shortcuts are written, as loadFromPreferences() ignores the others. An entry
    // is stored even when its shortcut is not found; its key then keeps the entry's initial
    // values.
    for (ID id : {ChangeMuteState, UsePenToAnnotate, EraseAllAnnotations}) {
        Application::Preferences::Shortcuts::Shortcut entry;
        entry.id = unsigned(id);
        if (auto shortcut = getShortcut(id)) {
            entry.keyCode = shortcut->getKey().keyCode;
            entry.modifiers = shortcut->getKey().modifiers;
        }
        section.shortcuts.push_back(entry);
    }
}

void ShortcutsController::setShortcutsEnabled(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (enabled == m_state.enabled) return;
    m_state.enabled = enabled;
    // Written at once, while assigned keys wait for storeToPreferences().
    if (m_env.preferences) m_env.preferences().shortcuts.enabled = enabled;
    installShortcuts();
}

// Being configured does not alter the set of available shortcuts, so the grabs stay in place;
// isAvailable() is what turns presses away in the meantime.
void ShortcutsController::setConfigurationProgress(bool configuring) {
    CVN_DCHECK_MAIN_THREAD();
    if (configuring == m_state.configuring) return;
    m_state.configuring = configuring;
    if (m_native) m_native->setConfigurationProgress(configuring);
    installShortcuts();
}

void ShortcutsController::installShortcuts() {
    CVN_DCHECK_MAIN_THREAD();
    const auto available = m_state.getAvailableShortcuts();
    // Many events leave the set as it was, for example a presentation that starts while shortcuts
    // are switched off. The native layer is then not called.
    if (available == m_installed) return;
    m_installed = available;
    // Tested first so that the text is not built when the level is off.
    if (Log::enabled(Log::EVT))
        LOGF(Log::EVT, "[shortcuts] Install shortcuts: %s", m_state.dumpStateAndShortcuts(m_installed).c_str());
    // After stop the native layer is gone: the set is kept, nothing is registered.
    if (m_native) m_native->installShortcuts(m_state.enabled, m_installed);
}

bool ShortcutsController::screenBusy() const {
    auto screen = m_env.screen ? m_env.screen() : nullptr;
    return screen && screen->isBusy(false);
}

void ShortcutsController::onShortcut(ID id) {
    CVN_DCHECK_MAIN_THREAD();
    // Both checks are made here again, whatever the caller has checked, because this is the last
    // point before a command runs.
    if (screenBusy()) {
        LOGF(Log::WRN, "[shortcut] Not available to handle on current screen");
        return;
    }
    if (!isAvailable(id)) {
        LOGF(Log::WRN, "[shortcut] Not available");
        return;
    }
    // Called only once the target service is known to exist, so a press without effect is not
    // counted. Tracking itself is optional.
    auto track = [this](const char* action) {
        if (m_env.trackInMeetingEvent) m_env.trackInMeetingEvent("in_meeting_hotkey", action, "");
    };
    auto meeting = m_env.meeting ? m_env.meeting() : nullptr;
    // Services are fetched at the time of the press and may be absent, in which case the command
    // does nothing.
    switch (id) {
        case ChangeMuteState:
            if (auto audio = m_env.audio ? m_env.audio() : nullptr) {
                track("Mute");
                audio->toggleMuteSelf();
            }
            break;
        case UsePenToAnnotate:
        case EraseAllAnnotations: {
            auto sharing = m_env.screenSharing ? m_env.screenSharing() : nullptr;
            auto whiteboard = sharing ? sharing->getWhiteboardController() : nullptr;
            if (!whiteboard) break;
            if (id == UsePenToAnnotate) {
                track("Pen");
                whiteboard->setTool(kPenTool);
            } else {
                track("Erase All");
                whiteboard->clear(true);
            }
            break;
        }
        case ShowInvite:
            if (auto* conference = meeting ? meeting->getConference() : nullptr) {
                auto screen = m_env.screen ? m_env.screen() : nullptr;
                // Turns the shortcut into a toggle: an invite dialog that is open is closed,
                // otherwise it is shown. Without a screen controller it counts as not shown.
                const bool shown = screen && screen->hasModalShown("in_meeting_invite");
                if (auto invite = conference->getInvite()) invite->show(!shown);
            }
            break;
        case ShowAttendeeList:
            if (meeting) meeting->toggleAttendeeListRequest();
            break;
        case ShowChat:
            if (meeting) meeting->toggleAttendeeChatRequest();
            break;
        case ShowDialpad:
            if (auto screen = m_env.screen ? m_env.screen() : nullptr) screen->toggleDialpadShown();
            break;
        case StartStopRecording:
            if (auto* conference = meeting ? meeting->getConference() : nullptr)
                if (auto recording = conference->getRecordingController()) recording->toggleRecording();
            break;
    }
}

ShortcutPtr ShortcutsController::getShortcut(ID id) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_shortcuts.find(id);
    return it == m_shortcuts.end() ? nullptr : it->second;
}

// Finds a shortcut whether or not it is installed. If two shared a key, the one with the lower ID
// would win; validateShortcutNewKey() turns such duplicates away.
ShortcutPtr ShortcutsController::getShortcutByKey(const Key& key) {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& [id, shortcut] : m_shortcuts)
        if (shortcut->getKey() == key) return shortcut;
    return nullptr;
}

bool ShortcutsController::isAvailable(ID id) {
    CVN_DCHECK_MAIN_THREAD();
    // The lobby and key configuration block every shortcut without changing the installed set, so
    // nothing has to be registered again when they end.
    if (m_state.configuring || m_state.lobbyShown) return false;
    return m_installed.count(id) != 0;
}

// The first failing check decides the result. On Linux, Control+Shift+D for ChangeMuteState gives
// not_supported while ShowDialpad has that key, and Control+S gives unsafe.
ShortcutValidationResult ShortcutsController::validateShortcutNewKey(ID id, const Key& key) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_native) return incomplete;
    if (!m_native->isSupportedKey(key)) return incomplete;
    // Shift alone is not enough, since Shift with a letter is ordinary typing: SHIFT & ~SHIFT is
    // 0, while ALT | SHIFT leaves ALT and passes.
    if ((key.modifiers & ~Key::SHIFT) == 0) return missing_modifiers;
    // A shortcut may be given the key it already has.
    if (auto other = getShortcutByKey(key); other && other->getID() != id) return not_supported;
    return m_native->isSafeKey(key) ? valid : unsafe;
}

std::pair<ShortcutValidationResult, std::string> ShortcutsController::assignShortcutKey(ID id, const Key& key,
                                                                                        bool force) {
    CVN_DCHECK_MAIN_THREAD();
    const auto result = validateShortcutNewKey(id, key);
    // These results are final, whatever force says. An unsafe key is returned with its label but
    // not assigned, unless force is set.
    if (result != valid && result != unsafe) return {result, ""};
    const std::string label = key.toString(true);
    if (result == valid || force)
        if (auto shortcut = getShortcut(id)) shortcut->setKey(key);
    return {result, label};
}

void ShortcutsController::screenSharingPresentingStarted() {
    CVN_DCHECK_MAIN_THREAD();
    // Makes the pen and eraser shortcuts available, provided that shortcuts are enabled.
    m_state.presenting = true;
    installShortcuts();
}

void ShortcutsController::screenSharingPresentingStartFailed(unsigned int) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.presenting = false;
    installShortcuts();
}

void ShortcutsController::screenSharingPresentingStopped() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.presenting = false;
    installShortcuts();
}

void ShortcutsController::onMeetingStatus(bool started) {
    CVN_DCHECK_MAIN_THREAD();
    auto meeting = m_env.meeting ? m_env.meeting() : nullptr;
    if (started) {
        m_state.inMeeting = true;
        // Without a conference only inMeeting is set, and the available set stays empty until
        // inConference is true as well.
        if (meeting && meeting->getConference()) {
            m_state.inConference = true;
            const auto state = meeting->getState();
            // Reads the present values because the signals connected below report later changes
            // only.
            m_state.host = state->host;
            m_state.lobbyShown = state->lobbyShown;
            auto current = meeting->getMeeting();
            // Only the lowest bit of the media flags counts: 3 means connected, 2 does not.
            m_state.audioConnected = current && (current->getMediaFlags() & 1u) != 0;
            connectMeetingSignals(true);
        }
    } else {
        // The user's switch is a preference, not part of the meeting, so it survives the reset.
        const bool enabled = m_state.enabled;
        m_state = State{};
        m_state.enabled = enabled;
        connectMeetingSignals(false);
    }
    installShortcuts();
}

void ShortcutsController::connectMeetingSignals(bool connect) {
    if (!connect) {
        // The flag records that a listener was added, so removal happens once even if the
        // destructor runs after this.
        if (m_listening && m_env.meetingEvents) m_env.meetingEvents().screenSharing.removeListener(this);
        m_listening = false;
        while (!m_connections.empty()) m_connections.pop_back();
        return;
    }
    if (m_env.meetingEvents) {
        // Registers a plain pointer to this object, which is why the destructor also removes it.
        m_env.meetingEvents().screenSharing.addListener(this);
        m_listening = true;
    }
    auto self = shared_from_this();
    if (auto meeting = m_env.meeting ? m_env.meeting() : nullptr)
        m_connections.emplace_back(meeting->connectStateChanged([self] { self->onMeetingState(); }));
    if (auto audio = m_env.audio ? m_env.audio() : nullptr)
        m_connections.emplace_back(audio->connectStateChanged([self] { self->onAudioStateChanged(); }));
}

void ShortcutsController::onMeetingState() {
    auto meeting = m_env.meeting ? m_env.meeting() : nullptr;
    if (!meeting) return;
    const auto state = meeting->getState();
    // Only these two fields matter here. A change of host alters the set, while a change of
    // lobbyShown takes effect through isAvailable() alone.
    if (state->host == m_state.host && state->lobbyShown == m_state.lobbyShown) return;
    m_state.host = state->host;
    m_state.lobbyShown = state->lobbyShown;
    installShortcuts();
}

void ShortcutsController::onAudioStateChanged() {
    auto audio = m_env.audio ? m_env.audio() : nullptr;
    if (!audio) return;
    // Either kind of audio counts as connected. This replaces the value that onMeetingStatus()
    // took from the media flags, and it adds or removes ChangeMuteState.
    const bool connected = audio->isAudioCall() || audio->isBundled();
    if (connected == m_state.audioConnected) return;
    m_state.audioConnected = connected;
    installShortcuts();
}

}  // namespace Shortcuts
