// The call history store filled with 10,000 calls that the fake softphone service pushes to a real phone client
// once the client is ready (from the push to the 10,000th entry in the store), newest first and oldest first, with
// 1,000 phone contacts that every call's number resolves to; next to the same frames through the bare softphone
// parser into a std::vector of the parsed records, in the same run. Beside the time, the heap memory a filled
// history keeps per entry (the library's list and the store), next to the vector's.
#include "BenchSupport.h"
#include "MainLoopPump.h"
#include "Phone/Client/PhoneClient.h"
#include "Phone/Client/PhoneClientResources.h"
#include "Phone/History/CallHistory.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_libws2sip/SPP/Session.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeSoftphoneService.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace phone_callhistory_bench {

using cvn::bench::pumpUntil;
using cvn::testing::FakeSoftphoneService;

constexpr unsigned kCalls = 10000;
constexpr unsigned kContacts = 1000;
constexpr unsigned kPerFrame = 100;

std::string contactNumber(unsigned i) { return "1555010" + std::to_string(1000 + i % kContacts); }

// The frames' contents, kPerFrame calls each; newest first or oldest first. Neighbouring calls have different
// numbers, so that no two merge and the store ends with one entry per call.
const std::vector<std::string>& frameContents(bool newestFirst) {
    static const auto make = [](bool newest) {
        std::vector<std::string> out;
        std::string content;
        for (unsigned n = 0; n < kCalls; ++n) {
            const unsigned i = newest ? kCalls - 1 - n : n;
            content += FakeSoftphoneService::element("history-item", {{"id", std::to_string(100 + i)},
                                                                      {"mtime", std::to_string(5000 + i)},
                                                                      {"new", "no"},
                                                                      {"dir", i % 2 ? "in" : "out"},
                                                                      {"status", "4"},
                                                                      {"local", "15550100999"},
                                                                      {"remote", contactNumber(i)},
                                                                      {"remoteName", "Caller " + std::to_string(i)},
                                                                      {"destination", ""},
                                                                      {"startTime", std::to_string(1700000000 + i)},
                                                                      {"answerMS", "1200"},
                                                                      {"stopMS", "64000"}});
            if ((n + 1) % kPerFrame == 0) {
                out.push_back(std::move(content));
                content.clear();
            }
        }
        return out;
    };
    static const std::vector<std::string> newest = make(true);
    static const std::vector<std::string> oldest = make(false);
    return newestFirst ? newest : oldest;
}

// The 1,000 phone contacts, by number.
const std::unordered_map<std::string, std::string>& contacts() {
    static const auto book = [] {
        std::unordered_map<std::string, std::string> out;
        for (unsigned i = 0; i < kContacts; ++i) out.emplace(contactNumber(i), "Contact " + std::to_string(i));
        return out;
    }();
    return book;
}

// Heap bytes in use in every arena, mapped blocks included.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_HistoryStore(benchmark::State& state) {
    const bool newestFirst = state.range(0) == 0;
    const auto& frames = frameContents(newestFirst);
    cvn::mainloop::TestMainLoop loop;
    FakeSoftphoneService service;
    ASIO::Processor processor{"PHONE"};
    processor.start();
    processor.wait4Run();
    auto env = std::make_shared<Phone::ResourceEnvironment>();
    env->contactName = [](const std::string& number) -> std::optional<std::string> {
        const auto& book = contacts();
        const auto it = book.find(number);
        if (it == book.end()) return std::nullopt;
        return it->second;
    };
    double heldPerEntry = 0;
    bool named = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto phone = std::make_shared<Phone::PhoneClient>(processor.ioService());
        phone->init();
        auto link = std::make_shared<Phone::PhoneClientResources>(phone);
        env->phoneClient = [link]() -> std::shared_ptr<Phone::IResourceClient> { return link; };
        auto history = std::make_unique<Phone::CallHistory>(env);
        history->reset(link);
        const size_t loads = service.received("history-load").size();
        SPC::ConnectInfo info;
        info.url = service.url();
        info.phone = "15550100999";
        phone->connect(info, true);
        // Ready: the client asked for its history after the service's READY; the empty answer is in.
        bool ready = pumpUntil(
            loop, [&] { return service.received("history-load").size() > loads; }, std::chrono::seconds(20));
        if (ready) {
            const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            pumpUntil(
                loop, [&] { return std::chrono::steady_clock::now() > settle; }, std::chrono::seconds(1));
        }
        const size_t before = heapInUse();
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("not ready");
            break;
        }
        for (const std::string& content : frames) service.send(content);
        if (!pumpUntil(
                loop, [&] { return history->totalItems() == kCalls; }, std::chrono::seconds(120))) {
            state.SkipWithError("history not filled");
            break;
        }
        state.PauseTiming();
        heldPerEntry = double(int64_t(heapInUse()) - int64_t(before)) / kCalls;
        for (unsigned i : {0u, kCalls / 2, kCalls - 1})
            named = named && history->itemAt(i)->primaryIdentifier.rfind("Contact ", 0) == 0;
        history->reset(nullptr);
        history.reset();
        env->phoneClient = nullptr;
        link.reset();
        phone->destroy();
        loop.runPending();
        phone.reset();
        loop.runPending();
        state.ResumeTiming();
    }
    if (!named) state.SkipWithError("an entry did not resolve its contact");
    state.counters["calls/s"] =
        benchmark::Counter(double(kCalls) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["heap B/entry"] = heldPerEntry;
    processor.stop(false);
    processor.wait();
}

