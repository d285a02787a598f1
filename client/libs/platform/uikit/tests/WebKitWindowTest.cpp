#include "WebKitFixture.h"
#include "XWindowFunctions.h"

#include "cvn_platform_uikit/Wire.h"
#include "cvn_testing/XvfbServer.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {
extern const unsigned char page[];
extern const size_t page_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;

class WebKitWindowTest : public cvn::testing::WebKitFixture {
protected:
    WebKitWindowTest() : WebKitFixture(cvn::testing::page, cvn::testing::page_size) {}
};

TEST_F(WebKitWindowTest, PageCallsNativeSynchronouslyAndRendersHostEvents) {
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    Probe* probe = root->probe.ptr();

    sciter::om::hasset<PageWindow> window(new PageWindow());
    HWINDOW hwnd = window->get_hwnd();
    ASSERT_NE(nullptr, hwnd);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    ASSERT_TRUE(runUntil([&] { return probe->has("painted:42"); }, kColourWaitSeconds))
        << "the page never reported its first paint; notes: " << probe->notes.size()
        << " requests: " << window->requested.size();

    const Rgb green{0, 128, 0}, red{255, 0, 0}, blue{0, 0, 255};
    cvn::uikit::WebKitKit::Capture shot;
    ASSERT_TRUE(runUntil(
        [&] {
            shot = kit->captureWindowForTesting(hwnd);
            return near(pixelAt(shot, 150, 150), green);
        },
        kColourWaitSeconds))
        << "box pixel " << pixelAt(shot, 150, 150).r << "," << pixelAt(shot, 150, 150).g << ","
        << pixelAt(shot, 150, 150).b;
    EXPECT_TRUE(near(pixelAt(shot, 600, 400), red));

    // A named event from the host: the page asks again and re-renders.
    probe->color = "rgb(0, 0, 255)";
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = u"probe-change";
    evt.data.set_item("n", value(1));
    ASSERT_TRUE(SciterFireEvent(&evt, true, nullptr));
    ASSERT_TRUE(runUntil([&] { return probe->has("event:{\"n\":1}"); }, kColourWaitSeconds));
    ASSERT_TRUE(runUntil(
        [&] {
            shot = kit->captureWindowForTesting(hwnd);
            return near(pixelAt(shot, 150, 150), blue);
        },
        kColourWaitSeconds))
        <<
        [&] {
            std::string n;
            for (auto& x : probe->notes) n += x + " | ";
            return n;
        }()
        << " box pixel " << pixelAt(shot, 150, 150).r << "," << pixelAt(shot, 150, 150).g << ","
        << pixelAt(shot, 150, 150).b;
    EXPECT_TRUE(near(pixelAt(shot, 600, 400), red));

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    EXPECT_EQ(nullptr, window->get_hwnd());
    SciterReleaseGlobalAsset(root.ptr());
}

// A native object the page was handed, counted while it lives.
class Counted : public sciter::om::asset<Counted> {
public:
    explicit Counted(int id) : m_id(id) { ++live; }
    ~Counted() override { --live; }
    int id() { return m_id; }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Counted", {sciter::om::method<&Counted::id>("id")}, {});
        return def.get();
    }
    static inline int live = 0;

private:
    int m_id;
};

// Hands the page a new object at each call, as a meeting's layout does at each refresh, or the same one.
class Maker : public sciter::om::asset<Maker> {
public:
    Maker() : m_same(new Counted(0)) {}
    value make() { return value::wrap_asset(new Counted(++m_made)); }
    value same() { return value::wrap_asset(m_same.ptr()); }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def(
            "Maker", {sciter::om::method<&Maker::make>("make"), sciter::om::method<&Maker::same>("same")}, {});
        return def.get();
    }

private:
    int m_made = 0;
    sciter::om::hasset<Counted> m_same;
};

