// Throughput of the engine's JSON reader next to RapidJSON (SAX with its SSE4.2 scan, as usually called, with numbers
// as text, and in situ with numbers as text) and simdjson's DOM parser (the document parsed, then walked) on the same
// service-like document, the readers taking turns. Before anything is timed, every lane's reading of the document is
// recorded and compared: the same keys, strings and numbers, in the same order.
#include "BenchSupport.h"
#include "cvn_common/JSON/Parser.h"
#include "cvn_common/JSON/SimpleParser.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

// RapidJSON's SIMD string scan, the widest the build allows (SSE4.2 where the benchmark is compiled for it, else
// SSE2, which every x86-64 has).
#if defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

#if defined(RAPIDJSON_SSE42)
#define CVN_RAPIDJSON_SCAN "with its SSE4.2 scan"
#elif defined(RAPIDJSON_SSE2)
#define CVN_RAPIDJSON_SCAN "with its SSE2 scan (a build without SSE4.2)"
#else
#define CVN_RAPIDJSON_SCAN "without a SIMD scan (a build for a processor without SSE2)"
#endif
const cvn::bench::Peer kPeer("RapidJSON's SAX reader " CVN_RAPIDJSON_SCAN
                             " (numbers converted, numbers as text, in situ with numbers as text) and simdjson's DOM "
                             "parser, walked, on the same document; every lane's reading compared before timing");

