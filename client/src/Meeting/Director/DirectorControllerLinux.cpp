/*
 * Lets one meeting attendee, the director, operate the presenter's Linux desktop, and holds both
 * ends of that link. On the director's side, local mouse, wheel and key events are turned into
 * portable codes and sent to the presenter; on the presenter's side, the received events become
 * injected X11 input. Status messages move a shared mode between None, Director and Dependant, and
 * injection needs Dependant. The presenter's own mouse or keyboard activity suspends injection and
 * lets go of what the director held. Clipboard changes are found by polling a change counter,
 * which also tells the peer's writes from local ones. The object must be owned by a shared_ptr
 * before startup is called, and shutdown undoes what startup registered.
 */
#include "Meeting/Director/DirectorControllerLinux.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_platform_hotkeys/HotKeys.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_remoteinput/RemoteInput.h"
#include "cvn_platform_screencapture/ScreenSource.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Director {
namespace {

using cvn::remoteinput::LocalInput;

// These are the two status values this class sends and acts on. A status with another value leaves
// the mode and the director as they were.
constexpr unsigned kStatusGranted = 2;
constexpr unsigned kStatusEnded = 4;
// One report of pointer motion for this many moves.
constexpr uint32_t kMovesPerReport = 21;

// Modifier bits as they travel in the events. They are not the platform flags:
// getPlatformModifiers translates them, so 0x5 (shift and command) becomes kShift | kCommand.
constexpr unsigned kShiftBit = 0x1;
constexpr unsigned kControlBit = 0x2;
constexpr unsigned kCommandBit = 0x4;
constexpr unsigned kOptionBit = 0x8;
constexpr unsigned kEditingShortcutBit = 0x10;

// Named because the keyboard handler treats this key apart: it is mapped by its code even when the
// event carries text.
constexpr int kKeyReturn = 36;

// The UI kit's key codes (printable keys by their character, the others from 256) to the travelling codes.
constexpr std::pair<int, int> kKitToTravelling[] = {
    {'A', 0},   {'S', 1},   {'D', 2},   {'F', 3},   {'H', 4},          {'G', 5},   {'Z', 6},   {'X', 7},   {'C', 8},
    {'V', 9},   {'B', 11},  {'Q', 12},  {'W', 13},  {'E', 14},         {'R', 15},  {'Y', 16},  {'T', 17},  {'1', 18},
    {'2', 19},  {'3', 20},  {'4', 21},  {'6', 22},  {'5', 23},         {'=', 24},  {'9', 25},  {'7', 26},  {'-', 27},
    {'8', 28},  {'0', 29},  {']', 30},  {'O', 31},  {'U', 32},         {'[', 33},  {'I', 34},  {'P', 35},  {'L', 37},
    {'J', 38},  {'\'', 39}, {'K', 40},  {';', 41},  {'\\', 42},        {',', 43},  {'/', 44},  {'N', 45},  {'M', 46},
    {'.', 47},  {' ', 49},  {'`', 50},  {256, 53},  {257, kKeyReturn}, {258, 48},  {259, 51},  {260, 114}, {261, 117},
    {262, 124}, {263, 123}, {264, 125}, {265, 126}, {266, 116},        {267, 121}, {268, 115}, {269, 119}, {290, 122},
    {291, 120}, {292, 99},  {293, 118}, {294, 96},  {295, 97},         {296, 98},  {297, 100}, {298, 101}, {299, 109},
    {300, 103}, {301, 111}, {320, 82},  {321, 83},  {322, 84},         {323, 85},  {324, 86},  {325, 87},  {326, 88},
    {327, 89},  {328, 91},  {329, 92},  {330, 65},  {331, 75},         {332, 67},  {333, 78},  {334, 69},  {335, 76},
    {340, 56},  {341, 59},  {342, 58},  {343, 55},  {344, 60},         {345, 62},  {346, 61},  {347, 54},
};

// Travelling codes the hot-key table has no key for: editing keys and modifiers.
constexpr std::pair<int, uint32_t> kTravellingExtras[] = {
    {kKeyReturn, XK_Return}, {48, XK_Tab},     {49, XK_space},    {51, XK_BackSpace},
    {53, XK_Escape},         {117, XK_Delete}, {76, XK_KP_Enter}, {55, XK_Super_L},
    {54, XK_Super_R},        {56, XK_Shift_L}, {60, XK_Shift_R},  {59, XK_Control_L},
    {62, XK_Control_R},      {58, XK_Alt_L},   {61, XK_Alt_R},    {57, XK_Caps_Lock},
};

// The travelling codes of A, F, Z, X, C and V.
bool isEditingShortcutKey(int keyCode) {
    return keyCode == 0 || keyCode == 3 || keyCode == 6 || keyCode == 7 || keyCode == 8 || keyCode == 9;
}

// The key symbol that types the text's first character; 0 for text that is not UTF-8.
uint32_t keysymOfText(const std::string& text) {
    // Unsigned bytes are needed here: with a signed char, bytes from 0x80 up would be negative,
    // and the range test below would take them for ASCII.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    uint32_t cp = 0;
    // Each branch tests the length before it reads the continuation bytes. Empty or malformed text
    // matches no branch, leaves cp at 0 and is turned away below. Bytes after the first character
    // are ignored.
    if (n >= 1 && s[0] < 0x80) {
        cp = s[0];
    } else if (n >= 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80) {
        // For "é", bytes C3 A9: 0x03 << 6 is 0xC0, and with 0x29 this gives 0xE9, which is
        // returned as it is because it lies below 0x100.
        cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    } else if (n >= 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        // For "€", bytes E2 82 AC: 0x2000 | 0x80 | 0x2C gives 0x20AC, which ends as the symbol
        // 0x010020AC.
        cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    } else if (n >= 4 && (s[0] & 0xF8) == 0xF0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 &&
               (s[3] & 0xC0) == 0x80) {
        cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    }
    // Control characters give 0, so the keyboard handler falls back to the key code. A Tab event
    // with the text "\t" is therefore typed through travelling code 48 rather than through its
    // text.
    if (cp < 0x20 || cp == 0x7F || cp > 0x10FFFF) return 0;
    // Latin-1 characters are their own symbols; the others are Unicode symbols.
    if (cp < 0x100) return cp;
    return 0x01000000u | cp;
}

// The display's button for a travelling one: 0 left, 1 right, 2 middle, 3 and above the extra buttons.
unsigned xButton(int button) {
    // Negative numbers count as the left button too.
    if (button <= 0) return cvn::remoteinput::kButtonLeft;
    if (button == 1) return cvn::remoteinput::kButtonRight;
    if (button == 2) return cvn::remoteinput::kButtonMiddle;
    // X11 uses buttons 4 to 7 for scrolling, so the extra buttons start after them: 3 becomes 8
    // and 4 becomes 9.
    return static_cast<unsigned>(button) + 5;
}

// The key held down for each platform flag, the left one of each pair. holdModifiers goes through
// the table in this order.
constexpr std::pair<uint32_t, uint32_t> kModifierKeys[] = {
    {DirectorEventsMapHelper::kShift, XK_Shift_L},
    {DirectorEventsMapHelper::kControl, XK_Control_L},
    {DirectorEventsMapHelper::kOption, XK_Alt_L},
    {DirectorEventsMapHelper::kCommand, XK_Super_L},
};

// An empty type name passes as plain text. Both directions of the clipboard agree on this list:
// the name that getContent writes is one of those accepted here.
bool isPlainTextType(const std::vector<unsigned char>& type) {
    const std::string name(type.begin(), type.end());
    return name.empty() || name == "NSStringPboardType" || name == "public.utf8-plain-text" || name == "UTF8_STRING";
}

}  // namespace

