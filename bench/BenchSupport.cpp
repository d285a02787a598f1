/*
 * Collects what Google Benchmark measures and prints ratios of medians from it, with helpers that
 * read CPU time and memory from the system and a raw TCP client to measure against. `runAll` hands
 * a `Figures` to the library, `ReportRuns` files every accepted run under benchmark and counter,
 * and the print functions ask `median` for both sides. Rates from `ratesInTurns` take the same
 * path, since they are set as counters of the benchmark's state. The CPU clocks and `PeerThreads`
 * are snapshots: take one before and one after a stretch and use the difference. `RawClient` keeps
 * bytes read past a marker in `m_rest`, and its next read of whatever kind starts with them.
 */
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cvn::bench {

bool smoke() {
    // Read once, at the first call: a later change of the environment has no effect. Being set is
    // what counts, even to an empty value.
    static const bool on = std::getenv("CVN_BENCH_SMOKE") != nullptr;
    return on;
}

int64_t count(int64_t full, int64_t brief) { return smoke() ? brief : full; }

void Figures::ReportRuns(const std::vector<Run>& runs) {
    for (const auto& run : runs) {
        // Aggregate rows (mean, median, deviation) are not iteration runs; taking them in would
        // count the repetitions twice. The check for zero iterations also guards the division
        // below.
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
        // The key is the function's name and its arguments alone, "BM_Name/64". Other parts of the
        // run's name, such as a thread count or minimum time, are left out, so runs that differ
        // only in those share one entry.
        auto& values =
            m_values[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)];
        // The accumulated time covers all iterations: 2 s over 1000 iterations is stored as 0.002.
        // The name "seconds" is taken by this, so a benchmark's own counter must not use it.
        values["seconds"].push_back(run.real_accumulated_time / double(run.iterations));
        for (const auto& [name, counter] : run.counters) values[name].push_back(counter.value);
        // The largest number of repetitions seen for one benchmark, which is the N in every
        // printed line.
        m_repetitions = std::max(m_repetitions, int(values["seconds"].size()));
    }
    // The base class prints the usual console table, with the runs skipped above as well.
    ConsoleReporter::ReportRuns(runs);
}

std::vector<double> Figures::values(const std::string& benchmark, const std::string& counter) const {
    // Looked up with find, as operator[] would add an empty entry and cannot be used in a const
    // method.
    auto found = m_values.find(benchmark);
    if (found == m_values.end()) return {};
    auto values = found->second.find(counter);
    return values == found->second.end() ? std::vector<double>() : values->second;
}

double Figures::median(const std::string& benchmark, const std::string& counter) const {
    // A copy, so that sorting leaves the stored values in run order.
    std::vector<double> sorted = values(benchmark, counter);
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // An odd count gives the middle value, an even one the mean of the middle two: 1, 2, 3, 4
    // gives (2 + 3) / 2 = 2.5.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void printTimeRatio(const Figures& figures, const std::string& what, const std::string& client,
                    const std::string& peer) {
    const double over = figures.median(client, "seconds"), under = figures.median(peer, "seconds");
    // 0 is how `median` says that there are no values; the check also keeps the division from a
    // zero.
    if (over <= 0 || under <= 0) return;
    std::printf("%s time ratio %.3f (medians of %d repetitions)\n", what.c_str(), over / under, figures.repetitions());
}

std::map<pid_t, pid_t> processParents() {
    std::map<pid_t, pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits are processes; this also makes the std::stol below sure to
        // find a number.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then left out.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold spaces and parentheses, so read after the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (my (x) app) S 7 42" the rest is " S 7 42": state S, parent 7.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && state != "Z") out[pid_t(std::stol(name))] = pid_t(parent);
    }
    return out;
}

std::vector<pid_t> processTree(pid_t root, const std::map<pid_t, pid_t>& parents) {
    std::vector<pid_t> out{root};
    // Breadth first, over a list that grows while it is walked, hence the index: push_back may
    // move the elements. With parents {2: 1, 3: 1, 4: 2} and root 1 it gives 1, 2, 3, 4. The root
    // is in the answer even when the map does not know it.
    for (size_t i = 0; i < out.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == out[i]) out.push_back(pid);
    return out;
}

std::string processName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::optional<double> pssMegabytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // The colon keeps out longer names such as "Pss_Anon:". The kernel gives kB, so "Pss: 2048 kB"
    // becomes 2.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0) return std::atof(line.c_str() + 4) / 1024;
    return std::nullopt;
}

bool runAll(int argc, char** argv, Figures& figures) {
    // Initialize takes the flags it knows out of argv, so whatever is left for the next check is
    // unknown. The order matters.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&figures);
    benchmark::Shutdown();
    return true;
}

void printRatio(const Figures& figures, const std::string& benchmark, const std::string& what, const std::string& over,
                const std::string& under) {
    const double a = figures.median(benchmark, over), b = figures.median(benchmark, under);
    if (a > 0 && b > 0)
        std::printf("%s ratio %.3f (medians of %d repetitions)\n", what.c_str(), a / b, figures.repetitions());
}

