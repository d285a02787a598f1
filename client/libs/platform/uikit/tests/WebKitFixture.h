#pragma once

// A private X server, the GLib main loop and the WebKit kit with an archive of test pages; the page reaches the test
// through ScriptOM.probe.

#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"

#include "cvn_testing/XvfbServer.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

using sciter::value;

// What the page sees as ScriptOM.probe.
class Probe : public sciter::om::asset<Probe> {
public:
    int add(int a, int b) { return a + b; }
    value getState() {
        value v;
        v.set_item("color", value(color));
        v.set_item("sum", value(42));
        return v;
    }
    void note(std::string text) { notes.push_back(std::move(text)); }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    // Whatever a test puts here.
    value getData() { return data; }

    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Probe",
                                {method<&Probe::add>("add"), method<&Probe::getState>("getState"),
                                 method<&Probe::note>("note"), method<&Probe::getData>("getData")},
                                {});
        return def.get();
    }

    value data;

    std::string color = "rgb(0, 128, 0)";
    std::vector<std::string> notes;
};

class Root : public sciter::om::asset<Root> {
public:
    Root() { probe = new Probe(); }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    std::string get_appName() { return "Corvana Test"; }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("ScriptOM", {},
                                            {sciter::om::ro_property<&Root::get_probe>("probe"),
                                             sciter::om::ro_property<&Root::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
};

// A window showing one page of the archive; it records what it loads.
class PageWindow : public sciter::window {
public:
    explicit PageWindow(const char16_t* url = u"this://app/index.html") : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(url);
    }
    unsigned on_load_data(SCN_LOAD_DATA* pnmld) override {
        requested.push_back(sciter::utf16_to_utf8(pnmld->uri));
        return sciter::window::on_load_data(pnmld);
    }
    std::vector<std::string> requested;
};

struct Rgb {
    int r, g, b;
};

// A named event in every page, as the program's UI host raises the controllers' events.
inline void fireInPages(const std::string& name, const sciter::value& data) {
    BEHAVIOR_EVENT_PARAMS evt;
    evt.name = sciter::utf8_to_utf16(name);
    evt.data = data;
    SciterFireEvent(&evt, true, nullptr);
}

inline Rgb pixelAt(const cvn::uikit::WebKitKit::Capture& c, int x, int y) {
    if (x >= c.width || y >= c.height) return {-1, -1, -1};
    const uint8_t* p = c.rgba.data() + (size_t(y) * c.width + x) * 4;
    return {p[0], p[1], p[2]};
}

// With CVN_PAGE_SHOTS set, each screenshot is also kept there as <name>.ppm, to look at what a test saw.
inline void keepShot(const cvn::uikit::WebKitKit::Capture& c, const std::string& name) {
    const char* dir = std::getenv("CVN_PAGE_SHOTS");
    if (!dir || !*dir || c.width <= 0 || c.height <= 0) return;
    std::FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", c.width, c.height);
    for (size_t i = 0; i + 3 < c.rgba.size(); i += 4) std::fwrite(c.rgba.data() + i, 1, 3, f);
    std::fclose(f);
}

inline bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

// How long a paint may take before the test gives up; far above what an idle machine needs (well under a second).
constexpr int kColourWaitSeconds = 90;

// Boxes a page reported among its notes as "box:<name>=x,y,w,h".
inline std::map<std::string, std::array<int, 4>> reportedPageBoxes(const std::vector<std::string>& notes) {
    std::map<std::string, std::array<int, 4>> out;
    for (const auto& n : notes) {
        if (n.rfind("box:", 0) != 0) continue;
        const auto eq = n.find('=');
        if (eq == std::string::npos) continue;
        std::array<int, 4> b{};
        if (std::sscanf(n.c_str() + eq + 1, "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3]) == 4) {
            out[n.substr(4, eq - 4)] = b;
        }
    }
    return out;
}

class WebKitFixture : public ::testing::Test {
protected:
    WebKitFixture(const unsigned char* archive, size_t size) : m_archive(archive), m_archiveSize(size) {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(xvfb.start(&error)) << error;
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        loop = cvn::mainloop::createGLibMainLoop();
        cvn::uikit::WebKitKit::Options options;
        options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
        options.softwareRendering = true;
        configure(options);
        kit = std::make_unique<cvn::uikit::WebKitKit>(options);
        ASSERT_TRUE(sciter::archive::instance().open(m_archive, m_archiveSize));
        // Kit diagnostics (the page's console and script errors) show in the test's output.
        debug = std::make_unique<sciter::debug_output>();
        debug->setup();
    }
    // Kit options of a test beyond the defaults.
    virtual void configure(cvn::uikit::WebKitKit::Options&) {}

    void TearDown() override {
        sciter::archive::instance().close();
        debug.reset();
        kit.reset();
        loop.reset();
    }

    // Runs the main loop until the condition holds or the time is up. The bounds are generous: on a loaded machine
    // the web process can take long to paint, and a slow run must not fail by chance. A check (a window capture)
    // can take longer than the timer's period under load; GLib then finds the timer due again at once, and its
    // priority would starve the redraw sources for good. So after each check the loop idles at least three times
    // as long as the check took.
    bool runUntil(const std::function<bool()>& condition, int seconds) {
        bool met = condition();
        int ticks = 0;
        const int maxTicks = seconds * 50;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto nextCheck = std::chrono::steady_clock::now();
        const auto timer = loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextCheck) {
                met = condition();
                const auto done = std::chrono::steady_clock::now();
                nextCheck = done + 3 * (done - now);
            }
            if (met || ++ticks >= maxTicks || std::chrono::steady_clock::now() >= deadline) loop->quit();
        });
        if (!met) loop->run();
        loop->removeTimer(timer);
        return met;
    }

    // Waits for the page's "shot:<name>" note, then for each named box's centre to show its colour; the page then goes
    // on. The probe holds the page's notes (has, notes) and the shots taken.
    template <typename Probe>
    void expectColours(HWINDOW hwnd, Probe& probe, const std::string& shot,
                       const std::vector<std::pair<std::string, Rgb>>& expected) {
        const auto allNotes = [&] {
            std::string all;
            for (const auto& n : probe.notes) all += n + "\n";
            return all;
        };
        ASSERT_TRUE(runUntil([&] { return probe.has("shot:" + shot); }, kColourWaitSeconds)) << allNotes();
        const auto found = reportedPageBoxes(probe.notes);
        std::string seen;
        const bool painted = runUntil(
            [&] {
                const auto capture = kit->captureWindowForTesting(hwnd);
                keepShot(capture, shot);
                seen.clear();
                bool all = true;
                for (const auto& [name, colour] : expected) {
                    const auto it = found.find(name);
                    if (it == found.end()) return false;
                    const auto& b = it->second;
                    const Rgb c = pixelAt(capture, b[0] + b[2] / 2, b[1] + b[3] / 2);
                    seen +=
                        name + "=" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " ";
                    all = all && near(c, colour);
                }
                return all;
            },
            kColourWaitSeconds);
        EXPECT_TRUE(painted) << shot << ": " << seen << "\n" << allNotes();
        probe.shots.push_back(shot);
    }

    cvn::testing::XvfbServer xvfb;
    std::unique_ptr<cvn::mainloop::MainLoop> loop;
    std::unique_ptr<cvn::uikit::WebKitKit> kit;
    std::unique_ptr<sciter::debug_output> debug;

private:
    const unsigned char* m_archive;
    size_t m_archiveSize;
};

}  // namespace cvn::testing
