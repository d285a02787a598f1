/*
 * Runs the interface's windows on the main thread and links them to the rest of the client. Each
 * window is created the first time it is shown and forgotten when it closes; apart from the proxy
 * window, showing one first makes sure that the root object is registered with the kit, and the
 * closing notifications withdraw it again. Softphone notifications and the end of a meeting become
 * named events fired to the pages. Work that is put off holds a weak reference to m_alive and
 * gives up once the host is going away. The host's constructor opens the resource archive, so it
 * has to exist before a window loads its page.
 */
#include "UI/SciterUIHost.h"

#include "Platform/Sciter/SciterConfig.h"
#include "UI/Host/HostLinks.h"
#include "UI/Host/Resources.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdio>

// The window classes log under the host's source name.
#define HOST_LOG(level, ...)                                                                       \
    do {                                                                                           \
        if (::Log::enabled(level))                                                                 \
            ::Log::Logger::_sPrintf((level), "client/src/UI/SciterUIHost", __LINE__, __VA_ARGS__); \
    } while (0)

namespace Controllers {

namespace {

// Title bar and controls are always set and the rest is added: a tool window that is neither main
// nor topmost gets SW_TITLEBAR, SW_CONTROLS and SW_TOOL.
unsigned frameFlags(bool mainApp, bool toolWindow, bool topmost) {
    unsigned flags = SW_TITLEBAR | SW_CONTROLS;
    if (mainApp) flags |= SW_MAIN;
    if (toolWindow) flags |= SW_TOOL;
    if (topmost) flags |= SW_POPUP;
    return flags;
}

// Receives the output of imageSave; prm must point to a byte vector. It appends, so an image
// delivered in several pieces ends up whole and in order.
bool writeToBuffer(void* prm, const uint8_t* data, unsigned size) {
    static_cast<std::vector<uint8_t>*>(prm)->insert(static_cast<std::vector<uint8_t>*>(prm)->end(), data, data + size);
    return true;
}

}  // namespace

Frame::Frame(const char16_t* url, bool mainApp, bool toolWindow, bool topmost)
    : sciter::window(frameFlags(mainApp, toolWindow, topmost)) {
    bind();
    load_file(url);
}

// Gives 0 when there is no window handle, so callers can compare the result without checking the
// handle first.
unsigned Frame::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return get_hwnd() ? unsigned(SciterWindowExec(get_hwnd(), SCITER_WINDOW_GET_STATE, 0, 0)) : 0;
}

void Frame::setState(unsigned state, bool outright) {
    CVN_DCHECK_MAIN_THREAD();
    if (get_hwnd()) SciterWindowExec(get_hwnd(), SCITER_WINDOW_SET_STATE, state, outright ? 1 : 0);
}

void Frame::show() {
    CVN_DCHECK_MAIN_THREAD();
    bind();
    // The state is read first because setting the shown state takes a maximised window back to its
    // normal size.
    setState(getState() == SCITER_WINDOW_STATE_MAXIMIZED ? SCITER_WINDOW_STATE_MAXIMIZED : SCITER_WINDOW_STATE_SHOWN);
}

void Frame::showAndActivate() {
    CVN_DCHECK_MAIN_THREAD();
    show();
    if (get_hwnd()) SciterWindowExec(get_hwnd(), SCITER_WINDOW_ACTIVATE, 1, 0);
}

bool Frame::isOnActiveSpace() const {
    CVN_DCHECK_MAIN_THREAD();
    return get_hwnd() && HostLinks::isWindowOnActiveSpace(get_hwnd());
}

// Maximised counts as well as full screen, the same pair that toggleFullScreenMainWindow treats as
// big.
bool Frame::hasFullscreenState() const {
    CVN_DCHECK_MAIN_THREAD();
    const unsigned state = getState();
    return state == SCITER_WINDOW_STATE_MAXIMIZED || state == SCITER_WINDOW_STATE_FULL_SCREEN;
}

unsigned Frame::on_load_data(SCN_LOAD_DATA* pnmld) {
    CVN_DCHECK_MAIN_THREAD();
    if (sciter::wildcard_match("http*", sciter::utf16_to_utf8(pnmld->uri))) {
        if (auto host = getUIHost()) {
            host->getHTTPContainer()->add(pnmld->requestId);
            // Tells the kit that the host will answer this request itself, so the container must
            // see to it that each request it was given is either completed or failed.
            return LOAD_MYSELF;
        }
    }
    return sciter::window::on_load_data(pnmld);
}