// Searches the table in order and gives -1 for a key it does not list. 'c' (99) first becomes 'C'
// (67) and then 8. A key sent as -1 can still be typed at the other end from its text, since
// getPlatformKeyCode gives 0 for negative codes.
int DirectorEventsMapHelper::getUniversalKeyCode(int keyCode, unsigned /*modifiers*/) {
    // Lower-case letters count as their keys.
    if (keyCode >= 'a' && keyCode <= 'z') keyCode -= 'a' - 'A';
    for (const auto& [kit, travelling] : kKitToTravelling)
        if (kit == keyCode) return travelling;
    return -1;
}

// Returns 0 when there is no symbol, and the keyboard handler drops such events. The hot-key table
// is asked first; the extras fill its gaps.
uint32_t DirectorEventsMapHelper::getPlatformKeyCode(int keyCode) {
    if (keyCode < 0) return 0;
    if (const auto sym = cvn::hotkeys::keysymForCode(static_cast<uint32_t>(keyCode))) return *sym;
    for (const auto& [code, sym] : kTravellingExtras)
        if (code == keyCode) return sym;
    return 0;
}

uint32_t DirectorEventsMapHelper::getPlatformModifiers(unsigned modifiers, int keyCode) {
    // For the editing keys the result is Control alone, whatever other bits are set. Modifiers
    // 0x14 (command and editing) with key 8 (C) give kControl, so a Command+C arrives as Ctrl+C.
    // Mouse and wheel events pass -1 as the key, which never matches, so their modifiers are
    // translated bit by bit.
    if ((modifiers & kEditingShortcutBit) && isEditingShortcutKey(keyCode)) return kControl;
    uint32_t flags = 0;
    if (modifiers & kShiftBit) flags |= kShift;
    if (modifiers & kControlBit) flags |= kControl;
    if (modifiers & kCommandBit) flags |= kCommand;
    if (modifiers & kOptionBit) flags |= kOption;
    return flags;
}

namespace vz {

// Leaves type at 0 and the vectors untouched when there is no clipboard or no text. Otherwise it
// appends to both vectors without clearing them, so the caller should pass empty ones.
void Clipboard::getContent(cvn::remoteinput::Clipboard* clipboard, int& type, std::vector<unsigned char>& data,
                           std::vector<unsigned char>& contentType) {
    type = 0;
    if (!clipboard) return;
    const auto text = clipboard->text();
    if (!text) return;
    static const std::string kName = "NSStringPboardType";
    contentType.insert(contentType.end(), kName.begin(), kName.end());
    data.insert(data.end(), text->begin(), text->end());
    type = 1;
}

// Hands the bytes over unchanged as text. False means that nothing was written, either for want of
// a clipboard or because the type is not plain text.
bool Clipboard::setContent(cvn::remoteinput::Clipboard* clipboard, const std::vector<unsigned char>& data,
                           const std::vector<unsigned char>& contentType) {
    if (!clipboard || !isPlainTextType(contentType)) return false;
    clipboard->setText(std::string(data.begin(), data.end()));
    return true;
}

}  // namespace vz

// Registers nothing yet: the callbacks need shared_from_this, which does not work until a
// shared_ptr owns the object. That work is left to startup.
DirectorControllerLinux::DirectorControllerLinux(DirectorServices services)
    : WithStateChangedSignal("meeting-screensharing-director-change"), m_services(std::move(services)) {}

DirectorControllerLinux::~DirectorControllerLinux() {
    // The listener is registered by raw pointer, so it must not outlive the object. After shutdown
    // m_listening is false and nothing is removed twice.
    if (m_listening) events().screenSharing.removeListener(this);
}