void printRatioIfPeerLeads(const Figures& figures, const std::string& what, double ratio, const std::string& peer,
                           double peerLead, int decimals) {
    // Exactly 2.0 still prints the ratio.
    if (peerLead >= 2.0)
        std::printf("%s ratio %.*f (medians of %d repetitions)\n", what.c_str(), decimals, ratio,
                    figures.repetitions());
    else
        std::printf("%s ratio not printed: %s alone is only %.2fx the client (medians of %d repetitions)\n",
                    what.c_str(), peer.c_str(), peerLead, figures.repetitions());
}

double ratePerSecond(double count, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds > 0 ? count / seconds : 0;
}

namespace {

// One iteration's turns, from lane `turn % lanes.size()` on; false as soon as a lane fails.
bool takeTurns(const std::vector<std::function<bool()>>& lanes, std::vector<double>& seconds, size_t turn) {
    for (size_t k = 0; k < lanes.size(); ++k) {
        // With three lanes, turn 4 runs lanes 1, 2, 0. `seconds` needs an entry for each lane.
        const size_t lane = (turn + k) % lanes.size();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = lanes[lane]();
        seconds[lane] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) return false;
    }
    return true;
}

double cpuSeconds(clockid_t clock) {
    // Zeroed first, so a clock that cannot be read counts as 0 seconds.
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

// The CPU-time clocks count every nanosecond run; getrusage's figures are split by the ticks that fell on user and
// system time, which over a stretch of a millisecond says little about what another thread spent.
CpuClock CpuClock::now() { return {cpuSeconds(CLOCK_THREAD_CPUTIME_ID), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID)}; }

void ThreadCpuClock::mark() {
    if (m_marked.load(std::memory_order_relaxed)) return;
    // The clock's id is written before the release store, and `seconds` loads the flag with
    // acquire before it uses the id, so a reader that sees the mark also sees the whole id. If the
    // id cannot be had, the flag stays down and the next call tries again.
    if (pthread_getcpuclockid(pthread_self(), &m_clock) == 0) m_marked.store(true, std::memory_order_release);
}

double ThreadCpuClock::seconds() const {
    if (!m_marked.load(std::memory_order_acquire)) return 0;
    timespec t{};
    // A clock that no longer answers gives 0, the same as an unmarked one.
    if (clock_gettime(m_clock, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

PeerThreads PeerThreads::now(const std::string& prefix) {
    PeerThreads out;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return out;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        char name[32] = {0};
        FILE* comm = std::fopen((dir + "/comm").c_str(), "r");
        // A thread may end while the folder is read; its files are then missing and it is passed
        // over.
        if (!comm) continue;
        const bool read = std::fgets(name, sizeof(name), comm) != nullptr;
        std::fclose(comm);
        // fgets keeps the line's newline, which does not matter when only the prefix is compared.
        // An empty prefix takes in every thread.
        if (!read || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        // The first field is the thread's time on a CPU in nanoseconds.
        unsigned long long nanos = 0;
        FILE* stat = std::fopen((dir + "/schedstat").c_str(), "r");
        if (!stat) continue;
        const bool parsed = std::fscanf(stat, "%llu", &nanos) == 1;
        std::fclose(stat);
        if (parsed) out.seconds[std::atoi(entry->d_name)] = double(nanos) * 1e-9;
    }
    ::closedir(tasks);
    return out;
}

bool keepOthersOffThisCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < 2) return false;
    int mine = -1;
    // The lowest allowed core becomes the caller's: of {2, 3, 5} it gets 2, and the other threads
    // get {3, 5}.
    for (int cpu = 0; cpu < CPU_SETSIZE && mine < 0; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) mine = cpu;
    cpu_set_t own, others = allowed;
    CPU_ZERO(&own);
    CPU_SET(mine, &own);
    CPU_CLR(mine, &others);
    // Pid 0 means the calling thread, not the process. From here on it stays pinned even if a
    // later step answers false, and threads that it starts afterwards share its one core.
    if (::sched_setaffinity(0, sizeof(own), &own) != 0) return false;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    bool placed = true;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return false;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        // ESRCH means that the thread ended after it was listed, which is no failed placement.
        // After a real failure the loop still moves the remaining threads.
        if (tid != self && ::sched_setaffinity(tid, sizeof(others), &others) != 0 && errno != ESRCH) placed = false;
    }
    ::closedir(tasks);
    return placed;
}

double PeerThreads::busiestSince(const PeerThreads& start) const {
    double busiest = 0;
    for (const auto& [thread, spent] : seconds) {
        const auto before = start.seconds.find(thread);
        // From {10: 1.0} to {10: 1.5, 11: 0.2} the answer is 0.5: thread 10 spent 0.5 and the new
        // thread 11 spent 0.2. Threads that ended in between are not in the later snapshot and do
        // not count.
        busiest = std::max(busiest, spent - (before == start.seconds.end() ? 0.0 : before->second));
    }
    return busiest;
}

