#pragma once

#include "cvn_platform_uikit/Backend.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvn::uikit {

// The video destination of a test element: what the page would have painted, as text. Frames may come from any
// thread.
class TestVideoDestination final : public sciter::video_destination {
public:
    long add_ref() override { return m_refs.fetch_add(1) + 1; }
    long release() override;
    bool is_alive() override { return m_alive; }
    bool start_streaming(int width, int height, int colorSpace, sciter::video_source* source) override;
    bool stop_streaming() override;
    bool render_frame(const uint8_t* data, unsigned size) override;
    bool render_frame(const uint8_t* data, unsigned size, unsigned stride) override;

    // "640x480 space 8" for each start; "640x480 B,G,R,A" (the first pixel) for each frame shown, "stride N" added
    // for the strided form. A frame that does not fit the started size shows nothing.
    std::vector<std::string> starts() const;
    std::vector<std::string> frames() const;
    long references() const { return m_refs; }
    // The page stops showing it while its element is still there (as when the page goes first).
    void end() { m_alive = false; }

private:
    friend class TestKit;
    TestVideoDestination() = default;
    ~TestVideoDestination() override = default;
    bool show(const uint8_t* data, unsigned size, unsigned stride, bool strided);

    std::atomic<long> m_refs{1};  // the kit's, until its element goes
    std::atomic<bool> m_alive{true};
    mutable std::mutex m_lock;
    int m_width = 0, m_height = 0;                // Guarded by m_lock.
    std::vector<std::string> m_starts, m_frames;  // Guarded by m_lock.
};

// The kit without rendering, for tests: windows are records, pages are what the test does in their place. A test
// asks for a window's resources through the load-data path, calls assets as scripts would (Kit::callMethod and
// friends), subscribes to named events as a page does and sees every event fired to the pages. Posted events are
// delivered through post_to_main_thread.
class TestKit final : public Kit {
public:
    TestKit();
    ~TestKit() override;

    struct WindowInfo {
        unsigned flags = 0;
        void* delegateParam = nullptr;
        std::u16string url;
        unsigned state = SCITER_WINDOW_STATE_HIDDEN;
        int activations = 0;
        bool alive = false;
    };
    // Every window created, in creation order, closed ones included.
    std::vector<HWINDOW> windows() const;
    std::vector<HWINDOW> liveWindows() const;
    WindowInfo info(HWINDOW hwnd) const;

    // A page's answer to the close request (state closed with "ask the page"); true refuses.
    void setRefuseClose(HWINDOW hwnd, bool refuse);
    // The user closes the window: the page is asked first.
    void userClose(HWINDOW hwnd);

    struct Load {
        unsigned answer = LOAD_OK;
        std::optional<std::vector<uint8_t>> data;  // what SciterDataReady handed over inside the callback
        HREQUEST request = nullptr;
    };
    // The engine needs a resource of the window's page.
    Load requestResource(HWINDOW hwnd, std::u16string_view url);
    // What a page request carries besides its URL.
    struct PageRequest {
        unsigned type = RRT_GET;
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<std::pair<std::u16string, std::u16string>> parameters;
        std::string body;
    };
    Load requestResource(HWINDOW hwnd, std::u16string_view url, const PageRequest& page);
    struct RequestOutcome {
        bool done = false;
        bool ok = false;
        unsigned status = 0;
        std::vector<uint8_t> data;
        std::string reason;
        std::string dataType;
        std::string dataEncoding;
        int uses = 0;  // the host's uses still held
    };
    RequestOutcome requestOutcome(HREQUEST rq) const;

    // A page of the window subscribes to a named event (the pages' onGlobalEvent).
    void onGlobalEvent(HWINDOW hwnd, std::string name, std::function<void(const sciter::value&)> handler);
    struct FiredEvent {
        std::string name;
        sciter::value data;
        bool posted = false;
        size_t handledBy = 0;       // subscriptions that received it
        HELEMENT source = nullptr;  // an element's event: its source and target
        HELEMENT target = nullptr;
    };
    // Events in the order they were delivered to the pages.
    const std::vector<FiredEvent>& deliveredEvents() const { return m_delivered; }
    size_t pendingPostedEvents() const { return m_pendingPosted; }

    // An element of the window's page names a behaviour in its style: the kit asks the host callback.
    ElementEventProc attachBehavior(HWINDOW hwnd, const char* name, void** tag);

    // An element of the window's page with these attributes names behaviours in its style: the host callback makes
    // each, and those made are attached at once. The handle stays valid until the kit goes.
    HELEMENT addElement(HWINDOW hwnd, const std::vector<std::string>& behaviors,
                        std::map<std::string, std::u16string> attributes = {});
    // The element leaves its page (as it does with its window): behaviours detached, timers stopped, its video
    // destinations no longer alive.
    void removeElement(HELEMENT he);
    // The kit's video-bind request for the element with a new destination, or again with one it had; null (and no
    // new destination) when no behaviour answered the first phase. The kit holds a new destination's first reference
    // until the element goes.
    TestVideoDestination* bindVideo(HELEMENT he, TestVideoDestination* again = nullptr);
    // Every destination handed out, in order.
    std::vector<TestVideoDestination*> videoDestinations() const;

    struct Timer {
        HELEMENT element = nullptr;
        uintptr_t id = 0;
        unsigned milliseconds = 0;
    };
    // The running element timers; a test makes them go off.
    std::vector<Timer> timers() const;
    bool fireTimer(HELEMENT he, uintptr_t id);
    // The user's mouse over the element (MOUSE_DOWN, MOUSE_MOVE, MOUSE_UP at a position from its corner): its
    // behaviours that take mouse events hear it; true when one handled it.
    bool mouse(HELEMENT he, unsigned cmd, int x, int y);
    // Any mouse event, buttons, wheel steps and modifier keys as given.
    bool mouse(HELEMENT he, MOUSE_PARAMS params);
    // A key event as the focused element's behaviours hear it.
    bool key(HELEMENT he, KEY_PARAMS params);
    // The element that last took the keyboard focus, the one holding the mouse capture (null: none), and the
    // script objects of the element's behaviours.
    HELEMENT focused() const;
    // What a rendering of the element shows from now: a picture of one colour (bytes B, G, R, A from the low one).
    // Without one an element renders as no picture.
    void setPicture(HELEMENT he, unsigned width, unsigned height, uint32_t bgra);
    HELEMENT captured() const;
    std::vector<som_asset_t*> scriptObjectsOf(HELEMENT he) const { return scriptObjects(he); }

    void closeWindows() override;
    HWINDOW createWindow(unsigned flags, const SciterRect* frame, void* delegateParam) override;
    bool loadFile(HWINDOW hwnd, std::u16string_view url) override;
    bool dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) override;
    bool completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                         std::string_view reason) override;
    uintptr_t windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) override;
    bool fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) override;
    bool setTimer(HELEMENT he, unsigned milliseconds, uintptr_t timerId) override;
    bool renderElement(HELEMENT he, ElementPictureCallback done, void* param) override;
    bool setCapture(HELEMENT he, bool capture) override;
    bool setFocus(HELEMENT he) override;

private:
    struct State;
    void deliver(FiredEvent e);
    void destroy(HWINDOW hwnd);

    std::unique_ptr<State> m_state;
    std::vector<FiredEvent> m_delivered;
    std::atomic<size_t> m_pendingPosted{0};
};

}  // namespace cvn::uikit