// What the page no longer reaches is let go in both processes, however many the page was handed: the native
// objects end, while the one a script keeps, and a method kept apart from its object, go on working and the same
// object stays the same script value.
TEST_F(WebKitWindowTest, ObjectsThePageNoLongerReachesAreLetGo) {
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    Probe* probe = root->probe.ptr();
    probe->data = value::wrap_asset(new Maker());
    sciter::om::hasset<PageWindow> window(new PageWindow());
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe->has("painted:42"); }, kColourWaitSeconds));
    const auto inPage = [&](const std::string& script) {
        std::optional<std::vector<std::string>> answers;
        kit->evaluateInWindowsForTesting(
            "(() => { try { return String(" + script + "); } catch (e) { return 'threw ' + e; } })()",
            [&](std::vector<std::string> results) { answers = std::move(results); });
        EXPECT_TRUE(runUntil([&] { return answers.has_value(); }, kColourWaitSeconds)) << script;
        return answers && answers->size() == 1 ? answers->front() : std::string("no answer");
    };
    constexpr int kMade = 3000;
    const int before = Counted::live;
    EXPECT_EQ("1", inPage("(() => { const m = ScriptOM.probe.getData(); globalThis.kept = m.make();"
                          " globalThis.keptId = m.make().id; return globalThis.kept.id(); })()"));
    EXPECT_EQ("true", inPage("(() => { const m = ScriptOM.probe.getData(); let sum = 0;"
                             " for (let i = 0; i < " +
                             std::to_string(kMade) + "; ++i) sum += m.make().id(); return sum > 0; })()"));
    // The page's collector runs as the page allocates.
    EXPECT_TRUE(runUntil(
        [&] {
            inPage("(() => { for (let i = 0; i < 64; ++i) new ArrayBuffer(1 << 20); return 0; })()");
            return Counted::live - before < kMade / 10;
        },
        kColourWaitSeconds))
        << Counted::live - before << " of " << kMade + 2 << " objects still held";
    EXPECT_EQ("1", inPage("globalThis.kept.id()"));
    EXPECT_EQ("2", inPage("globalThis.keptId()"));
    EXPECT_EQ("true", inPage("(() => { const m = ScriptOM.probe.getData(); return m.same() === m.same(); })()"));
    EXPECT_EQ("0", inPage("ScriptOM.probe.getData().same().id()"));
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    probe->data = value();
    SciterReleaseGlobalAsset(root.ptr());
}

// Native values reach the page as the same script values, whatever way the bridge makes them: texts with every
// kind of character, numbers of each width, nesting, empty containers, and lists and maps holding what plain data
// has no form for (undefined, dates, objects).
TEST_F(WebKitWindowTest, NativeValuesReachThePageAsTheSameScriptValues) {
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    Probe* probe = root->probe.ptr();
    sciter::om::hasset<PageWindow> window(new PageWindow());
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe->has("painted:42"); }, kColourWaitSeconds));

    // The page's own description of what it got: JSON for the data, then each container's keys and the kinds of
    // its members, so that undefined members, dates, objects and negative zero show.
    const std::string describe = R"js((() => {
      const kind = (v) => v === undefined ? 'u' : v === null ? 'n' : v instanceof Date ? 'date:' + v.getTime()
        : Array.isArray(v) ? '[' + v.map(kind).join(',') + ']'
        : typeof v === 'object' ? (typeof v.note === 'function' ? 'probe'
          : '{' + Object.keys(v).map((k) => JSON.stringify(k) + ':' + kind(v[k])).join(',') + '}')
        : typeof v === 'number' ? (Object.is(v, -0) ? '-0' : 'num:' + v) : typeof v + ':' + JSON.stringify(v);
      return kind(ScriptOM.probe.getData());
    })())js";
    value text = value::make_map();
    text.set_item("plain", value(std::string("abc")));
    text.set_item("marks", value(std::string("q\"uote b\\ack /slash")));
    text.set_item("controls", value(std::string("a\nb\tc") + '\x01' + "d" + '\x1f' + '\0' + "e"));
    text.set_item("wide", value(std::string("\u00e9\u20ac\U0001F600\u2028\u2029")));
    text.set_item("k\"ey\n", value(1));
    value numbers = value::make_array();
    for (const value& n :
         {value(0), value(-2147483647 - 1), value(2147483647), value::make_int64(5000000000ll),
          value::make_int64(-9007199254740993ll), value(0.1), value(-0.0), value(1e300), value(5e-324), value(2.5)})
        numbers.append(n);
    value nested = value::make_map();
    value deep = value::make_array();
    deep.append(value::make_array());
    deep.append(value::make_map());
    deep.append(value::null());
    deep.append(value(true));
    nested.set_item("deep", deep);
    value odd = value::make_map();
    odd.set_item("nothing", value());
    odd.set_item("when", value::make_date(116444736000000000 + 10000));
    // A list's records: plain data with dates at several depths, one under a key that must be escaped.
    value record = value::make_map();
    record.set_item("text", value(std::string("hi")));
    record.set_item("date", value::make_date(116444736000000000 + 20000));
    value sender = value::make_map();
    sender.set_item("name", value(std::string("Bob")));
    sender.set_item("seen\"at", value::make_date(116444736000000000 + 30000));
    record.set_item("sender", sender);
    value stamps = value::make_array();
    stamps.append(value(7));
    stamps.append(value::make_date(116444736000000000 + 40000));
    record.set_item("stamps", stamps);
    value records = value::make_array();
    records.append(record);
    records.append(value::make_date(116444736000000000));
    value odd2 = value::make_array();
    odd2.append(value(1));
    odd2.append(value::wrap_asset(probe));
    odd2.append(value());
    odd2.append(value(std::numeric_limits<double>::infinity()));

    struct Case {
        const char* name;
        value data;
        std::string seen;
    };
    const Case cases[] = {
        {"texts", text,
         R"({"plain":string:"abc","marks":string:"q\"uote b\\ack /slash","controls":string:"a\nb\tc\u0001d\u001f\u0000e",)"
         R"("wide":string:"é€😀  ","k\"ey\n":num:1})"},
        {"numbers", numbers,
         "[num:0,num:-2147483648,num:2147483647,num:5000000000,num:-9007199254740992,num:0.1,-0,num:1e+300,"
         "num:5e-324,num:2.5]"},
        {"nesting", nested, R"({"deep":[[],{},n,boolean:true]})"},
        {"undefined and a date in a map", odd, R"({"nothing":u,"when":date:1})"},
        {"dates among plain data", records,
         R"([{"text":string:"hi","date":date:2,"sender":{"name":string:"Bob","seen\"at":date:3},)"
         R"("stamps":[num:7,date:4]},date:0])"},
        {"an object, undefined and infinity in a list", odd2, "[num:1,probe,u,num:Infinity]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->data = c.data;
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting(describe, [&](std::vector<std::string> r) { results = std::move(r); });
        ASSERT_TRUE(runUntil([&] { return results.has_value(); }, kColourWaitSeconds));
        ASSERT_EQ(results->size(), 1u);
        EXPECT_EQ(results->front(), c.seen);
    }
    probe->data = value();
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// A window whose page makes its own HTTP requests: the host takes them over and answers them later.
class HttpPageWindow : public sciter::window {
public:
    HttpPageWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(u"this://app/http.html");
    }
    unsigned on_load_data(SCN_LOAD_DATA* pnmld) override {
        if (sciter::utf16_to_utf8(pnmld->uri).rfind("http", 0) == 0) {
            RequestUse(pnmld->requestId);
            taken.push_back(pnmld->requestId);
            return LOAD_MYSELF;
        }
        return sciter::window::on_load_data(pnmld);
    }
    std::vector<HREQUEST> taken;
};

