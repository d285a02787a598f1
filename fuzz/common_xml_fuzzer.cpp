// Feeds arbitrary bytes to the XML parser, its listeners and the entity coding functions.
#include "cvn_common/Exception.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/Encode.h"
#include "cvn_common/XML/Listener.h"
#include "cvn_common/XML/Parser.h"
#include "cvn_common/XML/SkipTag.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Text XML 1.0 carries as it is: well-formed UTF-8 without the control characters it forbids, U+FFFE or U+FFFF.
bool carriable(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        // The lead byte gives the length and the top bits of the code point. A stray continuation
        // byte (0x80 to 0xBF) matches none of the three patterns and is refused.
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            code = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            code = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            code = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82, then
            // 0x20AC.
            code = (code << 6) | (c & 0x3F);
        }
        // The smallest code point that needs this length, so overlong forms fail: C0 80 decodes to
        // 0, below 0x80. The upper limit is needed too, since F4 90 80 80 fits the four-byte
        // pattern but gives 0x110000.
        const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

struct Event {
    char kind;  // 's' start, 'e' end, 't' text
    std::string value;
    bool operator==(const Event& other) const { return kind == other.kind && value == other.value; }
};

// The values are dropped; only the reading matters. Each getter that may refuse a value has its
// own try block, so one refusal does not skip the getters after it.
void probeAttributes(XML::AttributesStorage& attributes) {
    for (const char* name : {"id", "n", "v", "x"}) {
        try {
            attributes.getInt(name, 0);
        } catch (const XML::XMLException&) {
        }
        try {
            attributes.getUnsigned(name);
        } catch (const XML::XMLException&) {
        }
        try {
            attributes.getBool(name, "yes", "no", false);
        } catch (const XML::XMLException&) {
        }
        attributes.getU64(name, 0);
        attributes.getString(name, "");
    }
}

// Takes the whole document itself and records it as a flat list of events.
class Recorder : public XML::Listener {
public:
    explicit Recorder(std::vector<Event>& events) : m_events(events) {}

    void addChar(char c) override {
        // Carriage returns are dropped and '<' always starts markup.
        if (c == '\r' || c == '<') __builtin_trap();
        m_text.push_back(c);
    }
    // Pending text is flushed first so that its event comes before the tag's. The depth is tested
    // before the push, so m_open may reach kMaxDepth entries but not pass it.
    Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
        flush();
        if (tag.empty() || m_open.size() >= XML::SAXStack::kMaxDepth) __builtin_trap();
        m_open.push_back(tag);
        m_events.push_back({'s', tag});
        probeAttributes(attributes);
        return nullptr;
    }
    // The closing name must match the innermost open one. True is answered when the root closes
    // and m_open is empty again.
    bool endTag(std::string& tag) override {
        flush();
        if (m_open.empty() || m_open.back() != tag) __builtin_trap();
        m_open.pop_back();
        m_events.push_back({'e', tag});
        return m_open.empty();
    }
    // The recorder is a local of parseEvents, so there is nothing to delete.
    void destroyXMLListener() override {}

private:
    // Characters gather in m_text until the next tag, so one run makes one event and an empty run
    // makes none.
    void flush() {
        if (!m_text.empty()) m_events.push_back({'t', m_text});
        m_text.clear();
    }

    std::vector<Event>& m_events;
    std::vector<std::string> m_open;
};

// Hands elements to the ready skippers and to nested listeners by the first letter of their name.
class Dispatcher : public XML::Listener {
public:
    Dispatcher(bool owned, XML::SkipOneTag& member, XML::SkipTag& borrowed)
        : m_owned(owned), m_member(member), m_borrowed(borrowed) {}

