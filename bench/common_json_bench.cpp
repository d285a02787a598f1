// Throughput of the engine's JSON reader next to RapidJSON's SAX reader and simdjson's DOM parser (the document
// parsed, then walked for the same tally) on the same service-like document.
#include "BenchSupport.h"
#include "cvn_common/JSON/Parser.h"
#include "cvn_common/JSON/SimpleParser.h"

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const cvn::bench::Peer kPeer("RapidJSON's SAX reader and simdjson's DOM parser, walked, on the same document");

// About 100 KB: a list of meeting records with strings, numbers, booleans, nested objects and arrays.
const std::string& document() {
    static const std::string doc = [] {
        std::string out = "{\"total\":0,\"page_size\":300,\"next_page_token\":\"\",\"meetings\":[";
        for (int i = 0; !(out.size() > 100 * 1024); ++i) {
            if (i) out += ',';
            const std::string n = std::to_string(i);
            out += "{\"uuid\":\"mZ2" + n + "xQ/Ab9+kLwq==\",\"id\":" + std::to_string(8123456780ll + i * 7919) +
                   ",\"topic\":\"Weekly planning \\\"team " + n + "\\\" \\u00e9\",\"type\":" + std::to_string(i % 9) +
                   ",\"start_time\":\"2024-03-" + std::to_string(10 + i % 18) +
                   "T09:30:00Z\",\"duration\":" + std::to_string(30 + i % 60) +
                   ".5,\"timezone\":\"Europe/Berlin\",\"recurring\":" + (i % 3 ? "true" : "false") +
                   ",\"host\":{\"name\":\"User " + n + "\",\"email\":\"user" + n +
                   "@example.com\",\"verified\":true,\"pmi\":null}," +
                   "\"settings\":{\"host_video\":false,\"audio\":\"both\",\"waiting_room\":true," +
                   "\"max_participants\":" + std::to_string(100 + i) + ",\"alternative_hosts\":[\"a" + n +
                   "@example.com\",\"b@example.com\"]}," + "\"tags\":[\"team\",\"weekly\",\"q" +
                   std::to_string(1 + i % 4) + "\"]}";
        }
        out += "]}";
        return out;
    }();
    return doc;
}

// Comparable work on both sides: count events and sum the lengths of keys and strings.
struct Tally {
    uint64_t events = 0;
    uint64_t bytes = 0;
};

class EngineTally : public JSON::DummyListener {
public:
    explicit EngineTally(Tally& tally) : m_tally(tally) {}

    void jsonOnValue(const Utils::EString& value, JSON::EntryType type, const Utils::EString* key) override {
        ++m_tally.events;
        if (key) m_tally.bytes += key->size();
        if (type == JSON::ET_STRING) m_tally.bytes += value.size();
    }
    Listener* jsonOnObject(const Utils::EString* key) override {
        ++m_tally.events;
        if (key) m_tally.bytes += key->size();
        return DummyListener::jsonOnObject(key);
    }
    Listener* jsonOnArray(const Utils::EString* key) override {
        ++m_tally.events;
        if (key) m_tally.bytes += key->size();
        return DummyListener::jsonOnArray(key);
    }

private:
    Tally& m_tally;
};

struct RapidTally : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidTally> {
    Tally& tally;
    explicit RapidTally(Tally& t) : tally(t) {}

    bool Default() {
        ++tally.events;
        return true;
    }
    bool String(const char*, rapidjson::SizeType length, bool) {
        ++tally.events;
        tally.bytes += length;
        return true;
    }
    bool Key(const char*, rapidjson::SizeType length, bool) {
        tally.bytes += length;
        return true;
    }
};

void BM_EngineReader(benchmark::State& state) {
    const std::string& doc = document();
    Tally tally;
    for (auto _ : state) {
        EngineTally listener(tally);
        JSON::SimpleParser parser(&listener, nullptr);
        if (!parser.parse(doc)) state.SkipWithError("not parsed");
    }
    benchmark::DoNotOptimize(tally);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_EngineReader);

template <unsigned kFlags>
void BM_RapidJsonReader(benchmark::State& state) {
    const std::string& doc = document();
    Tally tally;
    for (auto _ : state) {
        RapidTally handler(tally);
        rapidjson::Reader reader;
        rapidjson::StringStream stream(doc.c_str());
        if (reader.Parse<kFlags>(stream, handler).IsError()) state.SkipWithError("not parsed");
    }
    benchmark::DoNotOptimize(tally);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
// RapidJSON as usually called (numbers converted) and with numbers handed over as text, as the engine does.
BENCHMARK_TEMPLATE(BM_RapidJsonReader, rapidjson::kParseDefaultFlags)->Name("BM_RapidJsonReader");
BENCHMARK_TEMPLATE(BM_RapidJsonReader, rapidjson::kParseNumbersAsStringsFlag)->Name("BM_RapidJsonReaderRawNumbers");

// The DOM's elements in document order, tallied as the readers above tally their events.
void tallyElement(simdjson::dom::element e, Tally& tally) {
    ++tally.events;
    switch (e.type()) {
        case simdjson::dom::element_type::OBJECT:
            for (const auto field : simdjson::dom::object(e)) {
                tally.bytes += field.key.size();
                tallyElement(field.value, tally);
            }
            break;
        case simdjson::dom::element_type::ARRAY:
            for (const auto item : simdjson::dom::array(e)) tallyElement(item, tally);
            break;
        case simdjson::dom::element_type::STRING:
            tally.bytes += std::string_view(e).size();
            break;
        default:
            break;
    }
}

void BM_SimdjsonDom(benchmark::State& state) {
    const simdjson::padded_string doc(document());
    simdjson::dom::parser parser;
    Tally tally;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(doc).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("not parsed");
            break;
        }
        tallyElement(root, tally);
    }
    benchmark::DoNotOptimize(tally);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_SimdjsonDom);

// Keeps the time per document of each benchmark for the closing ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark.
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !m_medians.count(run.run_name.str())))
                m_seconds[run.run_name.str()] = run.GetAdjustedRealTime();
            if (median) m_medians.insert(run.run_name.str());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        auto engine = m_seconds.find("BM_EngineReader");
        if (engine == m_seconds.end()) return;
        std::printf("document size: %zu bytes\n", document().size());
        for (const char* other : {"BM_RapidJsonReader", "BM_RapidJsonReaderRawNumbers", "BM_SimdjsonDom"}) {
            auto it = m_seconds.find(other);
            if (it == m_seconds.end()) continue;
            std::printf("engine reader throughput / %s throughput: %.2f\n", other, it->second / engine->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
    std::set<std::string> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
    // The kernel simdjson chose for this processor (a fallback kernel would make it no peer).
    benchmark::AddCustomContext("simdjson implementation", simdjson::get_active_implementation()->name());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatios();
    return 0;
}