void takeText(const char* text, unsigned length, void* out) { static_cast<std::string*>(out)->assign(text, length); }
void takeText16(const char16_t* text, unsigned length, void* out) {
    *static_cast<std::string*>(out) = sciter::utf16_to_utf8(std::u16string_view(text, length));
}
void takeBytes(const uint8_t* bytes, unsigned length, void* out) {
    static_cast<std::string*>(out)->assign(reinterpret_cast<const char*>(bytes), length);
}

TEST_F(WebKitWindowTest, PageRequestsReachTheHostWithMethodHeadersAndBody) {
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    Probe* probe = root->probe.ptr();
    sciter::om::hasset<HttpPageWindow> window(new HttpPageWindow());
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const auto answerNext = [&](size_t index, auto answer) {
        ASSERT_TRUE(runUntil([&] { return window->taken.size() > index; }, kColourWaitSeconds));
        answer(window->taken[index]);
        RequestUnUse(window->taken[index]);
    };
    answerNext(0, [&](HREQUEST rq) {
        std::string url, body, header, value;
        unsigned type = 0, headers = 0;
        RequestUrl(rq, &takeText, &url);
        RequestGetRequestType(rq, &type);
        RequestGetData(rq, &takeBytes, &body);
        RequestGetNumberOfRqHeaders(rq, &headers);
        for (unsigned i = 0; i < headers; ++i) {
            RequestGetNthRqHeaderName(rq, i, &takeText16, &header);
            if (header == "Content-Type") RequestGetNthRqHeaderValue(rq, i, &takeText16, &value);
        }
        EXPECT_EQ(url, "http://127.0.0.1:9/data?x=1");
        EXPECT_EQ(type, unsigned(RRT_POST));
        EXPECT_EQ(body, "{\"k\":1}");
        EXPECT_EQ(value, "application/json");
        RequestSetReceivedDataType(rq, "text/plain");
        RequestSetReceivedDataEncoding(rq, "utf-8");
        const std::string answer = "fine";
        RequestSetSucceeded(rq, 200, reinterpret_cast<const uint8_t*>(answer.data()), unsigned(answer.size()));
    });
    ASSERT_TRUE(runUntil([&] { return probe->has("ok:200:text/plain; charset=utf-8:fine"); }, kColourWaitSeconds))
        << (probe->notes.empty() ? std::string("no note") : probe->notes.back());
    answerNext(1, [](HREQUEST rq) { RequestSetFailed(rq, 404, ""); });
    ASSERT_TRUE(runUntil([&] { return probe->has("missing:404"); }, kColourWaitSeconds));
    answerNext(2, [](HREQUEST rq) { RequestSetFailed(rq, 0, "connection refused"); });
    ASSERT_TRUE(runUntil([&] { return probe->has("refused:failed"); }, kColourWaitSeconds));

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}

