#pragma once

// The call bench's desk, shared by the benchmarks that put two programs in a meeting: Ann and Ben, each in a window of
// corvana-local on one private X screen with a window manager and a private sound server, at corvana-local-service;
// the sounds they speak and hear, the pictures read off the screen, the share and the camera toggled by clicks, and
// the supervision that leaves no process behind. CVN_CALL_BENCH_OUTPUT names the folder of a run.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "BenchSupport.h"
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"
#include "cvn_journeys/Spots.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"
#include "cvn_testing/ChildProcess.h"

namespace cvn::bench::desk {

using namespace std::chrono_literals;
using cvn::journeys::Box;
using cvn::journeys::Desktop;
using cvn::journeys::LocalService;
using cvn::journeys::Millis;
using cvn::journeys::Picture;
using cvn::journeys::Program;
using cvn::journeys::ShownWindow;
using cvn::journeys::Spot;
using cvn::journeys::waitUntil;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kJitterMs = 40;
constexpr Millis kStep{45000};
constexpr int kRate = 48000;
// 5 ms: the resolution of an onset in what a speaker played.
constexpr int kWindow = kRate / 200;
// A burst every 1.5 s, 400 ms long, at about -11 dBFS.
constexpr int kPeriod = kRate * 3 / 2;
constexpr int kBurst = kRate * 2 / 5;
constexpr double kAmplitude = 9000;
constexpr double kAnnHz = 440;
constexpr double kBenHz = 660;
// A speaker plays a tone when its 5 ms windows' RMS stays at least this (about -40 dBFS).
constexpr double kHeardRms = 300;
// An ear's onset is where its RMS first reaches this share of the burst's peak.
constexpr double kOnsetShare = 0.25;

inline double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The wall clock's time of day, to the millisecond, as the programs' logs stamp their lines.
inline std::string wallTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// What a sink played, as its monitor gave it: mono samples at kRate, the first of them `base` samples into the
// recording, and the clock's time of sample 0 (the earliest any fragment's arrival allows: a fragment comes after
// its last sample was played, never before).
struct Track {
    std::vector<int16_t> samples;
    int64_t base = 0;
    double anchor = 1e300;
    double timeOf(int64_t index) const { return anchor + double(index) / kRate; }
    int64_t indexAt(double time) const { return int64_t(std::llround((time - anchor) * kRate)); }
    int64_t end() const { return base + int64_t(samples.size()); }
    // RMS of the 5 ms window from the recording's sample; 0 outside what is kept.
    double rms(int64_t from) const {
        if (from < base || from + kWindow > end()) return 0;
        double sum = 0;
        for (int64_t i = from; i < from + kWindow; ++i) {
            const double x = samples[size_t(i - base)];
            sum += x * x;
        }
        return std::sqrt(sum / kWindow);
    }
};

enum class Voice { Silent, Bursts, Steady };

// The bench's own client of the desk's sound server: it plays into the mouths and records the monitors, on a
// threaded loop; the bench's thread asks under the loop's lock.
class Sound {
public:
    ~Sound() {
        if (m_loop) pa_threaded_mainloop_stop(m_loop);
        for (auto& [name, feed] : m_feeds)
            if (feed->stream) pa_stream_unref(feed->stream);
        for (auto& [name, listen] : m_listens)
            if (listen->stream) pa_stream_unref(listen->stream);
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_threaded_mainloop_free(m_loop);
    }