// The parsed records, as the bare parser hands them over.
class VectorListener final : public SPP::FrameParserListener {
public:
    void onHistoryItem(const SPP::HistoryItem& item) override { records.push_back(item); }
    std::vector<SPP::HistoryItem> records;
};

void BM_BareParser(benchmark::State& state) {
    const bool newestFirst = state.range(0) == 0;
    std::vector<std::string> frames;
    uint32_t id = 1;
    for (const std::string& content : frameContents(newestFirst))
        frames.push_back("<frame id=\"" + std::to_string(id++) + "\" ack=\"0\">" + content + "</frame>");
    double heldPerEntry = 0;
    // Kept, as the store keeps its entries: what a fill adds stays resident.
    std::vector<std::vector<SPP::HistoryItem>> kept;
    for (auto _ : state) {
        const size_t before = heapInUse();
        VectorListener listener;
        {
            SPP::Session session(true, &listener);
            for (const std::string& frame : frames) session.parser->parseFrame(frame.data(), uint32_t(frame.size()));
        }
        heldPerEntry = double(int64_t(heapInUse()) - int64_t(before)) / kCalls;
        if (listener.records.size() != kCalls) {
            state.SkipWithError("records lost");
            break;
        }
        benchmark::DoNotOptimize(listener.records.data());
        kept.push_back(std::move(listener.records));
    }
    state.counters["calls/s"] =
        benchmark::Counter(double(kCalls) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["heap B/entry"] = heldPerEntry;
}

// Argument 0: newest first; 1: oldest first.
BENCHMARK(BM_HistoryStore)->Arg(0)->Arg(1)->UseRealTime()->Iterations(cvn::bench::count(10));
BENCHMARK(BM_BareParser)->Arg(0)->Arg(1)->UseRealTime()->Iterations(cvn::bench::count(10));

}  // namespace phone_callhistory_bench

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    std::printf(
        "peers: FakeSoftphoneService (%u calls in frames of %u, %u phone contacts); the bare softphone parser "
        "into a std::vector of the parsed records\n",
        phone_callhistory_bench::kCalls, phone_callhistory_bench::kPerFrame, phone_callhistory_bench::kContacts);
    for (const char* order : {"0", "1"}) {
        const std::string store = std::string("BM_HistoryStore/") + order;
        const std::string bare = std::string("BM_BareParser/") + order;
        const double s = figures.median(store, "seconds");
        const double b = figures.median(bare, "seconds");
        if (s > 0 && b > 0)
            std::printf(
                "%s: store %.1f ms, bare parser %.2f ms, store/parser time ratio %.1f; heap kept %.0f B per "
                "entry in the store, %.0f B in the vector (medians of %d repetitions)\n",
                order[0] == '0' ? "newest first" : "oldest first", s * 1e3, b * 1e3, s / b,
                figures.median(store, "heap B/entry"), figures.median(bare, "heap B/entry"), figures.repetitions());
    }
    return 0;
}