// Asked for anew at each use instead of being kept, and it may be null. Callers test the result
// each time, also inside dialog callbacks, because the feature may be gone by the time the user
// answers.
rz::meeting::MeetingScreenSharingFeature* DirectorControllerLinux::feature() const {
    return m_services.feature ? m_services.feature() : nullptr;
}

// An events object supplied with the services takes the place of the global one. It must stay the
// same between startup and shutdown, or the listener would be removed from a different object than
// it was added to.
Meeting::MeetingEvents& DirectorControllerLinux::events() const {
    return m_services.events ? *m_services.events : Meeting::getMeetingEvents();
}

std::string DirectorControllerLinux::tr(const std::string& text) const {
    return m_services.translate ? m_services.translate(text) : text;
}

// No value means that the attendee cannot be named, and the request and promote paths then stop.
// An empty name is a different result: the status message shows "Attendee" for it.
std::optional<std::string> DirectorControllerLinux::nameOf(rz::types::SessionId id) const {
    if (!m_services.attendeeName || id == rz::types::SessionId()) return std::nullopt;
    return m_services.attendeeName(id);
}

// Before startup and after shutdown there is no attendee manager, and the result is the default
// id.
rz::types::SessionId DirectorControllerLinux::selfId() const {
    return m_attendees ? m_attendees->getSelfId() : rz::types::SessionId();
}

// A callback among the services overrides the sharing controller. With neither of them the answer
// is false; presentingScreen works the same way.
bool DirectorControllerLinux::selfShared() const {
    if (m_services.isSelfShared) return m_services.isSelfShared();
    return m_sharing && static_cast<const Meeting::ShareWindowsOwner&>(*m_sharing).getSelfShared();
}

bool DirectorControllerLinux::presentingScreen() const {
    if (m_services.isPresentingScreen) return m_services.isPresentingScreen();
    return m_sharing && static_cast<const Meeting::IScreenSharingController&>(*m_sharing).getState().mode ==
                            Meeting::IScreenSharingController::State::Mode::PresentingScreen;
}

uint32_t DirectorControllerLinux::now32() const {
    // Keeps the low 32 bits of the millisecond clock, so the value starts again from 0 after
    // 4294967296 ms, about 49.7 days.
    return static_cast<uint32_t>(m_services.nowMs ? m_services.nowMs() : cvn::mainloop::nowMs());
}

// Every mode change must go through here. getClipboard and setClipboard read m_sharedMode and
// carry no main-thread check, unlike the users of m_state; writing m_state.mode alone would leave
// them on the old mode.
void DirectorControllerLinux::setMode(Mode mode) {
    m_state.mode = mode;
    m_sharedMode = mode;
}

namespace {

// Replaces the first "%s" alone, by plain text replacement, so percent signs in an attendee's name
// have no effect. A translation without "%s" is returned unchanged.
std::string withName(const std::string& format, const std::string& name) {
    std::string out = format;
    const auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, name);
    return out;
}

// A holder that removes a main-loop timer when dropped.
std::shared_ptr<void> mainLoopEvery(uint32_t periodMs, std::function<void()> step) {
    auto* loop = cvn::mainloop::MainLoop::current();
    if (!loop) return nullptr;
    const auto id = loop->addRepeatingTimer(cvn::mainloop::Duration(periodMs), std::move(step));
    return std::shared_ptr<void>(nullptr, [id](void*) {
        if (auto* l = cvn::mainloop::MainLoop::current()) l->removeTimer(id);
    });
}

}  // namespace

void DirectorControllerLinux::showBox(const std::string& text, const std::string& title, std::function<void()> onYes) {
    // Set before the box is shown, so that a box which answers at once still leaves the flag
    // cleared.
    m_dialogPending = true;
    // Without a box service the question counts as not agreed to: onYes is not run.
    if (!m_services.showYesNoBox) {
        m_dialogPending = false;
        return;
    }
    // The strong reference keeps the controller alive until the box is answered. The callers'
    // onYes lambdas capture a bare this and depend on it. Any answer other than "yes" just clears
    // the pending flag.
    m_services.showYesNoBox(text, title, [self = shared_from_this(), onYes = std::move(onYes)](const std::string& a) {
        CVN_DCHECK_MAIN_THREAD();
        self->m_dialogPending = false;
        if (a == "yes") onYes();
    });
}

void DirectorControllerLinux::startup(std::shared_ptr<Meeting::ScreenSharingController> sharing,
                                      std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees) {
    CVN_DCHECK_MAIN_THREAD();
    // Both objects are needed. If one is null, nothing is registered and the controller stays as
    // it was.
    if (!sharing || !attendees) {
        LOGF(Log::FLT, "[DirectorController] no valid ScreenSharingController or AttendeeManager found");
        return;
    }
    if (!m_listening) events().screenSharing.addListener(this);
    m_listening = true;
    m_sharing = std::move(sharing);
    m_attendees = std::move(attendees);
    // A repeated startup replaces the old connection, so that one departure is not handled twice.
    m_participantLeft.disconnect();
    // The signal and the timer hold weak references, so they do not keep the controller alive; a
    // callback that comes after its end finds nothing and does nothing.
    std::weak_ptr<DirectorControllerLinux> weak = shared_from_this();
    m_participantLeft = m_attendees->participantLeft.connect([weak](rz::types::SessionId id) {
        if (auto self = weak.lock()) self->onParticipantLeft(id);
    });
    // Control may have been given before this point, so the director is taken over from the
    // feature.
    if (auto* f = feature()) m_directorId = f->getDirectorId();
    m_presenterHasControl = false;
    events().screenSharing.directorView = static_cast<IDirectorView*>(this);

    // UINT64_MAX marks that no clipboard change from the peer is known. m_changeCount starts at
    // the present count, so content already on the clipboard is not taken for a fresh copy.
    m_remoteChangeCount = UINT64_MAX;
    m_changeCount = m_services.clipboard ? m_services.clipboard->changeCount() : 0;
    if (!m_pollTimer) {
        auto every = m_services.every ? m_services.every : mainLoopEvery;
        m_pollTimer = every(kClipboardPollMs, [weak] {
            if (auto self = weak.lock()) self->pollClipboard();
        });
    }
}