    bool start(const std::string& server) {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "call bench");
        if (pa_context_connect(m_context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(m_loop) < 0)
            return false;
        return await([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
    }

    // A stream into the mouth (a null sink) that plays the voice it is given, at the tone.
    bool speak(const std::string& mouth, double hz) {
        auto feed = std::make_unique<Feed>();
        feed->hz = hz;
        Feed* f = feed.get();
        {
            Lock lock(m_loop);
            const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
            f->stream = pa_stream_new(m_context, "mouth", &spec, nullptr);
            if (!f->stream) return false;
            pa_stream_set_write_callback(f->stream, &Sound::write, f);
            pa_buffer_attr attr{};
            attr.maxlength = uint32_t(-1);
            attr.tlength = kRate / 50 * 2;
            attr.prebuf = uint32_t(-1);
            attr.minreq = kWindow * 2;
            attr.fragsize = uint32_t(-1);
            if (pa_stream_connect_playback(f->stream, mouth.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                           nullptr) < 0)
                return false;
        }
        m_feeds[mouth] = std::move(feed);
        return await([f] { return pa_stream_get_state(f->stream) == PA_STREAM_READY; });
    }

    // A recording of the sink's monitor, kept until cleared.
    bool listen(const std::string& sink) {
        auto listen = std::make_unique<Listen>();
        Listen* l = listen.get();
        {
            Lock lock(m_loop);
            const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
            l->stream = pa_stream_new(m_context, "ear", &spec, nullptr);
            if (!l->stream) return false;
            pa_stream_set_read_callback(l->stream, &Sound::read, l);
            pa_buffer_attr attr{};
            attr.maxlength = uint32_t(-1);
            attr.fragsize = kWindow * 2;
            const std::string monitor = sink + ".monitor";
            if (pa_stream_connect_record(l->stream, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) return false;
        }
        m_listens[sink] = std::move(listen);
        return await([l] { return pa_stream_get_state(l->stream) == PA_STREAM_READY; });
    }

    // Bursts start after 300 ms of silence.
    void say(const std::string& mouth, Voice voice) {
        Feed& f = *m_feeds.at(mouth);
        if (voice == Voice::Bursts) f.restart = true;
        f.voice = voice;
    }

    Track track(const std::string& sink) {
        Lock lock(m_loop);
        return m_listens.at(sink)->track;
    }
    // Drops what was recorded; the recording goes on.
    void clear(const std::string& sink) {
        Lock lock(m_loop);
        Track& t = m_listens.at(sink)->track;
        t.base += int64_t(t.samples.size());
        t.samples.clear();
    }

    // The streams that play into the sink: their index and their process's id.
    std::vector<std::pair<uint32_t, int>> streamsInto(const std::string& sink) {
        struct Read {
            uint32_t sink = PA_INVALID_INDEX;
            std::vector<std::pair<uint32_t, int>> inputs;
            bool done = false;
        };
        auto read = std::make_shared<Read>();
        auto sinkInfo = [](pa_context*, const pa_sink_info* i, int eol, void* user) {
            auto* r = static_cast<Read*>(user);
            if (eol == 0) r->sink = i->index;
            if (eol != 0) r->done = true;
        };
        if (!run([&] { return pa_context_get_sink_info_by_name(m_context, sink.c_str(), sinkInfo, read.get()); },
                 [read] { return read->done; }))
            return {};
        read->done = false;
        auto inputs = [](pa_context*, const pa_sink_input_info* i, int eol, void* user) {
            auto* r = static_cast<Read*>(user);
            if (eol != 0) {
                r->done = true;
                return;
            }
            if (i->sink != r->sink) return;
            const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            r->inputs.emplace_back(i->index, pid ? std::atoi(pid) : -1);
        };
        if (!run([&] { return pa_context_get_sink_input_info_list(m_context, inputs, read.get()); },
                 [read] { return read->done; }))
            return {};
        return read->inputs;
    }

    bool mute(uint32_t input, bool muted) {
        auto done = std::make_shared<std::atomic<int>>(-1);
        auto answer = [](pa_context*, int success, void* user) { *static_cast<std::atomic<int>*>(user) = success; };
        return run([&] { return pa_context_set_sink_input_mute(m_context, input, muted, answer, done.get()); },
                   [done] { return *done >= 0; }) &&
               *done == 1;
    }

private:
    struct Lock {
        explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    struct Feed {
        pa_stream* stream = nullptr;
        double hz = 0;
        std::atomic<Voice> voice{Voice::Silent};
        std::atomic<bool> restart{false};
        int64_t position = 0;
    };
    struct Listen {
        pa_stream* stream = nullptr;
        Track track;
    };

    static void write(pa_stream* s, size_t bytes, void* user) {
        auto& f = *static_cast<Feed*>(user);
        void* data = nullptr;
        if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) return;
        auto* out = static_cast<int16_t*>(data);
        const size_t n = bytes / 2;
        if (f.restart.exchange(false)) f.position = kPeriod - kRate * 3 / 10;
        const Voice voice = f.voice;
        constexpr int kRamp = kRate / 500;
        for (size_t i = 0; i < n; ++i, ++f.position) {
            double level = 0;
            if (voice == Voice::Steady) level = 1;
            if (voice == Voice::Bursts) {
                const int64_t at = f.position % kPeriod;
                level = at < kBurst ? std::min(1.0, double(std::min(at, kBurst - at)) / kRamp) : 0;
            }
            out[i] = int16_t(level * kAmplitude * std::sin(2 * M_PI * f.hz * double(f.position) / kRate));
        }
        pa_stream_write(s, data, n * 2, nullptr, 0, PA_SEEK_RELATIVE);
    }

    static void read(pa_stream* s, size_t, void* user) {
        auto& l = *static_cast<Listen*>(user);
        // Bounded: one peek per fragment the server has queued.
        for (int k = 0; k < 64 && pa_stream_readable_size(s) > 0; ++k) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            const size_t n = bytes / 2;
            if (data) {
                const auto* samples = static_cast<const int16_t*>(data);
                l.track.samples.insert(l.track.samples.end(), samples, samples + n);
            } else {
                l.track.samples.insert(l.track.samples.end(), n, 0);
            }
            pa_stream_drop(s);
        }
        const double now = seconds(Clock::now());
        l.track.anchor = std::min(l.track.anchor, now - double(l.track.end()) / kRate);
    }

    // Asks under the lock until the condition holds, within 10 s.
    bool await(const std::function<bool()>& done) {
        return waitUntil(
            [&] {
                Lock lock(m_loop);
                return done();
            },
            10s, 5ms);
    }
    // Starts the operation under the lock and waits until its answer came.
    bool run(const std::function<pa_operation*()>& start, const std::function<bool()>& done) {
        pa_operation* op = nullptr;
        {
            Lock lock(m_loop);
            op = start();
        }
        if (!op) return false;
        const bool ok = await(done);
        Lock lock(m_loop);
        if (!ok) pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::map<std::string, std::unique_ptr<Feed>> m_feeds;
    std::map<std::string, std::unique_ptr<Listen>> m_listens;
};

// The mouth's burst onsets: the first sample loud enough after 200 ms of silence.
inline std::vector<int64_t> burstOnsets(const Track& t) {
    constexpr int kLoud = 300;
    constexpr int64_t kQuiet = kRate / 5;
    std::vector<int64_t> onsets;
    int64_t quiet = 0;
    for (size_t i = 0; i < t.samples.size(); ++i) {
        if (std::abs(int(t.samples[i])) < kLoud) {
            ++quiet;
            continue;
        }
        if (quiet >= kQuiet) onsets.push_back(t.base + int64_t(i));
        quiet = 0;
    }
    return onsets;
}

// The ear's onset of the burst that began at the time: where its RMS first reaches a share of the burst's peak
// within a second, the window before the burst being quiet. None when it did not come or did not start quiet.
inline std::optional<double> earOnset(const Track& ear, double mouthTime) {
    const int64_t from = ear.indexAt(mouthTime);
    const int64_t to = from + kRate;
    double peak = 0;
    for (int64_t i = from; i < to; i += kWindow) peak = std::max(peak, ear.rms(i));
    if (peak < kHeardRms) return std::nullopt;
    const double threshold = kOnsetShare * peak;
    if (ear.rms(from - kWindow) >= threshold) return std::nullopt;
    for (int64_t i = from; i < to; i += kWindow)
        if (ear.rms(i) >= threshold) {
            // The first loud sample of that window.
            for (int64_t k = i; k < i + kWindow; ++k)
                if (std::abs(double(ear.samples[size_t(k - ear.base)])) >= threshold) return ear.timeOf(k);
            return ear.timeOf(i);
        }
    return std::nullopt;
}

// When the ear began to play the tone for 60 ms on end, from the time on; none yet. By the tone's share of what it
// played rather than by its level: while both talk, the echo canceller of the one who was heard first turns the
// other down a long way.
inline std::optional<double> hearsFrom(const Track& ear, double hz, double time) {
    constexpr int kSpan = kRate / 50;
    constexpr int kRun = 3;
    int run = 0;
    for (int64_t i = std::max(ear.base, ear.indexAt(time)); i + kSpan <= ear.end(); i += kSpan) {
        const auto first = ear.samples.begin() + (i - ear.base);
        const std::vector<int16_t> span(first, first + kSpan);
        double sum = 0;
        for (const int16_t x : span) sum += double(x) * x;
        const bool tone = std::sqrt(sum / kSpan) >= kHeardRms / 6 && cvn::journeys::toneShare(span, hz, kRate) >= 0.5;
        run = tone ? run + 1 : 0;
        if (run == kRun) return ear.timeOf(i - int64_t(kRun - 1) * kSpan);
    }
    return std::nullopt;
}

// Whether the ear played nothing over its last 300 ms.
inline bool quiet(const Track& ear) {
    if (ear.end() - ear.base < kRate * 3 / 10) return false;
    for (int64_t i = ear.end() - kRate * 3 / 10; i + kWindow <= ear.end(); i += kWindow)
        if (ear.rms(i) >= kHeardRms / 3) return false;
    return true;
}

// The words of a command line without quotes.
inline std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

inline uint16_t freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// A UDP socket on 127.0.0.1 that the caller keeps open (and closes) in fd; its port, 0 when there is none.
inline uint16_t boundUdpSocket(int& fd) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        return ntohs(addr.sin_port);
    if (fd >= 0) close(fd);
    fd = -1;
    return 0;
}

// CPU seconds (user and system) that the process and every live process below it have used so far, read from
// /proc; 0 when the process is gone.
inline double treeCpuSeconds(pid_t root) {
    if (root <= 0) return 0;
    struct Stat {
        pid_t parent = 0;
        double seconds = 0;
    };
    std::map<pid_t, Stat> all;
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = cvn::testing::readFile((entry.path() / "stat").string());
        // After the command's closing parenthesis: state, parent, ..., utime and stime (the 14th and 15th fields)
        // and the reaped children's cutime and cstime.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(text.substr(close + 1));
        std::string state;
        long long parent = 0, skip = 0, utime = 0, stime = 0, cutime = 0, cstime = 0;
        in >> state >> parent;
        for (int field = 5; field <= 13; ++field) in >> skip;
        in >> utime >> stime >> cutime >> cstime;
        if (!in) continue;
        all[pid_t(std::stoll(name))] = {pid_t(parent), double(utime + stime + cutime + cstime) / tick};
    }
    double total = 0;
    for (const auto& [pid, stat] : all) {
        // Bounded: a parent chain is at most as long as the table.
        pid_t at = pid;
        for (size_t hop = 0; hop <= all.size() && at > 1 && at != root; ++hop) {
            const auto up = all.find(at);
            at = up == all.end() ? 0 : up->second.parent;
        }
        if (at == root) total += stat.seconds;
    }
    return total;
}

// ---- Pictures that carry their time: the synthetic camera's counter row shows the steady clock's milliseconds (to
// 16 bits) when each picture was taken, as sixteen light or dark blocks of 16 pixels across its top-left corner, the
// camera's mark (its first and last bit set) in the row below. Read back from the screen wherever the picture is
// painted, at its painted scale.

inline int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Where a picture of the camera's size is painted on the screen: its top-left corner and the screen pixels per
// camera pixel.
struct Painted {
    int x = 0;
    int y = 0;
    double scale = 1;
    int captureWidth = 0;
};

// The blocks' row of the grab (whose top-left is the picture's) as a number; -1 when a block is neither clearly
// light nor clearly dark.
inline int readRow(const Picture& p, double scale, int row) {
    const double block = camera::synthetic::SyntheticScene::kBlock * scale;
    int value = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // The inner half of the block, away from the edges that the codec and the scaling blur.
        const int x0 = int(std::ceil((bit + 0.25) * block)), x1 = int((bit + 0.75) * block);
        const int y0 = int(std::ceil((row + 0.25) * block)), y1 = int((row + 0.75) * block);
        int sum = 0, count = 0;
        for (int y = y0; y <= y1 && y < p.height; ++y)
            for (int x = x0; x <= x1 && x < p.width; ++x) {
                const uint8_t* px = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
                sum += px[0] + px[1] + px[2];
                count += 3;
            }
        if (count == 0) return -1;
        const int mean = sum / count;
        if (mean > 170) {
            value = value << 1 | 1;
        } else if (mean < 80) {
            value = value << 1;
        } else {
            return -1;
        }
    }
    return value;
}

// The milliseconds the painted picture shows, none while it cannot be read (or shows no camera's mark).
inline std::optional<int> shownMs(Desktop& desk, const Painted& at) {
    const int width = int(std::ceil(16 * camera::synthetic::SyntheticScene::kBlock * at.scale)) + 1;
    const int height = int(std::ceil(2 * camera::synthetic::SyntheticScene::kBlock * at.scale)) + 1;
    const Picture p = desk.grab(at.x, at.y, width, height);
    if (p.width != width) return std::nullopt;
    const int mark = readRow(p, at.scale, 1);
    if (mark < 0 || (mark & 0x8001) != 0x8001) return std::nullopt;
    const int ms = readRow(p, at.scale, 0);
    return ms < 0 ? std::nullopt : std::optional<int>(ms);
}

// How late the shown milliseconds are now, in ms.
inline int lateness(int shown) { return int((nowMs() - shown) % 65536 + 65536) % 65536; }

// The box of the area whose pixels change from one grab to the next (a camera's picture moves and has noise; a page
// stays), none when nothing changes.
inline std::optional<Box> movingBox(Desktop& desk, Box area) {
    const Picture a = desk.grab(area.x, area.y, area.width, area.height);
    std::this_thread::sleep_for(300ms);
    const Picture b = desk.grab(area.x, area.y, area.width, area.height);
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return std::nullopt;
    int left = area.width, top = area.height, right = -1, bottom = -1;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const size_t i = (size_t(y) * size_t(area.width) + size_t(x)) * 3;
            if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                    std::abs(a.rgb[i + 2] - b.rgb[i + 2]) <
                30)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0) return std::nullopt;
    return Box{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
}

