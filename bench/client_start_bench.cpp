// Start time and memory of the client next to a trivial WebKitGTK page, in the same run and on the same private X
// server. Start time runs from just before the process is started to the moment its main page is on screen (its
// colours are in the X server's frame buffer, which happens once the page's first frame has been drawn), once cold
// (every file either program's processes map or open, libraries and resources included, dropped from the page cache
// first) and once warm (right after a start of the same program); memory is the proportional set size of every process
// the program started (the UI process, WebKit's web and network processes, the crash handler and any other), two
// seconds after that. The last lines give the client's figures as ratios to the trivial page's (of the medians over the
// repetitions) and whether they meet the goals.
#include "BenchSupport.h"
#include "cvn_testing/XvfbServer.h"

#include "cvn_platform_cholders/X11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const cvn::bench::Peer kPeer(
    "a trivial WebKitGTK page started on the same private X server, both timed cold (every file either program's "
    "processes mapped or opened dropped from the page cache first) and warm; PSS of every process each started");

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kPaintLimit = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(4);
constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kExitLimit = std::chrono::seconds(10);
// A page is on screen when this many pixels show one of its colours (about two per cent of the screen).
constexpr long kPaintedPixels = 16000;

struct Rgb {
    int r, g, b;
};

struct Subject {
    std::string program;
    std::vector<Rgb> colours;  // what only the painted page shows
};

struct Figures {
    double startSeconds = 0;
    double pssUi = 0, pssWeb = 0, pssNetwork = 0, pssOther = 0;  // MB
    // The processes the PSS is of.
    double processes = 0;
    double total() const { return pssUi + pssWeb + pssNetwork + pssOther; }
};

// The files a program's processes map (its own, its libraries', WebKit's helpers' and their data), gathered while
// it runs, so that a later start can begin with none of them in the page cache.
using FileSet = std::set<std::string>;

void addMappedFiles(pid_t pid, FileSet& files) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0 || path.rfind("/memfd:", 0) == 0 ||
            path.find(" (deleted)") != std::string::npos)
            continue;
        files.insert(std::move(path));
    }
}

// Asks the kernel to drop the files' cached pages. Pages that a running process still maps stay (the kernel keeps
// what is in use), so what is dropped is what these programs alone would read again. Returns how many files were
// there to drop (a start's own files in its home are gone with it).
size_t dropFromPageCache(const FileSet& files) {
    size_t dropped = 0;
    for (const std::string& path : files) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        fdatasync(fd);
        if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0) ++dropped;
        close(fd);
    }
    return dropped;
}

// Every file that a process of the followed program opens, by fanotify on the mounts the programs' files sit on:
// files read and closed (styles, settings, fonts' configuration), which no maps line names, are dropped with the
// mapped ones. It sees every open on those mounts, so it runs for the untimed first starts only. Without the
// privilege for fanotify only the mapped files are found, and the run says so.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::string>& places) {
        m_fd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
        for (const std::string& place : places) {
            if (m_fd >= 0 &&
                fanotify_mark(m_fd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN, AT_FDCWD, place.c_str()) < 0) {
                close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~OpenWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool valid() const { return m_fd >= 0; }
    bool overflowed() const { return m_overflowed; }
    FileSet opened;
    // Opens from now on count where they come from `root` or a process below it.
    void follow(pid_t root) {
        drain();
        m_root = root;
        m_below.clear();
    }
    // Takes the queued opens: the regular files that the followed program's processes opened.
    void drain() {
        if (m_fd < 0) return;
        alignas(fanotify_event_metadata) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) return;
            ssize_t left = n;
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                if (event->mask & FAN_Q_OVERFLOW) m_overflowed = true;
                if (event->fd < 0) continue;
                struct stat st;
                if (m_root > 0 && below(event->pid) && fstat(event->fd, &st) == 0 && S_ISREG(st.st_mode)) {
                    char path[4096];
                    const std::string link = "/proc/self/fd/" + std::to_string(event->fd);
                    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
                    if (length > 0 && path[0] == '/') {
                        std::string name(path, size_t(length));
                        if (name.find(" (deleted)") == std::string::npos) opened.insert(std::move(name));
                    }
                }
                close(event->fd);
            }
        }
    }

