#pragma once

#include "Meeting/Director/DirectorController.h"
#include "Meeting/Director/IDirectorView.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_screencapture/ScreenSource.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cvn::remoteinput {
class Clipboard;
class RemoteInput;
enum class LocalInput;
}  // namespace cvn::remoteinput
namespace rz::meeting {
class MeetingScreenSharingFeature;
}

namespace Meeting {
class MeetingEvents;
}

namespace Director {

// Conversions between the values that travel and this desktop's. Key codes travel as macOS virtual key codes.
class DirectorEventsMapHelper {
public:
    // Flags of the keys to hold down, from the modifier bits that travel.
    static constexpr uint32_t kShift = 0x20000;
    static constexpr uint32_t kControl = 0x40000;
    static constexpr uint32_t kOption = 0x80000;
    static constexpr uint32_t kCommand = 0x100000;

    // The UI kit's key code to the travelling one; -1 for a key without one.
    static int getUniversalKeyCode(int keyCode, unsigned modifiers);
    // The travelling key code to the display's key symbol; 0 for a key without one.
    static uint32_t getPlatformKeyCode(int keyCode);
    // Mouse and wheel input pass key code -1. An editing shortcut (bit 0x10 with A, C, F, V, X or Z) is Control
    // alone here, as this desktop's shortcuts are.
    static uint32_t getPlatformModifiers(unsigned modifiers, int keyCode);
};

// The text clipboard as the meeting SDK exchanges it: type 1 text, 0 nothing; the content type names the format.
namespace vz {
class Clipboard {
public:
    // Any thread. Appends to the vectors.
    static void getContent(cvn::remoteinput::Clipboard* clipboard, int& type, std::vector<unsigned char>& data,
                           std::vector<unsigned char>& contentType);
    // Any thread. False (nothing written) for a format that is not plain text.
    static bool setContent(cvn::remoteinput::Clipboard* clipboard, const std::vector<unsigned char>& data,
                           const std::vector<unsigned char>& contentType);
};
}  // namespace vz

// What the director controller reaches outside itself. An empty function is a part that is not there.
struct DirectorServices {
    // The active session's screen-sharing feature; null without an active session.
    std::function<rz::meeting::MeetingScreenSharingFeature*()> feature;
    // Null: the process's adaptors.
    Meeting::MeetingEvents* events = nullptr;
    // A yes/no box; the answer is "yes" for the affirmative.
    std::function<void(const std::string& text, const std::string& title,
                       std::function<void(const std::string& answer)> answer)>
        showYesNoBox;
    std::function<std::string(const std::string&)> translate;
    // A desktop notification with sound; a click only brings the main window forward.
    std::function<void(const std::string& text)> notify;
    // The windows "main" and "main-proxy" let mouse input through (true) or take it again.
    std::function<void(bool)> setMainWindowsClickThrough;
    // The attendee's name; nothing for an attendee the meeting does not know.
    std::function<std::optional<std::string>(rz::types::SessionId)> attendeeName;
    std::function<bool()> isSelfHost;
    // Whether the user presents a screen, and whether our own windows are in the shared image. Empty: the
    // screen-sharing controller's.
    std::function<bool()> isPresentingScreen;
    std::function<bool()> isSelfShared;
    // Milliseconds of a steady clock.
    std::function<uint64_t()> nowMs;
    // Runs step every period until the returned holder is dropped. Empty: the main loop's timers.
    std::function<std::shared_ptr<void>(uint32_t periodMs, std::function<void()> step)> every;

