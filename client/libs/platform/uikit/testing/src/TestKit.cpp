/*
 * Keeps windows, requests and elements as plain records and drives the host's callbacks from them,
 * so tests run without an engine or a screen. Host calls such as dataReady, setTimer or fireEvent
 * change the records in State, while test calls such as requestResource, fireTimer or mouse go the
 * other way, through the notify and deliver functions of the base, into the host's behaviours.
 * Records outlive the closing of a window or the removal of an element, so raw handles stay valid
 * while the kit lives. Posted events and pictures run later on the main thread and check a shared
 * flag first, because the kit may be gone by then.
 */
#include "cvn_platform_uikit/TestKit.h"

#include "KitPrivate.h"

#include "cvn_platform_mainloop/MainThread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace cvn::uikit {

namespace {

struct TestWindow final : Window {
    int activations = 0;
    bool refuseClose = false;
    // One name may have several handlers; a multimap keeps those of equal name in the order they
    // subscribed.
    std::multimap<std::string, std::function<void(const sciter::value&)>> subscriptions;
};

// The outcome is filled once, by completeRequest. The data type, encoding and uses are not kept up
// to date in it; requestOutcome reads them from the base at the time of the call.
struct TestRequest final : Request {
    TestKit::RequestOutcome outcome;
};

struct TestElement final : Element {
    // False once removeElement has begun. The record itself stays, so calls with an old handle can
    // test this instead of touching freed memory.
    bool present = true;
    // Timer id to its period in milliseconds. No clock runs here; a timer goes off only through
    // fireTimer.
    std::map<uintptr_t, unsigned> timers;
    std::vector<TestVideoDestination*> destinations;  // the kit's reference each
    // What a rendering of the element shows: width, height and one colour (B, G, R, A); none when empty.
    unsigned pictureWidth = 0;
    unsigned pictureHeight = 0;
    std::vector<uint8_t> picture;
};

// The downcast holds because createWindow makes every window of this kit a TestWindow. It does not
// check for null; callers do where null may come.
TestWindow* testWindow(HWINDOW hwnd) { return static_cast<TestWindow*>(hwnd); }

std::string frameSize(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

struct TestKit::State {
    // Records are held by pointer, so handles given out stay good when the vector grows during a
    // callback.
    std::vector<std::unique_ptr<TestWindow>> windows;
    std::vector<std::unique_ptr<TestRequest>> requests;
    std::vector<std::unique_ptr<TestElement>> elements;
    // Plain pointers without a reference of their own. After its element has gone, an entry is
    // usable only while someone else still holds a reference.
    std::vector<TestVideoDestination*> destinations;
    HELEMENT focused = nullptr;
    HELEMENT captured = nullptr;
    // Cleared when the kit goes, so that posted deliveries that run later do nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

TestKit::TestKit() : m_state(std::make_unique<State>()) {}

TestKit::~TestKit() {
    *m_state->alive = false;
    closeWindows();
}

void TestKit::closeWindows() {
    // By index: a window's end may open another.
    for (size_t i = 0; i < m_state->windows.size(); ++i) destroy(m_state->windows[i].get());
}

long TestVideoDestination::release() {
    // fetch_sub gives the count before the subtraction, so the last holder sees 1 there and 0 in
    // n. Taking n from the same atomic step lets exactly one thread delete the object.
    const long n = m_refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

bool TestVideoDestination::start_streaming(int width, int height, int colorSpace, sciter::video_source*) {
    // Only the 32-bit format is taken, since show() counts four bytes to a pixel. Requiring
    // positive sizes also lets a width of 0 mean "not streaming".
    if (!m_alive || width <= 0 || height <= 0 || colorSpace != int(COLOR_SPACE_RGB32)) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_width = width;
    m_height = height;
    m_starts.push_back(frameSize(width, height) + " space " + std::to_string(colorSpace));
    return true;
}

bool TestVideoDestination::stop_streaming() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Later frames are refused until the next start. Stopping when nothing was started does no
    // harm and also returns true.
    m_width = m_height = 0;
    return true;
}

bool TestVideoDestination::render_frame(const uint8_t* data, unsigned size) { return show(data, size, 0, false); }

bool TestVideoDestination::render_frame(const uint8_t* data, unsigned size, unsigned stride) {
    return show(data, size, stride, true);
}

bool TestVideoDestination::show(const uint8_t* data, unsigned size, unsigned stride, bool strided) {
    if (!m_alive || !data) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_width == 0) return false;
    const size_t row = size_t(m_width) * 4;
    const size_t step = strided ? stride : row;
    // The last row needs no padding after it. For 640x480 a row is 2560 bytes: unstrided, size
    // must be at least 1228800; with stride 2600 it is 2600 * 479 + 2560 = 1247960. The height is
    // at least 1 here, as it is set and cleared together with the width, so the subtraction cannot
    // wrap.
    if (step < row || size < step * size_t(m_height - 1) + row) return false;
    std::string line = frameSize(m_width, m_height) + " " + std::to_string(data[0]) + "," + std::to_string(data[1]) +
                       "," + std::to_string(data[2]) + "," + std::to_string(data[3]);
    if (strided) line += " stride " + std::to_string(stride);
    m_frames.push_back(std::move(line));
    return true;
}

std::vector<std::string> TestVideoDestination::starts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_starts;
}

std::vector<std::string> TestVideoDestination::frames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

HELEMENT TestKit::addElement(HWINDOW hwnd, const std::vector<std::string>& behaviors,
                             std::map<std::string, std::u16string> attributes) {
    if (!hwnd || !hwnd->alive) return nullptr;
    auto e = std::make_unique<TestElement>();
    e->window = hwnd;
    e->attributes = std::move(attributes);
    TestElement* he = e.get();
    // The element is registered with its window and attributes set before any behaviour is made,
    // so a behaviour can already use them while it is being created or attached.
    m_state->elements.push_back(std::move(e));
    for (const auto& name : behaviors) {
        void* tag = nullptr;
        ElementEventProc proc = notifyAttachBehavior(hwnd, he, name.c_str(), &tag);
        // A name the host does not answer is skipped; the element is still created with the
        // others.
        if (!proc) continue;
        // Listed before the attach call, so the behaviour is already among the element's own when
        // its attach code runs.
        he->behaviors.push_back({name, proc, tag, askSubscription(proc, tag)});
        INITIALIZATION_PARAMS p{BEHAVIOR_ATTACH};
        proc(tag, he, HANDLE_INITIALIZATION, &p);
    }
    return he;
}

void TestKit::removeElement(HELEMENT he) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present) return;
    // Set before any behaviour hears of the detach: a nested removal returns at once, and setTimer
    // refuses, so a detaching behaviour cannot start a new timer.
    e->present = false;
    if (m_state->focused == he) m_state->focused = nullptr;
    if (m_state->captured == he) m_state->captured = nullptr;
    // The list is moved out first, so the loop walks a local copy that no callback can change.
    auto behaviors = std::move(e->behaviors);
    e->behaviors.clear();
    for (auto& b : behaviors) {
        INITIALIZATION_PARAMS p{BEHAVIOR_DETACH};
        b.proc(b.tag, e, HANDLE_INITIALIZATION, &p);
    }
    e->timers.clear();
    // Ended only after the behaviours have detached, so they can still stop their streams and drop
    // their references on a live destination. The flag is cleared before release(), which may
    // delete the object.
    for (auto* d : std::exchange(e->destinations, {})) {
        d->m_alive = false;
        d->release();
    }
}