// Where in the area a camera's picture is painted: the moving box, at the capture width whose blocks read as a
// camera's mark and a time of the last few seconds (up to ten: a busy machine's decoder can start that far behind,
// and the shown time wraps only after a minute).
inline std::optional<Painted> findPainted(Desktop& desk, Box area) {
    // Within some 30 s: a camera started again after a call can take a while to reach the other's tile.
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (const auto box = movingBox(desk, area))
            for (const int captureWidth : {1280, 960, 640, 480, 320}) {
                const Painted at{box->x, box->y, double(box->width) / captureWidth, captureWidth};
                if (at.scale > 1.05) continue;
                const auto ms = shownMs(desk, at);
                if (ms && lateness(*ms) < 10000) return at;
            }
        std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
}

// The synthetic camera's pictures, drawn by the bench at 30 a second into a pipe (raw I420), as the camera draws
// them for the program; the CPU time of its thread is the capture's share of a pipeline.
class SceneFeed {
public:
    ~SceneFeed() { stop(); }
    // The fifo is made here; the drawing starts once a reader opened it.
    bool start(const fs::path& fifo, int width, int height) {
        std::error_code ec;
        fs::remove(fifo, ec);
        if (mkfifo(fifo.c_str(), 0600) != 0) return false;
        m_stop = false;
        m_thread = std::thread([this, fifo, width, height] { run(fifo, width, height); });
        return true;
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    double cpuSeconds() const { return m_cpu.load(); }

private:
    // Never blocked for long: the writer looks at the stop between its tries to open the fifo and to write into it
    // (a reader that went, or stopped reading, would hold a blocking write for ever).
    void run(const fs::path& fifo, int width, int height) {
        int fd = -1;
        for (int attempt = 0; attempt < 3000 && fd < 0 && !m_stop; ++attempt) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(10ms);
        }
        if (fd < 0) return;
        camera::synthetic::SyntheticScene scene(width, height, 0x8001);
        auto next = Clock::now();
        for (uint32_t counter = 0; !m_stop; ++counter) {
            next += 33ms;
            std::this_thread::sleep_until(next);
            const auto picture = scene.Draw(counter, uint16_t(nowMs()));
            const size_t luma = size_t(width) * size_t(height);
            bool ok = writeAll(fd, picture->DataY(), luma);
            ok = ok && writeAll(fd, picture->DataU(), luma / 4) && writeAll(fd, picture->DataV(), luma / 4);
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            m_cpu = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
            if (!ok) break;
            if (Clock::now() > next + 1s) next = Clock::now();
        }
        close(fd);
    }
    bool writeAll(int fd, const uint8_t* data, size_t size) {
        while (size > 0 && !m_stop) {
            const ssize_t n = write(fd, data, size);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd ready{fd, POLLOUT, 0};
                poll(&ready, 1, 100);
                continue;
            }
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return size == 0;
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_cpu{0};
};

// The encoder's settings as the program's own VP8 encoder has them (real time, no look-ahead, constant rate).
inline std::string vp8enc(int kbps) {
    return "vp8enc deadline=1 cpu-used=-6 lag-in-frames=0 threads=1 end-usage=cbr target-bitrate=" +
           std::to_string(kbps * 1000) +
           " min-quantizer=2 max-quantizer=56 undershoot=100 overshoot=15 buffer-initial-size=500"
           " buffer-optimal-size=600 buffer-size=1000 dropframe-threshold=0 static-threshold=1 noise-sensitivity=0"
           " error-resilient=default keyframe-max-dist=3000";
}

// A second, smaller picture a sender encodes of each frame beside the first, as the program's simulcast does.
struct SmallLayer {
    int width = 0;
    int height = 0;
    int kbps = 0;
};

// A video pipeline's two ends: the scene from the feed encoded and sent over RTP on 127.0.0.1, received, decoded and
// drawn into an X window of its own (by the receiver's queue alone: 20 ms of jitter buffer, no waiting for a clock).
// With a small layer the sender also scales each frame down and encodes and sends it, in the same thread after the
// first, to a socket that takes it unread, as a bridge takes the layer nobody watches.
struct VideoPipeline {
    SceneFeed feed;
    cvn::testing::ChildProcess receiver;
    cvn::testing::ChildProcess sender;
    int width = 0;
    int height = 0;
    int smallSink = -1;