void Frame::sendDataChangedEvent(const std::string& name, const sciter::value& data, bool post) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.cmd = CUSTOM;
    evt.heTarget = nullptr;
    evt.he = nullptr;
    evt.reason = 0;
    evt.data = data;
    evt.name = sciter::utf8_to_utf16(name);
    // Only there because the call wants a place for its result; whether a page handled the event
    // is not passed on.
    bool handled = false;
    SciterFireEvent(&evt, post, &handled);
}

// Defines the constructor and destructor of one window class. None of them is flagged as main
// application or topmost; only the tool-window flag varies. The base constructor runs first, so
// the page load has been asked for by the time the line is logged.
#define CVN_WINDOW_CLASS(Class, url, tool)                                                              \
    Class::Class() : Frame(url, false, tool, false) {                                                   \
        HOST_LOG(Log::EVT, "[om] " #Class " ctor: %p Base path: this://app", static_cast<void*>(this)); \
    }                                                                                                   \
    Class::~Class() { HOST_LOG(Log::EVT, "[om] " #Class " dtor.%p", static_cast<void*>(this)); }

CVN_WINDOW_CLASS(MainWindow, u"this://app/MainWindow.html", false)
CVN_WINDOW_CLASS(ProxyWindow, u"this://app/ProxyWindow.html", true)
CVN_WINDOW_CLASS(ReportIssueWindow, u"this://app/report-issue/report-issue.htm", false)
CVN_WINDOW_CLASS(IncomingCallWindow, u"this://app/phone/incoming-call-window/incoming-call-window.html", true)
CVN_WINDOW_CLASS(DialpadWindow, u"this://app/meeting/dialpad/dialpad.htm", true)
CVN_WINDOW_CLASS(LobbyWindow, u"this://app/meeting/lobby/lobby.html", true)

#undef CVN_WINDOW_CLASS

SciterUIHost::SciterUIHost(RootObjectFactory makeRootObject) : m_makeRootObject(std::move(makeRootObject)) {
    // The order matters: setupSciter uses the configuration and opens the archive, and
    // loadSSBlurPatterns reads its images from that archive.
    m_config = SciterConfig::create();
    setupSciter();
    loadSSBlurPatterns();
}

// The flag is cleared first, so that tasks still queued by notifyMainWindowClosed or
// reopenMainWindow turn back. The root object is withdrawn here too, since the host may go while
// windows are still open.
SciterUIHost::~SciterUIHost() {
    *m_alive = false;
    HOST_LOG(Log::EVT, "[om] SciterUIHost dtor");
    cleanupOM();
    while (!m_connections.empty()) m_connections.pop_back();
}

void SciterUIHost::setupSciter() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_config) {
        m_config->setRuntimeFeatures();
        m_config->setGfxEngine("");
    }
    sciter::value media;
    media.set_item("brand", sciter::value("plenaro"));
    // With no window given, the variable applies to all windows rather than to a single one, and
    // style sheets can test it in media queries.
    SciterSetMediaVars(nullptr, &media);
    m_debugOutput = std::make_unique<sciter::debug_output>();
    m_debugOutput->setup();
    sciter::archive::instance().open(resources, resources_size);
}

// Decodes the two tiles to raw pixels and hands them on as a pair. If either is missing from the
// archive, cannot be decoded or yields no pixels, neither is handed on and the rest of the start
// goes ahead.
void SciterUIHost::loadSSBlurPatterns() {
    CVN_DCHECK_MAIN_THREAD();
    struct Tile {
        HIMG image = nullptr;
        unsigned width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    Tile tiles[2];
    const char16_t* paths[2] = {u"ss-patterns/background.jpg", u"ss-patterns/text.png"};
    for (int i = 0; i < 2; ++i) {
        const uint8_t* data = nullptr;
        unsigned size = 0;
        if (sciter::archive::instance().get(paths[i], &data, &size)) imageLoad(data, size, &tiles[i].image);
    }
    if (tiles[0].image && tiles[1].image) {
        for (auto& t : tiles) {
            imageGetInfo(t.image, &t.width, &t.height, nullptr);
            imageSave(t.image, &writeToBuffer, &t.pixels, IMAGE_ENCODING_RAW, 0);
        }
        if (!tiles[0].pixels.empty() && !tiles[1].pixels.empty()) {
            // The stride is the row length in bytes at 4 bytes a pixel: a tile 64 pixels wide has
            // a stride of 256. The receiver copies the pixels, so the local vectors may go when
            // this method returns.
            HostLinks::setBlurPatterns(tiles[0].pixels.data(), tiles[0].width, tiles[0].height, tiles[0].width * 4,
                                       tiles[1].pixels.data(), tiles[1].width, tiles[1].height, tiles[1].width * 4);
        }
    }
    // Runs on the failure paths too, so that an image whose partner did not load is still
    // released.
    for (auto& t : tiles) {
        if (t.image) imageRelease(t.image);
    }
}

// The slots capture a bare this, so the connections must not outlive the host; cleanup and the
// destructor both empty the list.
void SciterUIHost::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    m_connections.emplace_back(HostLinks::connectMeetingStatus([this](bool started) { onMeetingChanged(started); }));
    m_connections.emplace_back(HostLinks::connectLanguageChanged([this] { onLangChanged(); }));
}

void SciterUIHost::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    while (!m_connections.empty()) m_connections.pop_back();
}