TestVideoDestination* TestKit::bindVideo(HELEMENT he, TestVideoDestination* again) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present) return nullptr;
    // A repeated bind adds no reference and no list entry; the destination already has both from
    // its first bind.
    if (again) return requestVideoBind(e, e, again) ? again : nullptr;
    auto* d = new TestVideoDestination();
    if (!requestVideoBind(e, e, d)) {
        // Gives up the first reference; with no other holder this deletes the destination.
        d->release();
        return nullptr;
    }
    e->destinations.push_back(d);
    m_state->destinations.push_back(d);
    return d;
}

std::vector<TestVideoDestination*> TestKit::videoDestinations() const { return m_state->destinations; }

bool TestKit::setTimer(HELEMENT he, unsigned milliseconds, uintptr_t timerId) {
    auto* e = static_cast<TestElement*>(he);
    if (!e->present) return false;
    // Zero stops the timer, and an id already running is replaced: 100 and then 250 for id 7
    // leaves one timer of 250.
    if (milliseconds == 0) {
        e->timers.erase(timerId);
    } else {
        e->timers[timerId] = milliseconds;
    }
    return true;
}

std::vector<TestKit::Timer> TestKit::timers() const {
    std::vector<Timer> out;
    for (const auto& e : m_state->elements) {
        for (const auto& [id, ms] : e->timers) out.push_back({e.get(), id, ms});
    }
    return out;
}

bool TestKit::mouse(HELEMENT he, unsigned cmd, int x, int y) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present) return false;
    // The primary button is held for these three.
    MOUSE_PARAMS p{cmd, he, {x, y}, MAIN_MOUSE_BUTTON, 0};
    return deliverMouse(e, p);
}

bool TestKit::mouse(HELEMENT he, MOUSE_PARAMS params) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present) return false;
    // Whatever target the caller filled in is overwritten, so the event always names the element
    // it is delivered to.
    params.target = he;
    return deliverMouse(e, params);
}

bool TestKit::key(HELEMENT he, KEY_PARAMS params) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present) return false;
    params.target = he;
    return deliverKey(e, params);
}

void TestKit::setPicture(HELEMENT he, unsigned width, unsigned height, uint32_t bgra) {
    auto* e = static_cast<TestElement*>(he);
    if (!e) return;
    e->pictureWidth = width;
    e->pictureHeight = height;
    e->picture.resize(size_t(width) * height * 4);
    // Each pixel gets the word's bytes in memory order: on a little-endian machine 0xFF112233
    // becomes 33 22 11 FF, that is B, G, R, A. A zero width or height leaves the picture empty,
    // which renderElement reports as no picture.
    for (size_t i = 0; i + 4 <= e->picture.size(); i += 4) std::memcpy(&e->picture[i], &bgra, 4);
}