    ~VideoPipeline() { stop(); }
    void stop() {
        sender.stop(SIGTERM);
        receiver.stop(SIGTERM);
        feed.stop();
        if (smallSink >= 0) close(smallSink);
        smallSink = -1;
    }
    bool start(Desktop& desk, const fs::path& folder, const std::string& name, int w, int h, int kbps,
               std::string* error, std::optional<SmallLayer> small = std::nullopt) {
        width = w, height = h;
        const uint16_t port = freeUdpPort();
        const std::vector<std::string> env = {"DISPLAY=" + desk.display()};
        const fs::path log = folder / (name + "-receiver.log");
        if (!receiver.start(words("gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(port) +
                                  " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96"
                                  " ! rtpjitterbuffer latency=20 ! rtpvp8depay ! vp8dec ! videoconvert"
                                  " ! ximagesink sync=false"),
                            log.string(), env)) {
            *error = "gst-launch-1.0 could not be started";
            return false;
        }
        if (!waitUntil([&] { return receiver.holdsUdpPort(port); }, 20s)) {
            *error = "the receiving video pipeline did not listen: " + cvn::testing::readFile(log.string());
            return false;
        }
        const fs::path fifo = folder / (name + ".i420");
        if (!feed.start(fifo, w, h)) {
            *error = "no fifo for the scene";
            return false;
        }
        std::string smallBranch;
        if (small) {
            const uint16_t smallPort = boundUdpSocket(smallSink);
            if (smallPort == 0) {
                *error = "no socket for the small layer";
                return false;
            }
            smallBranch = " frames. ! videoscale ! video/x-raw,width=" + std::to_string(small->width) +
                          ",height=" + std::to_string(small->height) + " ! " + vp8enc(small->kbps) +
                          " ! rtpvp8pay pt=96 mtu=1200 ! udpsink host=127.0.0.1 port=" + std::to_string(smallPort) +
                          " sync=false async=false";
        }
        const fs::path sent = folder / (name + "-sender.log");
        if (!sender.start(words("gst-launch-1.0 -q filesrc location=" + fifo.string() +
                                " ! rawvideoparse format=i420 width=" + std::to_string(w) + " height=" +
                                std::to_string(h) + " framerate=30/1 ! " + (small ? "tee name=frames ! " : "") +
                                vp8enc(kbps) + " ! rtpvp8pay pt=96 mtu=1200 ! udpsink host=127.0.0.1 port=" +
                                std::to_string(port) + " sync=false async=false" + smallBranch),
                          sent.string(), env)) {
            *error = "gst-launch-1.0 could not be started";
            return false;
        }
        return true;
    }
    // The receiver's window, once it shows.
    std::optional<ShownWindow> window(Desktop& desk, Millis bound) {
        std::optional<ShownWindow> found;
        waitUntil(
            [&] {
                for (const ShownWindow& w : desk.windows())
                    if (w.width == width && w.height == height && (w.pid == -1 || w.pid == receiver.pid())) found = w;
                return found.has_value();
            },
            bound, 200ms);
        return found;
    }
    double cpuSeconds() { return treeCpuSeconds(sender.pid()) + treeCpuSeconds(receiver.pid()) + feed.cpuSeconds(); }
};

// Ann's and Ben's desk, the service, their programs in Ann's meeting, the pipeline and the bench's sound client:
// set up once for the run, by the first benchmark that needs it.
struct Call {
    fs::path folder = fs::path(CVN_CALL_BENCH_OUTPUT);
    std::unique_ptr<Desktop> desk;
    std::unique_ptr<LocalService> service;
    std::unique_ptr<Program> ann;
    std::unique_ptr<Program> ben;
    Sound sound;
    cvn::testing::ChildProcess receiver;
    cvn::testing::ChildProcess sender;
    std::string failure;
    std::string password;  // Ann's, as the service printed it at its first start

    ~Call() {
        sender.stop(SIGTERM);
        receiver.stop(SIGTERM);
        ben.reset();
        ann.reset();
        service.reset();
    }

