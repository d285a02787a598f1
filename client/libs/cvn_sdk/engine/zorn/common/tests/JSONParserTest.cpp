#include "cvn_common/JSON/SimpleParser.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

std::string join(const Trace& trace) {
    std::string out;
    for (const auto& event : trace) out += (out.empty() ? "" : "|") + event;
    return out;
}

std::string keyText(const Utils::EString* key) { return key ? key->toString() : "~"; }

// Records every event as text; stays one listener for the whole document unless told to hand objects named
// childKey to a new owned recorder.
class Recorder : public JSON::Parser::Listener {
public:
    Recorder(Trace& trace, std::string name, bool owned = false, std::string childKey = std::string())
        : m_trace(trace), m_name(std::move(name)), m_owned(owned), m_childKey(std::move(childKey)) {}

    void jsonDestroyListener() override {
        m_trace.push_back(m_name + ":destroy");
        if (m_owned) delete this;
    }
    void jsonOnValue(const Utils::EString& value, JSON::EntryType type, const Utils::EString* key) override {
        m_trace.push_back("v" + std::to_string(type) + ":" + keyText(key) + "=" + value.toString());
    }
    Listener* jsonOnObject(const Utils::EString* key) override {
        m_trace.push_back("o:" + keyText(key));
        if (!m_childKey.empty() && key && key->toString() == m_childKey)
            return std::make_unique<Recorder>(m_trace, "child", true).release();
        return Listener::jsonOnObject(key);
    }
    Listener* jsonOnArray(const Utils::EString* key) override {
        m_trace.push_back("a:" + keyText(key));
        return Listener::jsonOnArray(key);
    }
    bool jsonOnEntryClosed() override {
        m_trace.push_back("c");
        return Listener::jsonOnEntryClosed();
    }

private:
    Trace& m_trace;
    std::string m_name;
    bool m_owned;
    std::string m_childKey;
};

// Parses with a recorder as root listener (root key "R"); returns the events before the parser's teardown.
struct Outcome {
    bool parsed = false;
    std::string error;
    Trace events;
};

Outcome parse(const std::string& text) {
    static const Utils::ConstString rootKey("R");
    Outcome run;
    Trace trace;
    Recorder root(trace, "root");
    {
        JSON::SimpleParser parser(&root, &rootKey.str());
        try {
            run.parsed = parser.parse(text);
        } catch (const Exception& e) {
            run.error = e.what();
        }
        run.events = trace;
    }
    return run;
}

std::string nested(uint32_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONParserTest, ReportsEventsOfValidDocuments) {
    struct Case {
        std::string text;
        std::string events;
    };
    const Case cases[] = {
        {"{}", "c|root:destroy"},
        {"[]", "c|root:destroy"},
        {" \t\r\n{ \"a\" : 1 ,\n\"b\":\"x\" } \r\n", "v2:a=1|v1:b=x|c|root:destroy"},
        // Array elements carry the root key; numbers are digits and dots as written.
        {"[1,-2.5,\"s\",true,false,null,-,01,1.2.3]",
         "v2:R=1|v2:R=-2.5|v1:R=s|v3:R=true|v3:R=false|v4:R=null|v2:R=-|v2:R=01|v2:R=1.2.3|c|root:destroy"},
        // Bare words as keys and values; only the exact lower-case words are constants.
        {"{key: value, _k:null, k2 :True, k3:NULL, k4:false_}",
         "v7:key=value|v4:_k=null|v7:k2=True|v7:k3=NULL|v7:k4=false_|c|root:destroy"},
        {"{\"a\":{\"b\":[1,{}]},\"c\":[[]]}", "o:a|a:b|v2:R=1|o:R|c|c|c|a:c|a:R|c|c|c|root:destroy"},
        {"[\"\"]", "v1:R=|c|root:destroy"},
        {"{\"\":\"\"}", "v1:=|c|root:destroy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome run = parse(c.text);
        EXPECT_EQ(run.error, "");
        EXPECT_TRUE(run.parsed);
        EXPECT_EQ(join(run.events), c.events);
    }
}

TEST(JSONParserTest, ResolvesStringEscapes) {
    struct Case {
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {R"(["a\"b\\c\/d\x"])", "a\"b\\c/dx"},
        {R"(["\b\f\n\r\t"])", "\b\f\n\r\t"},
        {R"(["0123456789abcdef\"0123456789\\xyz0123456789"])", "0123456789abcdef\"0123456789\\xyz0123456789"},
        {R"(["\u0041\u00e9\u20AC"])", "A\xC3\xA9\xE2\x82\xAC"},
        {R"(["\u0000"])", std::string(1, '\0')},
        // Surrogate pairs give the four-byte form of the combined code point, in either case.
        {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
        {R"(["x\uD834\uDD1Ey"])", "x\xF0\x9D\x84\x9Ey"},
        {R"(["\udbff\udfff"])", "\xF4\x8F\xBF\xBF"},
        // Control characters and non-ASCII bytes pass as they are.
        {"[\"a\x01\x1f\tb\xC3\xA9\"]", "a\x01\x1f\tb\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome run = parse(c.text);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.events.size(), 3u);
        EXPECT_EQ(run.events[0], "v1:R=" + c.value);
    }
    const Outcome key = parse(R"({"k\u0041\n":1})");
    ASSERT_EQ(key.events.size(), 3u);
    EXPECT_EQ(key.events[0], "v2:kA\n=1");
}

