#include "cvn_platform_uikit/TestKit.h"

#include "KitPrivate.h"

#include "cvn_platform_mainloop/MainThread.h"

#include <map>
#include <memory>

namespace cvn::uikit {

namespace {

struct TestWindow final : Window {
    int activations = 0;
    bool refuseClose = false;
    std::multimap<std::string, std::function<void(const sciter::value&)>> subscriptions;
};

struct TestRequest final : Request {
    TestKit::RequestOutcome outcome;
};

TestWindow* testWindow(HWINDOW hwnd) { return static_cast<TestWindow*>(hwnd); }

}  // namespace

struct TestKit::State {
    std::vector<std::unique_ptr<TestWindow>> windows;
    std::vector<std::unique_ptr<TestRequest>> requests;
    // Cleared when the kit goes, so that posted deliveries that run later do nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

TestKit::TestKit() : m_state(std::make_unique<State>()) {}

TestKit::~TestKit() {
    *m_state->alive = false;
    for (auto& w : m_state->windows) notifyWindowDestroyed(w.get());
}

std::vector<HWINDOW> TestKit::windows() const {
    std::vector<HWINDOW> out;
    for (auto& w : m_state->windows) out.push_back(w.get());
    return out;
}

std::vector<HWINDOW> TestKit::liveWindows() const {
    std::vector<HWINDOW> out;
    for (auto& w : m_state->windows) {
        if (w->alive) out.push_back(w.get());
    }
    return out;
}

TestKit::WindowInfo TestKit::info(HWINDOW hwnd) const {
    WindowInfo i;
    if (!hwnd) return i;
    i.flags = hwnd->flags;
    i.delegateParam = hwnd->delegateParam;
    i.url = hwnd->url;
    i.state = hwnd->state;
    i.activations = testWindow(hwnd)->activations;
    i.alive = hwnd->alive;
    return i;
}

void TestKit::setRefuseClose(HWINDOW hwnd, bool refuse) {
    if (hwnd) testWindow(hwnd)->refuseClose = refuse;
}

void TestKit::userClose(HWINDOW hwnd) { windowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 0); }

HWINDOW TestKit::createWindow(unsigned flags, const SciterRect*, void* delegateParam) {
    auto w = std::make_unique<TestWindow>();
    w->flags = flags;
    w->delegateParam = delegateParam;
    m_state->windows.push_back(std::move(w));
    return m_state->windows.back().get();
}

bool TestKit::loadFile(HWINDOW hwnd, std::u16string_view url) {
    hwnd->url = std::u16string(url);
    return true;
}

TestKit::Load TestKit::requestResource(HWINDOW hwnd, std::u16string_view url) {
    return requestResource(hwnd, url, PageRequest{});
}

TestKit::Load TestKit::requestResource(HWINDOW hwnd, std::u16string_view url, const PageRequest& page) {
    Load load;
    if (!hwnd || !hwnd->alive) {
        load.answer = LOAD_DISCARD;
        return load;
    }
    auto rq = std::make_unique<TestRequest>();
    rq->window = hwnd;
    rq->uri = std::u16string(url);
    rq->type = page.type;
    rq->headers = page.headers;
    rq->parameters = page.parameters;
    rq->body.assign(page.body.begin(), page.body.end());
    HREQUEST handle = rq.get();
    m_state->requests.push_back(std::move(rq));

    std::vector<uint8_t> data;
    hwnd->loadingUri = &handle->uri;
    hwnd->loadingData = &data;
    hwnd->loadingAnswered = false;
    load.answer = notifyLoadData(hwnd, url, handle);
    if (hwnd->loadingAnswered) load.data = std::move(data);
    hwnd->loadingUri = nullptr;
    hwnd->loadingData = nullptr;
    load.request = handle;
    return load;
}

TestKit::RequestOutcome TestKit::requestOutcome(HREQUEST rq) const {
    if (!rq) return {};
    RequestOutcome outcome = static_cast<TestRequest*>(rq)->outcome;
    outcome.dataType = rq->dataType;
    outcome.dataEncoding = rq->dataEncoding;
    outcome.uses = rq->uses;
    return outcome;
}

bool TestKit::dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) {
    // Only inside the load-data callback of that resource; the bytes are copied.
    if (!hwnd->loadingUri || *hwnd->loadingUri != uri) return false;
    hwnd->loadingData->assign(data, data + size);
    hwnd->loadingAnswered = true;
    return true;
}

bool TestKit::completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                              std::string_view reason) {
    auto* r = static_cast<TestRequest*>(rq);
    if (r->done) return false;
    r->done = true;
    r->outcome.done = true;
    r->outcome.ok = ok;
    r->outcome.status = status;
    if (data) r->outcome.data.assign(data, data + size);
    r->outcome.reason = std::string(reason);
    return true;
}

void TestKit::destroy(HWINDOW hwnd) { notifyWindowDestroyed(hwnd); }

uintptr_t TestKit::windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) {
    auto* w = testWindow(hwnd);
    // A closed window's handle stays valid until the kit goes; it says so and takes no more commands.
    if (!w->alive) return command == SCITER_WINDOW_GET_STATE ? uintptr_t(SCITER_WINDOW_STATE_CLOSED) : 0;
    switch (command) {
        case SCITER_WINDOW_GET_STATE:
            return w->state;
        case SCITER_WINDOW_ACTIVATE:
            if (p1) ++w->activations;
            return 1;
        case SCITER_WINDOW_SET_STATE:
            if (p1 == SCITER_WINDOW_STATE_CLOSED) {
                if (p2 == 0 && w->refuseClose) return 0;
                destroy(hwnd);
                return 1;
            }
            w->state = unsigned(p1);
            return 1;
        default:
            return 0;
    }
}

void TestKit::onGlobalEvent(HWINDOW hwnd, std::string name, std::function<void(const sciter::value&)> handler) {
    if (hwnd) testWindow(hwnd)->subscriptions.emplace(std::move(name), std::move(handler));
}

void TestKit::deliver(const std::string& name, const sciter::value& data, bool posted) {
    FiredEvent e{name, data, posted, 0};
    // Handlers may open or close windows: walk a snapshot of the live windows.
    for (HWINDOW hwnd : liveWindows()) {
        auto range = testWindow(hwnd)->subscriptions.equal_range(name);
        std::vector<std::function<void(const sciter::value&)>> handlers;
        for (auto it = range.first; it != range.second; ++it) handlers.push_back(it->second);
        for (auto& h : handlers) {
            h(data);
            ++e.handledBy;
        }
    }
    m_delivered.push_back(std::move(e));
}

ElementEventProc TestKit::attachBehavior(HWINDOW hwnd, const char* name, void** tag) {
    return notifyAttachBehavior(hwnd, nullptr, name, tag);
}

bool TestKit::fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) {
    const std::string name = sciter::utf16_to_utf8(evt.name);
    if (!post) {
        deliver(name, evt.data, false);
        return true;
    }
    ++m_pendingPosted;
    post_to_main_thread([this, alive = std::weak_ptr<bool>(m_state->alive), name, data = evt.data] {
        auto a = alive.lock();
        if (!a || !*a) return;
        --m_pendingPosted;
        deliver(name, data, true);
    });
    return true;
}

}  // namespace cvn::uikit
