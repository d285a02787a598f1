// Throughput of the engine's JSON reader next to RapidJSON's SAX reader and simdjson's DOM parser (the document
// parsed, then walked for the same tally) on the same service-like document, the readers taking turns.
#include "BenchSupport.h"
#include "cvn_common/JSON/Parser.h"
#include "cvn_common/JSON/SimpleParser.h"

#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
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

// RapidJSON as usually called (numbers converted), or with numbers handed over as text, as the engine does.
template <unsigned kFlags>
bool rapidRead(const std::string& doc, Tally& tally) {
    RapidTally handler(tally);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(doc.c_str());
    return !reader.Parse<kFlags>(stream, handler).IsError();
}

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

// The lanes in the order BM_ReadersInTurn runs them: the counter of each one's rate, and its name in the ratio lines.
struct Lane {
    const char* counter;
    const char* name;
};
const Lane kLanes[] = {{"engine_MB/s", "engine reader"},
                       {"rapidjson_MB/s", "RapidJSON reader"},
                       {"rapidjson_raw_numbers_MB/s", "RapidJSON reader (numbers as text)"},
                       {"simdjson_dom_MB/s", "simdjson DOM"}};

// The four readers take turns on the document in every iteration; each one's rate is over its own summed time.
void BM_ReadersInTurn(benchmark::State& state) {
    const std::string& doc = document();
    const simdjson::padded_string padded(doc);
    simdjson::dom::parser simdjsonParser;
    Tally tally;
    const std::vector<std::function<bool()>> lanes = {
        [&] {
            EngineTally listener(tally);
            JSON::SimpleParser parser(&listener, nullptr);
            return parser.parse(doc);
        },
        [&] { return rapidRead<rapidjson::kParseDefaultFlags>(doc, tally); },
        [&] { return rapidRead<rapidjson::kParseNumbersAsStringsFlag>(doc, tally); },
        [&] {
            simdjson::dom::element root;
            if (simdjsonParser.parse(padded).get(root) != simdjson::SUCCESS) return false;
            tallyElement(root, tally);
            return true;
        },
    };
    std::vector<std::string> counters;
    for (const Lane& lane : kLanes) counters.push_back(lane.counter);
    cvn::bench::ratesInTurns(state, lanes, counters, double(doc.size()) / 1e6, "not parsed");
    benchmark::DoNotOptimize(tally);
}
BENCHMARK(BM_ReadersInTurn);

}  // namespace

int main(int argc, char** argv) {
    // The kernel simdjson chose for this processor (a fallback kernel would make it no peer).
    benchmark::AddCustomContext("simdjson implementation", simdjson::get_active_implementation()->name());
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    std::printf("document size: %zu bytes\n", document().size());
    for (size_t i = 1; i < std::size(kLanes); ++i)
        cvn::bench::printRatio(figures, "BM_ReadersInTurn",
                               std::string(kLanes[0].name) + "/" + kLanes[i].name + " throughput", kLanes[0].counter,
                               kLanes[i].counter);
    return 0;
}
