// A long meeting through the real program, at the call bench's desk: Ann and Ben in Ann's meeting with both cameras
// on, a tone into each microphone and Ann sharing her desktop, for the soak's length after a warm-up.
//
// Every process of theirs (each program, the page and network processes it started) and the local service is
// sampled every few seconds: the least-squares slope of its proportional set size (MB a minute), and the fewest
// threads and descriptors it had within the first and within the last minute. The programs' logs give the chat
// connections lost meanwhile. At the end both still hear each other's tone, Ben's stage shows the share and, once it
// stops, Ann's window a moving picture, and both quit within 3 s, leaving no process.
#include "BenchSupport.h"
#include "CallDesk.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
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
#include <utility>
#include <vector>

namespace {

using namespace cvn::bench::desk;

// The measured span and the warm-up before it; the test tree's pass shortens both.
double g_soakSeconds = 600;
double g_warmupSeconds = 120;
// With a limit, a page process growing faster fails the run (the test tree's pass).
double g_pageSlopeLimit = 0;
constexpr auto kSampleEvery = 10s;
constexpr double kSlopeGoal = 0.5;
constexpr double kQuitGoalSeconds = 3;

// A process's threads by name and its descriptors by what they lead to, at one sample.
struct Census {
    double minutes = 0;
    std::multiset<std::string> threads, descriptors;
};

struct Watched {
    Watched(std::string r, pid_t p) : role(std::move(r)), pid(p) {}
    std::string role;
    pid_t pid = 0;
    std::vector<std::pair<double, double>> samples;  // minutes, MB
    std::vector<Census> census;
    double slope = 0;
};

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

Census censusOf(pid_t pid, double minutes) {
    Census c;
    c.minutes = minutes;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc / "task", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        c.threads.insert(firstLine(it->path() / "comm"));
    for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        std::string target = fs::read_symlink(it->path(), linkError).string();
        // A socket's or a pipe's inode differs each time; its kind is what tells.
        if (const auto bracket = target.find(":["); bracket != std::string::npos) target.erase(bracket);
        c.descriptors.insert(target);
    }
    return c;
}

// The engine's and the web kit's helpers (the script collector's and compiler's threads, message queues, the
// display's refresh thread, a frame's shared memory being handed over) come and go within seconds, so one sample
// at each end says little. The fewest seen within the first and within the last minute is what a leak raises.
const Census& fewest(const std::vector<Census>& census, bool atEnd, bool threads) {
    const double last = census.back().minutes;
    const Census* best = nullptr;
    for (const Census& c : census) {
        if (atEnd ? c.minutes < last - 1 : c.minutes > 1) continue;
        const size_t n = threads ? c.threads.size() : c.descriptors.size();
        if (!best || n < (threads ? best->threads.size() : best->descriptors.size())) best = &c;
    }
    return *best;
}

// "+1 VBlankMonitor, -2 HeapHelper": what the later census has more and fewer of than the earlier.
std::string changeOf(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
    std::map<std::string, int> delta;
    for (const auto& n : after) ++delta[n];
    for (const auto& n : before) --delta[n];
    std::string out;
    for (const auto& [name, d] : delta)
        if (d != 0) out += (out.empty() ? "" : ", ") + std::string(d > 0 ? "+" : "") + std::to_string(d) + " " + name;
    return out;
}

double slopeOf(const std::vector<std::pair<double, double>>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) sx += x, sy += y, sxx += x * x, sxy += x * y;
    const double n = double(points.size());
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// Each program's processes by role (the program, its page and network processes), and the local service.
std::vector<Watched> watchedProcesses(Call& c) {
    const auto parents = cvn::bench::processParents();
    std::vector<Watched> out;
    for (const auto& [person, program] : {std::pair{"ann", c.ann.get()}, std::pair{"ben", c.ben.get()}}) {
        for (const pid_t pid : cvn::bench::processTree(program->pid(), parents)) {
            const std::string command = cvn::bench::processName(pid);
            const std::string role = pid == program->pid()                    ? "ui"
                                     : command.rfind("WebKitWebProc", 0) == 0 ? "page"
                                     : command.rfind("WebKitNetwork", 0) == 0 ? "network"
                                                                              : command;
            out.emplace_back(std::string(person) + " " + role, pid);
        }
    }
    for (const pid_t pid : cvn::bench::processTree(::getpid(), parents))
        if (cvn::bench::processName(pid).rfind("corvana-local-s", 0) == 0) out.emplace_back("service", pid);
    return out;
}