// A web process that sends requests but stops reading its replies: the main loop goes on turning, the replies
// wait for it, and it gets every one of them once it reads again.
TEST_F(WebKitWindowTest, WebProcessThatStopsReadingNeverBlocksTheMainLoop) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = kit->bridgePathForTesting();
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));

    // Far more replies than the socket holds.
    constexpr int kRequests = 100000;
    std::vector<uint8_t> requests;
    for (int i = 0; i < kRequests; ++i) {
        cvn::uikit::wire::Writer w;
        w.u8(cvn::uikit::wire::kGlobalNames);
        w.u64(1);
        const auto frame = w.frame();
        requests.insert(requests.end(), frame.begin(), frame.end());
    }
    std::atomic<bool> written{false};
    std::atomic<bool> writeFailed{false};
    std::thread writer([&] {
        size_t done = 0;
        while (done < requests.size()) {
            const ssize_t n = ::send(fd, requests.data() + done, requests.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                writeFailed = true;
                break;
            }
            done += size_t(n);
        }
        written = true;
    });

    auto last = std::chrono::steady_clock::now();
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto beat = loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    EXPECT_TRUE(runUntil([&] { return written.load(); }, 60));
    writer.join();
    EXPECT_FALSE(writeFailed.load());
    // Let the main loop work through what is buffered while nobody reads.
    int turns = 0;
    runUntil([&] { return ++turns > 50; }, 10);
    loop->removeTimer(beat);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 1000);

    // Bounded reads, so that the reader notices its deadline.
    timeval tick{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::atomic<int> replies{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        std::vector<uint8_t> buffer;
        uint8_t chunk[65536];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (replies < kRequests && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            buffer.insert(buffer.end(), chunk, chunk + n);
            size_t pos = 0;
            while (buffer.size() - pos >= 4) {
                const uint32_t len = uint32_t(buffer[pos]) | uint32_t(buffer[pos + 1]) << 8 |
                                     uint32_t(buffer[pos + 2]) << 16 | uint32_t(buffer[pos + 3]) << 24;
                if (buffer.size() - pos - 4 < len) break;
                pos += 4 + len;
                ++replies;
            }
            buffer.erase(buffer.begin(), buffer.begin() + pos);
        }
        ended = true;
    });
    EXPECT_TRUE(runUntil([&] { return ended.load(); }, 90));
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
    EXPECT_EQ(kRequests, replies.load());
}

}  // namespace

// GTK opens its display once a process, with GDK's GL only where the first kit may draw over the GPU: this test's
// process starts as a program on a machine with one does.
class WebKitWindowGpuTest : public WebKitWindowTest {
protected:
    void configure(cvn::uikit::WebKitKit::Options& options) override { options.softwareRendering = false; }
};

