#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"

#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Streams/IStreamsController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/WideText.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace Meeting {

namespace {

WhiteboardLookup& lookup() {
    static WhiteboardLookup l;
    return l;
}

RemoteControlLookup& remoteLookup() {
    static RemoteControlLookup l;
    return l;
}

std::shared_ptr<WhiteboardController> currentWhiteboard() {
    const auto& l = lookup();
    return l ? l() : nullptr;
}

std::shared_ptr<RemoteControlInput> currentRemoteControl() {
    const auto& l = remoteLookup();
    return l ? l() : nullptr;
}

}  // namespace

void setWhiteboardBehaviourLookup(WhiteboardLookup l) { lookup() = std::move(l); }

void setRemoteControlBehaviourLookup(RemoteControlLookup l) { remoteLookup() = std::move(l); }

}  // namespace Meeting

namespace sciter {

namespace {

using Remote = Meeting::RemoteControlInput;

// The render stream of the whiteboard.
constexpr uint32_t kWhiteboardStream = 500;

// Sent as soon as they go down, without waiting for a character.
bool specialKey(unsigned code) {
    static const std::set<unsigned> keys = [] {
        std::set<unsigned> k = {KB_ESCAPE, KB_ENTER,      KB_TAB,         KB_BACKSPACE,   KB_DELETE,    KB_RIGHT,
                                KB_LEFT,   KB_DOWN,       KB_UP,          KB_PAGE_UP,     KB_PAGE_DOWN, KB_HOME,
                                KB_END,    KB_LEFT_SUPER, KB_RIGHT_SUPER, KB_NUMPAD_ENTER};
        for (unsigned f = KB_F1; f <= KB_F12; ++f) k.insert(f);
        return k;
    }();
    return keys.count(code) != 0;
}

int32_t remoteModifiers(unsigned altState) {
    int32_t m = 0;
    if (altState & SHIFT_KEY_PRESSED) m |= Remote::kShift;
    if (altState & CONTROL_KEY_PRESSED) m |= Remote::kControl;
    if (altState & ALT_KEY_PRESSED) m |= Remote::kAlt;
    return m;
}

std::string utf8(unsigned cp) {
    std::string out;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
    Utils::appendUtf8(out, cp);
    return out;
}

int32_t scriptInt(const value& v) { return v.is_int() ? int32_t(v.get_int64()) : 0; }

}  // namespace

// What scripts reach as the element's `nativeWhiteboard`.
class UIWhiteboard::Native final : public om::asset<UIWhiteboard::Native> {
public:
    explicit Native(UIWhiteboard* owner) : m_owner(owner) {}
    bool reportScreenPosition(value x, value y, value width, value height) {
        CVN_DCHECK_MAIN_THREAD();
        return m_owner ? m_owner->reportScreenPosition(x, y, width, height) : false;
    }
    void drop() { m_owner = nullptr; }
    som_passport_t* asset_get_passport() const override {
        static om::passport_def def("nativeWhiteboard",
                                    {om::method<&Native::reportScreenPosition>("reportScreenPosition")}, {});
        return def.get();
    }

private:
    UIWhiteboard* m_owner;
};

UIWhiteboardFactory whiteboard_factory_instance;
UIImageProviderFactory image_provider_factory_instance;

event_handler* UIWhiteboardFactory::create(HELEMENT) { return new UIWhiteboard(); }

event_handler* UIImageProviderFactory::create(HELEMENT) { return new UIImageProvider(); }

UIWhiteboard::UIWhiteboard() : m_native(new Native(this)) {}

UIWhiteboard::~UIWhiteboard() { m_native->drop(); }

bool UIWhiteboard::subscription(HELEMENT, unsigned& eventGroups) {
    CVN_DCHECK_MAIN_THREAD();
    eventGroups = HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS;
    return true;
}

som_asset_t* UIWhiteboard::script_object() {
    CVN_DCHECK_MAIN_THREAD();
    return m_native.ptr();
}

void UIWhiteboard::attached(HELEMENT he) {
    CVN_DCHECK_MAIN_THREAD();
    m_element = he;
    m_pressed = false;
    m_whiteboard = Meeting::currentWhiteboard();
    m_remote = Meeting::currentRemoteControl();
    if (m_whiteboard) {
        m_whiteboardConnection = m_whiteboard->stateChanged.connect([this] {
            m_toolSelected = m_whiteboard->getState().tool != Meeting::WhiteboardController::State::Tool::None;
        });
        m_toolSelected = m_whiteboard->getState().tool != Meeting::WhiteboardController::State::Tool::None;
    }
    if (m_remote) {
        m_remoteConnection = m_remote->connectChanged([this] { onRemoteControlChanged(); });
        onRemoteControlChanged();
    }
    if (auto* streams = Streams::getStreams()) {
        m_areaConnection = streams->areaChanged.connect(
            [this](uint32_t id, uint32_t w, uint32_t h, const rz::types::Rect& area) { onArea(id, w, h, area); });
        if (const auto stream = streams->getStream(kWhiteboardStream)) {
            const auto g = stream->geometry();
            m_frameWidth = g.frameWidth;
            m_frameHeight = g.frameHeight;
            m_area = g.area;
        }
    }
}

void UIWhiteboard::detached(HELEMENT) {
    CVN_DCHECK_MAIN_THREAD();
    m_element = nullptr;
    m_whiteboardConnection.disconnect();
    m_remoteConnection.disconnect();
    m_areaConnection.disconnect();
    if (m_pressed && m_whiteboard) m_whiteboard->toolReleased(0, 0);
    m_pressed = false;
    m_whiteboard.reset();
    m_remote.reset();
    delete this;
}

void UIWhiteboard::onRemoteControlChanged() {
    const bool directing = m_remote && m_remote->directing();
    if (directing && !m_directorMode) takeFocus();
    m_directorMode = directing;
}

void UIWhiteboard::takeFocus() {
    if (m_element) SciterSetElementState(m_element, STATE_FOCUS, 0, true);
}

void UIWhiteboard::onArea(uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area) {
    if (id != kWhiteboardStream) return;
    m_frameWidth = width;
    m_frameHeight = height;
    m_area = area;
    fit();
}

bool UIWhiteboard::reportScreenPosition(value x, value y, value width, value height) {
    CVN_DCHECK_MAIN_THREAD();
    m_box = {scriptInt(x), scriptInt(y), scriptInt(width), scriptInt(height)};
    fit();
    return false;
}

void UIWhiteboard::fit() {
    m_scale = 1.0;
    // Nothing to fit into, or nothing to fit: the image keeps its last place.
    if (m_box.width == 0 || m_box.height == 0) return;
    if (m_frameHeight == 0 || m_area.width == 0 || m_area.height == 0) return;
    const double sx = double(m_box.width) / double(m_area.width);
    const double sy = double(m_box.height) / double(m_area.height);
    if (sx > sy) {
        const auto w = int32_t(double(m_area.width) * sy);
        m_image = {m_box.x + (m_box.width - w) / 2, m_box.y, w, m_box.height};
        m_scale = sy;
    } else {
        const auto h = int32_t(double(m_area.height) * sx);
        m_image = {m_box.x, m_box.y + (m_box.height - h) / 2, m_box.width, h};
        m_scale = sx;
    }
}

bool UIWhiteboard::map(int x, int y, int32_t* boardX, int32_t* boardY) const {
    const int64_t dx = int64_t(x) + m_box.x - m_image.x;
    const int64_t dy = int64_t(y) + m_box.y - m_image.y;
    *boardX = int32_t(double(dx) / m_scale) + m_area.x;
    *boardY = int32_t(double(dy) / m_scale) + m_area.y;
    return dx >= 0 && dx <= m_image.width && dy >= 0 && dy <= m_image.height;
}

bool UIWhiteboard::handle_mouse(HELEMENT, MOUSE_PARAMS& params) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_directorMode && !m_toolSelected) return remoteMouse(params);
    return toolMouse(params);
}

