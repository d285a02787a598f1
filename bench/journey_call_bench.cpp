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
#include "CallDesk.h"
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"
#include "cvn_journeys/Spots.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"
#include "cvn_testing/ChildProcess.h"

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

namespace {

using namespace cvn::bench::desk;

const cvn::bench::Peer kPeer(
    "gst-launch-1.0: pulsesrc ! opusenc (20 ms frames) ! rtpopuspay ! udpsink, udpsrc ! rtpjitterbuffer (40 ms) ! "
    "rtpopusdepay ! opusdec ! pulsesink, on the same microphone and speaker (40 ms device buffers)");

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

// ---- Share, camera to screen and the call's CPU, at the same desk.

// Each benchmark's peer line, beside the mouth-to-ear one.
const cvn::bench::Peer kVideoPeer(
    "camera peer",
    "gst-launch-1.0: the synthetic camera's scene (raw I420 at 30/s, through a fifo) ! vp8enc (the program's VP8 "
    "settings) ! rtpvp8pay ! udpsink, udpsrc ! rtpjitterbuffer (20 ms) ! rtpvp8depay ! vp8dec ! ximagesink "
    "(sync=false), the same size as the program's camera, read off the same screen");
const cvn::bench::Peer kCallCpuPeer(
    "call cpu peer",
    "gst-launch-1.0, one pair each way: the scene at 1280x720 ! tee, one branch vp8enc (700 kbps) ! RTP ! vp8dec ! "
    "ximagesink, the other videoscale to 320x180 ! vp8enc (240 kbps) ! RTP to a socket that takes it unread (the "
    "program's two simulcast layers); and pulsesrc ! opusenc ! RTP ! opusdec ! pulsesink on the people's devices; "
    "the scene's drawing counted");

// The small simulcast layer the program sends beside a 720p camera: a quarter of each side at the camera's rate,
// with the 180p layer's bitrate of the engine's 720p profile.
constexpr SmallLayer k180pLayer{320, 180, 240};
// The 720p layer at the rate the engine's 720p profile gives the program's camera.
constexpr int k720pKbps = 700;

std::vector<double> g_shareFromStart, g_shareChooser;
bool g_ranShare = false;
int g_shareFailed = 0;
// Shares of a repetition that may fail before it gives up: a step slow under load fails its share, not the rest.
constexpr int kShareFailures = 3;

// Ann shares her desktop and stops, again and again; the counters are the medians of the repetition's shares. A share
// that fails is reported and Ann brought back to where the next one starts.
void BM_Share(benchmark::State& state) {
    g_ranShare = true;
    Call* c = call(state);
    if (!c) return;
    std::vector<double> fromStart, chooser;
    int failed = 0;
    // What an earlier benchmark left behind.
    bool settled = !annsCompact(*c) || settleAnn(*c);
    for (auto _ : state) {
        if (!settled) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
        const auto shared = shareOnce(*c);
        if (shared) {
            fromStart.push_back(shared->fromStart);
            chooser.push_back(shared->chooser);
        } else {
            std::fprintf(stderr, "call bench: a share failed: %s\n", c->failure.c_str());
            ++failed, ++g_shareFailed;
            if (failed > kShareFailures) {
                state.SkipWithError(c->failure.c_str());
                settleAnn(*c);
                return;
            }
        }
        settled = (shared && shared->stopped) || settleAnn(*c);
        std::this_thread::sleep_for(1s);
    }
    state.counters["share_s"] = median(fromStart);
    state.counters["chooser_s"] = median(chooser);
    state.counters["failed"] = failed;
    g_shareFromStart.insert(g_shareFromStart.end(), fromStart.begin(), fromStart.end());
    g_shareChooser.insert(g_shareChooser.end(), chooser.begin(), chooser.end());
}
BENCHMARK(BM_Share)->Iterations(cvn::bench::count(10, 1))->Unit(benchmark::kMillisecond);

std::vector<double> g_camera, g_cameraPipeline;
bool g_ranCamera = false;
int g_cameraWidth = 0, g_cameraHeight = 0;

// Ann's camera into Ben's tile, and the pipeline's scene into its window, both read off the screen at once for a
// few seconds: each new time a picture shows is an event, how late it is when it shows its figure.
void BM_CameraToScreen(benchmark::State& state) {
    g_ranCamera = true;
    Call* c = call(state);
    if (!c) return;
    // A share that did not end leaves Ann in her compact window.
    if (annsCompact(*c) && !settleAnn(*c)) {
        skipRun(state, c->failure);
        return;
    }
    if (!toggleVideo(*c, *c->ann, true)) {
        skipRun(state, c->failure);
        return;
    }
    const auto ben = c->front(*c->ben);
    const auto painted =
        ben ? findPainted(*c->desk, {ben->x, ben->y + cvn::journeys::kStageTop, 1024, cvn::journeys::kStageHeight})
            : std::nullopt;
    if (!painted) {
        const std::string why = "Ann's camera is not read in Ben's window: " + c->desk->screenshot("camera-unread");
        toggleVideo(*c, *c->ann, false);
        skipRun(state, why);
        return;
    }
    // The pipeline's pictures are the camera's size: the painted box's shape at the capture width.
    const auto box = movingBox(*c->desk, {painted->x, painted->y, 1024, 600});
    const int width = painted->captureWidth;
    const int height = box ? int(std::lround(double(box->height) / painted->scale / 8)) * 8 : width * 9 / 16;
    g_cameraWidth = width, g_cameraHeight = height;
    VideoPipeline pipeline;
    std::string error;
    std::optional<ShownWindow> window;
    if (pipeline.start(*c->desk, c->folder, "camera", width, height, 1000, &error)) {
        window = pipeline.window(*c->desk, 20s);
        if (window) c->desk->move(*window, 10, kPipelineTop);
        // A poll that misses the window on a busy desk keeps the one found before.
        waitUntil(
            [&] {
                if (const auto moved = pipeline.window(*c->desk, 1s)) window = moved;
                return window && window->y >= kPipelineTop - 40;
            },
            10s);
    }
    std::optional<Painted> peer;
    if (window) peer = findPainted(*c->desk, {window->x, window->y, width, height});
    if (!peer) {
        const std::string why = "the pipeline's picture is not read: " + error +
                                c->desk->screenshot("pipeline-unread") +
                                cvn::testing::readFile((c->folder / "camera-sender.log").string()) +
                                cvn::testing::readFile((c->folder / "camera-receiver.log").string());
        toggleVideo(*c, *c->ann, false);
        skipRun(state, why);
        return;
    }
    std::vector<double> program, gst;
    for (auto _ : state) {
        int lastProgram = -1, lastPeer = -1;
        // Four seconds, and on a machine so busy that they show fewer than ten new pictures each, until they have
        // (within half a minute): a slow machine gives a slow figure.
        const size_t programBefore = program.size(), peerBefore = gst.size();
        const auto start = Clock::now();
        const auto enough = [&] { return program.size() >= programBefore + 10 && gst.size() >= peerBefore + 10; };
        while (Clock::now() < start + 4s || (!enough() && Clock::now() < start + 30s)) {
            if (const auto ms = shownMs(*c->desk, *painted); ms && *ms != lastProgram) {
                if (lastProgram >= 0) program.push_back(lateness(*ms));
                lastProgram = *ms;
            }
            if (const auto ms = shownMs(*c->desk, *peer); ms && *ms != lastPeer) {
                if (lastPeer >= 0) gst.push_back(lateness(*ms));
                lastPeer = *ms;
            }
            std::this_thread::sleep_for(2ms);
        }
    }
    pipeline.stop();
    if (!toggleVideo(*c, *c->ann, false) || program.size() < 10 || gst.size() < 10) {
        const std::string why = c->failure.empty()
                                    ? "fewer than ten pictures read (" + std::to_string(program.size()) +
                                          " of the program's, " + std::to_string(gst.size()) + " of the pipeline's)"
                                    : c->failure;
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["camera_ms"] = median(program);
    state.counters["camera_pipeline_ms"] = median(gst);
    state.counters["events"] = double(program.size());
    g_camera.insert(g_camera.end(), program.begin(), program.end());
    g_cameraPipeline.insert(g_cameraPipeline.end(), gst.begin(), gst.end());
}
BENCHMARK(BM_CameraToScreen)->Iterations(cvn::bench::count(3, 1))->Unit(benchmark::kMillisecond);

// The call's length: a minute unless the command line shortens it.
double g_callSeconds = 60;
double callSeconds() { return g_callSeconds; }

std::vector<double> g_callCpu, g_callCpuPipelines;
bool g_ranCallCpu = false;

// Both send their cameras for the call's length; meanwhile the pipelines send 720p (with its 180p layer) and a voice
// each way. The CPU seconds of both programs (with the processes they started) and of the pipelines (with the
// scene's drawing), in each tenth of the call; the counters are the medians of the repetition's tenths.
void BM_CallCpu(benchmark::State& state) {
    g_ranCallCpu = true;
    Call* c = call(state);
    if (!c) return;
    // A share that did not end leaves Ann in her compact window.
    if (annsCompact(*c) && !settleAnn(*c)) {
        skipRun(state, c->failure);
        return;
    }
    std::vector<double> program, gst;
    for (auto _ : state) {
        if (!toggleVideo(*c, *c->ann, true) || !toggleVideo(*c, *c->ben, true)) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
        VideoPipeline annToBen, benToAnn;
        cvn::testing::ChildProcess voiceBack, voiceBackReceiver;
        std::string error;
        const bool started =
            annToBen.start(*c->desk, c->folder, "ann-720p", 1280, 720, k720pKbps, &error, k180pLayer) &&
            benToAnn.start(*c->desk, c->folder, "ben-720p", 1280, 720, k720pKbps, &error, k180pLayer) && [&] {
                // Ben's voice to Ann, beside the mouth-to-ear pipeline's Ann to Ben.
                const uint16_t port = freeUdpPort();
                const std::vector<std::string> env = {"PULSE_SERVER=" + c->desk->sound().server()};
                return voiceBackReceiver.start(
                           words("gst-launch-1.0 -q udpsrc address=127.0.0.1 port=" + std::to_string(port) +
                                 " caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=96"
                                 " ! rtpjitterbuffer latency=40 ! rtpopusdepay ! opusdec ! audioconvert"
                                 " ! audioresample ! pulsesink device=ann_speaker buffer-time=40000"
                                 " latency-time=10000"),
                           "/dev/null", env) &&
                       waitUntil([&] { return voiceBackReceiver.holdsUdpPort(port); }, 20s) &&
                       voiceBack.start(words("gst-launch-1.0 -q pulsesrc device=ben_microphone buffer-time=40000"
                                             " latency-time=10000 ! audioconvert ! audioresample"
                                             " ! audio/x-raw,rate=48000,channels=1 ! opusenc frame-size=20"
                                             " ! rtpopuspay pt=96 ! udpsink host=127.0.0.1 port=" +
                                             std::to_string(port) + " sync=false async=false"),
                                       "/dev/null", env);
            }();
        const auto a = started ? annToBen.window(*c->desk, 20s) : std::nullopt;
        const auto b = started ? benToAnn.window(*c->desk, 20s) : std::nullopt;
        if (!a || !b) {
            const std::string why = "the 720p pipelines did not show: " + error + c->desk->describeWindows();
            toggleVideo(*c, *c->ann, false);
            toggleVideo(*c, *c->ben, false);
            state.SkipWithError(why.c_str());
            return;
        }
        c->desk->move(*a, 10, kPipelineTop);
        c->desk->move(*b, 1060, kPipelineTop);
        // Every side's pictures flowing before the count starts.
        std::this_thread::sleep_for(3s);
        const auto programs = [&] { return treeCpuSeconds(c->ann->pid()) + treeCpuSeconds(c->ben->pid()); };
        const auto pipelines = [&] {
            return annToBen.cpuSeconds() + benToAnn.cpuSeconds() + treeCpuSeconds(c->sender.pid()) +
                   treeCpuSeconds(c->receiver.pid()) + treeCpuSeconds(voiceBack.pid()) +
                   treeCpuSeconds(voiceBackReceiver.pid());
        };
        // Ten slices of the call, each an event.
        double programsBefore = programs(), pipelinesBefore = pipelines();
        for (int slice = 0; slice < 10; ++slice) {
            std::this_thread::sleep_for(std::chrono::duration<double>(callSeconds() / 10));
            const double programsNow = programs(), pipelinesNow = pipelines();
            program.push_back(programsNow - programsBefore);
            gst.push_back(pipelinesNow - pipelinesBefore);
            programsBefore = programsNow, pipelinesBefore = pipelinesNow;
        }
        c->desk->screenshot("call-cpu");
        voiceBack.stop(SIGTERM);
        voiceBackReceiver.stop(SIGTERM);
        annToBen.stop();
        benToAnn.stop();
        if (!toggleVideo(*c, *c->ann, false) || !toggleVideo(*c, *c->ben, false)) {
            state.SkipWithError(c->failure.c_str());
            return;
        }
    }
    state.counters["call_cpu_s"] = median(program);
    state.counters["call_cpu_pipelines_s"] = median(gst);
    g_callCpu.insert(g_callCpu.end(), program.begin(), program.end());
    g_callCpuPipelines.insert(g_callCpuPipelines.end(), gst.begin(), gst.end());
}
BENCHMARK(BM_CallCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// The goals: the voice within the pipeline's delay and under 100 ms; in the call within 2 s of Join.
constexpr double kEarGoal = 1.0;
constexpr double kEarGoalMs = 100;
constexpr double kJoinGoalSeconds = 2;
// The share on Ben's screen within 0.3 s; the camera's picture within 1.3 times the pipeline's and under 200 ms;
// the call's CPU within 1.2 times the pipelines'.
constexpr double kShareGoalSeconds = 0.3;
constexpr double kCameraGoal = 1.3;
constexpr double kCameraGoalMs = 200;
constexpr double kCallCpuGoal = 1.2;

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = supervise()) return *status;
    // --call_seconds=N shortens the call whose CPU is measured (the test tree's pass); Google Benchmark does not see
    // it.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--call_seconds=", 0) == 0) {
            g_callSeconds = std::max(1.0, std::atof(arg.c_str() + 15));
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    std::signal(SIGPIPE, SIG_IGN);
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
        std::printf("join: from Join the meeting %s; from the link %s (%zu joins)\n",
                    spreadOf(g_joinFromJoin, "s").c_str(), spreadOf(g_joinFromLink, "s").c_str(),
                    g_joinFromJoin.size());
        std::printf("join_goal_met=%d (<= %.0f s from Join the meeting)\n",
                    median(g_joinFromJoin) <= kJoinGoalSeconds ? 1 : 0, kJoinGoalSeconds);
    }
    if (g_ranShare && g_shareFromStart.empty()) measured = false;
    if (g_ranCamera && (g_camera.empty() || g_cameraPipeline.empty())) measured = false;
    if (g_ranCallCpu && (g_callCpu.empty() || g_callCpuPipelines.empty())) measured = false;
    if (!g_shareFromStart.empty()) {
        const double total = median(g_shareChooser) + median(g_shareFromStart);
        std::printf(
            "share: from Continue to Ben's first painted frame %s; the selection opened %s after Share (%zu "
            "shares, %d failed; each from its click's release)\n",
            spreadOf(g_shareFromStart, "s").c_str(), spreadOf(g_shareChooser, "s").c_str(), g_shareFromStart.size(),
            g_shareFailed);
        std::printf("share_goal_met=%d (%.2f s <= %.1f s: the selection's opening and the share's start)\n",
                    total <= kShareGoalSeconds ? 1 : 0, total, kShareGoalSeconds);
    }
    if (!g_camera.empty() && !g_cameraPipeline.empty()) {
        const double program = median(g_camera), pipeline = median(g_cameraPipeline);
        std::printf(
            "camera to screen (%dx%d): program %.0f ms, pipeline %.0f ms, ratio %.2f (medians of %zu and %zu "
            "pictures; program p90 %.0f ms)\n",
            g_cameraWidth, g_cameraHeight, program, pipeline, program / pipeline, g_camera.size(),
            g_cameraPipeline.size(), quantile(g_camera, 0.9));
        std::printf("camera_goal_met=%d (<= %.1fx the pipeline and < %.0f ms)\n",
                    program <= kCameraGoal * pipeline && program < kCameraGoalMs ? 1 : 0, kCameraGoal, kCameraGoalMs);
    }
    if (!g_callCpu.empty() && !g_callCpuPipelines.empty()) {
        const double program = median(g_callCpu), pipelines = median(g_callCpuPipelines);
        const double tenth = callSeconds() / 10;
        std::printf(
            "call CPU (720p both ways, %.0f s a call): programs %.2f s, pipelines %.2f s of CPU per %.1f s, "
            "ratio %.2f (medians of %zu tenths)\n",
            callSeconds(), program, pipelines, tenth, program / pipelines, g_callCpu.size());
        std::printf("call_cpu_goal_met=%d (<= %.1fx the pipelines)\n", program <= kCallCpuGoal * pipelines ? 1 : 0,
                    kCallCpuGoal);
    }
    // A benchmark that ran and measured nothing fails the run (and the test tree's short pass).
    return measured ? 0 : 1;
}
