// The attendee store under load, each beside a named peer in the same run: 1,000 NOTIFY-JOIN lines (half of them
// computer and telephone legs of one participant) through the in-call parser, the attendees controller, the store
// and the recording delegates, next to the parser alone over the same lines; and one NOTIFY-MUTE among 1,000
// attendees the same way, next to the same update in a plain std::map.
#include "BenchSupport.h"
#include "cvn_meetingclient/rz/RTParser.h"
#include "cvn_meetingclient_testing/InCallMessageReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Attendee numbers run from 0 to 999 and their session ids from 1000 to 1999. The mute benchmarks
// address id 1700 directly, so a smaller count must still reach n = 700, and the printed texts
// spell out 1,000 by hand.
constexpr int kAttendees = 1000;
const char kOpening[] = "NOTIFY-VERSION 4.0.190\r\nNOTIFY-CONFERENCE 8005550100 31337 False False False 1700000000\r\n";

// Attendee n: the first half in pairs of a computer leg and a telephone leg sharing a key, the rest alone.
std::string joinLine(int n) {
    // Integer division gives neighbours one key: n = 0 and 1 get 100000, n = 498 and 499 get
    // 100249. From n = 500 on the key is 0 and the origin "Private". Half the count has to stay
    // even, or the last pair would lose its second leg.
    const bool paired = n < kAttendees / 2;
    const int key = paired ? 100000 + n / 2 : 0;
    const char* origin = paired && n % 2 == 1 ? "Other" : "Private";
    return "NOTIFY-JOIN " + std::to_string(1000 + n) + " audio " + origin + " " + std::to_string(key) +
           " Speaker None None None False False False False True 1700000000 8005550100 555" + std::to_string(n) +
           " \"Attendee " + std::to_string(n) + "\" - - " + std::to_string(n) + " False 0\r\n";
}

// Callers build this text before their clock starts, so string concatenation is in neither figure.
std::string joins() {
    std::string lines;
    for (int n = 0; n < kAttendees; ++n) lines += joinLine(n);
    return lines;
}

// Seconds of one iteration's measured part, a counter of the repetition; the printed ratios are of its medians.
void record(benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
    // A run of 200 iterations that spent 0.5 s records 0.0025. The counter is in seconds, whatever
    // unit the benchmark is registered with.
    if (state.iterations() > 0)
        state.counters["each_s"] = std::chrono::duration<double>(elapsed).count() / double(state.iterations());
}

void BM_JoinsThroughTheStore(benchmark::State& state) {
    // Static, because the library may call this function several times: all calls share one
    // reader, and begin and end bracket each iteration's joins.
    static cvn::testing::InCallMessageReader reader;
    const std::string lines = joins();
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        state.PauseTiming();
        reader.begin(kOpening);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const size_t stored = reader.read(lines);
        spent += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        reader.end();
        state.ResumeTiming();
        // The reader has already been ended here, so returning early leaves nothing open for the
        // next call. It also skips record, so a failed run sets no each_s.
        if (stored != size_t(kAttendees)) {
            state.SkipWithError("not every attendee was stored");
            return;
        }
    }
    record(state, spent);
}

void BM_JoinsThroughTheParserAlone(benchmark::State& state) {
    const std::string lines = joins();
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Constructed inside the timed part: whatever the parser does with the text on
        // construction counts as parsing.
        rz::RTParser parser(lines);
        size_t tokens = 0;
        while (parser.getNextLine()) tokens += parser.getTokens().size();
        benchmark::DoNotOptimize(tokens);
        spent += std::chrono::steady_clock::now() - start;
    }
    record(state, spent);
}

// The 1,000 joins are read once, untimed, and stay in place for all iterations; only reading the
// single mute line is measured.
void BM_OneMuteAmongAThousand(benchmark::State& state) {
    static cvn::testing::InCallMessageReader reader;
    reader.begin(kOpening);
    reader.read(joins());
    bool muted = false;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        // Flipping the flag makes each line differ from the one before. The first iteration sends
        // "Strict False False True 1700", the second "False False False False 1700". Id 1700 is
        // attendee 700, one of those without a paired leg.
        muted = !muted;
        const std::string line = std::string("NOTIFY-MUTE ") + (muted ? "Strict" : "False") + " False False " +
                                 (muted ? "True" : "False") + " 1700\r\n";
        const auto start = std::chrono::steady_clock::now();
        reader.read(line);
        spent += std::chrono::steady_clock::now() - start;
    }
    reader.end();
    record(state, spent);
}

struct PlainAttendee {
    std::string name;
    bool muted = false;
    int self = 0;
    int moderator = 0;
    int qa = 0;
};

void BM_OneMuteInAPlainMap(benchmark::State& state) {
    std::map<uint32_t, PlainAttendee> attendees;
    for (int n = 0; n < kAttendees; ++n) attendees[uint32_t(1000 + n)].name = "Attendee " + std::to_string(n);
    bool muted = false;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        muted = !muted;
        const auto start = std::chrono::steady_clock::now();
        // The lookup belongs to the measured work. at() throws on a missing key, while the ids
        // filled in above include 1700.
        PlainAttendee& a = attendees.at(1700);
        a.muted = muted;
        a.self = muted ? 1 : 0;
        a.moderator = 0;
        a.qa = 0;
        benchmark::DoNotOptimize(a);
        spent += std::chrono::steady_clock::now() - start;
    }
    record(state, spent);
}

}  // namespace

// The unit changes only how the library reports its own times.
BENCHMARK(BM_JoinsThroughTheStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinsThroughTheParserAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMuteAmongAThousand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneMuteInAPlainMap)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    // Looks a benchmark up by its function's name as text, so renaming a function means changing
    // these strings too.
    const auto seconds = [&](const char* name) { return figures.median(name, "each_s"); };
    const auto ratio = [&](const char* slow, const char* fast) {
        const double a = seconds(slow);
        const double b = seconds(fast);
        // A figure that is not above zero gives a ratio of 0.0 instead of a division by zero.
        return a > 0 && b > 0 ? a / b : 0.0;
    };
    std::printf(
        "1,000 joins through the store %.3f ms, parser alone %.3f ms, store/parser ratio %.1f (medians of %d "
        "repetitions)\n",
        seconds("BM_JoinsThroughTheStore") * 1e3, seconds("BM_JoinsThroughTheParserAlone") * 1e3,
        ratio("BM_JoinsThroughTheStore", "BM_JoinsThroughTheParserAlone"), figures.repetitions());
    std::printf("one mute among 1,000 %.3f us, plain map %.3f us, store/map ratio %.0f (medians of %d repetitions)\n",
                seconds("BM_OneMuteAmongAThousand") * 1e6, seconds("BM_OneMuteInAPlainMap") * 1e6,
                ratio("BM_OneMuteAmongAThousand", "BM_OneMuteInAPlainMap"), figures.repetitions());
    return 0;
}
