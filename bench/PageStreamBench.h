#pragma once

// What the benchmarks that stream numbered pictures into a WebKitGTK page under a private X server share: the
// display, main loop and kit of the process, a stream-events sink, the numbered pictures, and the CPU of this
// process and of the web processes it started.

#include "Streams/impl/RenderStreams.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vie/ViETypes.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace cvn::bench::pagestream {

using Clock = std::chrono::steady_clock;

class NoEvents final : public Streams::StreamEvents {
public:
    void streamStarted(uint32_t) override {}
    void streamStopped(uint32_t) override {}
    void streamFirstFrame(uint32_t, uint32_t, uint32_t) override {}
    void streamRestarted(uint32_t, uint32_t, uint32_t) override {}
    void streamArea(uint32_t, uint32_t, uint32_t, const rz::types::Rect&) override {}
    void streamBlackScreenFrameChanged(uint32_t, bool) override {}
};

// An active fake meeting session with its video feature, and the stream services that reach it.
struct FakeSession {
    FakeSession();
    FakeSession(const FakeSession&) = delete;
    FakeSession& operator=(const FakeSession&) = delete;
    cvn::testing::FakeVideoFeature video;
    boost::shared_ptr<cvn::testing::FakeMeetingSession> session;
    Streams::StreamServices services;
};

// CPU seconds of a process from /proc (user and system); 0 once it is gone.
double cpuSeconds(int pid);

// The web processes this process started (at any depth), with their CPU seconds.
std::map<int, double> webProcesses();

struct CpuMark {
    Clock::time_point at;
    double ui;
    std::map<int, double> web;
    static CpuMark now();
};

// Percent of one core of this process and of the web processes between two marks.
std::pair<double, double> cpuPercent(const CpuMark& from, const CpuMark& to);

// A picture whose top row of 32-pixel blocks carries a number (light block: bit set).
class NumberedPicture {
public:
    NumberedPicture(int width, int height);
    // Writes `seq` into the first `bits` blocks.
    void mark(int seq, int bits);
    mediakit::VideoFrame source;
    std::shared_ptr<vz::ViE::Frame> frame;

private:
    mediakit::I420Buffer* m_i420 = nullptr;
};

// The page script's global object, whose "probe" is where the page reports what it shows.
template <class ProbeT>
class Root : public sciter::om::asset<Root<ProbeT>> {
public:
    Root() { probe = new ProbeT(); }
    sciter::value get_probe() { return sciter::value::wrap_asset(probe.ptr()); }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("ScriptOM", {}, {sciter::om::ro_property<&Root::get_probe>("probe")});
        return def.get();
    }
    sciter::om::hasset<ProbeT> probe;
};

class PageWindow : public sciter::window {
public:
    explicit PageWindow(const char16_t* url) : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(url);
    }
};

// Runs the main loop until the condition holds or the bound passes.
bool runUntil(cvn::mainloop::MainLoop& loop, const std::function<bool()>& condition, Clock::duration bound);

// The main loop and the kit over the benchmark's packed pages on the process's private X server, once per process:
// GTK opens its display once, so the repetitions share them.
struct Display {
    Display(const unsigned char* pages, size_t pagesSize);
    std::string error;
    std::unique_ptr<cvn::mainloop::MainLoop> loop;
    std::unique_ptr<cvn::uikit::WebKitKit> kit;
};

}  // namespace cvn::bench::pagestream