    std::optional<ShownWindow> front(Program& program) {
        auto window = desk->waitForWindow(program.pid(), "Corvana", kStep);
        if (!window) return window;
        desk->activate(*window);
        std::this_thread::sleep_for(300ms);
        return window;
    }
    void click(const ShownWindow& window, Spot spot) {
        desk->click(window.x + spot.x, window.y + spot.y);
        std::this_thread::sleep_for(400ms);
    }
    // Clicks the spot until the service logs the text after the mark (a first click can go to the window's focus).
    bool clickUntilService(Program& program, Spot spot, const std::string& text, size_t mark) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto window = front(program);
            if (!window) return false;
            click(*window, spot);
            if (service->line(text, kStep / 3, mark)) return true;
        }
        return false;
    }
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }

    // The service, once to learn Ann's password and once more with the accounts' lobbies off.
    bool startService() {
        std::string error;
        service = std::make_unique<LocalService>(CVN_LOCAL_SERVICE, folder / "service");
        if (!service->start(CVN_JOURNEY_SERVICE_PORT, &error)) return fail("service: " + error);
        password = service->password(cvn::journeys::kAnn.email);
        // Stopped and started again by the same handle, which reads each start's output after the one before.
        service->stop(Millis(10000));
        const fs::path accounts = folder / "service" / "data" / "accounts.json";
        std::string text = cvn::testing::readFile(accounts.string());
        for (size_t at = text.find("\"lobby\""); at != std::string::npos; at = text.find("\"lobby\"", at + 1)) {
            const size_t value = text.find("\"wait\"", at + 7);
            if (value != std::string::npos && value < at + 12) text.replace(value, 6, "\"off\"");
        }
        std::ofstream(accounts, std::ios::trunc) << text;
        if (!service->start(CVN_JOURNEY_SERVICE_PORT, &error)) return fail("service again: " + error);
        return !password.empty() || fail("no password for Ann: " + service->output());
    }

    bool startPrograms() {
        for (const auto& person : {cvn::journeys::kAnn, cvn::journeys::kBen}) {
            std::vector<std::string> env = desk->seat(person.name);
            env.push_back("DISPLAY=" + desk->display());
            env.push_back("SSL_CERT_DIR=" + (service->dataFolder() / "trust").string() + ":/usr/lib/ssl/certs");
            auto program = std::make_unique<Program>(CVN_LOCAL_PROGRAM, folder / "profiles" / person.name, env);
            if (!program->start()) return fail(std::string("the program did not start for ") + person.name);
            auto window = desk->waitForWindow(program->pid(), "Corvana", kStep);
            if (!window) return fail("no main window: " + desk->describeWindows());
            desk->move(*window, person.left, 40);
            const bool moved = waitUntil(
                [&] {
                    const auto now = desk->current(*window);
                    return now && now->x >= person.left && now->x < person.left + 40;
                },
                10s);
            if (!moved) return fail("the window did not move: " + desk->describeWindows());
            (std::string(person.name) == cvn::journeys::kAnn.name ? ann : ben) = std::move(program);
        }
        return true;
    }

    bool hostAnnsMeeting() {
        using namespace cvn::journeys;
        auto window = front(*ann);
        if (!window) return fail("no main window for Ann");
        click(*window, kLogInLink);
        size_t mark = service->lines();
        click(*window, kSignInEmail);
        desk->type(kAnn.email);
        click(*window, kSignInPassword);
        desk->type(password);
        if (!clickUntilService(*ann, kSignInButton, std::string(kAnn.email) + " signed in", mark))
            return fail("Ann did not sign in: " + service->output());
        std::this_thread::sleep_for(1s);
        mark = service->lines();
        if (!clickUntilService(*ann, kHost, "ann.local gateway", mark))
            return fail("Ann's meeting did not start: " + service->output());
        const FrontWindow now = [this] { return front(*ann); };
        if (!chooseComputerAudio(*desk, now, kStep) || !joinFromOptions(*desk, now, kStep))
            return fail("Ann did not get into her meeting: " + desk->screenshot("ann-no-meeting"));
        if (!service->line("joined", kStep, mark)) return fail("Ann did not join: " + service->output());
        return true;
    }

    // The two pipelines: the receiver on a free port first, then the sender.
    bool startPipeline() {
        const uint16_t port = freeUdpPort();
        const std::vector<std::string> env = {"PULSE_SERVER=" + desk->sound().server()};
        const std::string to = "port=" + std::to_string(port);
        if (!receiver.start(words("gst-launch-1.0 -q udpsrc address=127.0.0.1 " + to +
                                  " caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=96"
                                  " ! rtpjitterbuffer latency=" +
                                  std::to_string(kJitterMs) +
                                  " ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! pulsesink"
                                  " device=ben_speaker buffer-time=40000 latency-time=10000"),
                            (folder / "receiver.log").string(), env))
            return fail("gst-launch-1.0 could not be started");
        if (!waitUntil([&] { return receiver.holdsUdpPort(port); }, 20s))
            return fail("the receiving pipeline did not listen: " + cvn::testing::readFile((folder / "receiver.log")));
        if (!sender.start(words("gst-launch-1.0 -q pulsesrc device=ann_microphone buffer-time=40000 latency-time=10000"
                                " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1"
                                " ! opusenc frame-size=20 ! rtpopuspay pt=96 ! udpsink host=127.0.0.1 " +
                                to + " sync=false async=false"),
                          (folder / "sender.log").string(), env))
            return fail("gst-launch-1.0 could not be started");
        const bool playing = waitUntil(
            [&] {
                for (const auto& [index, pid] : sound.streamsInto("ben_speaker"))
                    if (pid == receiver.pid()) return true;
                return false;
            },
            20s, 200ms);
        return playing || fail("the pipeline does not play into Ben's speaker: " +
                               cvn::testing::readFile((folder / "receiver.log")) +
                               cvn::testing::readFile((folder / "sender.log")));
    }

    struct Joined {
        double fromLink = 0;
        double fromJoin = 0;
    };

    // Ben opens the meeting's link in his running program, chooses the computer's audio and joins; the times from
    // the link and from his click on "Join the meeting" until each of the two hears the other.
    std::optional<Joined> joinBen() {
        using namespace cvn::journeys;
        const size_t mark = service->lines();
        sound.clear("ann_speaker");
        sound.clear("ben_speaker");
        const double link = seconds(Clock::now());
        if (ben->startAgain({"qa-plenaro://--join%20ann.local%20-n%20Ben%20-e%20ben%40example.org"}, kStep) != 0) {
            fail("the link was not handed over");
            return std::nullopt;
        }
        if (!service->line("joined", kStep, mark)) {
            fail("Ben did not join from the link: " + service->output());
            return std::nullopt;
        }
        std::optional<double> joinClick;
        bool arm = false;
        const FrontWindow now = [&]() -> std::optional<ShownWindow> {
            auto window = front(*ben);
            // The options' first click follows at once.
            if (arm && !joinClick) joinClick = seconds(Clock::now());
            return window;
        };
        if (!chooseComputerAudio(*desk, now, kStep)) {
            fail("no audio choice for Ben: " + desk->screenshot("ben-no-audio-choice"));
            return std::nullopt;
        }
        arm = true;
        if (!joinFromOptions(*desk, now, kStep) || !joinClick) {
            fail("Ben's options stay: " + desk->screenshot("ben-options-stay"));
            return std::nullopt;
        }
        std::optional<double> annHears, benHears;
        waitUntil(
            [&] {
                if (!annHears) annHears = hearsFrom(sound.track("ann_speaker"), kBenHz, link);
                if (!benHears) benHears = hearsFrom(sound.track("ben_speaker"), kAnnHz, link);
                return annHears && benHears;
            },
            20s, 50ms);
        if (!annHears || !benHears) {
            const auto loudest = [](const Track& t) {
                double peak = 0;
                for (int64_t i = t.base; i + kWindow <= t.end(); i += kWindow) peak = std::max(peak, t.rms(i));
                return std::to_string(int(peak));
            };
            // What the speakers played (raw 16-bit mono at 48 kHz), beside the screens.
            for (const char* sink : {"ann_speaker", "ben_speaker"}) {
                const Track t = sound.track(sink);
                std::ofstream(folder / (std::string(sink) + ".raw"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(t.samples.data()), std::streamsize(t.samples.size() * 2));
            }
            fail(std::string("no sound within 20 s of the join in ") + (annHears ? "Ben's" : "Ann's") +
                 " speaker (the loudest 5 ms in Ann's, Ben's: " + loudest(sound.track("ann_speaker")) + ", " +
                 loudest(sound.track("ben_speaker")) + " RMS)");
            desk->screenshot("no-sound");
            return std::nullopt;
        }
        const double both = std::max(*annHears, *benHears);
        return Joined{both - link, both - *joinClick};
    }

    bool leaveBen() {
        const size_t mark = service->lines();
        if (!clickUntilService(*ben, cvn::journeys::kLeave, "left", mark))
            return fail("Ben did not leave: " + service->output());
        // He closes the sign-up offer that follows, once it has come.
        const auto offer = [&]() -> std::optional<ShownWindow> {
            for (const ShownWindow& w : desk->windows(ben->pid()))
                if (w.title.find("Corvana") == std::string::npos && w.width >= 500) return w;
            return std::nullopt;
        };
        waitUntil([&] { return offer().has_value(); }, 10s, 250ms);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto shown = offer();
            if (!shown) return true;
            desk->activate(*shown);
            std::this_thread::sleep_for(300ms);
            click(*shown, cvn::journeys::kOfferClose);
            if (waitUntil([&] { return !offer(); }, 3s)) return true;
        }
        return fail("the sign-up offer stays: " + desk->screenshot("offer-stays"));
    }

    // The pipeline's stream into Ben's speaker is heard, or every other one (the program's).
    bool hearOnly(bool pipeline) {
        const auto streams = sound.streamsInto("ben_speaker");
        if (streams.empty()) return fail("nothing plays into Ben's speaker");
        for (const auto& [index, pid] : streams)
            if (!sound.mute(index, (pid == receiver.pid()) != pipeline)) return fail("a stream could not be muted");
        return true;
    }

    bool start() {
        std::error_code ec;
        fs::remove_all(folder, ec);
        desk = std::make_unique<Desktop>(folder / "screens", "2360x1640");
        std::string error;
        if (!desk->start(&error)) return fail("desktop: " + error);
        if (!startService() || !startPrograms()) return false;
        if (!sound.start(desk->sound().server()) || !sound.speak("ann_mouth", kAnnHz) ||
            !sound.speak("ben_mouth", kBenHz) || !sound.listen("ann_mouth") || !sound.listen("ann_speaker") ||
            !sound.listen("ben_speaker"))
            return fail("the bench's sound client did not connect");
        if (!hostAnnsMeeting()) return false;
        // Ben's first join (his program's first meeting) is not measured.
        sound.say("ann_mouth", Voice::Steady);
        sound.say("ben_mouth", Voice::Steady);
        if (!joinBen()) return false;
        sound.say("ann_mouth", Voice::Silent);
        sound.say("ben_mouth", Voice::Silent);
        return startPipeline();
    }
};

