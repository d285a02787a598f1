/*
 * Keeps the state of the meeting's whiteboard and passes local drawing to the current painter.
 * Screen-sharing events drive it: a stream start or a remote painter leads to a painter request,
 * the answer installs the painter and makes the stream active, and a stop drops it again. Each
 * step updates the shared state, lets recompute derive host control and visibility from it, and
 * then notifies observers. Saving runs as a chain: a provider delivers a snapshot, a file name is
 * requested, and setFileReady encodes the pixels and frees them. The controller must be owned by a
 * shared_ptr before startup, since startup takes a weak pointer to itself.
 */
#include "Meeting/ScreenSharing/WhiteboardController.h"

#include "Meeting/Events/MeetingEvents.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace Meeting {

// The palette from which a watcher gets a default pen colour, by session id modulo the table size.
// Reordering or resizing it changes the colour an id maps to.
const std::vector<std::string>& colorTable() {
    static const std::vector<std::string> table = {
        "#003366", "#336699", "#3366CC", "#003399", "#000099", "#0000CC", "#000066", "#006666", "#006699", "#0099CC",
        "#0066CC", "#0033CC", "#0000FF", "#3333FF", "#333399", "#669999", "#009999", "#33CCCC", "#00CCFF", "#0099FF",
        "#0066FF", "#3366FF", "#3333CC", "#666699", "#339966", "#00CC99", "#00FFCC", "#00FFFF", "#33CCFF", "#3399FF",
        "#6699FF", "#6666FF", "#6600FF", "#6600CC", "#339933", "#00CC66", "#00FF99", "#66FFCC", "#66FFFF", "#66CCFF",
        "#99CCFF", "#9999FF", "#9966FF", "#9933FF", "#9900FF", "#006600", "#00CC00", "#00FF00", "#66FF99", "#99FFCC",
        "#CCFFFF", "#CCCCFF", "#CC99FF", "#CC66FF", "#CC33FF", "#CC00FF", "#9900CC", "#003300", "#009933", "#33CC33",
        "#66FF66", "#99FF99", "#CCFFCC", "#EEEEEE", "#FFCCFF", "#FF99FF", "#FF66FF", "#FF00FF", "#CC00CC", "#660066",
        "#336600", "#009900", "#66FF33", "#99FF66", "#CCFF99", "#FFFFCC", "#FFCCCC", "#FF99CC", "#FF66CC", "#FF33CC",
        "#CC0099", "#993399", "#333300", "#669900", "#99FF33", "#CCFF66", "#FFFF99", "#FFCC99", "#FF9999", "#FF6699",
        "#FF3399", "#CC3399", "#990099", "#666633", "#99CC00", "#CCFF33", "#FFFF66", "#FFCC66", "#FF9966", "#FF6666",
        "#FF0066", "#CC6699", "#993366", "#999966", "#CCCC00", "#FFFF00", "#FFCC00", "#FF9933", "#FF6600", "#FF5050",
        "#CC0066", "#660033", "#996633", "#CC9900", "#FF9900", "#CC6600", "#FF3300", "#FF0000", "#CC0000", "#990033",
        "#663300", "#996600", "#CC3300", "#993300", "#990000", "#800000", "#993333"};
    return table;
}