    // The element this listener was made for counts as open. A child kept here raises the depth to
    // 2 and its end brings it back to 1; the listener's own end tag then gives 0, and endTag
    // answers true.
    void onFirstTag(std::string&, XML::AttributesStorage&) override { m_depth = 1; }
    Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
        probeAttributes(attributes);
        switch (tag[0]) {
            case 's':
                return std::make_unique<XML::SkipOneTag>(tag).release();
            case 'k':
                return std::make_unique<XML::SkipTag>(tag).release();
            case 'b':
                return &m_borrowed;
            case 'm':
                // One object serves every 'm' element, so the name is set anew each time. It is a
                // local of the entry function, not a heap object, so it is marked as not owned
                // before it is handed out.
                m_member.setTagName(tag);
                m_member.setOwned(false);
                return &m_member;
            case 'c':
                return std::make_unique<Dispatcher>(true, m_member, m_borrowed).release();
            case 'r': {
                // Differs from the 'c' case only in what isReplace answers; tags inside it are
                // dispatched the same way.
                class Replacing : public Dispatcher {
                public:
                    using Dispatcher::Dispatcher;
                    bool isReplace() override { return true; }
                };
                return std::make_unique<Replacing>(true, m_member, m_borrowed).release();
            }
        }
        // Only elements kept by this listener are counted; the cases above return before this
        // line, as another listener takes those elements.
        ++m_depth;
        return nullptr;
    }
    bool endTag(std::string&) override { return --m_depth <= 0; }
    // With m_owned true the object deletes itself, so it must come from new and must not be
    // touched afterwards.
    void destroyXMLListener() override {
        if (m_owned) delete this;
    }

private:
    bool m_owned;
    int m_depth = 0;
    XML::SkipOneTag& m_member;
    XML::SkipTag& m_borrowed;
};

// On false, events may still hold what was recorded before the error, so callers use the list only
// on true.
bool parseEvents(const std::string& text, std::vector<Event>& events) {
    Recorder root(events);
    try {
        XML::Parser parser;
        const int offset = parser.parseStr(text.data(), text.size(), &root);
        // The result is -1 or an index into the text. For an empty text only -1 passes.
        if (offset < -1 || offset >= static_cast<int>(text.size())) __builtin_trap();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Attributes were not recorded, so <a x="1">hi</a> comes back as <a>hi</a>. Text goes out
// unencoded; it cannot open a tag, since addChar traps on '<'.
std::string serialize(const std::vector<Event>& events) {
    std::string out;
    for (const auto& event : events) {
        if (event.kind == 's') out += "<" + event.value + ">";
        if (event.kind == 'e') out += "</" + event.value + ">";
        if (event.kind == 't') out += event.value;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A document that parses writes back to one that parses to the same events.
    std::vector<Event> events;
    if (parseEvents(text, events)) {
        std::vector<Event> again;
        if (!parseEvents(serialize(events), again) || !(again == events)) __builtin_trap();
    }

    {
        // Both skippers are declared before the parser, so they outlive it and the listeners that
        // refer to them, even when parsing throws.
        XML::SkipOneTag member("", "", 0);
        XML::SkipTag borrowed(false, 1);
        auto* root = std::make_unique<Dispatcher>(true, member, borrowed).release();  // The parser releases it.
        try {
            XML::Parser parser;
            parser.parseStr(text.data(), text.size(), root);
        } catch (const Exception&) {
        }
    }

    // What XML can carry comes back unchanged; anything else comes back cleaned, and the cleaned text is carried
    // unchanged.
    const auto viaAttribute = [](const std::string& in) {
        std::string encoded;
        // The length is passed explicitly, so a zero byte in the input does not end the string
        // early.
        XML::appendEncode(encoded, Utils::EString(in.data(), static_cast<uint32_t>(in.size())));
        return XML::strDecode(encoded);
    };
    const auto viaText = [](const std::string& in) {
        std::string encoded;
        XML::appendEncodeText(encoded, in);
        return XML::strDecode(encoded);
    };
    const bool clean = carriable(text);
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // two have different types and cannot share one list.
    for (const auto& roundTrip : {+viaAttribute, +viaText}) {
        const std::string once = roundTrip(text);
        if (clean && once != text) __builtin_trap();
        if (!carriable(once) || roundTrip(once) != once) __builtin_trap();
    }
    return 0;
}