// Stops clipboard sharing and lets go of held keys and buttons before the references are dropped.
// The listener flag is cleared too, so a later startup registers again.
void DirectorControllerLinux::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    setClipboardSharingActive(false);
    activityMonitor(false);
    events().screenSharing.directorView = nullptr;
    if (m_listening) events().screenSharing.removeListener(this);
    m_listening = false;
    m_sharing.reset();
    m_participantLeft.disconnect();
    m_attendees.reset();
    m_pollTimer.reset();
}

DirectorController::State DirectorControllerLinux::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

boost::signals2::connection DirectorControllerLinux::connectStateChanged(std::function<void()> handler) {
    CVN_DCHECK_MAIN_THREAD();
    return stateChanged.connect(std::move(handler));
}

rz::types::SessionId DirectorControllerLinux::getDirectorId() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_directorId;
}

// An index into the screen source's monitor list. When a selectedMonitor service is present, the
// next injected mouse event overwrites the value set here.
void DirectorControllerLinux::selectScreen(int monitor) {
    CVN_DCHECK_MAIN_THREAD();
    m_selectedScreen = monitor;
}

// Sends nothing until the user says yes. The call is ignored while another box is open or when the
// presenter cannot be named.
void DirectorControllerLinux::requestControl(rz::types::SessionId presenter) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_dialogPending) return;
    const auto name = nameOf(presenter);
    if (!name) return;
    showBox(withName(tr("Are you sure to request control on %s PC?"), *name), tr("Make a selection"),
            [this, presenter] {
                if (auto* f = feature()) f->directorRequest(presenter);
            });
}

void DirectorControllerLinux::promoteControl(rz::types::SessionId attendee) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_dialogPending) return;
    const auto name = nameOf(attendee);
    if (!name) return;
    showBox(withName(tr("Are you sure you want to allow %s to have control of your computer?"), *name),
            tr("Allow control"), [this, attendee] {
                if (auto* f = feature()) {
                    // Consent is recorded before the promotion is sent, because the granted status
                    // that answers it is checked against m_consented. In the other order, a reply
                    // arriving at once would be refused.
                    m_consented = attendee;
                    f->directorPromote(attendee);
                }
            });
}

void DirectorControllerLinux::screenSharingDirectorRequest(const rz::types::SessionId& requester,
                                                           const rz::types::SessionId&) {
    CVN_DCHECK_MAIN_THREAD();
    if (!presentingScreen()) return;
    const auto name = nameOf(requester);
    if (!name) return;
    auto* f = feature();
    // A director already in place is ended first, before the user is asked about the new request.
    if (m_directorId != rz::types::SessionId() && f) f->directorPromoteStatus(rz::types::SessionId(), kStatusEnded);
    // The present director asking again gets no box; the ended status sent above is the whole
    // answer.
    if (requester == m_directorId) return;
    showBox(withName(tr("%s requests to get remote control over your keyboard and mouse. Do you agree?"), *name),
            tr("Allow control"), [this, requester] {
                if (auto* f = feature()) {
                    m_consented = requester;
                    f->directorPromote(requester);
                }
            });
}

void DirectorControllerLinux::screenSharingDirectorPromote(const rz::types::SessionId&,
                                                           const rz::types::SessionId& director) {
    CVN_DCHECK_MAIN_THREAD();
    auto* f = feature();
    if (director == rz::types::SessionId() || !f) return;
    // An offer is for an attendee to become director; while someone controls this computer, the director it was
    // granted to stays (only the user's consent names a director here).
    if (m_state.mode == Mode::Dependant) {
        LOGF(Log::WRN, "[DirectorController] offer to director=%u while this computer is controlled: ignored",
             director.value());
        return;
    }
    // Accepting means answering the presenter with granted. The mode does not change here; it
    // follows when the status comes in through screenSharingDirectorPromoteStatus.
    f->directorPromoteStatus(f->getPresenterId(), kStatusGranted);
    m_directorId = director;
}

// Turns a status into a mode according to this attendee's part: on a grant the presenter becomes
// Dependant, the director becomes Director and everyone else gets None. An ended status gives None
// for all of them.
void DirectorControllerLinux::screenSharingDirectorPromoteStatus(const rz::types::SessionId&,
                                                                 const rz::types::SessionId& director,
                                                                 unsigned int status) {
    CVN_DCHECK_MAIN_THREAD();
    auto* f = feature();
    if (!f) {
        LOGF(Log::FLT, "no valid RZ screen feature found");
        return;
    }
    const auto self = selfId();
    const auto presenter = f->getPresenterId();
    std::string message;
    bool changed = false;
    if (status == kStatusGranted && director != rz::types::SessionId()) {
        if (self == presenter) {
            // The presenter's own yes is what permits control. m_consented holds the default id
            // until then, which never equals a real director, and the return comes before any
            // state is touched.
            if (director != m_consented) {
                LOGF(Log::WRN,
                     "[DirectorController] control granted to director=%u without the user's consent: ignored",
                     director.value());
                return;
            }
            setClipboardSharingActive(true);
            activityMonitor(true);
            setMode(Mode::Dependant);
            // A director who cannot be named gives no message, while one with an empty name is
            // shown as "Attendee". Control is in force in both cases.
            if (const auto name = nameOf(director))
                message = withName(tr("%s has control"), name->empty() ? tr("Attendee") : *name);
        } else if (self == director) {
            setMode(Mode::Director);
            message = tr("You have control");
        } else {
            setMode(Mode::None);
        }
        m_directorId = director;
        changed = true;
    } else if (status == kStatusEnded) {
        if (self == presenter) {
            setClipboardSharingActive(false);
            activityMonitor(false);
            message = tr("You have control");
        } else if (self == director) {
            message = tr("Presenter have control");
        }
        setMode(Mode::None);
        m_directorId = rz::types::SessionId();
        // Consent lasts for one spell of control: the next grant needs a new yes.
        m_consented = rz::types::SessionId();
        changed = true;
    }
    if (m_state.mode != Mode::Dependant) {
        m_activityTask.reset();
        m_presenterHasControl = false;
    }
    // Handlers run after the mode and the director are both updated, so getState and getDirectorId
    // already agree when they ask.
    if (changed) notifyStateChanged(true);
    if (!message.empty() && m_services.notify) m_services.notify(message);
}