private:
    // Whether `pid` is the followed program or one of its descendants (a process already gone is not).
    bool below(pid_t pid) {
        const auto known = m_below.find(pid);
        if (known != m_below.end()) return known->second;
        bool result = false;
        for (pid_t p = pid, steps = 0; p > 1 && steps < 64; ++steps) {
            if (p == m_root) {
                result = true;
                break;
            }
            std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) break;
            const size_t end = line.rfind(')');
            char state = 0;
            long parent = 0;
            if (end == std::string::npos || std::sscanf(line.c_str() + end + 1, " %c %ld", &state, &parent) != 2) break;
            p = pid_t(parent);
        }
        m_below[pid] = result;
        return result;
    }

    int m_fd = -1;
    pid_t m_root = 0;
    std::map<pid_t, bool> m_below;
    bool m_overflowed = false;
};

bool near(unsigned long pixel, const XImage* image, const Rgb& c) {
    const int r = static_cast<int>((pixel & image->red_mask) >> 16);
    const int g = static_cast<int>((pixel & image->green_mask) >> 8);
    const int b = static_cast<int>(pixel & image->blue_mask);
    return std::abs(r - c.r) <= 2 && std::abs(g - c.g) <= 2 && std::abs(b - c.b) <= 2;
}

long paintedPixels(Display* display, const std::vector<Rgb>& colours) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    cvn::cholders::XImagePtr image(XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap));
    if (!image) return 0;
    long count = 0;
    for (int y = 0; y < attrs.height; y += 2) {
        for (int x = 0; x < attrs.width; x += 2) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            for (const Rgb& c : colours) {
                if (near(pixel, image.get(), c)) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count * 4;  // every fourth pixel was looked at
}

// A fresh home for each start: no stored state, no earlier caches.
class Home {
public:
    Home() {
        char base[] = "/tmp/cvn-startbench-XXXXXX";
        if (mkdtemp(base)) path = base;
    }
    ~Home() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

pid_t launch(const Subject& subject, const std::string& display, const Home& home) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path + "/cache").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("CVN_MULTIPLE_INSTANCES", "1", 1);
    // The programs' own output would mix with the report.
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    execl(subject.program.c_str(), subject.program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

bool exited(pid_t pid, Clock::time_point until) {
    while (Clock::now() < until) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void stop(pid_t pid, const std::vector<pid_t>& tree) {
    kill(pid, SIGTERM);
    if (!exited(pid, Clock::now() + kExitLimit)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // WebKit's helpers end with their UI process; any left over are ours to end.
    for (pid_t child : tree)
        if (child != pid && cvn::bench::processName(child).rfind("WebKit", 0) == 0) kill(child, SIGKILL);
}

// Adds the files the program's processes map to `files`; `watch`, where given, gathers those they open (the untimed
// starts).
std::optional<Figures> measure(const Subject& subject, Display* display, const std::string& name, FileSet& files,
                               std::string* error, OpenWatch* watch = nullptr) {
    Home home;
    if (paintedPixels(display, subject.colours) >= kPaintedPixels) {
        *error = "the screen shows the page's colours before it started";
        return std::nullopt;
    }
    const auto start = Clock::now();
    const pid_t pid = launch(subject, name, home);
    if (pid < 0) {
        *error = "fork failed";
        return std::nullopt;
    }
    if (watch) watch->follow(pid);
    bool painted = false;
    while (Clock::now() - start < kPaintLimit) {
        if (paintedPixels(display, subject.colours) >= kPaintedPixels) {
            painted = true;
            break;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *error = subject.program + " ended before its page was on screen";
            return std::nullopt;
        }
        if (watch) watch->drain();
        std::this_thread::sleep_for(kPoll);
    }
    Figures f;
    f.startSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (painted) {
        const auto settled = Clock::now() + kSettle;
        while (watch && Clock::now() < settled) {
            watch->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_until(settled);
    }
    const auto tree = cvn::bench::processTree(pid);
    f.processes = double(tree.size());
    for (pid_t p : tree) {
        const std::string comm = cvn::bench::processName(p);
        addMappedFiles(p, files);
        if (p == pid)
            f.pssUi += cvn::bench::pssMegabytes(p).value_or(0);
        else if (comm.rfind("WebKitWebProces", 0) == 0)
            f.pssWeb += cvn::bench::pssMegabytes(p).value_or(0);
        else if (comm.rfind("WebKitNetworkPr", 0) == 0)
            f.pssNetwork += cvn::bench::pssMegabytes(p).value_or(0);
        else
            f.pssOther += cvn::bench::pssMegabytes(p).value_or(0);
    }
    stop(pid, tree);
    if (watch) watch->drain();
    // The window must be gone before the next start is timed.
    const auto gone = Clock::now() + kExitLimit;
    while (Clock::now() < gone && paintedPixels(display, subject.colours) >= kPaintedPixels)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!painted) {
        *error = subject.program + "'s page was not on screen within 30 s";
        return std::nullopt;
    }
    return f;
}

void BM_ClientStartNextToTrivialPage(benchmark::State& state) {
    cvn::testing::XvfbServer xvfb;
    std::string error;
    if (!xvfb.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    cvn::cholders::XDisplayPtr display(XOpenDisplay(xvfb.display().c_str()));
    if (!display) {
        state.SkipWithError("cannot open the private X display");
        return;
    }
    // The client's window caption strip, in either of its focus colours; the trivial page's one colour.
    const Subject client{CVN_CLIENT_PROGRAM, {{231, 234, 235}, {119, 124, 127}}};
    const Subject trivial{CVN_TRIVIAL_PAGE_PROGRAM, {{39, 115, 167}}};

    // One untimed start of each finds the files each maps or opens (and makes what a first start makes outside the
    // home).
    FileSet files;
    size_t openedOnly = 0, dropped = 0;
    {
        std::vector<std::string> places{"/", "/usr", "/etc", "/var"};
        for (const Subject* s : {&trivial, &client}) places.push_back(fs::path(s->program).parent_path().string());
        OpenWatch watch(places);
        if (!watch.valid())
            std::fprintf(stderr, "client start: no fanotify here, so only the files the programs map are dropped\n");
        for (const Subject* s : {&trivial, &client}) {
            if (!measure(*s, display.get(), xvfb.display(), files, &error, watch.valid() ? &watch : nullptr)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        const FileSet mapped = files;
        if (watch.overflowed())
            std::fprintf(stderr, "client start: the open watch's queue overflowed, some opened files may be missed\n");
        for (const std::string& path : watch.opened) files.insert(path);
        // The starts' own files went with their homes.
        std::erase_if(files, [](const std::string& path) { return access(path.c_str(), F_OK) != 0; });
        for (const std::string& path : watch.opened) openedOnly += files.count(path) && !mapped.count(path) ? 1 : 0;
    }
    // Each iteration: both programs cold, each after the files of both were dropped, then both warm. Memory is the
    // warm starts'.
    Figures sumClient, sumTrivial;
    double sumClientWarm = 0, sumTrivialWarm = 0;
    int runs = 0;
    for (auto _ : state) {
        dropped = dropFromPageCache(files);
        auto tCold = measure(trivial, display.get(), xvfb.display(), files, &error);
        if (tCold) dropFromPageCache(files);
        auto cCold = tCold ? measure(client, display.get(), xvfb.display(), files, &error) : std::nullopt;
        auto t = cCold ? measure(trivial, display.get(), xvfb.display(), files, &error) : std::nullopt;
        auto c = t ? measure(client, display.get(), xvfb.display(), files, &error) : std::nullopt;
        if (!c) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(cCold->startSeconds);
        ++runs;
        sumClient.startSeconds += cCold->startSeconds;
        sumTrivial.startSeconds += tCold->startSeconds;
        sumClientWarm += c->startSeconds;
        sumTrivialWarm += t->startSeconds;
        sumClient.pssUi += c->pssUi;
        sumClient.pssWeb += c->pssWeb;
        sumClient.pssNetwork += c->pssNetwork;
        sumClient.pssOther += c->pssOther;
        sumClient.processes += c->processes;
        sumTrivial.processes += t->processes;
        sumTrivial.pssUi += t->pssUi;
        sumTrivial.pssWeb += t->pssWeb;
        sumTrivial.pssNetwork += t->pssNetwork;
        sumTrivial.pssOther += t->pssOther;
    }
    const double n = runs;
    state.counters["start_s"] = sumClient.startSeconds / n;
    state.counters["start_trivial_s"] = sumTrivial.startSeconds / n;
    state.counters["start_warm_s"] = sumClientWarm / n;
    state.counters["start_trivial_warm_s"] = sumTrivialWarm / n;
    state.counters["pss_ui_MB"] = sumClient.pssUi / n;
    state.counters["pss_web_MB"] = sumClient.pssWeb / n;
    state.counters["pss_net_MB"] = sumClient.pssNetwork / n;
    state.counters["pss_other_MB"] = sumClient.pssOther / n;
    state.counters["pss_MB"] = sumClient.total() / n;
    state.counters["pss_trivial_MB"] = sumTrivial.total() / n;
    state.counters["processes"] = sumClient.processes / n;
    state.counters["processes_trivial"] = sumTrivial.processes / n;
    // What a cold start begins without: every file found, and those of them that no process mapped.
    state.counters["dropped_files"] = double(dropped);
    state.counters["dropped_unmapped_files"] = double(openedOnly);
}
BENCHMARK(BM_ClientStartNextToTrivialPage)
    ->Iterations(cvn::bench::count(3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The goals, as ratios to the trivial page: on screen within 1.2 times its start, at most 1.2 times its memory.
constexpr double kStartGoal = 1.2;
constexpr double kPssGoal = 1.2;

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const char* name = "BM_ClientStartNextToTrivialPage";
    const double start = figures.median(name, "start_s"), startTrivial = figures.median(name, "start_trivial_s");
    const double warm = figures.median(name, "start_warm_s"),
                 warmTrivial = figures.median(name, "start_trivial_warm_s");
    const double pss = figures.median(name, "pss_MB"), pssTrivial = figures.median(name, "pss_trivial_MB");
    if (start > 0 && startTrivial > 0 && warm > 0 && warmTrivial > 0 && pss > 0 && pssTrivial > 0) {
        const double startRatio = start / startTrivial, warmRatio = warm / warmTrivial, pssRatio = pss / pssTrivial;
        std::printf(
            "client cold start %.3f s, trivial page %.3f s, cold start ratio %.2f; client warm start %.3f s, trivial "
            "page %.3f s, warm start ratio %.2f; PSS %.0f MB over %.0f processes (the crash handler and other helpers "
            "%.1f MB), trivial page %.0f MB over %.0f processes, PSS ratio %.2f; each cold start after %.0f files "
            "were dropped (%.0f of them opened, not mapped) (medians of %d repetitions)\n",
            start, startTrivial, startRatio, warm, warmTrivial, warmRatio, pss, figures.median(name, "processes"),
            figures.median(name, "pss_other_MB"), pssTrivial, figures.median(name, "processes_trivial"), pssRatio,
            figures.median(name, "dropped_files"), figures.median(name, "dropped_unmapped_files"),
            figures.repetitions());
        std::printf("start_goal_met=%d (cold and warm <= %.1fx) pss_goal_met=%d (<= %.1fx)\n",
                    startRatio <= kStartGoal && warmRatio <= kStartGoal ? 1 : 0, kStartGoal,
                    pssRatio <= kPssGoal ? 1 : 0, kPssGoal);
    }
    return 0;
}