// About 100 KB: a list of meeting records with strings (escapes among them), integers, negative numbers and
// fractions, booleans, nulls, nested objects and arrays. No exponents: the engine's reader takes a number's digits
// and points only, and rejects 1e5 as service documents never carry one.
const std::string& document() {
    static const std::string doc = [] {
        std::string out = "{\"total\":0,\"page_size\":300,\"next_page_token\":\"\",\"meetings\":[";
        for (int i = 0; !(out.size() > 100 * 1024); ++i) {
            if (i) out += ',';
            const std::string n = std::to_string(i);
            out += "{\"uuid\":\"mZ2" + n + "xQ/Ab9+kLwq==\",\"id\":" + std::to_string(8123456780ll + i * 7919) +
                   ",\"topic\":\"Weekly planning \\\"team " + n + "\\\" \\u00e9\",\"type\":" + std::to_string(i % 9) +
                   ",\"start_time\":\"2024-03-" + std::to_string(10 + i % 18) +
                   "T09:30:00Z\",\"duration\":" + std::to_string(30 + i % 60) + ".5,\"offset\":-" +
                   std::to_string(60 * (i % 13)) + ",\"jitter\":0.00" + std::to_string(1 + i % 9) +
                   ",\"timezone\":\"Europe/Berlin\",\"recurring\":" + (i % 3 ? "true" : "false") +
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

// ---- What each lane read, recorded once before timing ----

// One line per event: an opening ('{' or '['), a closing (']' or '}'), or a value with its key when it is an
// object's member. Strings come unescaped, numbers as the double they denote, so that a reader that converts and
// one that hands over the digits compare equal when they read the same number.
class Record {
public:
    void open(char kind, std::string_view key) { line(kind, key, {}); }
    void close(char kind) { line(kind, {}, {}); }
    void string(std::string_view key, std::string_view value) { line('s', key, value); }
    void number(std::string_view key, double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value + 0.0);  // -0 reads as 0
        line('n', key, text);
    }
    void word(std::string_view key, std::string_view value) { line('w', key, value); }
    const std::string& text() const { return m_text; }

private:
    void line(char kind, std::string_view key, std::string_view value) {
        m_text += kind;
        m_text += std::to_string(key.size());
        m_text += ':';
        m_text += key;
        m_text += '=';
        m_text += value;
        m_text += '\n';
    }
    std::string m_text;
};

double parseNumber(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

class EngineRecorder : public JSON::DummyListener {
public:
    explicit EngineRecorder(Record& record) : m_record(record) {}

    void jsonOnValue(const Utils::EString& value, JSON::EntryType type, const Utils::EString* key) override {
        const std::string_view k = keyOf(key);
        const std::string_view v(value.data(), value.size());
        switch (type) {
            case JSON::ET_STRING:
                m_record.string(k, v);
                break;
            case JSON::ET_NUMBER:
                m_record.number(k, parseNumber(v));
                break;
            default:
                m_record.word(k, v);
                break;
        }
    }
    Listener* jsonOnObject(const Utils::EString* key) override {
        m_record.open('{', keyOf(key));
        m_kinds.push_back('}');
        return DummyListener::jsonOnObject(key);
    }
    Listener* jsonOnArray(const Utils::EString* key) override {
        m_record.open('[', keyOf(key));
        m_kinds.push_back(']');
        return DummyListener::jsonOnArray(key);
    }
    // The root's own close comes with no opening before it (the root listener receives its members directly).
    bool jsonOnEntryClosed() override {
        if (!m_kinds.empty()) {
            m_record.close(m_kinds.back());
            m_kinds.pop_back();
        }
        return DummyListener::jsonOnEntryClosed();
    }

private:
    static std::string_view keyOf(const Utils::EString* key) {
        return key ? std::string_view(key->data(), key->size()) : std::string_view();
    }
    Record& m_record;
    std::vector<char> m_kinds;
};

struct RapidRecorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidRecorder> {
    Record& record;
    std::string key;
    std::vector<bool> inObject;
    explicit RapidRecorder(Record& r) : record(r) {}

    std::string takeKey() {
        if (inObject.empty() || !inObject.back()) return {};
        return std::move(key);
    }
    bool Null() { return record.word(takeKey(), "null"), true; }
    bool Bool(bool b) { return record.word(takeKey(), b ? "true" : "false"), true; }
    bool Int(int i) { return record.number(takeKey(), i), true; }
    bool Uint(unsigned u) { return record.number(takeKey(), u), true; }
    bool Int64(int64_t i) { return record.number(takeKey(), double(i)), true; }
    bool Uint64(uint64_t u) { return record.number(takeKey(), double(u)), true; }
    bool Double(double d) { return record.number(takeKey(), d), true; }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return record.number(takeKey(), parseNumber({s, n})), true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { return record.string(takeKey(), {s, n}), true; }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return key.assign(s, n), true; }
    // The root container is not an event of its own, as the engine's reader reports it.
    bool StartObject() {
        if (!inObject.empty()) record.open('{', takeKey());
        inObject.push_back(true);
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        inObject.pop_back();
        if (!inObject.empty()) record.close('}');
        return true;
    }
    bool StartArray() {
        if (!inObject.empty()) record.open('[', takeKey());
        inObject.push_back(false);
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        inObject.pop_back();
        if (!inObject.empty()) record.close(']');
        return true;
    }
};

// The root container is not an event of its own, as the engine's reader reports it.
void recordElement(simdjson::dom::element e, std::string_view key, Record& record, bool root = false) {
    switch (e.type()) {
        case simdjson::dom::element_type::OBJECT:
            if (!root) record.open('{', key);
            for (const auto field : simdjson::dom::object(e)) recordElement(field.value, field.key, record);
            if (!root) record.close('}');
            break;
        case simdjson::dom::element_type::ARRAY:
            if (!root) record.open('[', key);
            for (const auto item : simdjson::dom::array(e)) recordElement(item, {}, record);
            if (!root) record.close(']');
            break;
        case simdjson::dom::element_type::STRING:
            record.string(key, std::string_view(e));
            break;
        case simdjson::dom::element_type::INT64:
            record.number(key, double(int64_t(e)));
            break;
        case simdjson::dom::element_type::UINT64:
            record.number(key, double(uint64_t(e)));
            break;
        case simdjson::dom::element_type::DOUBLE:
            record.number(key, double(e));
            break;
        case simdjson::dom::element_type::BOOL:
            record.word(key, bool(e) ? "true" : "false");
            break;
        case simdjson::dom::element_type::NULL_VALUE:
            record.word(key, "null");
            break;
    }
}

// ---- The timed work: comparable on every side, a count of events and the lengths of keys and strings ----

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

// ---- The lanes ----

// The document as RapidJSON's SIMD scan reads it: it loads aligned 16-byte blocks, which may reach past the
// terminating NUL, so the text sits in a buffer with room after it.
struct PaddedText {
    std::vector<char> bytes;
    explicit PaddedText(const std::string& text) : bytes(text.begin(), text.end()) { bytes.resize(text.size() + 64); }
};

// RapidJSON in situ, numbers handed over as their digits: the nearest to the engine's reader, which keeps views and
// unconverted digits. It unescapes strings into the buffer it reads, so every read starts from a fresh copy of the
// text (its cost is part of the lane's time, as a service's buffer would be the reader's own to spoil).
template <typename Handler>
bool rapidInSitu(const PaddedText& text, std::vector<char>& scratch, Handler& handler) {
    scratch.assign(text.bytes.begin(), text.bytes.end());
    rapidjson::Reader reader;
    rapidjson::InsituStringStream stream(scratch.data());
    constexpr unsigned kInSitu = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    return !reader.Parse<kInSitu>(stream, handler).IsError();
}

template <unsigned kFlags, typename Handler>
bool rapidRead(const PaddedText& text, Handler& handler) {
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.bytes.data());
    return !reader.Parse<kFlags>(stream, handler).IsError();
}

struct Lane {
    const char* counter;
    const char* name;
};
const Lane kLanes[] = {{"engine_MB/s", "engine reader"},
                       {"rapidjson_MB/s", "RapidJSON reader"},
                       {"rapidjson_raw_numbers_MB/s", "RapidJSON reader (numbers as text)"},
                       {"rapidjson_insitu_MB/s", "RapidJSON reader (in situ, numbers as text)"},
                       {"simdjson_dom_MB/s", "simdjson DOM"}};

// Each lane's reading of `text`, in kLanes' order; an empty record where the lane failed.
std::vector<std::string> recordLanes(const std::string& text) {
    const PaddedText padded(text);
    std::vector<std::string> out;
    {
        Record record;
        EngineRecorder listener(record);
        JSON::SimpleParser parser(&listener, nullptr);
        out.push_back(parser.parse(text) ? record.text() : "");
    }
    {
        Record record;
        RapidRecorder handler(record);
        out.push_back(rapidRead<rapidjson::kParseDefaultFlags>(padded, handler) ? record.text() : "");
    }
    {
        Record record;
        RapidRecorder handler(record);
        out.push_back(rapidRead<rapidjson::kParseNumbersAsStringsFlag>(padded, handler) ? record.text() : "");
    }
    {
        Record record;
        RapidRecorder handler(record);
        std::vector<char> scratch;
        out.push_back(rapidInSitu(padded, scratch, handler) ? record.text() : "");
    }
    {
        Record record;
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const simdjson::padded_string simdText(text);
        out.push_back(parser.parse(simdText).get(root) == simdjson::SUCCESS
                          ? (recordElement(root, {}, record, true), record.text())
                          : "");
    }
    return out;
}

// The one text a lane is handed where CVN_BENCH_JSON_PLANT names that lane: the first number's last digit changed,
// so that a check of the comparison itself can see it fail.
std::string textForLane(size_t lane) {
    const char* plant = std::getenv("CVN_BENCH_JSON_PLANT");
    std::string text = document();
    if (!plant || std::strtoul(plant, nullptr, 10) != lane) return text;
    const size_t at = text.find_first_of("123456789", text.find("\"id\":"));
    text[at] = text[at] == '9' ? '8' : char(text[at] + 1);
    return text;
}

// True when every lane read what the first one did; otherwise says which lane differs, and where.
bool lanesReadAlike() {
    std::vector<std::string> records;
    for (size_t i = 0; i < std::size(kLanes); ++i) records.push_back(recordLanes(textForLane(i))[i]);
    bool alike = !records[0].empty();
    if (!alike) std::fprintf(stderr, "json: the engine reader did not read the document\n");
    for (size_t i = 1; i < records.size(); ++i) {
        if (records[i] == records[0]) continue;
        alike = false;
        const auto diff = std::mismatch(records[0].begin(), records[0].end(), records[i].begin(), records[i].end());
        const size_t at = size_t(diff.first - records[0].begin());
        const size_t lineStart = records[0].rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        std::fprintf(stderr, "json: %s and %s read the document differently, at event \"%.60s\" against \"%.60s\"\n",
                     kLanes[0].name, kLanes[i].name, records[0].substr(from, 60).c_str(),
                     records[i].substr(std::min(from, records[i].size()), 60).c_str());
    }
    return alike;
}

// The readers take turns on the document in every iteration; each one's rate is over its own summed time.
void BM_ReadersInTurn(benchmark::State& state) {
    const std::string& doc = document();
    const PaddedText padded(doc);
    std::vector<char> scratch;
    const simdjson::padded_string simdText(doc);
    simdjson::dom::parser simdjsonParser;
    Tally tally;
    const std::vector<std::function<bool()>> lanes = {
        [&] {
            EngineTally listener(tally);
            JSON::SimpleParser parser(&listener, nullptr);
            return parser.parse(doc);
        },
        [&] {
            RapidTally handler(tally);
            return rapidRead<rapidjson::kParseDefaultFlags>(padded, handler);
        },
        [&] {
            RapidTally handler(tally);
            return rapidRead<rapidjson::kParseNumbersAsStringsFlag>(padded, handler);
        },
        [&] {
            RapidTally handler(tally);
            return rapidInSitu(padded, scratch, handler);
        },
        [&] {
            simdjson::dom::element root;
            if (simdjsonParser.parse(simdText).get(root) != simdjson::SUCCESS) return false;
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
    // No figure counts unless every reader read the same document.
    if (!lanesReadAlike()) return 1;
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    std::printf("document size: %zu bytes\n", document().size());
    for (size_t i = 1; i < std::size(kLanes); ++i)
        cvn::bench::printRatio(figures, "BM_ReadersInTurn",
                               std::string(kLanes[0].name) + "/" + kLanes[i].name + " throughput", kLanes[0].counter,
                               kLanes[i].counter);
    return 0;
}
