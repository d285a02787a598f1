// In-call command round trips, one in flight, from a meeting client through the fake conference bridge and back
// to the command's callback, beside a raw TCP echo of the same lines in the same run: what the signalling channel,
// the VoIP layer and the protocol's bookkeeping cost over plain socket I/O.
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient_testing/MeetingCall.h"
#include "cvn_testing/Loopback.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kCommands = 200;

// Round trips per second of each benchmark, for the ratio printed at the end.
std::map<std::string, double> g_rates;

void recordRate(const std::string& name, benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds > 0) g_rates[name] = double(state.iterations()) * kCommands / seconds;
}

// The line of command n as the client writes it.
std::string commandLine(int n) { return "QA-TALK-NEXT " + std::to_string(n); }

// Sends one command and runs the call until its response has reached its callback.
bool roundTrip(cvn::testing::MeetingCall& call, rz::RTNotificationsController& rt) {
    bool answered = false;
    rt.sendRTCommand("QA-TALK-NEXT", "", [&](uint32_t, rz::types::RTResponseCodes code, const std::string&) {
        answered = code == rz::types::RT_RESPONSE_OK;
    });
    return call.runUntil([&] { return answered; });
}

void BM_InCallCommandRoundTrip(benchmark::State& state) {
    cvn::testing::MeetingCall call;
    const bool joined = call.join();
    // The join script's last lines may still be in flight; let them land before measuring.
    call.runUntil([] { return false; }, std::chrono::milliseconds(200));
    const auto rt = call.rtController();
    if (!joined || !rt) {
        state.SkipWithError("the call did not join");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i) {
            if (!roundTrip(call, *rt)) {
                state.SkipWithError("a command was not answered");
                return;
            }
        }
        // Only the ids grow; the recorded lines would otherwise weigh on later rounds.
        call.delegates().clear();
    }
    recordRate("in-call", state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kCommands);
}

// The echo server answers once its peer has been quiet for a while, so one line in flight would only time that
// wait: each round's lines go out together and come back together.
void BM_RawEchoOfTheSameLines(benchmark::State& state) {
    cvn::testing::EchoServer server;
    cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(server.port());
    if (!peer.valid()) {
        state.SkipWithError("no connection to the echo server");
        return;
    }
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string lines;
        for (int i = 0; i < kCommands; ++i) lines += commandLine(++n) + "\r\n";
        peer.sendAll(lines);
        if (peer.readExactly(lines.size()) != lines) {
            state.SkipWithError("echo did not come back");
            return;
        }
    }
    recordRate("raw", state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kCommands);
}

}  // namespace

BENCHMARK(BM_InCallCommandRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEchoOfTheSameLines)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double inCall = g_rates["in-call"];
    const double raw = g_rates["raw"];
    if (inCall > 0 && raw > 0)
        std::printf("in-call commands %.0f round trips/s, raw echo %.0f round trips/s, in-call/raw ratio %.3f\n",
                    inCall, raw, inCall / raw);
    return 0;
}