void SciterUIHost::setupOM() {
    CVN_DCHECK_MAIN_THREAD();
    // A root that is still registered (a dial-pad or lobby window alone kept it) stays the one root: a second
    // registration would leave the first one registered and unowned.
    if (m_om || !m_makeRootObject) return;
    RootObject root = m_makeRootObject();
    // A factory that returns no asset leaves m_om null, so the next window that calls setupOM
    // tries again.
    if (!root.asset) return;
    m_om = root.asset;
    m_meetingEnded = std::move(root.meetingEnded);
    // The host's own reference, given back by asset_release in cleanupOM; the two calls must stay
    // paired.
    m_om->asset_add_ref();
    SciterSetGlobalAsset(m_om);
}

void SciterUIHost::cleanupOM() {
    CVN_DCHECK_MAIN_THREAD();
    HOST_LOG(Log::EVT, "[om] SciterUIHost cleanup OM");
    if (!m_om) return;
    SciterReleaseGlobalAsset(m_om);
    sciter::om::iasset* om = m_om;
    // Both fields are cleared before the release, so code that runs during it finds no root, and
    // onMeetingChanged cannot call into one that has gone. A second cleanupOM returns early for
    // the same reason.
    m_om = nullptr;
    m_meetingEnded = nullptr;
    om->asset_release();
}

std::vector<std::string> SciterUIHost::command_line() const {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<std::string> out;
    for (const auto& arg : sciter::application::argv()) out.push_back(sciter::utf16_to_utf8(arg));
    return out;
}

SciterHTTPRequestContainer* SciterUIHost::getHTTPContainer() {
    CVN_DCHECK_MAIN_THREAD();
    return &m_httpContainer;
}

// Posts the event, so the caller returns before the pages have seen it. The softphone
// notifications below all take this path.
void SciterUIHost::sendDataChangedEvent(const std::string& name, const sciter::value& data) {
    CVN_DCHECK_MAIN_THREAD();
    Frame::sendDataChangedEvent(name, data, true);
}

// Carries an empty value, like the other notifications that only say that something changed; those
// about one item, error or number carry its text.
void SciterUIHost::notifyResourcesChange() {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-resources-change", sciter::value());
}
void SciterUIHost::notifyResourceItemChange(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-resource-item-change", sciter::value(id));
}
void SciterUIHost::notifyCountersChange() {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-counters-change", sciter::value());
}
void SciterUIHost::notifyPhoneStateChange() {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-change", sciter::value());
}
void SciterUIHost::notifyIncomingCallChange() {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-incoming-call-change", sciter::value());
}
void SciterUIHost::notifyCallStarted() {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-call-start", sciter::value());
}
void SciterUIHost::notifyCallStartError(const std::string& errorId) {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-outgoing-call-error", sciter::value(errorId));
}
void SciterUIHost::notifyDialerChange(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    sendDataChangedEvent("phone-dialer-change", sciter::value(number));
}