// Sends a status and changes nothing locally; the mode follows when the ended status arrives. An
// id that fits none of the three cases is ignored.
void DirectorControllerLinux::stopControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    auto* f = feature();
    if (!f) return;
    const auto self = selfId();
    const auto presenter = f->getPresenterId();
    // The director gives control up by itself, so the status goes to the presenter.
    if (id == self && m_directorId == id) {
        f->directorPromoteStatus(presenter, kStatusEnded);
    } else if (presentingScreen() && m_directorId == id) {
        f->directorPromoteStatus(rz::types::SessionId(), kStatusEnded);
    } else if (id == presenter) {
        const bool host = m_services.isSelfHost && m_services.isSelfHost();
        if (self == m_directorId || host) f->directorPromoteStatus(id, kStatusEnded);
    }
}

// Ends control locally when the director leaves, without waiting for a status. On the controlled
// computer this also releases held input through activityMonitor(false); in other modes the id and
// the consent are cleared without a state notification.
void DirectorControllerLinux::onParticipantLeft(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != m_directorId) return;
    m_consented = rz::types::SessionId();
    if (m_state.mode == Mode::Dependant) {
        setMode(Mode::None);
        setClipboardSharingActive(false);
        activityMonitor(false);
        m_directorId = rz::types::SessionId();
        notifyStateChanged(true);
        return;
    }
    m_directorId = rz::types::SessionId();
}

void DirectorControllerLinux::screenSharingStarted() {
    CVN_DCHECK_MAIN_THREAD();
    m_directorId = rz::types::SessionId();
}

// Clears the same state as an ended status, but without looking at who is presenting or directing,
// and notifies even if nobody had control.
void DirectorControllerLinux::screenSharingPresentingStopped() {
    CVN_DCHECK_MAIN_THREAD();
    setClipboardSharingActive(false);
    activityMonitor(false);
    m_directorId = rz::types::SessionId();
    m_consented = rz::types::SessionId();
    setMode(Mode::None);
    notifyStateChanged(true);
}

void DirectorControllerLinux::clickThrough(bool on) {
    if (m_services.setMainWindowsClickThrough) m_services.setMainWindowsClickThrough(on);
}

// Switching on makes the main windows let clicks through, unless they are themselves shared.
// Switching off may be repeated or come without a previous on: the watch is stopped just once and
// the held sets are then empty.
void DirectorControllerLinux::activityMonitor(bool on) {
    if (on) {
        enablePresenterActivityMonitor(true);
        if (!selfShared()) clickThrough(true);
        return;
    }
    enablePresenterActivityMonitor(false);
    clickThrough(false);
    m_activityTask.reset();
    m_presenterHasControl = false;
    releaseControls();
}

void DirectorControllerLinux::enablePresenterActivityMonitor(bool on) {
    if (on == m_monitorOn || !m_services.input) return;
    if (!on) {
        m_services.input->stopWatching();
        m_monitorOn = false;
        return;
    }
    std::weak_ptr<DirectorControllerLinux> weak = shared_from_this();
    // The result is stored, so a watch that could not start leaves m_monitorOn false and the next
    // call tries again.
    m_monitorOn = m_services.input->watchLocalInput([weak](LocalInput input) {
        if (auto self = weak.lock()) self->onLocalInput(input);
    });
}

void DirectorControllerLinux::onLocalInput(LocalInput input) {
    if (input == LocalInput::Motion) {
        // The first 20 moves stop here, and the 21st finds the counter at 20, resets it and is
        // reported. Keys and buttons skip the counter and are reported at once.
        if (m_moves++ < kMovesPerReport - 1) return;
        m_moves = 0;
    }
    notifyPresenterActivity();
}

void DirectorControllerLinux::notifyPresenterActivity() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.mode != Mode::Dependant) return;
    // Refreshed by each report. The steps below the next test run once per spell of activity;
    // further input just moves this time forward.
    m_lastActivityMs = now32();
    if (m_activityTask) return;
    auto every = m_services.every ? m_services.every : mainLoopEvery;
    std::weak_ptr<DirectorControllerLinux> weak = shared_from_this();
    m_activityTask = every(kActivityPeriodMs, [weak] {
        if (auto self = weak.lock()) self->onPresenterActivityTask();
    });
    if (!m_activityTask) m_activityTask = std::make_shared<int>(0);
    // From here injecting() is false, so events from the director are dropped. What was held
    // before is released right after, since the director's own releases will no longer get
    // through.
    m_presenterHasControl = true;
    releaseControls();
    if (auto* f = feature()) f->presenterTakeControl(m_directorId);
    clickThrough(false);
}