// The reader looks up the quotes and backslashes ahead of it 64 bytes at a time: strings of every length, with and
// without an escape, starting at every offset into such a stretch, and one of them last before the closing bracket.
TEST(JSONParserTest, ReadsStringsOfAnyLengthAtAnyOffset) {
    for (size_t offset = 0; offset < 64; ++offset) {
        std::string doc = "[" + std::string(offset, ' ');
        Trace expected;
        for (size_t length = 0; length <= 140; ++length) {
            std::string plain;
            for (size_t i = 0; i < length; ++i) plain += static_cast<char>('a' + (i * 7 + length) % 26);
            // The same text with an escaped quote at one of its positions.
            const size_t at = (length * 5) % (length + 1);
            std::string escaped = plain;
            escaped.insert(at, "\\\"");
            doc += (length ? "," : "") + ("\"" + plain + "\",\"" + escaped + "\"");
            expected.push_back("v1:R=" + plain);
            expected.push_back("v1:R=" + plain.substr(0, at) + "\"" + plain.substr(at));
        }
        doc += "]";
        expected.push_back("c");
        expected.push_back("root:destroy");
        SCOPED_TRACE(offset);
        const Outcome run = parse(doc);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.events, expected);
    }
}

TEST(JSONParserTest, EmptyOrBlankTextReportsNothing) {
    for (const char* text : {"", " ", "\t\r\n  "}) {
        SCOPED_TRACE(text);
        const Outcome run = parse(text);
        EXPECT_FALSE(run.parsed);
        EXPECT_EQ(run.error, "");
        EXPECT_TRUE(run.events.empty());
    }
}

