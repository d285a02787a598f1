/*
 * Sets up the process-wide display and kit, draws pictures that carry a number, waits on the main
 * loop, and samples CPU time from /proc. A benchmark builds Display first and then opens its
 * pages; runUntil drives the loop while marked pictures are streamed. Two CpuMark samples around
 * that stretch go to cpuPercent, which turns their differences into load.
 */
#include "PageStreamBench.h"

#include "BenchDisplay.h"

#include "cvn_platform_uikit/Host.h"

#include <dirent.h>
#include <unistd.h>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cvn::bench::pagestream {

// The session keeps a pointer to this object's own `video`, so a copy would share a session tied
// to the first object's member.
FakeSession::FakeSession() : session(boost::make_shared<cvn::testing::FakeMeetingSession>()) {
    session->videoFeature = &video;
    session->active = true;
    services.session = [s = session]() -> boost::shared_ptr<rz::meeting::MeetingSession> { return s; };
    services.nowMs = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    };
}

double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name may itself hold spaces or parentheses, so the last ')' is what ends it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Fields after the name: state is the 3rd of the line; utime and stime the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtod(field.c_str(), nullptr);
        if (i == 15) stime = std::strtod(field.c_str(), nullptr);
    }
    // The fields count clock ticks: 250 ticks at 100 per second give 2.5 s.
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::map<int, double> webProcesses() {
    std::map<int, int> parents;
    std::map<int, std::string> names;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            // Names that are not numbers give 0 and are skipped.
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) continue;
            names[pid] = text.substr(open + 1, close - open - 1);
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            parents[pid] = ppid;
        }
        closedir(proc);
    }
    std::map<int, double> out;
    const int self = getpid();
    for (const auto& [pid, name] : names) {
        // The kernel cuts process names to 15 characters, so "WebKitWebProcess" reads as
        // "WebKitWebProces".
        if (name.find("WebProces") == std::string::npos) continue;
        // Climbs from the parent upwards; an unknown parent reads as 0 and ends the climb. The
        // depth bound stops a loop, which reused pids could form because the entries are read at
        // different moments.
        for (int p = parents[pid], depth = 0; p > 1 && depth < 16; p = parents[p], ++depth) {
            if (p == self) {
                out[pid] = cpuSeconds(pid);
                break;
            }
        }
    }
    return out;
}

CpuMark CpuMark::now() { return {Clock::now(), cpuSeconds(getpid()), webProcesses()}; }

// A web process absent from `from` counts with all its time, and one gone by `to` is left out.
// With 1.5 s of CPU over 2 s the result is 75; several threads can exceed 100. The marks must be
// some time apart, as the wall time divides.
std::pair<double, double> cpuPercent(const CpuMark& from, const CpuMark& to) {
    const double wall = std::chrono::duration<double>(to.at - from.at).count();
    double web = 0;
    for (const auto& [pid, seconds] : to.web) {
        const auto before = from.web.find(pid);
        web += seconds - (before == from.web.end() ? 0 : before->second);
    }
    return {100 * (to.ui - from.ui) / wall, 100 * web / wall};
}

NumberedPicture::NumberedPicture(int width, int height) {
    auto i420 = mediakit::I420Buffer::Create(width, height);
    for (int row = 0; row < height; ++row)
        std::memset(i420->MutableDataY() + size_t(i420->StrideY()) * row, 40 + (row * 150) / height, size_t(width));
    for (int row = 0; row < height / 2; ++row) {
        std::memset(i420->MutableDataU() + size_t(i420->StrideU()) * row, 128, size_t(width / 2));
        std::memset(i420->MutableDataV() + size_t(i420->StrideV()) * row, 128, size_t(width / 2));
    }
    // A plain pointer for mark(); `source.buffer` keeps the pixels alive.
    m_i420 = i420.get();
    source.buffer = i420;
    frame = std::make_shared<vz::ViE::Frame>();
    frame->assign(&source, vz::ViE::RawFormat::I420, 0);
}

// The lowest bit is leftmost: seq 5 with 4 bits gives light, dark, light, dark. The picture must
// be at least 32 * bits wide and 32 rows high, as nothing is checked here.
void NumberedPicture::mark(int seq, int bits) {
    for (int bit = 0; bit < bits; ++bit) {
        const uint8_t value = (seq & (1 << bit)) ? 235 : 16;
        for (int row = 0; row < 32; ++row)
            std::memset(m_i420->MutableDataY() + size_t(m_i420->StrideY()) * row + bit * 32, value, 32);
    }
}

bool runUntil(cvn::mainloop::MainLoop& loop, const std::function<bool()>& condition, Clock::duration bound) {
    if (condition()) return true;
    const auto deadline = Clock::now() + bound;
    bool met = false;
    // The condition is tested before the deadline, so one that holds on the last tick still
    // counts. The callback refers to locals, so the timer is removed before returning.
    const auto timer = loop.addRepeatingTimer(std::chrono::milliseconds(20), [&] {
        met = condition();
        if (met || Clock::now() >= deadline) loop.quit();
    });
    loop.run();
    loop.removeTimer(timer);
    return met;
}

Display::Display(const unsigned char* pages, size_t pagesSize) {
    // On failure `loop` and `kit` stay null, so callers check them or `error` before use.
    if (!privateDisplay(&error)) return;
    loop = cvn::mainloop::createGLibMainLoop();
    cvn::uikit::WebKitKit::Options options;
    options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
    options.softwareRendering = true;
    kit = std::make_unique<cvn::uikit::WebKitKit>(options);
    // The kit stays to the process's end, as GTK's display does, so its bridge socket and folder are taken away at
    // exit (from a copy of the path that is never destroyed, as static strings are before the handler runs).
    static const std::string* bridge = new std::string(kit->bridgePathForTesting());
    // The socket goes first, since rmdir removes only an empty folder.
    std::atexit([] {
        ::unlink(bridge->c_str());
        ::rmdir(bridge->substr(0, bridge->rfind('/')).c_str());
    });
    sciter::archive::instance().open(pages, pagesSize);
}

}  // namespace cvn::bench::pagestream