// A repetition that fails before its loop: Google Benchmark's statistics take every repetition of a benchmark as
// run for the same number of iterations, and one skipped before its loop began counts none, which aborts the whole
// run. Entering the loop to skip makes it count as the others do.
inline void skipRun(benchmark::State& state, const std::string& why) {
    for (auto _ : state) {
        state.SkipWithError(why.c_str());
        break;
    }
}

inline Call* call(benchmark::State& state) {
    static std::unique_ptr<Call> the;
    static bool ready = false;
    if (!the) {
        the = std::make_unique<Call>();
        ready = the->start();
        if (!ready) std::fprintf(stderr, "call bench: %s\n", the->failure.c_str());
    }
    if (!ready) {
        skipRun(state, the->failure);
        return nullptr;
    }
    // What failed in an earlier repetition was reported there.
    the->failure.clear();
    return the.get();
}

// The toolbar's Video, on the host's and on a guest's.
constexpr cvn::journeys::Spot kVideo{114, 729};
// The compact meeting window's Share menu's Stop sharing, and its picture.
constexpr cvn::journeys::Spot kStopSharing{146, 171};
constexpr cvn::journeys::Spot kCompactPicture{150, 50};
// Where the pipelines' windows go: below the programs' windows.
constexpr int kPipelineTop = 880;

inline std::string spreadOf(const std::vector<double>& v, const char* unit) {
    char line[200];
    std::snprintf(line, sizeof line, "median %.2f %s (min %.2f, p90 %.2f, max %.2f)", median(v), unit, quantile(v, 0),
                  quantile(v, 0.9), quantile(v, 1));
    return line;
}

// A window of one colour on Ann's desktop, away from the programs' windows: what Ben's stage shows of it tells that
// her desktop's picture came. Shown from the first share on.
constexpr int kMarkerSeen = 500;
inline bool showMarker(Call& c) {
    static cvn::testing::ChildProcess marker;
    if (marker.running()) return true;
    const std::vector<std::string> env = {"DISPLAY=" + c.desk->display()};
    if (!marker.start(words("gst-launch-1.0 -q videotestsrc pattern=solid-color foreground-color=0xffff00ff"
                            " ! video/x-raw,width=320,height=180,framerate=5/1 ! ximagesink"),
                      "/dev/null", env))
        return c.fail("gst-launch-1.0 could not be started");
    std::optional<ShownWindow> shown;
    waitUntil(
        [&] {
            for (const ShownWindow& w : c.desk->windows())
                if (w.width == 320 && w.height == 180) shown = w;
            return shown.has_value();
        },
        20s, 200ms);
    if (!shown) return c.fail("the marker did not show: " + c.desk->describeWindows());
    // Low on the left: the part of Ann's desktop that Ben's stage shows where her compact window (which can be as
    // large as his stage's right half) does not cover it.
    c.desk->move(*shown, 700, 1400);
    std::this_thread::sleep_for(1s);
    return true;
}