void SciterUIHost::showMainWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mainWindow) {
        // The root has to be registered before the window is created, because the constructor
        // already loads the page. When one of the other two windows is open, it has seen to this.
        if (!m_reportIssueWindow && !m_incomingCallWindow) setupOM();
        m_mainWindow = new MainWindow();
    }
    m_mainWindow->showAndActivate();
}

// Does not touch the root object; withdrawing it is left to notifyMainWindowClosed.
void SciterUIHost::closeMainWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mainWindow) return;
    // The page may refuse; the host lets go of the window whatever it answers.
    m_mainWindow->setState(SCITER_WINDOW_STATE_CLOSED, false);
    m_mainWindow = nullptr;
}

bool SciterUIHost::isMainWindowOnActiveSpace() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mainWindow) return false;
    // A maximised or full-screen window counts as being on the active workspace even when the
    // platform check says no.
    return m_mainWindow->isOnActiveSpace() || m_mainWindow->hasFullscreenState();
}

// The pointer is cleared in a later task, not within the notification itself. Until that task has
// run, m_mainWindow still points to the closed window, and reopenMainWindow waits for exactly this
// change.
void SciterUIHost::notifyMainWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    HOST_LOG(Log::EVT, "[om] notifyMainWindowClosed");
    async::post([this, alive = std::weak_ptr<bool>(m_alive)] {
        auto a = alive.lock();
        // Two cases: the flag is gone with the host, or the host's destructor has begun and set it
        // to false.
        if (!a || !*a) return;
        HOST_LOG(Log::EVT, "[om] nullify main_window");
        m_mainWindow = nullptr;
        if (!m_reportIssueWindow && !m_incomingCallWindow) cleanupOM();
    });
}

void SciterUIHost::toggleFullScreenMainWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mainWindow) return;
    const unsigned state = m_mainWindow->getState();
    const bool big = state == SCITER_WINDOW_STATE_MAXIMIZED || state == SCITER_WINDOW_STATE_FULL_SCREEN;
    // Leaving goes to the shown state from both big states, so a maximised window becomes normal
    // first and only the next toggle makes it full screen.
    m_mainWindow->setState(big ? SCITER_WINDOW_STATE_SHOWN : SCITER_WINDOW_STATE_FULL_SCREEN);
}

// This window does without the root object: it neither sets it up nor counts when the others
// decide whether to withdraw it.
void SciterUIHost::showProxyWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_proxyWindow) m_proxyWindow = new ProxyWindow();
    m_proxyWindow->show();
}

void SciterUIHost::closeProxyWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_proxyWindow) return;
    // Closed outright, so the page is not asked and cannot keep the window open.
    m_proxyWindow->setState(SCITER_WINDOW_STATE_CLOSED, true);
    m_proxyWindow = nullptr;
}

void SciterUIHost::showReportIssueWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_reportIssueWindow) {
        if (!m_mainWindow && !m_incomingCallWindow) setupOM();
        m_reportIssueWindow = new ReportIssueWindow();
    }
    m_reportIssueWindow->bind();
    m_reportIssueWindow->setState(SCITER_WINDOW_STATE_SHOWN);
}

void SciterUIHost::closeReportIssueWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_reportIssueWindow) return;
    m_reportIssueWindow->setState(SCITER_WINDOW_STATE_CLOSED, true);
    m_reportIssueWindow = nullptr;
}

// Here the pointer is cleared at once, not in a later task. The root goes only if neither the main
// nor the incoming-call window is left to use it.
void SciterUIHost::notifyReportIssueWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    m_reportIssueWindow = nullptr;
    if (!m_mainWindow && !m_incomingCallWindow) cleanupOM();
}

void SciterUIHost::showIncomingCallWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_incomingCallWindow) {
        if (!m_mainWindow && !m_reportIssueWindow) setupOM();
        m_incomingCallWindow = new IncomingCallWindow();
    }
    m_incomingCallWindow->bind();
    m_incomingCallWindow->setState(SCITER_WINDOW_STATE_SHOWN);
    // Activated as well as shown, which the report-issue, dial-pad and lobby windows are not.
    if (m_incomingCallWindow->get_hwnd())
        SciterWindowExec(m_incomingCallWindow->get_hwnd(), SCITER_WINDOW_ACTIVATE, 1, 0);
}