void DirectorControllerLinux::onPresenterActivityTask() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_activityTask) return;
    // The quiet time counts from the last reported input, not from the start of the spell, so a
    // presenter who keeps typing keeps control.
    if (now32() - m_lastActivityMs < kActivityQuietMs) return;
    if (auto* f = feature()) f->presenterReleaseControl(m_directorId);
    m_presenterHasControl = false;
    if (!selfShared()) clickThrough(true);
    m_activityTask.reset();
}

// What the director holds down is let go, so that the presenter does not find stuck keys or buttons.
void DirectorControllerLinux::releaseControls() {
    auto& input = m_services.input;
    if (!input) return;
    // Each key is released with the symbol stored at its press. Modifiers go last, as when a hand
    // lets go: for Ctrl+C, the C comes up while Ctrl is still down.
    for (const auto& [code, sym] : m_heldKeys) input->key(sym, false);
    m_heldKeys.clear();
    for (unsigned b : m_heldButtons) input->button(b, false);
    m_heldButtons.clear();
    for (uint32_t sym : m_heldModifiers) input->key(sym, false);
    m_heldModifiers.clear();
}

// The gate for all received input. A true result also guarantees that m_services.input is set,
// which holdModifiers and the event handlers rely on when they dereference it.
bool DirectorControllerLinux::injecting() const {
    return m_state.mode == Mode::Dependant && !m_presenterHasControl && m_services.input;
}

void DirectorControllerLinux::releasePopupsOnce() {
    if (!m_releasePopupsPending) return;
    m_releasePopupsPending = false;
    // After the input that asked for it has been injected.
    std::weak_ptr<DirectorControllerLinux> weak = shared_from_this();
    // The posted step runs later, when control may have ended or the presenter may have taken
    // over, so injecting() is asked again before Escape is sent.
    post_to_main_thread([weak] {
        auto self = weak.lock();
        if (!self || !self->injecting()) return;
        self->m_services.input->key(XK_Escape, true);
        self->m_services.input->key(XK_Escape, false);
    });
}

// Brings the held modifiers in line with the flags by sending just the differences. With Shift
// held and flags of kControl, Shift goes up and then Control goes down. The set changes when the
// injection succeeded, so a failed one is tried again at the next event.
void DirectorControllerLinux::holdModifiers(uint32_t flags) {
    auto& input = *m_services.input;
    for (const auto& [flag, sym] : kModifierKeys) {
        const bool want = (flags & flag) != 0;
        const bool held = m_heldModifiers.count(sym) != 0;
        if (want == held) continue;
        if (input.key(sym, want)) {
            if (want)
                m_heldModifiers.insert(sym);
            else
                m_heldModifiers.erase(sym);
        }
    }
}

void DirectorControllerLinux::screenSharingDirectorKeyboardEvent(const std::string& text, int keyCode, bool down,
                                                                 bool /*autorepeat*/, unsigned int modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    if (!injecting()) return;
    releasePopupsOnce();
    if (m_services.isActiveWindowShared && !m_services.isActiveWindowShared()) return;
    const uint32_t flags = DirectorEventsMapHelper::getPlatformModifiers(modifiers, keyCode);
    uint32_t sym = 0;
    if (down) {
        // Text comes first, so the character the director typed arrives whatever the layouts of
        // the two keyboards. With Command or Control the key code decides instead, because a
        // shortcut is meant for the key and not for a character.
        if (!text.empty() && !(flags & DirectorEventsMapHelper::kCommand) &&
            !(flags & DirectorEventsMapHelper::kControl) && keyCode != kKeyReturn)
            sym = keysymOfText(text);
        if (sym == 0) sym = DirectorEventsMapHelper::getPlatformKeyCode(keyCode);
    } else {
        const auto held = m_heldKeys.find(keyCode);
        // A release has to use the symbol of its press. If "A" was pressed as 0x41 and Shift came
        // up first, the release may carry other text, yet 0x41 is what must go up.
        sym = held != m_heldKeys.end() ? held->second : DirectorEventsMapHelper::getPlatformKeyCode(keyCode);
    }
    if (sym == 0) return;
    // The modifiers are set before the key, so the key already meets them when it arrives.
    holdModifiers(flags);
    if (!m_services.input->key(sym, down)) return;
    if (down)
        m_heldKeys[keyCode] = sym;
    else
        m_heldKeys.erase(keyCode);
}

void DirectorControllerLinux::screenSharingDirectorMouseEvent(int event, int button, int /*clicks*/, int x, int y,
                                                              unsigned int modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    if (!injecting()) return;
    releasePopupsOnce();
    int32_t left = 0, top = 0;
    if (m_services.screen) {
        if (m_services.selectedMonitor) m_selectedScreen = m_services.selectedMonitor();
        const auto monitors = m_services.screen->monitors();
        // Received coordinates are relative to the selected monitor. With that monitor's left edge
        // at 1920, an x of 100 becomes 2020. An index outside the list leaves the offset at 0.
        if (m_selectedScreen >= 0 && size_t(m_selectedScreen) < monitors.size()) {
            left = monitors[size_t(m_selectedScreen)].rect.left;
            top = monitors[size_t(m_selectedScreen)].rect.top;
        }
    }
    const int32_t px = left + x, py = top + y;
    holdModifiers(DirectorEventsMapHelper::getPlatformModifiers(modifiers, -1));
    auto& input = *m_services.input;
    const bool press = event == int(MouseEvent::Pressed), release = event == int(MouseEvent::Released);
    // Any event that is neither a press nor a release is treated as motion, and motion is not
    // checked against the window list.
    if (!press && !release) {
        input.motion(px, py);
        return;
    }
    const unsigned b = xButton(button);
    if (!passesWindowCheck(px, py, b, press)) return;
    // The pointer is moved first, so that the button acts at this point and not where the pointer
    // was before.
    input.motion(px, py);
    input.button(b, press);
    if (press)
        m_heldButtons.insert(b);
    else
        m_heldButtons.erase(b);
}

