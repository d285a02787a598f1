#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cvn::bench {

// Names what the benchmark's figures stand beside, in the context lines that every run prints first ("peer: ...").
// One at namespace scope per benchmark that has no peer line of its own; a program with several peers names the others'
// lines ("camera peer: ...").
struct Peer {
    explicit Peer(const char* text) { benchmark::AddCustomContext("peer", text); }
    Peer(const char* name, const char* text) { benchmark::AddCustomContext(name, text); }
};

// True in the one short pass that the test tree runs (CVN_BENCH_SMOKE set): it checks that a benchmark links and
// runs, not how fast.
bool smoke();
// `full` in a measuring run, `brief` in the short pass: for benchmarks with a fixed count of iterations or rounds.
int64_t count(int64_t full, int64_t brief = 1);

// Keeps the counters of every measured run: Google Benchmark reports only the full runs, never the short ones it
// times first to choose the iteration count. A printed ratio is the quotient of two medians over the repetitions
// (--benchmark_repetitions) of one process.
class Figures : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // The median of a counter over the repetitions of the benchmark ("BM_Name" or "BM_Name/64"); "seconds" is the
    // wall time of one iteration. 0 when the benchmark did not run.
    double median(const std::string& benchmark, const std::string& counter) const;
    // Every repetition's value of the counter, in run order; empty when the benchmark did not run.
    std::vector<double> values(const std::string& benchmark, const std::string& counter) const;
    int repetitions() const { return m_repetitions; }

private:
    std::map<std::string, std::map<std::string, std::vector<double>>> m_values;
    int m_repetitions = 0;
};

// Initialize, every benchmark reported through `figures`, Shutdown. False on an unknown argument.
bool runAll(int argc, char** argv, Figures& figures);

// Prints "<what> ratio R (medians of N repetitions)", R the median of counter `over` divided by that of `under`, both
// of `benchmark`; nothing when either is 0 (the benchmark did not run).
void printRatio(const Figures& figures, const std::string& benchmark, const std::string& what, const std::string& over,
                const std::string& under);

// Prints "<what> time ratio R (medians of N repetitions)", R the median wall time of one iteration of `client`
// over that of `peer`, two benchmarks of the same process (a ratio below 1 is the client's lead); nothing when either
// did not run.
void printTimeRatio(const Figures& figures, const std::string& what, const std::string& client,
                    const std::string& peer);
// Ends a figures line with "<what> ratio R (medians of N repetitions)" while the peer alone ran at least twice the
// client's rate (peerLead, its rate over the client's); below that the peer may be what was measured, and the line
// says so instead of giving the ratio.
void printRatioIfPeerLeads(const Figures& figures, const std::string& what, double ratio, const std::string& peer,
                           double peerLead, int decimals = 2);

// CPU seconds of the calling thread and of the whole process so far: across a stretch of the calling thread's work,
// the difference of the two is what the process's other threads (a loopback peer's) spent meanwhile.
struct CpuClock {
    double thread = 0;
    double process = 0;
    static CpuClock now();
    // What the other threads spent since `start`.
    double othersSince(const CpuClock& start) const { return (process - start.process) - (thread - start.thread); }
};

// The CPU clock of one thread of a peer (the one that serves the client's connection), read from any other: the
// peer's thread marks it, the benchmark reads it around the client's work.
class ThreadCpuClock {
public:
    // On the thread to be measured; the first call counts, later ones do nothing.
    void mark();
    // Before the thread goes.
    void clear() { m_marked.store(false); }
    // That thread's CPU seconds so far; 0 while unmarked.
    double seconds() const;

private:
    std::atomic<bool> m_marked{false};
    clockid_t m_clock{};
};

// CPU seconds of every live thread of this process whose name starts with `prefix`, by thread id (from
// /proc/self/task). The loopback peers name their threads so (LoopbackServer's connection threads, TcpOutput's
// writers): across a stretch of the client's work, the busiest of them is what the peer alone would need for it.
struct PeerThreads {
    std::map<int, double> seconds;
    static PeerThreads now(const std::string& prefix = "loopback-");
    // The most that any one of those threads spent since `start`; a thread started since counts from zero.
    double busiestSince(const PeerThreads& start) const;
};

// The processes of the machine by their parent (live ones: a zombie has no memory left to count), read from /proc.
std::map<pid_t, pid_t> processParents();
// The root and every live process below it.
std::vector<pid_t> processTree(pid_t root, const std::map<pid_t, pid_t>& parents = processParents());
// The process's command name (/proc/PID/comm, at most 15 characters); empty once it is gone.
std::string processName(pid_t pid);
// The process's proportional set size in MB, from /proc/PID/smaps_rollup; none once it is gone.
std::optional<double> pssMegabytes(pid_t pid);

// Keeps every other thread of the process off the calling thread's core when the process may use two or more: the
// thread that drives a client and its raw counterpart in turns then meets each lane's peer on another core alike,
// where the scheduler's placement of one peer beside it and the other not moved a ratio by half. Threads started
// later inherit their starter's placement. False when the process has a single core or the placement failed.
bool keepOthersOffThisCore();

// Messages or units per second of `count` over the time since `start`; for a counter of the benchmark's state.
double ratePerSecond(double count, std::chrono::steady_clock::time_point start);

// Runs the benchmark's iterations with the lanes taking turns: each iteration runs every lane once, the lane that goes
// first rotating. Lanes that take turns meet the machine at the same speed, where benchmarks run one after the other
// can meet it at speeds half a second apart. Counter counters[i] is then lane i's rate: unitsPerTurn over its own
// summed wall time, per second. When a lane fails the benchmark is skipped with `failure` and the answer is false.
bool ratesInTurns(benchmark::State& state, const std::vector<std::function<bool()>>& lanes,
                  const std::vector<std::string>& counters, double unitsPerTurn, const char* failure);

// A raw client on 127.0.0.1 that writes and reads at once (non-blocking, one poll loop), so that a burst larger
// than the socket buffers never stalls against a peer that answers while it still reads.
class RawClient {
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool valid() const { return m_fd >= 0; }
    // Writes `out` and reads until `expect` bytes came back (kept in `in` when given); false when the peer closed or
    // the bound ran out first.
    bool exchange(const std::string& out, size_t expect, std::string* in = nullptr,
                  std::chrono::milliseconds bound = std::chrono::seconds(60));
    // The same with the writes on a thread of their own while this one reads: what the peer can take, rather than
    // what one thread doing both can give it.
    bool stream(const std::string& out, size_t expect, std::chrono::milliseconds bound = std::chrono::seconds(60));
    // Reads until `marker` arrived; what came, up to and with it, in `in`.
    bool readUntil(const std::string& marker, std::string& in,
                   std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    int m_fd = -1;
    std::string m_rest;  // Read past a marker.
};

}  // namespace cvn::bench