struct Shared {
    double chooser = 0;    // from the release of Share until the share selection shows
    double fromStart = 0;  // from the release of the Continue that started the share until Ben's stage painted
    bool stopped = false;  // the share stopped after and Ann's main window came back
};

// Ann's compact meeting window (while she shares, and after until she leaves it), and her main one.
inline std::optional<ShownWindow> annsCompact(Call& c) {
    std::optional<ShownWindow> found;
    for (const ShownWindow& w : c.desk->windows(c.ann->pid()))
        if (w.title == "Corvana" && w.width < 400) found = w;
    return found;
}
inline std::optional<ShownWindow> annsMain(Call& c) {
    std::optional<ShownWindow> found;
    for (const ShownWindow& w : c.desk->windows(c.ann->pid()))
        if (w.title == "Corvana" && w.width >= 400) found = w;
    return found;
}
// The main window's size, which the toolbar's spots are for.
constexpr int kMainWidth = 1024;
constexpr int kMainHeight = 768;

// Ann's window that holds her meeting's toolbar: her compact one while she has it (after a share), else her main one.
inline std::optional<ShownWindow> annsMeeting(Call& c) {
    if (auto compact = annsCompact(c)) return compact;
    return c.front(*c.ann);
}

// Ben's stage shows Ann's desktop once it shows the marker's colour.
inline bool benSeesShare(Call& c, const ShownWindow& ben) {
    return pixelsNear(c.desk->grab(ben.x, ben.y + cvn::journeys::kStageTop, 1024, cvn::journeys::kStageHeight), 255, 0,
                      255, 40) >= kMarkerSeen;
}

// Ann stops sharing from her compact window's Share menu, until Ben's stage no longer shows her desktop.
inline bool stopShare(Call& c, const ShownWindow& ben) {
    for (int attempt = 0; attempt < 3 && benSeesShare(c, ben); ++attempt) {
        std::optional<ShownWindow> small;
        waitUntil([&] { return (small = annsCompact(c)).has_value(); }, 20s, 200ms);
        if (!small) continue;
        c.desk->activate(*small);
        std::this_thread::sleep_for(300ms);
        c.click(*small, cvn::journeys::kCompactShare);
        c.click(*small, kStopSharing);
        waitUntil([&] { return !benSeesShare(c, ben); }, 10s, 200ms);
    }
    if (!benSeesShare(c, ben)) return true;
    return c.fail("the share does not stop (" + c.desk->describeWindows() + "): " + c.desk->screenshot("share-stays"));
}

// Her meeting stays in the compact window until she double-clicks its picture, which brings back the main one (where
// the other benchmarks find her toolbar), at its place.
inline bool bringBackMain(Call& c) {
    std::optional<ShownWindow> main = annsCompact(c) ? std::nullopt : annsMain(c);
    for (int attempt = 0; attempt < 3 && !main; ++attempt) {
        if (const auto small = annsCompact(c)) {
            c.desk->activate(*small);
            std::this_thread::sleep_for(300ms);
            c.desk->click(small->x + kCompactPicture.x, small->y + kCompactPicture.y);
            c.desk->click(small->x + kCompactPicture.x, small->y + kCompactPicture.y);
        }
        waitUntil([&] { return !annsCompact(c) && (main = annsMain(c)).has_value(); }, 10s, 100ms);
    }
    if (!main)
        return c.fail("Ann's main window does not come back (" + c.desk->describeWindows() +
                      "): " + c.desk->screenshot("still-compact"));
    // It can come back smaller than it was.
    if (main->width != kMainWidth || main->height != kMainHeight) {
        c.desk->resize(*main, kMainWidth, kMainHeight);
        const bool sized = waitUntil(
            [&] {
                const auto now = c.desk->current(*main);
                return now && now->width == kMainWidth && now->height == kMainHeight;
            },
            10s);
        if (!sized) return c.fail("Ann's main window keeps its size: " + c.desk->describeWindows());
    }
    if (main->x != cvn::journeys::kAnn.left) {
        c.desk->move(*main, cvn::journeys::kAnn.left, 40);
        waitUntil([&] { return c.desk->current(*main) && c.desk->current(*main)->x >= cvn::journeys::kAnn.left; }, 10s);
    }
    return true;
}

// Back to where a share starts, after one that stopped part way: a share selection left open closed, the share
// stopped, Ann's main window back. Each step is bounded and read back; false when she could not be brought back.
inline bool settleAnn(Call& c) {
    const auto ben = c.front(*c.ben);
    if (!ben) return c.fail("no window for Ben");
    const auto selection = [&]() -> std::optional<ShownWindow> {
        // The selection bears the program's name, as the frame around a shared desktop does; it is left open when
        // Ben sees no share.
        if (benSeesShare(c, *ben)) return std::nullopt;
        for (const ShownWindow& w : c.desk->windows(c.ann->pid()))
            if (w.title.find("corvana-local") != std::string::npos) return w;
        return std::nullopt;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto open = selection();
        if (!open) break;
        c.desk->activate(*open);
        std::this_thread::sleep_for(300ms);
        c.desk->key("Escape");
        waitUntil([&] { return !c.desk->current(*open); }, 5s, 100ms);
    }
    // A share that came late shows by now, or not at all.
    waitUntil([&] { return benSeesShare(c, *ben); }, 3s, 100ms);
    return stopShare(c, *ben) && bringBackMain(c);
}