// Like the real kit's, the answer comes later on the main thread, and not once the element is gone.
bool TestKit::renderElement(HELEMENT he, ElementPictureCallback done, void* param) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present || !done) return false;
    // The lambda holds the flag weakly and checks it before touching e, which the kit owns. The
    // picture is read when the answer runs, so a setPicture made after the request still shows.
    post_to_main_thread([alive = std::weak_ptr<bool>(m_state->alive), e, done, param] {
        const auto a = alive.lock();
        if (!a || !*a || !e->present) return;
        if (e->picture.empty()) {
            done(param, 0, 0, nullptr);
        } else {
            done(param, e->pictureWidth, e->pictureHeight, e->picture.data());
        }
    });
    return true;
}

HELEMENT TestKit::focused() const { return m_state->focused; }

HELEMENT TestKit::captured() const { return m_state->captured; }

bool TestKit::setCapture(HELEMENT he, bool capture) {
    if (capture) {
        m_state->captured = he;
    } else if (m_state->captured == he) {
        m_state->captured = nullptr;
    }
    return true;
}

bool TestKit::setFocus(HELEMENT he) {
    m_state->focused = he;
    return true;
}

bool TestKit::fireTimer(HELEMENT he, uintptr_t id) {
    auto* e = static_cast<TestElement*>(he);
    if (!e || !e->present || !e->timers.count(id)) return false;
    // The timer is not taken out here, so a test can fire the same id repeatedly until it is
    // stopped or the element goes.
    deliverTimer(e, id);
    return true;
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

// A second parameter of 0 makes windowExec honour refuseClose, so the window may stay open after
// this call.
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
    // The kit keeps the request after the callback returns, so the host can complete it later and
    // the test can still query the handle.
    m_state->requests.push_back(std::move(rq));

    std::vector<uint8_t> data;
    hwnd->loadingUri = &handle->uri;
    hwnd->loadingData = &data;
    // Reset for each request, so an earlier answer is not taken for this one. An answer of zero
    // bytes still sets it and gives present but empty data.
    hwnd->loadingAnswered = false;
    load.answer = notifyLoadData(hwnd, url, handle);
    if (hwnd->loadingAnswered) load.data = std::move(data);
    // Both pointers lead to things that belong to this load, one of them a local buffer. Clearing
    // them makes a late dataReady return false instead of writing there.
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
    // The first completion wins; a later one returns false and leaves the recorded outcome as it
    // was.
    if (r->done) return false;
    r->done = true;
    r->outcome.done = true;
    r->outcome.ok = ok;
    r->outcome.status = status;
    if (data) r->outcome.data.assign(data, data + size);
    r->outcome.reason = std::string(reason);
    return true;
}

void TestKit::destroy(HWINDOW hwnd) {
    // Elements go before the window's end is announced, so their behaviours detach while the
    // window is still there.
    for (auto& e : m_state->elements) {
        if (e->window == hwnd) removeElement(e.get());
    }
    notifyWindowDestroyed(hwnd);
}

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
                // Only a close with p2 of 0 can be refused; any other value closes the window
                // without asking.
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

void TestKit::deliver(FiredEvent e) {
    // An element's event stays with its element; the rest go to the pages' subscriptions.
    if (!e.target && !e.source) {
        // Handlers may open or close windows: walk a snapshot of the live windows.
        for (HWINDOW hwnd : liveWindows()) {
            auto range = testWindow(hwnd)->subscriptions.equal_range(e.name);
            // Copied before the calls, because a handler may subscribe again and so change the map
            // being walked.
            std::vector<std::function<void(const sciter::value&)>> handlers;
            for (auto it = range.first; it != range.second; ++it) handlers.push_back(it->second);
            for (auto& h : handlers) {
                h(e.data);
                // Counts handlers, not windows: one subscription in one window and two in another
                // give 3. An element's event keeps 0.
                ++e.handledBy;
            }
        }
    }
    // Recorded after its handlers have run, so an event that a handler fires without posting
    // appears in the list before the one that caused it.
    m_delivered.push_back(std::move(e));
}

ElementEventProc TestKit::attachBehavior(HWINDOW hwnd, const char* name, void** tag) {
    return notifyAttachBehavior(hwnd, nullptr, name, tag);
}

bool TestKit::fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) {
    FiredEvent e{sciter::utf16_to_utf8(evt.name), evt.data, post, 0, evt.he, evt.heTarget};
    if (!post) {
        deliver(std::move(e));
        return true;
    }
    ++m_pendingPosted;
    post_to_main_thread([this, alive = std::weak_ptr<bool>(m_state->alive), e = std::move(e)]() mutable {
        auto a = alive.lock();
        if (!a || !*a) return;
        // Lowered before delivery, so a handler that looks at the pending count no longer sees its
        // own event in it.
        --m_pendingPosted;
        deliver(std::move(e));
    });
    return true;
}

}  // namespace cvn::uikit