namespace {

constexpr const char* kPresenterColor = "#2773a7";

// None also maps to the pen. That draws nothing, because the tool input methods return early while
// the state's tool is None.
uint32_t painterMode(WhiteboardController::State::Tool tool) {
    switch (tool) {
        case WhiteboardController::State::Tool::Arrow:
            return WhiteBoard::Painter::kArrowTool;
        case WhiteboardController::State::Tool::Eraser:
            return WhiteBoard::Painter::kEraser;
        default:
            return WhiteBoard::Painter::kPen;
    }
}

// The encoder's writer: owns the path and whether every write went through.
struct WhiteboardFileWriter {
    std::string path;
    std::ofstream file;
    // The file is created at the first block of bytes, so an encoder that fails before writing
    // leaves an existing file at the path untouched.
    bool opened = false;
    bool ok = false;
};

// The encoder calls this repeatedly, once per block of output; returning FALSE makes it stop.
gboolean writeWhiteboardBytes(const gchar* bytes, gsize count, GError** error, gpointer data) {
    auto& writer = *static_cast<WhiteboardFileWriter*>(data);
    if (!writer.opened) {
        if (!Utils::ofOpenUTF8(writer.file, writer.path.c_str(), std::ios::out | std::ios::binary | std::ios::trunc)) {
            LOGF(Log::FLT, "[WhiteboardController] failed to create '%s' file", writer.path.c_str());
            g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "cannot create the file");
            return FALSE;
        }
        writer.opened = true;
        writer.ok = true;
    }
    writer.file.write(bytes, std::streamsize(count));
    // A failed write keeps ok false for good, so a later block cannot hide it.
    writer.ok = writer.ok && bool(writer.file);
    return writer.ok ? TRUE : FALSE;
}

}  // namespace

// Runs with empty hooks: events() falls back to the global meeting events, and the methods below
// test a hook before calling it.
WhiteboardController::WhiteboardController() : WhiteboardController(Services()) {}

WhiteboardController::WhiteboardController(Services services)
    : WithStateChangedSignal("meeting-screensharing-whiteboard-change"), m_services(std::move(services)) {}

WhiteboardController::~WhiteboardController() {
    // Needed when shutdown was not called; otherwise the event source would keep a pointer to a
    // destroyed listener.
    if (m_registered) events().screenSharing.removeListener(this);
    m_painter.reset();
    releaseSnapshot();
}

MeetingEvents& WhiteboardController::events() { return m_services.events ? *m_services.events : getMeetingEvents(); }

// Clearing the struct after the free makes a second call harmless, as free accepts null. The
// pixels must therefore come from malloc.
void WhiteboardController::releaseSnapshot() {
    std::free(m_snapshot.pixels);
    m_snapshot = {};
}

// Derives hostControls and visible from their inputs, so call it after changing m_streamActive,
// presenting or watchingAnnotationsAllowed. Visibility needs an active stream plus one of three:
// being host, presenting, or being allowed to annotate. It does not notify; the result tells the
// caller whether either value changed.
bool WhiteboardController::recompute() {
    const bool host = selfHost();
    const bool hostControls = host || m_state.presenting;
    const bool visible = m_streamActive && (host || m_state.watchingAnnotationsAllowed || m_state.presenting);
    const bool changed = hostControls != m_state.hostControls || visible != m_state.visible;
    m_state.hostControls = hostControls;
    // The tool is dropped whenever visibility flips, in either direction, so a board that
    // reappears starts with no tool chosen.
    if (visible != m_state.visible) m_state.tool = State::Tool::None;
    m_state.visible = visible;
    return changed;
}

// The ids describe sharing that is already under way. Non-empty ones are replayed through the
// ordinary event handlers, since the events themselves came before the listener was added.
void WhiteboardController::startup(rz::types::SessionId presenterId, uint32_t painterId) {
    CVN_DCHECK_MAIN_THREAD();
    events().screenSharing.addListener(this);
    m_registered = true;
    if (m_services.connectAttendees) {
        // A weak pointer keeps the attendee subscription from holding the controller alive.
        std::weak_ptr<WhiteboardController> weak = weak_from_this();
        m_attendeeConnection = m_services.connectAttendees([weak](rz::types::SessionId id, int reason) {
            if (auto self = weak.lock()) self->onAttendeeChanged(id, reason);
        });
    }
    recompute();
    notify();
    if (presenterId != rz::types::EMPTY_SESSION_ID) screenSharingStreamStarted(presenterId);
    if (painterId != 0) screenSharingRemotePainterReady(painterId);
}

// Stops event delivery but keeps the painter and the snapshot, which the destructor releases.
// Clearing m_registered stops the destructor from removing the listener a second time.
void WhiteboardController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_registered) events().screenSharing.removeListener(this);
    m_registered = false;
    m_attendeeConnection.disconnect();
}