bool ratesInTurns(benchmark::State& state, const std::vector<std::function<bool()>>& lanes,
                  const std::vector<std::string>& counters, double unitsPerTurn, const char* failure) {
    std::vector<double> seconds(lanes.size());
    size_t turn = 0;
    for (auto _ : state) {
        if (!takeTurns(lanes, seconds, turn++)) {
            state.SkipWithError(failure);
            // SkipWithError does not leave a range-based loop by itself.
            return false;
        }
    }
    // 100 iterations of 64 units make 6400; a lane that took 0.5 s in all is then reported at
    // 12800 per second.
    const double units = double(state.iterations()) * unitsPerTurn;
    for (size_t i = 0; i < lanes.size() && i < counters.size(); ++i)
        if (seconds[i] > 0) state.counters[counters[i]] = units / seconds[i];
    return true;
}

RawClient::RawClient(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (m_fd >= 0) ::close(m_fd);
        // -1 marks the client as not valid: the exchanges then answer false and the destructor
        // closes nothing.
        m_fd = -1;
        return;
    }
    // Non-blocking only once connected: on a non-blocking socket connect would usually return with
    // EINPROGRESS, which the check above takes for a failure. TCP_NODELAY sends small writes at
    // once instead of holding them back to be merged.
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

RawClient::~RawClient() {
    if (m_fd >= 0) ::close(m_fd);
}

bool RawClient::exchange(const std::string& out, size_t expect, std::string* in, std::chrono::milliseconds bound) {
    if (m_fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    size_t sent = 0;
    // Bytes left over from `readUntil` count first: with 10 left and 4 expected, nothing needs to
    // be received and 6 stay for the next call.
    size_t received = std::min(m_rest.size(), expect);
    if (in) in->assign(m_rest, 0, received);
    m_rest.erase(0, received);
    static thread_local std::vector<char> buffer(256 * 1024);
    while (sent < out.size() || received < expect) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // POLLOUT is asked for only while something is left to send. A socket is writable most of
        // the time, so otherwise poll would return at once and the loop would spin while it waits
        // for the answer.
        pollfd p{m_fd, short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR) return false;
        if ((p.revents & POLLOUT) && sent < out.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error here; without it
            // SIGPIPE would end the process.
            const ssize_t n = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && received < expect) {
            // Never asks for more than is still expected, so the bytes of a following answer stay
            // in the socket.
            const ssize_t n = ::recv(m_fd, buffer.data(), std::min(buffer.size(), expect - received), 0);
            if (n == 0) return false;
            if (n > 0) {
                if (in) in->append(buffer.data(), size_t(n));
                received += size_t(n);
            } else if (errno != EAGAIN && errno != EINTR) {
                return false;
            }
        }
    }
    return true;
}

bool RawClient::stream(const std::string& out, size_t expect, std::chrono::milliseconds bound) {
    if (m_fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto left = [&] {
        return int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    };
    // Shared by both threads: whichever fails sets it, and the other sees it at its next pass. The
    // 100 ms cap on each poll is there so that this pass comes soon.
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < out.size() && !failed) {
            if (left() <= 0) {
                failed = true;
                return;
            }
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, std::min(left(), 100)) < 0 && errno != EINTR) {
                failed = true;
                return;
            }
            if (!(p.revents & POLLOUT)) continue;
            const ssize_t n = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                failed = true;
        }
    });
    size_t received = std::min(m_rest.size(), expect);
    m_rest.erase(0, received);
    static thread_local std::vector<char> buffer(256 * 1024);
    while (received < expect && !failed) {
        if (left() <= 0) {
            failed = true;
            break;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, std::min(left(), 100)) < 0 && errno != EINTR) {
            failed = true;
            break;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(m_fd, buffer.data(), std::min(buffer.size(), expect - received), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            failed = true;
            break;
        }
        if (n > 0) received += size_t(n);
    }
    // The writer uses this call's locals by reference, so it must end before they go, on failure
    // too. On success this also waits until all of `out` is sent.
    writer.join();
    return !failed;
}

bool RawClient::readUntil(const std::string& marker, std::string& in, std::chrono::milliseconds bound) {
    in.clear();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (m_fd >= 0) {
        // Searches everything kept so far, so a marker split between two reads is found. With
        // "ab;cd" kept and ";" as marker, `in` gets "ab;" and "cd" stays. When time runs out, what
        // came remains in `m_rest` for the next call.
        const size_t at = m_rest.find(marker);
        if (at != std::string::npos) {
            in = m_rest.substr(0, at + marker.size());
            m_rest.erase(0, at + marker.size());
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
        if (n > 0) m_rest.append(chunk, size_t(n));
    }
    return false;
}

}  // namespace cvn::bench