// Chat connections lost in the log since the mark: each loss is an error of the chat client.
int chatLosses(Program& program, size_t mark) {
    const std::string log = program.log();
    int n = 0;
    for (size_t at = log.find("UCC::Listener::uccError(", mark); at != std::string::npos;
         at = log.find("UCC::Listener::uccError(", at + 1))
        ++n;
    return n;
}

// Sleeps for the span, in slices, calling the sample between them.
void passTime(double seconds, const std::function<void()>& sample) {
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) {
        sample();
        std::this_thread::sleep_until(std::min(until, Clock::now() + kSampleEvery));
    }
    sample();
}

struct Outcome {
    std::vector<Watched> watched;
    int annLosses = 0, benLosses = 0;
    bool annHears = false, benHears = false, benSeesTheShare = false, annSeesAPicture = false;
    double quitSeconds = 0;
    size_t left = 0;
};
std::optional<Outcome> g_outcome;

// Both quit at once, as the desktop asks at its end; how long until both have ended, and what of theirs is left.
void quitBoth(Call& c, Outcome& o) {
    std::vector<pid_t> theirs;
    for (const Watched& w : o.watched)
        if (w.role != "service") theirs.push_back(w.pid);
    const auto started = Clock::now();
    std::thread annQuits([&] { c.ann->stop(10s); });
    c.ben->stop(10s);
    annQuits.join();
    o.quitSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    waitUntil(
        [&] {
            const auto parents = cvn::bench::processParents();
            o.left = size_t(std::count_if(theirs.begin(), theirs.end(), [&](pid_t p) { return parents.count(p); }));
            return o.left == 0;
        },
        5s, 100ms);
}