void SciterUIHost::closeIncomingCallWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_incomingCallWindow) return;
    m_incomingCallWindow->setState(SCITER_WINDOW_STATE_CLOSED, true);
    m_incomingCallWindow = nullptr;
}

void SciterUIHost::notifyIncomingCallWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    m_incomingCallWindow = nullptr;
    if (!m_mainWindow && !m_reportIssueWindow) cleanupOM();
}

void SciterUIHost::showDialpadWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_dialpadWindow) {
        // If none of these three windows is open, the dial-pad asks for the root itself; setupOM
        // does nothing when one is still registered.
        if (!m_mainWindow && !m_reportIssueWindow && !m_incomingCallWindow) setupOM();
        m_dialpadWindow = new DialpadWindow();
    }
    m_dialpadWindow->bind();
    m_dialpadWindow->setState(SCITER_WINDOW_STATE_SHOWN);
}

void SciterUIHost::closeDialpadWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_dialpadWindow) return;
    m_dialpadWindow->setState(SCITER_WINDOW_STATE_CLOSED, true);
    m_dialpadWindow = nullptr;
}

void SciterUIHost::notifyDialpadWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    m_dialpadWindow = nullptr;
    if (!m_mainWindow && !m_reportIssueWindow && !m_incomingCallWindow) cleanupOM();
}

void SciterUIHost::showLobbyWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_lobbyWindow) {
        if (!m_mainWindow && !m_reportIssueWindow && !m_incomingCallWindow) setupOM();
        m_lobbyWindow = new LobbyWindow();
    }
    m_lobbyWindow->bind();
    m_lobbyWindow->setState(SCITER_WINDOW_STATE_SHOWN);
}

// Leaves the root object alone: one set up for the lobby window stays registered, and the next
// setupOM keeps using it.
void SciterUIHost::closeLobbyWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_lobbyWindow) return;
    m_lobbyWindow->setState(SCITER_WINDOW_STATE_CLOSED, true);
    m_lobbyWindow = nullptr;
}

void SciterUIHost::onMeetingChanged(bool started) {
    CVN_DCHECK_MAIN_THREAD();
    // Only the end of a meeting matters here; a start is ignored.
    if (started) return;
    HOST_LOG(Log::EVT, "[om] sync send MeetingEnded");
    // The root's own hook runs before the pages get the event. That event is sent with post false,
    // so the pages have been told by the time this method returns.
    if (m_om && m_meetingEnded) m_meetingEnded();
    Frame::sendDataChangedEvent("meeting-end", sciter::value(), false);
}

void SciterUIHost::onLangChanged() {
    CVN_DCHECK_MAIN_THREAD();
    // The menu is rebuilt first; the main window is then closed and created anew, which loads its
    // page again.
    HostLinks::setupMenu();
    reopenMainWindow();
}

// Closes the main window and, once its pointer has been cleared, shows a new one. A second call in
// the meantime does nothing, so two quick language changes lead to one reopening. With no main
// window open there is nothing to do, and m_reopening stays false.
void SciterUIHost::reopenMainWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_reopening) return;
    HOST_LOG(Log::EVT, "Reopen main window");
    if (!m_mainWindow) return;
    m_reopening = true;
    // Unlike closeMainWindow, this keeps the pointer: the wait below ends when the task queued by
    // notifyMainWindowClosed sets it to null. Only then does showMainWindow create a new window
    // rather than show the old one.
    m_mainWindow->setState(SCITER_WINDOW_STATE_CLOSED, true);
    auto alive = std::weak_ptr<bool>(m_alive);
    async::waitFor(
        [this, alive] {
            // The condition also holds when the host is gone, so the wait does not go on for ever;
            // the second function then returns without touching this.
            auto a = alive.lock();
            return !a || !*a || !m_mainWindow;
        },
        [this, alive] {
            auto a = alive.lock();
            if (!a || !*a) return;
            // Reset before the window is shown, so that a later language change can reopen it
            // again.
            m_reopening = false;
            showMainWindow();
        });
}

}  // namespace Controllers