TEST(JSONParserTest, RejectsInvalidDocumentsWithExactMessages) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"x", "JSON error: bad char 'x' at pos 1 [x]"},
        {"  5", "JSON error: bad char '5' at pos 3 [  5]"},
        {"\"a\"", "JSON error: bad char '\"' at pos 1 [\"a\"]"},
        {"{\"a\" 1}", "JSON error: bad char '1' at pos 6 [{\"a\" 1}], expected ':'"},
        {"{\"a\":1,}", "JSON error: bad char '}' at pos 8 [{\"a\":1,}]"},
        {"[1,]", "JSON error: bad char ']' at pos 4 [[1,]]"},
        {"[1 2]", "JSON error: bad char '2' at pos 4 [[1 2]]"},
        {"{1:2}", "JSON error: bad char '1' at pos 2 [{1:2}]"},
        {"{\"a\":1]", "JSON error: bad char ']' at pos 7 [{\"a\":1]]"},
        {"[}", "JSON error: bad char '}' at pos 2 [[}]"},
        {"[+1]", "JSON error: bad char '+' at pos 2 [[+1]]"},
        {"[.5]", "JSON error: bad char '.' at pos 2 [[.5]]"},
        {"[1e5]", "JSON error: bad char 'e' at pos 3 [[1e5]]"},
        {"[1.5E-3]", "JSON error: bad char 'E' at pos 5 [[1.5E-3]]"},
        {"[] x", "JSON error: bad char 'x' at pos 4 [[] x]"},
        {"{}{}", "JSON error: bad char '{' at pos 3 [{}{}]"},
        // The excerpt: up to 10 characters ending with the bad one, then up to 6 more.
        {"{\"abcdefghijkl\" x \"mnopqrstuvwxyz\"}",
         "JSON error: bad char 'x' at pos 17 [fghijkl\" x \"mnop], expected ':'"},
        {"[\"\\u12g4\"]", "JSON error: bad char 'g' at pos 7 [[\"\\u12g4\"]]"},
        // A high surrogate needs a second escape, which must be a low surrogate; a low one cannot start.
        {"[\"\\ud800x\"]", "JSON error: bad char 'x' at pos 9 [[\"\\ud800x\"]], expected '\\'"},
        {"[\"\\ud800\\x\"]", "JSON error: bad char 'x' at pos 10 [[\"\\ud800\\x\"]], expected 'u'"},
        {"[\"\\ud800\\u0041\"]", "JSON error: bad char '1' at pos 14 [d800\\u0041\"]]"},
        {"[\"\\ud800\\ud800\"]", "JSON error: bad char '0' at pos 14 [d800\\ud800\"]]"},
        {"[\"\\udc00\\udc00\"]", "JSON error: bad char '0' at pos 8 [[\"\\udc00\\udc00]"},
        // The end of the text inside the document.
        {"{", "JSON error: incomplete document, more chars required at position 1 [{]"},
        {"{\"a\":1", "JSON error: incomplete document, more chars required at position 6 [{\"a\":1]"},
        {"[\"abc", "JSON error: incomplete document, more chars required at position 5 [[\"abc]"},
        {"[\"ab\\", "JSON error: incomplete document, more chars required at position 5 [[\"ab\\]"},
        {"[\"\\ud800", "JSON error: incomplete document, more chars required at position 8 [[\"\\ud800]"},
        {"{\"a\"", "JSON error: incomplete document, more chars required at position 4 [{\"a\"]"},
        {"[tru", "JSON error: incomplete document, more chars required at position 4 [[tru]"},
        {"{\"key\": [1, 2, 3, 4, 5",
         "JSON error: incomplete document, more chars required at position 22 [: [1, 2, 3, 4, 5]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome run = parse(c.text);
        EXPECT_FALSE(run.parsed);
        EXPECT_EQ(run.error, c.error);
    }
}

TEST(JSONParserTest, LimitsNestingDepth) {
    EXPECT_EQ(JSON::SimpleParser::kMaxDepth, 512u);
    const Outcome deepest = parse(nested(JSON::SimpleParser::kMaxDepth));
    EXPECT_EQ(deepest.error, "");
    EXPECT_TRUE(deepest.parsed);

    const Outcome tooDeep = parse(nested(JSON::SimpleParser::kMaxDepth + 1));
    EXPECT_EQ(tooDeep.error, "JSON error: nesting deeper than 512 levels at pos 513 [" + std::string(10, '[') +
                                 std::string(6, ']') + "]");

    const Outcome objects = parse("{\"a\":" + nested(JSON::SimpleParser::kMaxDepth) + "}");
    EXPECT_EQ(objects.error.rfind("JSON error: nesting deeper than 512 levels at pos 517 ", 0), 0u);

    // Far deeper input fails the same way instead of exhausting the stack.
    const Outcome hostile = parse(std::string(1000000, '['));
    EXPECT_EQ(hostile.error.rfind("JSON error: nesting deeper than 512 levels at pos 513 ", 0), 0u);
}

