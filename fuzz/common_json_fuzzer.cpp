// Feeds arbitrary bytes to the JSON reader, whole and cut at a chosen point, and to the value tree, the writer
// and the path bindings.
#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/JSON/Parser.h"
#include "cvn_common/JSON/Path.h"
#include "cvn_common/JSON/SimpleParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Receives the whole document itself and records it as a flat list of events.
class Recorder : public JSON::DummyListener {
public:
    explicit Recorder(std::vector<std::string>& events) : m_events(events) {}

    void jsonOnValue(const Utils::EString& value, JSON::EntryType type, const Utils::EString* key) override {
        check(type >= JSON::ET_STRING && type <= JSON::ET_OTHER && type != JSON::ET_OBJECT && type != JSON::ET_ARRAY);
        check(key != nullptr);
        check(type == JSON::ET_STRING || !value.empty());
        m_events.push_back(std::to_string(type) + key->toString() + '\0' + value.toString());
    }
    Listener* jsonOnObject(const Utils::EString* key) override { return open('{', key); }
    Listener* jsonOnArray(const Utils::EString* key) override { return open('[', key); }
    bool jsonOnEntryClosed() override {
        m_events.push_back("}");
        check(m_depth >= 1);
        return --m_depth == 0;
    }

private:
    Listener* open(char kind, const Utils::EString* key) {
        check(key != nullptr);
        ++m_depth;
        check(static_cast<uint32_t>(m_depth) <= JSON::SimpleParser::kMaxDepth);
        m_events.push_back(kind + key->toString());
        return nullptr;
    }

    std::vector<std::string>& m_events;
};

struct Outcome {
    bool parsed = false;
    std::string error;
    std::vector<std::string> events;
};

Outcome parse(const std::string& text) {
    static const Utils::ConstString rootKey("R");
    Outcome outcome;
    Recorder recorder(outcome.events);
    JSON::SimpleParser parser(&recorder, &rootKey.str());
    try {
        outcome.parsed = parser.parse(text);
    } catch (const Exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

// The message up to the excerpt, which depends on the characters after the bad one.
std::string errorHead(const std::string& error) { return error.substr(0, error.find(" [")); }

std::string serialize(const JSON::Entry& entry) {
    std::string out;
    if (entry.type() == JSON::ET_OBJECT)
        static_cast<const JSON::Object&>(entry).serialize(out);
    else
        static_cast<const JSON::Array&>(entry).serialize(out);
    return out;
}

void countValue(void* user, void*, JSON::EntryType, const Utils::EString&) { ++*static_cast<size_t*>(user); }

void countContainer(void* user, void* slot, JSON::EntryType, const Utils::EString&) {
    check(slot != nullptr);
    ++*static_cast<size_t*>(user);
}

// A value tree handed to the parser, which deletes it when its entry closes or the parse fails.
class OwnedObject : public JSON::Object {
public:
    void jsonDestroyListener() override { delete this; }
};

// The open callback of "t" hands that member to a value tree of its own.
void takeTree(void*, void* slot, JSON::EntryType type, const Utils::EString&) {
    if (type == JSON::ET_OBJECT)
        *static_cast<JSON::Parser::Listener**>(slot) = std::make_unique<OwnedObject>().release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2 || size > (1 << 16)) return 0;
    const size_t cutChoice = (size_t(bytes[0]) << 8) | bytes[1];
    const std::string text(reinterpret_cast<const char*>(bytes) + 2, size - 2);
    const size_t cut = cutChoice % (text.size() + 1);

    const Outcome whole = parse(text);
    check(whole.parsed || !whole.error.empty() || text.find_first_not_of(" \t\r\n") == std::string::npos);

    // A cut document agrees with the whole up to the cut.
    const Outcome part = parse(text.substr(0, cut));
    check(part.events.size() <= whole.events.size());
    check(std::equal(part.events.begin(), part.events.end(), whole.events.begin()));
    if (!part.error.empty() && !startsWith(part.error, "JSON error: incomplete document"))
        check(errorHead(part.error) == errorHead(whole.error));
    // A cut after the root closed: the rest of the whole is blanks or starts with a bad character.
    if (part.parsed) {
        check(part.events == whole.events);
        check(whole.parsed || startsWith(whole.error, "JSON error: bad char"));
    }
    if (whole.parsed && !part.parsed && part.error.empty()) check(text.find_first_not_of(" \t\r\n") >= cut);

    // The value tree reads the same documents and writes text that reads back to itself.
    const size_t first = text.find_first_not_of(" \t\r\n");
    std::unique_ptr<JSON::Entry> tree;
    if (first != std::string::npos && text[first] == '[')
        tree = std::make_unique<JSON::Array>();
    else
        tree = std::make_unique<JSON::Object>();
    std::string treeError;
    try {
        check(tree->parse(text) == whole.parsed);
    } catch (const Exception& e) {
        treeError = e.what();
    }
    check(treeError == whole.error);
    if (whole.parsed) {
        const std::string out = serialize(*tree);
        std::unique_ptr<JSON::Entry> again = tree->type() == JSON::ET_OBJECT
                                                 ? std::unique_ptr<JSON::Entry>(std::make_unique<JSON::Object>())
                                                 : std::make_unique<JSON::Array>();
        try {
            check(again->parse(out));
        } catch (const Exception&) {
            check(false);
        }
        check(serialize(*again) == out);
        check(serialize(*tree->clone()) == out);
    }

    // The path bindings see the same document and fail the same way.
    static const JSON::PathBuilder paths("*", &countValue, nullptr, "a:*", &countValue, nullptr, "l[:*:id", &countValue,
                                         nullptr, "l[:[", &countContainer, nullptr, "+]", &countContainer, nullptr,
                                         "t:", &takeTree, nullptr, "[:[:*", &countValue, nullptr, nullptr);
    size_t calls = 0;
    std::string pathError;
    try {
        paths.parseJSON(&calls, text);
    } catch (const Exception& e) {
        pathError = e.what();
    }
    check(pathError == whole.error);
    check(calls <= whole.events.size());
    return 0;
}