bool UIWhiteboard::toolMouse(const MOUSE_PARAMS& params) {
    if (!(params.button_state & MAIN_MOUSE_BUTTON)) return false;
    int32_t x = 0;
    int32_t y = 0;
    const bool inside = map(params.pos.x, params.pos.y, &x, &y);
    // A captured pointer may leave the board: its strokes end at the edge.
    const uint32_t bx = x > 0 ? uint32_t(x) : 0;
    const uint32_t by = y > 0 ? uint32_t(y) : 0;
    switch (params.cmd) {
        case MOUSE_DOWN:
            if (!inside || m_pressed) return false;
            m_pressed = true;
            if (m_element) SciterSetCapture(m_element);
            if (m_whiteboard) m_whiteboard->toolPressed(bx, by);
            return true;
        case MOUSE_MOVE:
            if (!m_pressed) return false;
            if (m_whiteboard) m_whiteboard->toolMoved(bx, by);
            return true;
        case MOUSE_UP:
            if (!m_pressed) return false;
            m_pressed = false;
            if (m_element) SciterReleaseCapture(m_element);
            if (m_whiteboard) m_whiteboard->toolReleased(bx, by);
            return true;
        default:
            return false;
    }
}

bool UIWhiteboard::remoteMouse(const MOUSE_PARAMS& params) {
    const int32_t modifiers = remoteModifiers(params.alt_state);
    if (params.cmd == MOUSE_WHEEL) {
        if (params.button_state != 0 && m_remote) {
            const auto dx = int16_t(uint16_t(params.button_state >> 16));
            const auto dy = int16_t(uint16_t(params.button_state & 0xFFFF));
            m_remote->sendWheelEvent(dx, dy, modifiers);
        }
        return true;
    }
    int32_t button = Remote::kMain;
    int32_t clicks = 0;
    if (params.button_state & MAIN_MOUSE_BUTTON) {
        clicks = 1;
    } else if (params.button_state & PROP_MOUSE_BUTTON) {
        button = Remote::kRight;
        clicks = 1;
    } else if (params.button_state & MIDDLE_MOUSE_BUTTON) {
        button = Remote::kMiddle;
        clicks = 1;
    }
    int32_t kind = Remote::kMove;
    switch (params.cmd) {
        case MOUSE_DCLICK:
            clicks = 2;
            [[fallthrough]];
        case MOUSE_DOWN:
            kind = Remote::kDown;
            takeFocus();
            break;
        case MOUSE_UP:
            kind = Remote::kUp;
            break;
        case MOUSE_MOVE:
            kind = clicks != 0 ? Remote::kDrag : Remote::kMove;
            break;
        default:
            return false;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (map(params.pos.x, params.pos.y, &x, &y) && m_remote)
        m_remote->sendMouseEvent(kind, button, clicks, x, y, modifiers);
    return true;
}

void UIWhiteboard::sendKey(bool down) {
    if (m_remote) m_remote->sendKeyEvent(m_keyText, m_keyCode, down, m_keyRepeat, m_modifiers);
}

bool UIWhiteboard::handle_key(HELEMENT, KEY_PARAMS& params) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_directorMode || m_toolSelected) return false;
    switch (params.cmd) {
        case KEY_DOWN | SINKING: {
            m_keyConsumed = false;
            m_keyText.clear();
            m_keyCode = int32_t(params.key_code);
            m_keyDown = true;
            m_modifiers = remoteModifiers(params.alt_state);
            const unsigned code = params.key_code;
            if (params.alt_state & CONTROL_KEY_PRESSED) {
                if (code == 'A' || code == 'C' || code == 'F' || code == 'V' || code == 'X' || code == 'Z')
                    m_modifiers |= Remote::kShortcut;
            } else if (!specialKey(code)) {
                return false;
            }
            m_keyConsumed = true;
            sendKey(true);
            m_keyDown = false;
            sendKey(false);
            return true;
        }
        case KEY_CHAR | SINKING:
            if (m_keyConsumed) return true;
            m_keyText = utf8(params.key_code);
            sendKey(m_keyDown);
            return false;
        case KEY_UP | SINKING:
            if (m_keyConsumed) return true;
            m_keyDown = false;
            sendKey(false);
            return false;
        default:
            return false;
    }
}