void WhiteboardController::onAttendeeChanged(rz::types::SessionId id, int reason) {
    CVN_DCHECK_MAIN_THREAD();
    // Only reason 3 for the local session goes on; without a selfId hook nothing does. Observers
    // then hear of it only if recompute finds a change.
    if (reason != 3 || !m_services.selfId || id != m_services.selfId()) return;
    if (recompute()) notify();
}

// Without a painter the choice is ignored and not remembered.
void WhiteboardController::setTool(State::Tool tool) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_painter || tool == m_state.tool) return;
    m_state.tool = tool;
    {
        // The painter's fields are written under its image lock. The inner scope releases the lock
        // before notify, so observers run without it.
        Utils::LockGuard lock(m_painter->image.lock);
        m_painter->tool = painterMode(tool);
    }
    notify();
}

void WhiteboardController::setTool(int tool) {
    CVN_DCHECK_MAIN_THREAD();
    // Arrow is the upper bound, so a tool added after it in the enum would be rejected here until
    // this check is changed.
    if (tool < 0 || tool > int(State::Tool::Arrow)) return;
    setTool(State::Tool(tool));
}

// Suspends drawing by changing only the state; the painter keeps its own mode. There is a single
// saved slot, so a second call before restoreTool overwrites it with None.
void WhiteboardController::saveTool() {
    CVN_DCHECK_MAIN_THREAD();
    m_savedTool = m_state.tool;
    m_state.tool = State::Tool::None;
    notify();
}

void WhiteboardController::restoreTool() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.tool = m_savedTool;
    // The slot is emptied, so restoring twice in a row ends with no tool.
    m_savedTool = State::Tool::None;
    notify();
}

// A press is the only input an arrow needs: toolMoved and toolReleased skip the Arrow tool.
void WhiteboardController::toolPressed(uint32_t x, uint32_t y) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_painter || m_state.tool == State::Tool::None) return;
    trackStartDraw();
    m_painter->onMouseDown(int(x), int(y));
}

void WhiteboardController::trackStartDraw() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_services.trackInMeeting) return;
    // With no ownerMode hook the mode counts as 0.
    const int32_t mode = m_services.ownerMode ? m_services.ownerMode() : 0;
    const bool screen = mode == kPresentingScreen || mode == kWatchingScreen;
    m_services.trackInMeeting("start_draw", screen ? "screenshare" : "whiteboard", "");
}

void WhiteboardController::toolMoved(uint32_t x, uint32_t y) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_painter || m_state.tool == State::Tool::None || m_state.tool == State::Tool::Arrow) return;
    m_painter->onMouseMove(int(x), int(y));
}

void WhiteboardController::toolReleased(uint32_t x, uint32_t y) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_painter || m_state.tool == State::Tool::None || m_state.tool == State::Tool::Arrow) return;
    m_painter->onMouseUp(int(x), int(y));
}

void WhiteboardController::setPenColor(const std::string& color, bool notifyChange) {
    CVN_DCHECK_MAIN_THREAD();
    // An unchanged text returns before the painter is touched, so a new painter gets its colour
    // only if the stored text is cleared first.
    if (color == m_state.color) return;
    m_state.color = color;
    if (m_painter) {
        uint32_t value = 0;
        // Parses the hex digits after '#': "#2773a7" becomes 0x2773a7. Text without a leading '#'
        // gives 0.
        if (color.size() >= 2 && color[0] == '#') value = uint32_t(std::strtoul(color.c_str() + 1, nullptr, 16));
        Utils::LockGuard lock(m_painter->image.lock);
        m_painter->penColour = value;
    }
    if (notifyChange) notify();
}

std::shared_ptr<WhiteboardController> WhiteboardController::drawingBoard() {
    CVN_DCHECK_MAIN_THREAD();
    return shared_from_this();
}