void BM_Soak(benchmark::State& state) {
    Call* c = call(state);
    if (!c) return;
    for (auto _ : state) {
        if (!toggleVideo(*c, *c->ann, true) || !toggleVideo(*c, *c->ben, true)) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
        c->sound.say("ann_mouth", Voice::Steady);
        c->sound.say("ben_mouth", Voice::Steady);
        if (!startShare(*c)) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
        passTime(g_warmupSeconds, [] {});
        Outcome o;
        const size_t annMark = c->ann->log().size(), benMark = c->ben->log().size();
        o.watched = watchedProcesses(*c);
        const auto begun = Clock::now();
        passTime(g_soakSeconds, [&] {
            const double minutes = std::chrono::duration<double>(Clock::now() - begun).count() / 60;
            for (Watched& w : o.watched) {
                if (const auto mb = cvn::bench::pssMegabytes(w.pid)) w.samples.emplace_back(minutes, *mb);
                w.census.push_back(censusOf(w.pid, minutes));
            }
        });
        for (Watched& w : o.watched) w.slope = slopeOf(w.samples);
        o.annLosses = chatLosses(*c->ann, annMark);
        o.benLosses = chatLosses(*c->ben, benMark);
        // Still in the meeting: each hears the other's tone and sees a picture.
        const double now = seconds(Clock::now());
        waitUntil(
            [&] {
                o.annHears = o.annHears || hearsFrom(c->sound.track("ann_speaker"), kBenHz, now);
                o.benHears = o.benHears || hearsFrom(c->sound.track("ben_speaker"), kAnnHz, now);
                return o.annHears && o.benHears;
            },
            20s, 100ms);
        if (const auto ben = c->front(*c->ben)) o.benSeesTheShare = benSeesShare(*c, *ben);
        // Ann's picture of Ben shows in her main window, which comes back once she stops sharing (her compact
        // window shows his avatar).
        c->desk->screenshot("soak-end");
        if (const auto ben = c->front(*c->ben); ben && stopShare(*c, *ben) && bringBackMain(*c))
            waitUntil(
                [&] {
                    const auto main = annsMain(*c);
                    o.annSeesAPicture = main && movingBox(*c->desk, {main->x, main->y + cvn::journeys::kStageTop, 1024,
                                                                     cvn::journeys::kStageHeight})
                                                    .has_value();
                    return o.annSeesAPicture;
                },
                10s, 200ms);
        quitBoth(*c, o);
        state.counters["page_slope_mb_min"] = 0;
        for (const Watched& w : o.watched)
            if (w.role.find(" page") != std::string::npos)
                state.counters["page_slope_mb_min"] = std::max(state.counters["page_slope_mb_min"].value, w.slope);
        g_outcome = std::move(o);
    }
}
// One run however many repetitions the others take: it has no ratio to steady, and its own length is the measure.
BENCHMARK(BM_Soak)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// The rows and the goals; false when the run fails (no outcome, the end state lost, or a page process over the
// limit).
bool report() {
    if (!g_outcome) {
        std::printf("soak: no outcome\n");
        return false;
    }
    const Outcome& o = *g_outcome;
    bool flat = true, steady = true, pageWithin = true;
    std::printf("soak (%.0f s after %.0f s of warm-up; both cameras, a tone each way, Ann sharing):\n", g_soakSeconds,
                g_warmupSeconds);
    for (const Watched& w : o.watched) {
        const double first = w.samples.empty() ? 0 : w.samples.front().second;
        const double last = w.samples.empty() ? 0 : w.samples.back().second;
        std::printf("  %-14s pid %-7d PSS slope %+6.2f MB/min (%.0f -> %.0f MB, %zu samples)", w.role.c_str(),
                    int(w.pid), w.slope, first, last, w.samples.size());
        if (w.census.empty()) {
            std::printf(", gone before its first sample\n");
            steady = false;
            continue;
        }
        const Census& threadsFrom = fewest(w.census, false, true);
        const Census& threadsTo = fewest(w.census, true, true);
        const Census& descriptorsFrom = fewest(w.census, false, false);
        const Census& descriptorsTo = fewest(w.census, true, false);
        size_t mostThreads = 0, mostDescriptors = 0;
        for (const Census& c : w.census)
            mostThreads = std::max(mostThreads, c.threads.size()),
            mostDescriptors = std::max(mostDescriptors, c.descriptors.size());
        std::printf(", threads %zu -> %zu (at most %zu), descriptors %zu -> %zu (at most %zu)\n",
                    threadsFrom.threads.size(), threadsTo.threads.size(), mostThreads,
                    descriptorsFrom.descriptors.size(), descriptorsTo.descriptors.size(), mostDescriptors);
        if (const auto change = changeOf(threadsFrom.threads, threadsTo.threads); !change.empty())
            std::printf("    threads: %s\n", change.c_str());
        if (const auto change = changeOf(descriptorsFrom.descriptors, descriptorsTo.descriptors); !change.empty())
            std::printf("    descriptors: %s\n", change.c_str());
        flat = flat && w.slope <= kSlopeGoal;
        steady = steady && threadsFrom.threads.size() == threadsTo.threads.size() &&
                 descriptorsFrom.descriptors.size() == descriptorsTo.descriptors.size();
        if (g_pageSlopeLimit > 0 && w.role.find(" page") != std::string::npos && w.slope > g_pageSlopeLimit)
            pageWithin = false;
    }
    std::printf("soak chat connections lost: Ann %d, Ben %d\n", o.annLosses, o.benLosses);
    const bool alive = o.annHears && o.benHears && o.benSeesTheShare && o.annSeesAPicture;
    std::printf(
        "soak end: Ann hears Ben %d, Ben hears Ann %d, Ben sees the share %d, Ann sees a picture %d; both quit "
        "in %.1f s, %zu of their processes left\n",
        o.annHears, o.benHears, o.benSeesTheShare, o.annSeesAPicture, o.quitSeconds, o.left);
    const bool quit = o.quitSeconds < kQuitGoalSeconds && o.left == 0;
    std::printf(
        "soak_goal_met=%d (every slope <= %.1f MB/min %d, threads and descriptors unchanged (the fewest of the first "
        "and of the last minute) %d, no chat "
        "connection lost %d, still in the meeting %d, quit under %.0f s leaving nothing %d)\n",
        flat && steady && o.annLosses + o.benLosses == 0 && alive && quit ? 1 : 0, kSlopeGoal, flat, steady,
        o.annLosses + o.benLosses == 0, alive, kQuitGoalSeconds, quit);
    if (!pageWithin) std::printf("soak: a page process grew faster than %.1f MB/min\n", g_pageSlopeLimit);
    return pageWithin && alive && o.left == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = supervise()) return *status;
    // --soak_seconds, --warmup_seconds and --page_slope_limit (the test tree's pass); Google Benchmark does not see
    // them.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) -> std::optional<double> {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) != 0) return std::nullopt;
            return std::atof(arg.c_str() + prefix.size());
        };
        if (const auto v = value("--soak_seconds")) {
            g_soakSeconds = std::max(30.0, *v);
        } else if (const auto w = value("--warmup_seconds")) {
            g_warmupSeconds = std::max(0.0, *w);
        } else if (const auto l = value("--page_slope_limit")) {
            g_pageSlopeLimit = *l;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    std::signal(SIGPIPE, SIG_IGN);
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    return report() ? 0 : 1;
}