// The desktop's windows, read again only when the copy is older than kWindowListMaxAgeMs: a burst of presses
// reads them once.
const std::vector<cvn::screencapture::WindowInfo>& DirectorControllerLinux::updateWindowList() {
    // Needs m_services.screen, which both callers test beforehand. The reference returned is to
    // the member itself, so the next refresh changes its content.
    const uint64_t now = m_services.nowMs ? m_services.nowMs() : cvn::mainloop::nowMs();
    if (!m_windowListAt || now - *m_windowListAt > kWindowListMaxAgeMs) {
        m_windowList = m_services.screen->windows();
        m_windowListAt = now;
    }
    return m_windowList;
}

namespace {

using cvn::screencapture::WindowInfo;

// The desktop's own windows: panels, notifications and the desktop itself.
bool isDesktopWindow(const WindowInfo& w) {
    return w.layer == cvn::screencapture::kLayerDock || w.layer == 24 ||
           w.layer == cvn::screencapture::kLayerNotification || w.layer == cvn::screencapture::kLayerDesktop ||
           w.layer == -2147483603;
}

// The application the desktop has in front: its active window, and every window of that window's process.
struct FrontProcess {
    uint32_t window = 0;
    uint32_t pid = 0;

    // Zero means unknown for both numbers, so windows without a known process are not matched to
    // each other through a pid of 0.
    bool owns(const WindowInfo& w) const { return (window != 0 && w.id == window) || (pid != 0 && w.pid == pid); }
};

// The process is found by looking the active window up in the list. If it is not listed, pid stays
// 0 and the window's own id is all that can match.
FrontProcess frontProcess(cvn::screencapture::ScreenSource& screen, const std::vector<WindowInfo>& windows) {
    FrontProcess front{screen.activeWindow(), 0};
    for (const auto& w : windows)
        if (front.window != 0 && w.id == front.window) front.pid = w.pid;
    return front;
}

}  // namespace

// Whether a press or release at the point goes to the desktop as it is; a press meant for a shared window
// covered by one that is not shared goes to that window alone (and is not injected).
bool DirectorControllerLinux::passesWindowCheck(int32_t x, int32_t y, unsigned button, bool down) {
    // Without the window list or the shared items, presses pass unchecked.
    if (!m_services.screen || !m_services.isWindowCaptured) return true;
    const auto ignored = m_services.overlayWindows ? m_services.overlayWindows() : std::vector<uint32_t>();
    const auto& all = updateWindowList();
    const FrontProcess front = frontProcess(*m_services.screen, all);
    const bool ourAppShared = m_services.ourAppSelected && m_services.ourAppSelected();
    const bool desktopShared = m_services.desktopShared && m_services.desktopShared();
    // Counts the windows passed over at this point that are not shared. With an unshared editor
    // above a shared window of an application that is not in front, the editor makes it 1; the
    // shared window is then activated, gets the button posted to it directly, and the result is
    // false so that nothing is injected.
    int skipped = 0;
    // Front to back, the windows under the point but the panels.
    for (const auto& w : all) {
        if (!w.onScreen || !w.bounds.contains(x, y) || w.layer == cvn::screencapture::kLayerDock) continue;
        // The desktop's background is the file manager's and takes the press as it is.
        if (w.layer < 0 && skipped == 0 && desktopShared) return true;
        const bool desktop = isDesktopWindow(w);
        if (desktop && !desktopShared) {
            ++skipped;
            continue;
        }
        // The desktop is shared here, but an unshared window covers it at this point, so the press
        // is dropped.
        if (desktop && skipped > 0) return false;
        // An ownPid of 0 means that it is not known, and no window is then taken for ours.
        const bool ours = m_services.ownPid != 0 && w.pid == m_services.ownPid;
        if (!ours || ourAppShared) {
            if (ours || desktop || m_services.isWindowCaptured(w.id)) {
                if (front.owns(w)) return true;
                m_services.input->activate(w.id);
                if (skipped == 0) return true;
                m_services.input->postButton(w.id, x, y, button, down);
                return false;
            }
            // An unshared floating window takes the press for itself: it is dropped, and nothing
            // below is looked at.
            if (w.layer == cvn::screencapture::kLayerFloating) return false;
            ++skipped;
            continue;
        }
        // Our own windows that are not shared: the overlays let the press through, a modal panel (a file chooser,
        // a box) takes it; the others are passed over.
        if (std::find(ignored.begin(), ignored.end(), w.id) != ignored.end()) continue;
        if (w.layer == cvn::screencapture::kLayerModalPanel) return false;
    }
    // No window settled the matter. The press passes if nothing unshared lay under the point; a
    // lone unshared window leaves skipped at 1 and blocks it. Our own windows passed over above do
    // not count.
    return skipped == 0;
}