// Own drawings are cleared locally. Clearing everyone's is done directly by the presenter, while
// others send the presenter action 3, which screenSharingWhiteboardAction there turns into
// clearAll.
void WhiteboardController::clear(bool all) {
    CVN_DCHECK_MAIN_THREAD();
    auto* feature = screen();
    if (!feature || !m_painter) return;
    if (!all) {
        m_painter->clearMy();
    } else if (m_state.presenting) {
        m_painter->clearAll();
    } else {
        feature->requestWhiteboardAction(feature->getPresenterId(), rz::types::WhiteboardAction(3));
    }
}

// Follows the same split as clear, with action 2 as the request to the presenter.
void WhiteboardController::deleteArrow(bool all) {
    CVN_DCHECK_MAIN_THREAD();
    auto* feature = screen();
    if (!feature || !m_painter) return;
    if (!all) {
        m_painter->dellMyArrow();
    } else if (m_state.presenting) {
        m_painter->dellAllArrows();
    } else {
        feature->requestWhiteboardAction(feature->getPresenterId(), rz::types::WhiteboardAction(2));
    }
}

void WhiteboardController::undo() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_painter) m_painter->undo();
}

void WhiteboardController::setAnnotationsAllowed(bool allowed) {
    CVN_DCHECK_MAIN_THREAD();
    auto* feature = screen();
    if (!feature) return;
    // A non-presenter changes nothing locally and asks the presenter with action 1 to allow or 0
    // to forbid. The outcome comes back through screenSharingWhiteboardAllowed.
    if (!m_state.presenting) {
        feature->requestWhiteboardAction(feature->getPresenterId(), rz::types::WhiteboardAction(allowed ? 1 : 0));
        return;
    }
    if (allowed == m_state.presentingAnnotationsAllowed) return;
    m_state.presentingAnnotationsAllowed = allowed;
    feature->setRemoteWhiteboardAllowed(allowed);
    notify();
}

void WhiteboardController::showToolbar(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    // While presenting, the toolbar flag cannot be changed here.
    if (m_state.presenting || show == m_state.toolbarVisible) return;
    m_state.toolbarVisible = show;
    notify();
}

void WhiteboardController::setSize(uint32_t width, uint32_t height) {
    CVN_DCHECK_MAIN_THREAD();
    if (width == 0 || height == 0 || (width == m_width && height == m_height)) return;
    auto* feature = screen();
    // Returns before the size is stored, so the same size is not taken for a duplicate when it is
    // set again later.
    if (!feature) return;
    m_width = width;
    m_height = height;
    // Only the presenter of a whiteboard resizes the shared board; in other modes the size is just
    // kept and announced.
    if (m_services.ownerMode && m_services.ownerMode() == kPresentingWhiteboard)
        feature->setWhiteboardSize(int(width), int(height));
    notify();
}

void WhiteboardController::screenSharingStreamStarted(const rz::types::SessionId&) {
    CVN_DCHECK_MAIN_THREAD();
    auto* feature = screen();
    // Only the presenter asks for a painter at this point. A watcher waits until the remote
    // painter is reported ready.
    if (feature && feature->isPresenter()) feature->requestPainter(kCurrentPainter);
}

void WhiteboardController::screenSharingRemotePainterReady(unsigned int) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* feature = screen()) feature->requestPainter(kCurrentPainter);
}

void WhiteboardController::screenSharingStreamStopped(const rz::types::SessionId&) {
    CVN_DCHECK_MAIN_THREAD();
    resetPainter();
}

void WhiteboardController::screenSharingWhiteboardAllowed(bool allowed) {
    CVN_DCHECK_MAIN_THREAD();
    if (allowed == m_state.watchingAnnotationsAllowed) return;
    m_state.watchingAnnotationsAllowed = allowed;
    recompute();
    notify();
}

void WhiteboardController::screenSharingWhiteboardAction(rz::types::WhiteboardAction action) {
    CVN_DCHECK_MAIN_THREAD();
    // These are requests from other participants, so only the presenter carries them out. The
    // numbers must match those sent by setAnnotationsAllowed, deleteArrow and clear.
    if (!m_painter || !m_state.presenting) return;
    switch (int32_t(action)) {
        case 0:
        case 1:
            setAnnotationsAllowed(int32_t(action) == 1);
            break;
        case 2:
            m_painter->dellAllArrows();
            break;
        case 3:
            m_painter->clearAll();
            break;
        default:
            break;
    }
}