// Ann shares her desktop (Share, the desktop's tile, Continue) until Ben's stage shows it; the share goes on.
inline std::optional<Shared> startShare(Call& c) {
    using namespace cvn::journeys;
    const auto ben = c.front(*c.ben);
    if (!ben) return c.fail("no window for Ben"), std::nullopt;
    if (!showMarker(c)) return std::nullopt;
    const auto shows = [&] { return benSeesShare(c, *ben); };
    if (shows()) return c.fail("Ben's stage shows the marker before the share"), std::nullopt;
    const auto meeting = annsMeeting(c);
    if (!meeting) return c.fail("no meeting window for Ann"), std::nullopt;
    c.desk->activate(*meeting);
    std::this_thread::sleep_for(300ms);
    const bool compact = meeting->width < 400;
    const Spot share = compact ? kCompactShare : kShare;
    // The selection: a new window of hers under the program's name (its sharing frame later bears it too).
    std::vector<unsigned long> earlier;
    for (const ShownWindow& w : c.desk->windows(c.ann->pid())) earlier.push_back(w.id);
    const auto selection = [&]() -> std::optional<ShownWindow> {
        for (const ShownWindow& w : c.desk->windows(c.ann->pid()))
            if (w.title.find("corvana-local") != std::string::npos &&
                std::find(earlier.begin(), earlier.end(), w.id) == earlier.end())
                return w;
        return std::nullopt;
    };
    // Each click counts from its release, where the program's button acts: the desk's hand rests on the button and
    // holds it down first (some 180 ms that no program could use).
    const double reached = seconds(Clock::now());
    c.desk->click(meeting->x + share.x, meeting->y + share.y);
    const double clicked = seconds(Clock::now());
    const std::string sharedAt = wallTime();
    std::optional<ShownWindow> chooser;
    waitUntil([&] { return (chooser = selection()).has_value(); }, kStep, 20ms);
    if (!chooser) return c.fail("no share selection: " + c.desk->screenshot("no-share-selection")), std::nullopt;
    Shared shared;
    shared.chooser = seconds(Clock::now()) - clicked;
    // The selection settles in its place (a second unmoved) before the person chooses.
    std::optional<ShownWindow> last;
    const bool settled = waitUntil(
        [&] {
            const auto now = c.desk->current(*chooser);
            const bool same = now && last && now->x == last->x && now->y == last->y && now->width == last->width &&
                              now->height == last->height;
            last = now;
            return same;
        },
        kStep, 1s);
    if (!settled || !(chooser = last)) return c.fail("the share selection did not stay"), std::nullopt;
    const auto chooserShown = [&] { return c.desk->current(*chooser).has_value(); };
    // Continue, which does nothing until the page has a tile's choice back from the program: again while the
    // selection stays. The selection keeps the last share's choice, which a click on the tile would take back, so
    // the first Continue goes without one and the desktop's tile is clicked only when the selection stays.
    double started = 0;
    std::string continued;
    for (int attempt = 0; attempt < 10 && chooserShown(); ++attempt) {
        if (attempt % 3 == 1) c.click(*chooser, kChooserDesktop);
        c.desk->click(chooser->x + kChooserContinue.x, chooser->y + kChooserContinue.y);
        started = seconds(Clock::now());
        continued = wallTime();
        waitUntil([&] { return !chooserShown(); }, 3s, 20ms);
    }
    if (chooserShown() || started == 0)
        return c.fail("the share selection stays: " + c.desk->screenshot("share-selection-stays")), std::nullopt;
    // Ben's window on top, where a window of Ann's (her compact one) could come over his stage.
    c.desk->activate(*ben);
    if (!waitUntil(shows, kStep, Millis(10)))
        return c.fail("Ben's stage does not show the share: " + c.desk->screenshot("share-not-shown")), std::nullopt;
    shared.fromStart = seconds(Clock::now()) - started;
    // Beside the programs' logs: where each side's part of the share begins and ends.
    std::fprintf(stderr,
                 "call bench: share: Share released at %s (its gesture %.0f ms), Continue released at %s, Ben's stage "
                 "showed it at %s\n",
                 sharedAt.c_str(), (clicked - reached) * 1000, continued.c_str(), wallTime().c_str());
    return shared;
}

// A share started, then stopped. The figures stand once Ben's stage showed her desktop, whether or not the stop that
// follows goes through.
inline std::optional<Shared> shareOnce(Call& c) {
    // Ben's window as it was before the share: while Ann shares, his front window can be another, whose stage is not
    // where the share shows.
    const auto ben = c.front(*c.ben);
    std::optional<Shared> shared = startShare(c);
    if (!shared) return shared;
    shared->stopped = ben && stopShare(c, *ben) && bringBackMain(c);
    if (!shared->stopped) std::fprintf(stderr, "call bench: after a share measured: %s\n", c.failure.c_str());
    return shared;
}

// The person's Video on the toolbar of the program's meeting window, until its log says the camera started or
// stopped.
inline bool toggleVideo(Call& c, Program& program, bool on) {
    const std::string started = "capture device: [NONE] => [Synthetic test camera]";
    const std::string stopped = "capture device: [Synthetic test camera] => [NONE]";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t mark = program.log().size();
        const auto window = &program == c.ann.get() ? annsMeeting(c) : c.front(program);
        if (!window) return c.fail("no meeting window");
        c.desk->activate(*window);
        std::this_thread::sleep_for(300ms);
        c.click(*window, kVideo);
        if (program.waitForLog(on ? started : stopped, 10s, mark)) return true;
    }
    return c.fail(std::string("the camera did not ") + (on ? "start" : "stop") + ": " +
                  c.desk->screenshot(on ? "camera-not-started" : "camera-not-stopped"));
}

// The desk's processes (the programs, the service, the X server and the window manager, the sound server, the
// pipelines) go with the run however it ends: the run is a child of this process, which adopts every process of
// the run left without a parent and, once the run is over, ends them all. Its status is the run's (128 and the
// signal's number when a signal ended it).
inline pid_t g_run = 0;

inline void forward(int signal) {
    if (g_run > 0) ::kill(g_run, signal);
}

inline std::vector<pid_t> children() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = cvn::testing::readFile((entry.path() / "stat").string());
        // The parent's pid is the second field after the command's closing parenthesis.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == long(::getpid())) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// Every process left: asked to end, then killed; their own children come to this process as they go.
inline void endLeftovers() {
    for (int round = 0; round < 20; ++round) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<pid_t> left = children();
        if (left.empty()) return;
        std::fprintf(stderr, "call bench: %zu process(es) of the run left, ended\n", left.size());
        for (const pid_t pid : left) ::kill(pid, round < 10 ? SIGTERM : SIGKILL);
        const auto until = Clock::now() + 2s;
        while (Clock::now() < until && !children().empty()) {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            std::this_thread::sleep_for(50ms);
        }
    }
}

// In the parent: the run's status once it and everything it left are gone. In the run itself: nothing.
inline std::optional<int> supervise() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::nullopt;  // then the run goes on alone
    const pid_t parent = ::getpid();
    g_run = ::fork();
    if (g_run < 0) return std::nullopt;
    if (g_run == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) std::_Exit(1);
        return std::nullopt;
    }
    struct sigaction action {};
    action.sa_handler = forward;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
    int status = 0;
    while (::waitpid(g_run, &status, 0) < 0 && errno == EINTR) {
    }
    endLeftovers();
    if (WIFSIGNALED(status)) std::fprintf(stderr, "call bench: the run ended by signal %d\n", WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace cvn::bench::desk
