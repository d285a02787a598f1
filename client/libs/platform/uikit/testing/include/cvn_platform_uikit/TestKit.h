#pragma once

#include "cvn_platform_uikit/Backend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::uikit {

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
        size_t handledBy = 0;  // subscriptions that received it
    };
    // Events in the order they were delivered to the pages.
    const std::vector<FiredEvent>& deliveredEvents() const { return m_delivered; }
    size_t pendingPostedEvents() const { return m_pendingPosted; }

    // An element of the window's page names a behaviour in its style: the kit asks the host callback.
    ElementEventProc attachBehavior(HWINDOW hwnd, const char* name, void** tag);

    HWINDOW createWindow(unsigned flags, const SciterRect* frame, void* delegateParam) override;
    bool loadFile(HWINDOW hwnd, std::u16string_view url) override;
    bool dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) override;
    bool completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                         std::string_view reason) override;
    uintptr_t windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) override;
    bool fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) override;

private:
    struct State;
    void deliver(const std::string& name, const sciter::value& data, bool posted);
    void destroy(HWINDOW hwnd);

    std::unique_ptr<State> m_state;
    std::vector<FiredEvent> m_delivered;
    size_t m_pendingPosted = 0;
};

}  // namespace cvn::uikit