TEST_F(WebKitWindowGpuTest, GraphicsLayerChoosesTheViewsAcceleration) {
    struct Case {
        bool softwareRendering;
        unsigned layer;
        bool accelerated;
    };
    const Case cases[] = {
        {false, GFX_LAYER_SKIA_OPENGL, true},
        {false, GFX_LAYER_SKIA, false},
        {false, GFX_LAYER_CG, false},
        {true, GFX_LAYER_SKIA_OPENGL, false},  // forced software rendering wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layer) + (c.softwareRendering ? " software" : ""));
        kit.reset();
        cvn::uikit::WebKitKit::Options options;
        options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
        options.softwareRendering = c.softwareRendering;
        kit = std::make_unique<cvn::uikit::WebKitKit>(options);
        ASSERT_TRUE(SciterSetOption(nullptr, SCITER_SET_GFX_LAYER, c.layer));
        HWINDOW window = SciterCreateWindow(SW_MAIN, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(kit->acceleratedForTesting(window), c.accelerated);
        SciterWindowExec(window, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    }
}

// The view prepared ahead of the first window has its web process up before the window exists; the first window
// takes it and its page calls native code and paints as any other, and a second window gets a view of its own.
TEST_F(WebKitWindowTest, TheFirstWindowTakesThePreparedView) {
    kit->prepareFirstWindow();
    kit->prepareFirstWindow();  // a second call keeps the one view
    ASSERT_TRUE(kit->preparedForTesting());
    // Long enough for its empty document to load before anything asks for a window. The native objects come after
    // it, as the program's do: the page still finds them.
    runUntil([] { return false; }, 1);
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    Probe* probe = root->probe.ptr();

    sciter::om::hasset<PageWindow> first(new PageWindow());
    EXPECT_FALSE(kit->preparedForTesting());
    sciter::om::hasset<PageWindow> second(new PageWindow());
    for (PageWindow* window : {first.ptr(), second.ptr()})
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(
        runUntil([&] { return std::count(probe->notes.begin(), probe->notes.end(), std::string("painted:42")) == 2; },
                 kColourWaitSeconds))
        << testing::PrintToString(probe->notes);
    for (PageWindow* window : {first.ptr(), second.ptr()}) {
        cvn::uikit::WebKitKit::Capture shot;
        EXPECT_TRUE(runUntil(
            [&] {
                shot = kit->captureWindowForTesting(window->get_hwnd());
                return near(pixelAt(shot, 150, 150), Rgb{0, 128, 0});
            },
            kColourWaitSeconds))
            << (window == first.ptr() ? "first" : "second") << " window, " << shot.width << "x" << shot.height
            << ", box pixel " << pixelAt(shot, 150, 150).r << "," << pixelAt(shot, 150, 150).g << ","
            << pixelAt(shot, 150, 150).b << "; notes: " << testing::PrintToString(probe->notes);
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    }
    // A kit that ends with its prepared view untaken lets go of it.
    kit->prepareFirstWindow();
    EXPECT_TRUE(kit->preparedForTesting());
    kit.reset();
    SciterReleaseGlobalAsset(root.ptr());
}

// A right click reaches the page, and the web view's own menu (Back, Forward, Stop, Reload) never shows, whether the
// element under the pointer takes the event or lets it go: the next click reaches the page, not a menu's grab.
TEST_F(WebKitWindowTest, RightClickNeverShowsTheViewsOwnMenu) {
    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    Probe* probe = root->probe.ptr();
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/contextmenu.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return probe->has("painted"); }, kColourWaitSeconds));
    const std::string title = "Context menu page";
    const auto notes = [&] {
        std::string all;
        for (const auto& n : probe->notes) all += n + " | ";
        return all;
    };
    struct Row {
        const char* name;
        int y;
        // Whether the page lets the event go, so that the view asks for its own menu.
        bool letGo;
    };
    for (const Row& row : {Row{"row", 30, true}, Row{"own", 130, false}}) {
        SCOPED_TRACE(row.name);
        probe->notes.clear();
        const unsigned refused = kit->refusedMenusForTesting();
        // The title reaches the X window a little after the page; the click goes once the window is found.
        ASSERT_TRUE(runUntil([&] { return xClickInWindow(xvfb.display(), title, 200, row.y, 3); }, kColourWaitSeconds));
        ASSERT_TRUE(runUntil([&] { return probe->has(std::string("contextmenu:") + row.name); }, kColourWaitSeconds))
            << notes();
        if (row.letGo) {
            EXPECT_TRUE(runUntil([&] { return kit->refusedMenusForTesting() > refused; }, kColourWaitSeconds));
        }
        // After a right click the view may drop the pointer's next events for a while, so the click goes once a
        // move reaches the page again; a menu's grab would keep every move from it.
        bool moved = false;
        for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
            ASSERT_TRUE(xMoveInWindow(xvfb.display(), title, 200 + 10 * (attempt % 2), 300));
            moved = runUntil([&] { return probe->has("move:rest"); }, 2);
        }
        EXPECT_TRUE(moved) << notes();
        ASSERT_TRUE(xClickInWindow(xvfb.display(), title, 200, 400, 1));
        EXPECT_TRUE(runUntil([&] { return probe->has("down:rest"); }, 20)) << notes();
        EXPECT_EQ(0, xPopupsShown(xvfb.display()));
    }

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
}