bool UIImageProvider::subscription(HELEMENT, unsigned& eventGroups) {
    CVN_DCHECK_MAIN_THREAD();
    eventGroups = HANDLE_INITIALIZATION;
    return true;
}

void UIImageProvider::attached(HELEMENT he) {
    CVN_DCHECK_MAIN_THREAD();
    m_element = he;
    // Without a meeting now, never: a later meeting's whiteboard asks the providers attached in it.
    const auto whiteboard = Meeting::currentWhiteboard();
    if (!whiteboard) return;
    whiteboard->addWhiteboardSnapshotProvider(this);
    m_whiteboard = whiteboard;
}

void UIImageProvider::detached(HELEMENT) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto whiteboard = m_whiteboard.lock()) whiteboard->removeWhiteboardSnapshotProvider(this);
    // The kit answers no rendering once the element is gone: the request still gets its (empty) answer.
    if (m_rendering) whiteboardSnapshotReady({});
    delete this;
}

void UIImageProvider::createWhiteboardSnapshot() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_element) {
        LOGS(Log::FLT, "[WhiteboardController] no element ready");
        whiteboardSnapshotReady({});
        return;
    }
    m_rendering = true;
    if (!SciterRenderElement(m_element, &UIImageProvider::onPicture, this)) {
        m_rendering = false;
        LOGS(Log::FLT, "[WhiteboardController] image is invalid");
        whiteboardSnapshotReady({});
    }
}

// The kit renders asynchronously and answers once, on the main thread, while the element lives.
void UIImageProvider::onPicture(void* param, unsigned width, unsigned height, const uint8_t* bgra) {
    CVN_DCHECK_MAIN_THREAD();
    auto* self = static_cast<UIImageProvider*>(param);
    self->m_rendering = false;
    if (!bgra) {
        LOGS(Log::FLT, "[WhiteboardController] image is invalid");
        self->whiteboardSnapshotReady({});
        return;
    }
    const size_t size = size_t(width) * size_t(height) * 4;
    auto* pixels = size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
    if (!pixels) {
        self->whiteboardSnapshotReady({});
        return;
    }
    std::memcpy(pixels, bgra, size);
    self->whiteboardSnapshotReady({width, height, pixels, uint64_t(size)});
}

}  // namespace sciter
