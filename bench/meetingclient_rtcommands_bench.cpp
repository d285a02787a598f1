// In-call command round trips, one in flight, from a meeting client through the fake conference bridge and back
// to the command's callback, beside a raw TCP echo of the same lines, one in flight too, in the same run: what the
// signalling channel, the VoIP layer and the protocol's bookkeeping cost over plain socket I/O. Both peers answer
// each command as soon as it is whole; the conference peer alone (a raw WebSocket client replaying the client's
// command frame) shows it is not what is measured. The ratio is of medians over the repetitions.
#include "BenchSupport.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/call/MeetingCall.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kCommands = 200;

// Round trips per second of the run, in its counters.
void recordRate(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    state.counters["rt/s"] = cvn::bench::ratePerSecond(double(state.iterations()) * kCommands, start);
}

cvn::testing::FakeConferenceServer::Options answeringAtOnce() {
    cvn::testing::FakeConferenceServer::Options options;
    options.answerAtOnce = true;
    return options;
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
    cvn::testing::MeetingCall call(answeringAtOnce());
    const bool joined = call.join();
    // The join script's last lines may still be in flight; let them land before measuring.
    call.runUntil([] { return false; }, std::chrono::milliseconds(200));
    const auto rt = call.rtController();
    if (!joined || !rt) {
        state.SkipWithError("the call did not join");
        return;
    }
    const cvn::bench::PeerThreads peerStart = cvn::bench::PeerThreads::now();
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
    recordRate(state, start);
    // The conference's rate by the busiest of its threads: the commands over the most CPU time any one spent.
    const double busiest = cvn::bench::PeerThreads::now().busiestSince(peerStart);
    if (busiest > 0) state.counters["peer busiest rt/s"] = double(state.iterations()) * kCommands / busiest;
    state.SetItemsProcessed(state.iterations() * kCommands);
}

// Each line written and read back before the next, like the commands.
void BM_RawEchoOfTheSameLines(benchmark::State& state) {
    cvn::testing::EchoServer server(cvn::testing::EchoServer::Mode::AtOnce);
    cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(server.port());
    if (!peer.valid()) {
        state.SkipWithError("no connection to the echo server");
        return;
    }
    int n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i) {
            const std::string line = commandLine(++n) + "\r\n";
            peer.sendAll(line);
            if (peer.readExactly(line.size()) != line) {
                state.SkipWithError("echo did not come back");
                return;
            }
        }
    }
    recordRate(state, start);
    state.SetItemsProcessed(state.iterations() * kCommands);
}

// A masked text frame, as a client writes it.
std::string clientFrame(const std::string& text) {
    return cvn::testing::FakeWsServer::encodeFrame(true, 1, text, true);
}

// Reads server frames until one carries `marker`; false when the bound or the count runs out.
bool awaitFrameWith(cvn::bench::RawClient& peer, const std::string& marker) {
    for (int frames = 0; frames < 100; ++frames) {
        std::string head;
        if (!peer.exchange("", 2, &head)) return false;
        uint64_t length = uint8_t(head[1]) & 0x7F;
        if (length >= 126) {
            std::string extended;
            if (!peer.exchange("", length == 126 ? 2 : 8, &extended)) return false;
            length = 0;
            for (char c : extended) length = (length << 8) | uint8_t(c);
        }
        std::string payload;
        if (length > (1u << 20) || !peer.exchange("", size_t(length), &payload)) return false;
        if (payload.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The conference peer alone: a raw client opens a second connection to the joined call's gateway (the newest
// connection gets the answers) and writes the client's own command frame, renumbered, one in flight.
void BM_ConferencePeerAlone(benchmark::State& state) {
    cvn::testing::MeetingCall call(answeringAtOnce());
    const auto rt = call.join() ? call.rtController() : nullptr;
    bool answered = false;
    if (rt) {
        rt->sendRTCommand("QA-TALK-NEXT", "",
                          [&](uint32_t, rz::types::RTResponseCodes, const std::string&) { answered = true; });
        call.runUntil([&] { return answered; });
    }
    cvn::testing::FakeSignallingServer& gateway = call.server().signalling();
    std::string command;
    for (const auto& document : gateway.documents())
        if (document.kind == cvn::testing::FakeSignallingServer::Document::Frame &&
            document.content.find("<message") != std::string::npos)
            command = document.content;
    const std::vector<std::string> upgrades = gateway.ws().requests();
    if (!answered || command.empty() || upgrades.empty()) {
        state.SkipWithError("no command frame of the client to replay");
        return;
    }
    cvn::bench::RawClient peer(gateway.port());
    std::string answer;
    if (!peer.exchange(upgrades.front(), 0) || !peer.readUntil("\r\n\r\n", answer)) {
        state.SkipWithError("no upgrade");
        return;
    }
    uint32_t id = gateway.lastInId();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kCommands; ++i) {
            const std::string frame = "<frame id=\"" + std::to_string(++id) + "\" ack=\"" +
                                      std::to_string(gateway.lastOutId()) + "\">" + command + "</frame>";
            if (!peer.exchange(clientFrame(frame), 0) || !awaitFrameWith(peer, "RESPONSE")) {
                state.SkipWithError("the conference did not answer");
                return;
            }
        }
    }
    recordRate(state, start);
    state.SetItemsProcessed(state.iterations() * kCommands);
}

}  // namespace

BENCHMARK(BM_InCallCommandRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEchoOfTheSameLines)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConferencePeerAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double inCall = figures.median("BM_InCallCommandRoundTrip", "rt/s");
    const double raw = figures.median("BM_RawEchoOfTheSameLines", "rt/s");
    const double peer = figures.median("BM_ConferencePeerAlone", "rt/s");
    const double busiest = figures.median("BM_InCallCommandRoundTrip", "peer busiest rt/s");
    std::printf("peers: FakeConferenceServer (its gateway answering each command at once); EchoServer at once\n");
    if (inCall <= 0 || raw <= 0 || peer <= 0 || busiest <= 0) return 0;
    std::printf(
        "in-call commands %.0f round trips/s, raw echo %.0f round trips/s, the conference peer alone %.0f "
        "round trips/s (%.1fx the client), by its busiest thread while serving the client %.1fx; ",
        inCall, raw, peer, peer / inCall, busiest / inCall);
    // With one command in flight the raw client's run of the peer waits on two wake-ups per command as the client
    // does, so it moves with the machine's load; the CPU time the peer's busiest thread spends per command does not.
    cvn::bench::printRatioIfPeerLeads(figures, "in-call/raw", inCall / raw, "the conference peer by its busiest thread",
                                      busiest / inCall, 3);
    return 0;
}
