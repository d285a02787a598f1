// What a person in a call feels, through the real program: Ann and Ben, each in a window of corvana-local on one desk
// (a private X screen with a window manager and a private sound server), in Ann's meeting at corvana-local-service,
// beside a GStreamer pipeline doing the same work on the same sound devices in the same run.
//
// Mouth to ear: from a tone burst's onset in what Ann's microphone records to its onset in what Ben's speaker plays,
// both read from the sinks' monitors on one clock. The pipeline carries the same microphone to the same speaker as
// Opus in 20 ms frames over RTP on 127.0.0.1. The two take turns on the speaker: while one is measured the other's
// stream into it is muted at the sound server, and both keep running.
//
// Join: Ben, at home in his program, opens the meeting's link, chooses the computer's audio and joins; from his click
// on "Join the meeting" (and from the link) to each of the two hearing the other's tone. Ann's meeting keeps no lobby.
//
// The last lines give the medians over every event of the run, their ratio and whether they meet the goals.
#include "BenchSupport.h"
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"
#include "cvn_journeys/Spots.h"
#include "cvn_testing/ChildProcess.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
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

namespace {

using namespace std::chrono_literals;
using cvn::journeys::Desktop;
using cvn::journeys::LocalService;
using cvn::journeys::Millis;
using cvn::journeys::Program;
using cvn::journeys::ShownWindow;
using cvn::journeys::Spot;
using cvn::journeys::waitUntil;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kJitterMs = 40;
const cvn::bench::Peer kPeer(
    "gst-launch-1.0: pulsesrc ! opusenc (20 ms frames) ! rtpopuspay ! udpsink, udpsrc ! rtpjitterbuffer (40 ms) ! "
    "rtpopusdepay ! opusdec ! pulsesink, on the same microphone and speaker (40 ms device buffers)");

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

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double q) {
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
std::vector<int64_t> burstOnsets(const Track& t) {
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
std::optional<double> earOnset(const Track& ear, double mouthTime) {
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
std::optional<double> hearsFrom(const Track& ear, double hz, double time) {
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
bool quiet(const Track& ear) {
    if (ear.end() - ear.base < kRate * 3 / 10) return false;
    for (int64_t i = ear.end() - kRate * 3 / 10; i + kWindow <= ear.end(); i += kWindow)
        if (ear.rms(i) >= kHeardRms / 3) return false;
    return true;
}

// The words of a command line without quotes.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

uint16_t freeUdpPort() {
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
        desk = std::make_unique<Desktop>(folder / "screens", "2100x840");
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

Call* call(benchmark::State& state) {
    static std::unique_ptr<Call> the;
    static bool tried = false;
    if (!tried) {
        tried = true;
        the = std::make_unique<Call>();
        if (!the->start()) std::fprintf(stderr, "call bench: %s\n", the->failure.c_str());
    }
    if (!the->failure.empty()) {
        state.SkipWithError(the->failure.c_str());
        return nullptr;
    }
    return the.get();
}

// Every event of the run, for the last lines.
std::vector<double> g_ear, g_earPipeline, g_joinFromJoin, g_joinFromLink;
bool g_ranMouthToEar = false, g_ranJoin = false;

// Bursts into Ann's mouth, through the program's call and through the pipeline in turns, each lane a few events a
// round; the counters are the medians of the repetition's events.
void BM_MouthToEar(benchmark::State& state) {
    g_ranMouthToEar = true;
    Call* c = call(state);
    if (!c) return;
    const int events = int(cvn::bench::count(6, 2));
    std::vector<double> client, pipeline;
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool usePipeline = (round + k) % 2 == 1;
            if (!c->hearOnly(usePipeline)) {
                state.SkipWithError(c->failure.c_str());
                return;
            }
            // What the muted stream had queued plays out first.
            std::this_thread::sleep_for(600ms);
            c->sound.clear("ann_mouth");
            c->sound.clear("ben_speaker");
            c->sound.say("ann_mouth", Voice::Bursts);
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + events * kPeriod * 1000 / kRate + 700));
            c->sound.say("ann_mouth", Voice::Silent);
            const Track mouth = c->sound.track("ann_mouth");
            const Track ear = c->sound.track("ben_speaker");
            int heard = 0;
            for (const int64_t onset : burstOnsets(mouth)) {
                const double at = mouth.timeOf(onset);
                if (const auto e = earOnset(ear, at)) {
                    (usePipeline ? pipeline : client).push_back((*e - at) * 1000);
                    ++heard;
                }
            }
            if (heard * 2 < events) {
                const std::string why = std::string("Ben's speaker heard ") + std::to_string(heard) + " of " +
                                        std::to_string(events) + " bursts through " +
                                        (usePipeline ? "the pipeline" : "the program");
                state.SkipWithError(why.c_str());
                c->hearOnly(false);
                return;
            }
        }
        ++round;
    }
    c->hearOnly(false);
    state.counters["ear_ms"] = median(client);
    state.counters["ear_pipeline_ms"] = median(pipeline);
    state.counters["events"] = double(client.size());
    g_ear.insert(g_ear.end(), client.begin(), client.end());
    g_earPipeline.insert(g_earPipeline.end(), pipeline.begin(), pipeline.end());
}
BENCHMARK(BM_MouthToEar)->Iterations(cvn::bench::count(2, 1))->Unit(benchmark::kMillisecond);

// Ben leaves and joins again by the link, each tone playing; the counters are the medians of the repetition's joins.
void BM_Join(benchmark::State& state) {
    g_ranJoin = true;
    Call* c = call(state);
    if (!c) return;
    std::vector<double> fromJoin, fromLink;
    c->sound.say("ann_mouth", Voice::Steady);
    c->sound.say("ben_mouth", Voice::Steady);
    for (auto _ : state) {
        if (!c->leaveBen() || !c->hearOnly(false)) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
        const bool silent = waitUntil(
            [&] { return quiet(c->sound.track("ann_speaker")) && quiet(c->sound.track("ben_speaker")); }, 10s, 100ms);
        if (!silent) {
            state.SkipWithError("a speaker still played after Ben left");
            return;
        }
        const auto joined = c->joinBen();
        if (!joined) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
        fromJoin.push_back(joined->fromJoin);
        fromLink.push_back(joined->fromLink);
    }
    c->sound.say("ann_mouth", Voice::Silent);
    c->sound.say("ben_mouth", Voice::Silent);
    state.counters["join_s"] = median(fromJoin);
    state.counters["join_from_link_s"] = median(fromLink);
    g_joinFromJoin.insert(g_joinFromJoin.end(), fromJoin.begin(), fromJoin.end());
    g_joinFromLink.insert(g_joinFromLink.end(), fromLink.begin(), fromLink.end());
}
BENCHMARK(BM_Join)->Iterations(cvn::bench::count(10, 1))->Unit(benchmark::kMillisecond);

// The goals: the voice within 1.3 times the pipeline's delay and under 150 ms; in the call within 2 s of Join.
constexpr double kEarGoal = 1.3;
constexpr double kEarGoalMs = 150;
constexpr double kJoinGoalSeconds = 2;

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    bool measured = true;
    if (g_ranMouthToEar && (g_ear.empty() || g_earPipeline.empty())) measured = false;
    if (g_ranJoin && g_joinFromJoin.empty()) measured = false;
    if (!g_ear.empty() && !g_earPipeline.empty()) {
        const double ear = median(g_ear), pipeline = median(g_earPipeline);
        std::printf("mouth to ear: program %.0f ms, pipeline %.0f ms, ratio %.2f (medians of %zu and %zu events)\n",
                    ear, pipeline, ear / pipeline, g_ear.size(), g_earPipeline.size());
        std::printf("ear_goal_met=%d (<= %.1fx the pipeline and < %.0f ms)\n",
                    ear <= kEarGoal * pipeline && ear < kEarGoalMs ? 1 : 0, kEarGoal, kEarGoalMs);
    }
    if (!g_joinFromJoin.empty()) {
        const auto spread = [](const std::vector<double>& v) {
            char line[160];
            std::snprintf(line, sizeof line, "median %.2f s (min %.2f, p90 %.2f, max %.2f)", median(v), quantile(v, 0),
                          quantile(v, 0.9), quantile(v, 1));
            return std::string(line);
        };
        std::printf("join: from Join the meeting %s; from the link %s (%zu joins)\n", spread(g_joinFromJoin).c_str(),
                    spread(g_joinFromLink).c_str(), g_joinFromJoin.size());
        std::printf("join_goal_met=%d (<= %.0f s from Join the meeting)\n",
                    median(g_joinFromJoin) <= kJoinGoalSeconds ? 1 : 0, kJoinGoalSeconds);
    }
    // A benchmark that ran and measured nothing fails the run (and the test tree's short pass).
    return measured ? 0 : 1;
}