// Installs the painter that requestPainter asked for. The role is settled first, then the colour,
// then the stream flag, because recompute reads the results; the whiteboardStream hook runs last,
// when the state is complete.
void WhiteboardController::screenSharingRequestedPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) {
    CVN_DCHECK_MAIN_THREAD();
    // A repeated report of the same painter must stop here, or the presenter's clearAll below
    // would wipe what has been drawn.
    if (painter == m_painter) return;
    m_painter = painter;
    auto* feature = screen();
    if (!feature) return;
    if (!m_painter) {
        resetPainter();
        return;
    }
    m_state.presenting = m_painter->local;
    if (m_state.presenting) {
        // The presenter's earlier permission choice outlives the old painter and is sent again for
        // the new one.
        feature->setRemoteWhiteboardAllowed(m_state.presentingAnnotationsAllowed);
        if (m_state.tool != State::Tool::None) {
            m_state.tool = State::Tool::None;
            {
                Utils::LockGuard lock(m_painter->image.lock);
                m_painter->tool = WhiteBoard::Painter::kPen;
            }
            notify();
        }
        // A new presenting painter starts empty.
        m_painter->clearAll();
    } else {
        m_state.watchingAnnotationsAllowed = feature->isWhiteboardAllowed();
    }
    std::string color = m_state.color;
    // The default colour is picked once, with the first painter; later painters take over the
    // current colour.
    if (!m_colorChosen) {
        if (m_state.presenting) {
            color = kPresenterColor;
        } else {
            const auto& table = colorTable();
            const uint32_t self = m_services.selfId ? m_services.selfId().value() : 0;
            // Spreads watchers over the palette: with its 127 entries, session 130 gives index 3,
            // "#003399". Different ids can share a colour.
            color = table.empty() ? "#000000" : table[self % table.size()];
        }
        m_colorChosen = true;
    }
    // Every new painter gets the chosen colour: setPenColor skips an unchanged text.
    m_state.color.clear();
    setPenColor(color, false);
    m_streamActive = true;
    recompute();
    notify();
    if (m_services.whiteboardStream) m_services.whiteboardStream(true);
}

// The painter is always dropped, but the rest runs only if the stream was active, so repeated
// stops send a single whiteboardStream(false). presentingAnnotationsAllowed is kept for the next
// presentation.
void WhiteboardController::resetPainter() {
    m_painter.reset();
    if (!m_streamActive) return;
    m_streamActive = false;
    m_state.presenting = false;
    m_state.watchingAnnotationsAllowed = false;
    recompute();
    notify();
    if (m_services.whiteboardStream) m_services.whiteboardStream(false);
}

// The list holds plain pointers and owns nothing, so a provider must remove itself before it is
// destroyed.
void WhiteboardController::addWhiteboardSnapshotProvider(IWhiteboardSnapshotProvider* provider) {
    CVN_DCHECK_MAIN_THREAD();
    if (std::find(m_providers.begin(), m_providers.end(), provider) != m_providers.end()) {
        LOGF(Log::FLT, "[WhiteboardController] image provider %p already registered", static_cast<void*>(provider));
        return;
    }
    m_providers.push_back(provider);
}

void WhiteboardController::removeWhiteboardSnapshotProvider(IWhiteboardSnapshotProvider* provider) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = std::find(m_providers.begin(), m_providers.end(), provider);
    if (it == m_providers.end()) {
        LOGF(Log::FLT, "[WhiteboardController] no %p image provider registered", static_cast<void*>(provider));
        return;
    }
    m_providers.erase(it);
}

void WhiteboardController::getWhiteboardSnapshot() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_providers.empty()) {
        LOGS(Log::FLT, "[WhiteboardController] no image providers yet");
        return;
    }
    auto self = shared_from_this();
    // The provider added last answers. The callback holds a shared_ptr, so the controller stays
    // alive if the answer comes later.
    m_providers.back()->requestWhiteboardSnapshot([self](IWhiteboardSnapshotProvider::WhiteboardSnapshot snapshot) {
        self->onWhiteboardSnapshotReady(snapshot);
    });
}