    // The desktop: injection and the user's own input, the clipboard, windows and monitors.
    std::shared_ptr<cvn::remoteinput::RemoteInput> input;
    std::shared_ptr<cvn::remoteinput::Clipboard> clipboard;
    std::shared_ptr<cvn::screencapture::ScreenSource> screen;
    // The capture configuration: the selected monitor (-1 none), whether the whole desktop and whether our own
    // windows are shared, whether a window is shared (empty: presses are not checked against the windows under
    // them), whether the active window is shared (empty: it is).
    std::function<int32_t()> selectedMonitor;
    std::function<bool()> desktopShared;
    std::function<bool()> ourAppSelected;
    std::function<bool(uint32_t window)> isWindowCaptured;
    std::function<bool()> isActiveWindowShared;
    // The X windows of our "share" and "highlight" windows (0 when not open), which presses pass through.
    std::function<std::vector<uint32_t>()> overlayWindows;
    uint32_t ownPid = 0;
};

// Remote control on this desktop: asks the presenter before control is given and only then injects the director's
// input (XTest), hands control back while the presenter uses the local mouse or keyboard, exchanges the text
// clipboard; on the director's side forwards the view's input to the SDK. Always held by a shared pointer.
// Main thread only, but for the two clipboard calls of IDirectorView, which the SDK makes on its own thread.
class DirectorControllerLinux final : public IDirectorView,
                                      public std::enable_shared_from_this<DirectorControllerLinux>,
                                      public DirectorController,
                                      public Controllers::WithStateChangedSignal,
                                      private rz::ScreenSharingNotificationsNullDelegate {
public:
    static constexpr uint32_t kActivityPeriodMs = 500;
    static constexpr uint32_t kActivityQuietMs = 2000;
    static constexpr uint32_t kClipboardPollMs = 500;
    static constexpr uint64_t kWindowListMaxAgeMs = 300;

    explicit DirectorControllerLinux(DirectorServices services);
    ~DirectorControllerLinux() override;
    DirectorControllerLinux(const DirectorControllerLinux&) = delete;
    DirectorControllerLinux& operator=(const DirectorControllerLinux&) = delete;

    // Any thread (the SDK's).
    void getClipboard(int& type, std::vector<unsigned char>& data, std::vector<unsigned char>& extra) override;
    void setClipboard(const int& type, const std::vector<unsigned char>& data,
                      const std::vector<unsigned char>& extra) override;

    // Main thread only.
    void startup(std::shared_ptr<Meeting::ScreenSharingController> sharing,
                 std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees) override;
    void shutdown() override;
    State getState() const override;
    boost::signals2::connection connectStateChanged(std::function<void()> handler) override;
    void requestControl(rz::types::SessionId id) override;
    void promoteControl(rz::types::SessionId id) override;
    void stopControl(rz::types::SessionId id) override;
    rz::types::SessionId getDirectorId() const override;
    void selectScreen(int monitor) override;
    void sendMouseEvent(MouseEvent event, int button, int clicks, int x, int y, int modifiers) override;
    void sendWheelEvent(int dx, int dy, int modifiers) override;
    void sendKeyEvent(const std::string& text, int keyCode, bool down, bool autorepeat, int modifiers) override;
    // The presenter's own input, which this controller did not inject.
    void notifyPresenterActivity();

    // The SDK's notifications, through the meeting events. Main thread only.
    void screenSharingStarted() override;
    void screenSharingPresentingStopped() override;
    void screenSharingDirectorRequest(const rz::types::SessionId& requester, const rz::types::SessionId&) override;
    void screenSharingDirectorPromote(const rz::types::SessionId&, const rz::types::SessionId& director) override;
    void screenSharingDirectorPromoteStatus(const rz::types::SessionId&, const rz::types::SessionId& director,
                                            unsigned int status) override;
    void screenSharingDirectorKeyboardEvent(const std::string& text, int keyCode, bool down, bool autorepeat,
                                            unsigned int modifiers) override;
    void screenSharingDirectorMouseEvent(int event, int button, int clicks, int x, int y,
                                         unsigned int modifiers) override;
    void screenSharingDirectorScrollWheelEvent(int dx, int dy, unsigned int modifiers) override;

private:
    rz::meeting::MeetingScreenSharingFeature* feature() const;
    Meeting::MeetingEvents& events() const;
    std::string tr(const std::string& text) const;
    std::optional<std::string> nameOf(rz::types::SessionId id) const;
    rz::types::SessionId selfId() const;
    bool selfShared() const;
    bool presentingScreen() const;
    uint32_t now32() const;
    void setMode(Mode mode);
    void showBox(const std::string& text, const std::string& title, std::function<void()> onYes);

    void activityMonitor(bool on);
    void clickThrough(bool on);
    void setClipboardSharingActive(bool active);
    void enablePresenterActivityMonitor(bool on);
    void releaseControls();
    void onLocalInput(cvn::remoteinput::LocalInput input);
    void onPresenterActivityTask();
    void onParticipantLeft(rz::types::SessionId id);
    void pollClipboard();
    void onDirectorClipboardData();

    // Injection, mode dependant only.
    bool injecting() const;
    void releasePopupsOnce();
    void holdModifiers(uint32_t flags);
    bool passesWindowCheck(int32_t x, int32_t y, unsigned button, bool down);
    const std::vector<cvn::screencapture::WindowInfo>& updateWindowList();

    DirectorServices m_services;
    // Main thread only.
    State m_state;
    // The mode for the SDK's thread.
    std::atomic<Mode> m_sharedMode{Mode::None};
    boost::signals2::scoped_connection m_participantLeft;
    std::shared_ptr<Meeting::ScreenSharingController> m_sharing;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> m_attendees;
    rz::types::SessionId m_directorId;
    // The attendee the local user agreed to hand control to; a grant naming anyone else is refused.
    rz::types::SessionId m_consented;
    std::shared_ptr<void> m_activityTask;
    uint32_t m_lastActivityMs = 0;
    bool m_dialogPending = false;
    bool m_presenterHasControl = false;
    bool m_listening = false;
    bool m_monitorOn = false;
    uint32_t m_moves = 0;

    int m_selectedScreen = -1;
    bool m_releasePopupsPending = true;
    std::set<uint32_t> m_heldModifiers;
    std::map<int, uint32_t> m_heldKeys;  // travelling key code to the symbol pressed for it
    std::set<unsigned> m_heldButtons;
    // The desktop's windows, front to back, and when they were read.
    std::vector<cvn::screencapture::WindowInfo> m_windowList;
    std::optional<uint64_t> m_windowListAt;

    // The clipboard poll. Main thread only, but for the remote write's mark.
    std::shared_ptr<void> m_pollTimer;
    bool m_pollActive = false;
    std::atomic<bool> m_remoteWillBeSet{false};
    uint64_t m_changeCount = 0;
    uint64_t m_remoteChangeCount = UINT64_MAX;
};

std::shared_ptr<DirectorControllerLinux> createDirectorControllerLinux(DirectorServices services);

}  // namespace Director