void DirectorControllerLinux::screenSharingDirectorScrollWheelEvent(int /*dx*/, int dy, unsigned int modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    if (!injecting()) return;
    releasePopupsOnce();
    const uint32_t flags = DirectorEventsMapHelper::getPlatformModifiers(modifiers, -1);
    // Only over a window of the application in front on the shared monitor.
    if (m_services.screen) {
        const auto monitors = m_services.screen->monitors();
        // Without a valid monitor there is nothing to compare the windows with, so the wheel event
        // is dropped.
        if (m_selectedScreen < 0 || size_t(m_selectedScreen) >= monitors.size()) return;
        const auto& screen = monitors[size_t(m_selectedScreen)].rect;
        const auto& all = updateWindowList();
        const FrontProcess front = frontProcess(*m_services.screen, all);
        // The pointer's position plays no part: one visible window of the front application that
        // overlaps the monitor is enough, notifications excepted.
        const auto top = std::find_if(all.begin(), all.end(), [&](const WindowInfo& w) {
            return w.onScreen && front.owns(w) && w.layer != cvn::screencapture::kLayerNotification &&
                   !w.bounds.intersected(screen).empty();
        });
        if (top == all.end()) return;
    }
    // Horizontal scrolling is not injected, so an event without a vertical part ends here, before
    // any modifier changes.
    if (dy == 0) return;
    holdModifiers(flags);
    // X11 reports a wheel step as a press and release of a button. Just the sign of dy counts: 1
    // and 120 both give a single step up. The button goes straight back up, so it is not added to
    // m_heldButtons.
    const unsigned b = dy > 0 ? cvn::remoteinput::kButtonWheelUp : cvn::remoteinput::kButtonWheelDown;
    m_services.input->button(b, true);
    m_services.input->button(b, false);
}

void DirectorControllerLinux::sendMouseEvent(MouseEvent event, int button, int clicks, int x, int y, int modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    auto* f = feature();
    if (!f) return;
    f->directorMouseData(f->getPresenterId(), int(event), button, clicks, x, y, unsigned(modifiers));
}

void DirectorControllerLinux::sendWheelEvent(int dx, int dy, int modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    auto* f = feature();
    if (!f) return;
    f->directorScrollWheelData(f->getPresenterId(), dx, dy, unsigned(modifiers));
}

void DirectorControllerLinux::sendKeyEvent(const std::string& text, int keyCode, bool down, bool autorepeat,
                                           int modifiers) {
    CVN_DCHECK_MAIN_THREAD();
    auto* f = feature();
    if (!f) return;
    // The kit's code is made portable before it leaves: 'c' travels as 8, which the other side
    // turns into its own symbol with getPlatformKeyCode. Modifiers are sent as they came.
    f->directorKeyboardData(f->getPresenterId(), text,
                            DirectorEventsMapHelper::getUniversalKeyCode(keyCode, unsigned(modifiers)), down,
                            autorepeat, unsigned(modifiers));
}

void DirectorControllerLinux::setClipboardSharingActive(bool active) { m_pollActive = active; }

void DirectorControllerLinux::pollClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_services.clipboard) return;
    const uint64_t count = m_services.clipboard->changeCount();
    // While sharing is off, both counters follow the clipboard, so something copied before control
    // began is not sent when sharing is switched on.
    if (!m_pollActive) {
        m_remoteChangeCount = count;
        m_changeCount = count;
        return;
    }
    // The first change after setClipboard is taken as the peer's own content. Both counters move
    // to it and nothing is sent, which keeps the two computers from passing the same text back and
    // forth.
    if (m_remoteWillBeSet && count != m_remoteChangeCount) {
        m_remoteChangeCount = count;
        m_changeCount = count;
        m_remoteWillBeSet = false;
        return;
    }
    // A count that matches neither counter is a local copy. With both at 5, a copy raises the
    // count to 6 and is announced; the next poll finds m_changeCount at 6 and stays quiet.
    if (count != m_remoteChangeCount && count != m_changeCount) {
        m_remoteChangeCount = UINT64_MAX;
        m_changeCount = count;
        onDirectorClipboardData();
    }
}

// The recipient is the opposite party: the director announces to the presenter, the presenter to
// the director. An inactive or paused feature, or an attendee who is neither, sends nothing.
void DirectorControllerLinux::onDirectorClipboardData() {
    auto* f = feature();
    if (!f || !f->isActive() || f->isPaused()) return;
    if (f->isDirector())
        f->directorClipboardData(f->getPresenterId());
    else if (f->isPresenter())
        f->directorClipboardData(f->getDirectorId());
}

void DirectorControllerLinux::getClipboard(int& type, std::vector<unsigned char>& data,
                                           std::vector<unsigned char>& extra) {
    type = 0;
    // Read once into a local, so both comparisons see the same mode. Outside a spell of control
    // type stays 0 and the vectors are not touched.
    const Mode mode = m_sharedMode;
    if (mode != Mode::Dependant && mode != Mode::Director) return;
    vz::Clipboard::getContent(m_services.clipboard.get(), type, data, extra);
}

void DirectorControllerLinux::setClipboard(const int& /*type*/, const std::vector<unsigned char>& data,
                                           const std::vector<unsigned char>& extra) {
    const Mode mode = m_sharedMode;
    if (mode != Mode::Dependant && mode != Mode::Director) return;
    // Tested before the flag below is set: refused content makes no clipboard change, and the flag
    // would then make the next local copy look like the peer's.
    if (!isPlainTextType(extra)) {
        LOGF(Log::WRN, "[DirectorController] clipboard content ignored: not plain text type_len=%zu", extra.size());
        return;
    }
    // The write comes back as a change of the clipboard; it is the peer's and goes no further.
    m_remoteWillBeSet = true;
    // The flag goes up before the write, so a poll that sees the new count already knows whose it
    // is.
    vz::Clipboard::setContent(m_services.clipboard.get(), data, extra);
}

// make_shared gives the ownership that shared_from_this needs in startup, showBox and the input
// callbacks.
std::shared_ptr<DirectorControllerLinux> createDirectorControllerLinux(DirectorServices services) {
    return std::make_shared<DirectorControllerLinux>(std::move(services));
}

}  // namespace Director