void WhiteboardController::onWhiteboardSnapshotReady(IWhiteboardSnapshotProvider::WhiteboardSnapshot snapshot) {
    CVN_DCHECK_MAIN_THREAD();
    // A failed capture leaves any earlier snapshot in place.
    if (!snapshot.pixels) {
        LOGS(Log::FLT, "[WhiteboardController] failed to get whiteboard snapshot from provider");
        return;
    }
    releaseSnapshot();
    // Takes ownership of the pixels, which wait here until setFileReady is called with the chosen
    // path.
    m_snapshot = snapshot;
    if (m_services.requestFileName) m_services.requestFileName();
}

void WhiteboardController::setFileReady(const std::string& path, const std::string& format) {
    CVN_DCHECK_MAIN_THREAD();
    // With no file chosen, the snapshot is kept until it is saved, replaced or the controller is
    // destroyed.
    if (path.empty() || format.empty()) {
        LOGS(Log::WRN, "[WhiteboardController] no file selected");
        return;
    }
    if (!m_snapshot.pixels) {
        LOGS(Log::FLT, "[WhiteboardController] failed to capture whiteboard image");
        return;
    }
    LOGF(Log::INF, "[WhiteboardController] Filepath: %s", path.c_str());
    const size_t width = m_snapshot.width;
    const size_t height = m_snapshot.height;
    bool saved = false;
    // The row stride is passed as an int, so width * 4 must fit: the limit 536870911 gives
    // 2147483644. The size check keeps the copy loop from reading past the end of the snapshot.
    if (width > 0 && height > 0 && width <= INT32_MAX / 4 && height <= INT32_MAX &&
        m_snapshot.size >= width * height * 4) {
        // The encoder reads R, G, B, A.
        guchar* rgba = static_cast<guchar*>(g_malloc(width * height * 4));
        // Swaps the first and third byte of each pixel: B, G, R, A of 10, 20, 30, 255 becomes 30,
        // 20, 10, 255.
        for (size_t i = 0; i < width * height; ++i) {
            rgba[i * 4 + 0] = m_snapshot.pixels[i * 4 + 2];
            rgba[i * 4 + 1] = m_snapshot.pixels[i * 4 + 1];
            rgba[i * 4 + 2] = m_snapshot.pixels[i * 4 + 0];
            rgba[i * 4 + 3] = m_snapshot.pixels[i * 4 + 3];
        }
        // The pixbuf uses the buffer without copying it and frees it through the callback, so rgba
        // must not be freed separately.
        GdkPixbuf* image = gdk_pixbuf_new_from_data(
            rgba, GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height), int(width * 4),
            [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
        // Any format text other than these two is written as PNG.
        const bool jpeg = format == "jpg" || format == "jpeg";
        WhiteboardFileWriter writer;
        writer.path = path;
        GError* error = nullptr;
        const gboolean encoded =
            jpeg ? gdk_pixbuf_save_to_callback(image, writeWhiteboardBytes, &writer, "jpeg", &error, "quality", "100",
                                               nullptr)
                 : gdk_pixbuf_save_to_callback(image, writeWhiteboardBytes, &writer, "png", &error, nullptr);
        if (error) g_error_free(error);
        // Closing flushes buffered bytes and can itself fail, so the stream is checked only
        // afterwards.
        if (writer.opened) writer.file.close();
        saved = encoded && writer.ok && writer.file.good();
        g_object_unref(image);
    }
    if (saved) {
        LOGS(Log::INF, "[WhiteboardController] success saving image");
    } else {
        LOGS(Log::FLT, "[WhiteboardController] failed to save image");
    }
    // The snapshot is used up whether or not saving worked; another attempt needs a new
    // getWhiteboardSnapshot.
    releaseSnapshot();
}

}  // namespace Meeting