// A document cut anywhere is incomplete (never a bad character), and what was reported before the cut is what
// the whole document reports first; a number or word cut by the end is not reported.
TEST(JSONParserTest, EveryCutOfAValidDocumentIsIncomplete) {
    const std::string documents[] = {
        R"({"id": 12345, "name": "x\u00e9\ud83d\ude00", "tags": [true, null, word], "n": {"a": -1.5}} )",
        R"([ {"k":"v"}, [], [[1]], "s\"q", 0.25 ])",
        // Strings longer than the reader's 64-byte look-ahead, with escapes on both sides of it.
        R"({"long": "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopq\"rstuvwxyz", "k": [")" +
            std::string(70, 'x') + R"(\n", "\u00e9"]})",
    };
    for (const auto& doc : documents) {
        const Outcome whole = parse(doc);
        ASSERT_EQ(whole.error, "");
        ASSERT_TRUE(whole.parsed);
        for (size_t cut = 1; cut < doc.size(); ++cut) {
            SCOPED_TRACE(doc.substr(0, cut));
            const Outcome part = parse(doc.substr(0, cut));
            if (part.parsed) {
                EXPECT_EQ(doc.find_first_not_of(" ", cut), std::string::npos);
                continue;
            }
            EXPECT_EQ(
                part.error.rfind(
                    "JSON error: incomplete document, more chars required at position " + std::to_string(cut) + " ", 0),
                0u);
            ASSERT_LE(part.events.size(), whole.events.size());
            EXPECT_TRUE(std::equal(part.events.begin(), part.events.end(), whole.events.begin()));
        }
    }
    EXPECT_EQ(join(parse("[12").events), "");
    EXPECT_EQ(join(parse("{\"a\":tru").events), "");
}

TEST(JSONParserTest, PassesUnescapedTokensAsViewsIntoTheText) {
    struct ViewCheck : JSON::DummyListener {
        const char* begin = nullptr;
        const char* end = nullptr;
        int inside = 0;
        int outside = 0;
        void count(const Utils::EString& s) { (s.data() >= begin && s.data() + s.size() <= end ? inside : outside)++; }
        void jsonOnValue(const Utils::EString& value, JSON::EntryType, const Utils::EString* key) override {
            count(value);
            count(*key);
        }
    };
    const std::string text = R"({"plain":"text","esc\n":"a\tb","n":42})";
    ViewCheck check;
    check.begin = text.data();
    check.end = text.data() + text.size();
    JSON::SimpleParser parser(&check, nullptr);
    ASSERT_TRUE(parser.parse(text));
    EXPECT_EQ(check.inside, 4);   // "plain", "text", "n", "42"
    EXPECT_EQ(check.outside, 2);  // the unescaped key and value
}

TEST(JSONParserTest, PushesListenersAndReleasesThemAfterErrors) {
    {
        Trace trace;
        Recorder root(trace, "root", false, "sub");
        JSON::SimpleParser parser(&root, nullptr);
        EXPECT_TRUE(parser.parse(R"({"a":1,"sub":{"x":{"y":2}},"b":3})"));
        EXPECT_EQ(join(trace), "v2:a=1|o:sub|o:x|v2:y=2|c|c|child:destroy|v2:b=3|c|root:destroy");
    }
    {
        Trace trace;
        {
            Recorder root(trace, "root", false, "sub");
            JSON::SimpleParser parser(&root, nullptr);
            EXPECT_THROW(parser.parse(R"({"sub":{"x":1,})"), Exception);
            trace.push_back("teardown");
        }
        EXPECT_EQ(join(trace), "o:sub|v2:x=1|teardown|child:destroy|root:destroy");
    }
}

TEST(JSONParserTest, RejectsListenersThatCloseTooEarlyOrNever) {
    struct NeverCloses : JSON::DummyListener {
        bool jsonOnEntryClosed() override { return false; }
    };
    struct ClosesOnAnyEnd : JSON::DummyListener {
        bool jsonOnEntryClosed() override { return true; }
    };
    struct Case {
        std::unique_ptr<JSON::Parser::Listener> listener;
        const char* text;
        const char* error;
    };
    Case cases[] = {
        {std::make_unique<NeverCloses>(), "{\"a\":1}", "Listeners remain after JSON was parsed"},
        {std::make_unique<ClosesOnAnyEnd>(), "{\"a\":{},\"b\":1}", "Parser::onValue() - empty listener"},
        {std::make_unique<ClosesOnAnyEnd>(), "[[],[]]", "Parser::onValue() - empty listener"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        JSON::SimpleParser parser(c.listener.get(), nullptr);
        try {
            parser.parse(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

}  // namespace
