/*
 * Feeds literal documents to the SAX-style parser and compares the calls its listeners receive,
 * and the exceptions it throws, with expected text. Recorders write their calls into a Trace
 * shared within a test, so the joined trace shows who received an element and when each listener
 * was released. Listeners form a stack: startTag may return another one, which gets the element
 * through onFirstTag and stays until its endTag returns true. A parser that is destroyed releases
 * whatever is still on its stack, so a root must be declared before its parser and outlive it.
 */
#include "cvn_common/XML/Parser.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/InputStream.h"
#include "cvn_common/XML/Listener.h"
#include "cvn_common/XML/SkipTag.h"
#include "cvn_common/XML/XMLException.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// Puts "|" between events, so an empty trace gives an empty string and expected traces can be
// written as one literal.
std::string join(const Trace& trace) {
    std::string out;
    for (const auto& event : trace) out += (out.empty() ? "" : "|") + event;
    return out;
}

// Records every event it receives as text. Hands elements named childTag to a new owned recorder.
class Recorder : public XML::Listener {
public:
    // The trace is held by reference and must outlive the recorder. Pass owned as true only for a
    // recorder made with new, since it then deletes itself on release.
    Recorder(Trace& trace, std::string name, bool owned = false, std::string childTag = std::string())
        : m_trace(trace), m_name(std::move(name)), m_owned(owned), m_childTag(std::move(childTag)) {}

    void onFirstTag(std::string& tag, XML::AttributesStorage& attributes) override {
        m_trace.push_back(m_name + ":first " + tag + describe(attributes));
        // The element that was handed over is already open, so its own end tag brings the depth
        // back to 0.
        m_depth = 1;
    }
    // Returning nullptr keeps this listener in charge of the element; a returned listener takes
    // the element over.
    Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
        flushText();
        // Left before the depth is raised, because the child also receives this element's end tag.
        // The raw pointer is not leaked: the child is owned and deletes itself when the parser
        // releases it.
        if (tag == m_childTag) return std::make_unique<Recorder>(m_trace, "child", true).release();
        m_trace.push_back(m_name + ":start " + tag + describe(attributes));
        ++m_depth;
        return nullptr;
    }
    bool endTag(std::string& tag) override {
        flushText();
        m_trace.push_back(m_name + ":end " + tag);
        // True tells the parser that this listener is finished and can be released. For
        // <a><b/></a> the depth goes 1, 2, 1, 0, so only the end of a returns true.
        return --m_depth == 0;
    }
    void destroyXMLListener() override {
        m_trace.push_back(m_name + ":destroy");
        // Has to come last, as no member may be touched afterwards. A root living on the stack is
        // not owned and just records the call.
        if (m_owned) delete this;
    }

protected:
    // Looks up four fixed names in this order, which is why traces show b before x however the
    // document orders them. Attributes with other names do not appear in a trace.
    static std::string describe(const XML::AttributesStorage& attributes) {
        std::string out;
        for (const char* name : {"a", "b", "v", "x"})
            if (attributes.isPresent(name)) out += std::string(" ") + name + "=" + attributes.getString(name);
        return out;
    }
    // Turns the text gathered in the inherited m_text since the last tag into one event. Both tag
    // handlers call it first, so text lands in the trace ahead of the tag that ended it.
    void flushText() {
        if (!m_text.empty()) m_trace.push_back(m_name + ":text " + m_text);
        m_text.clear();
    }

    Trace& m_trace;
    std::string m_name;
    bool m_owned;
    std::string m_childTag;
    // Elements this listener has seen start but not end.
    int m_depth = 0;
};

struct ParseResult {
    std::string trace;
    std::string error;  // name() and what() of what was thrown, empty when none.
    // Stays at -2 when the parse throws; -1 would not do as a marker, because an empty document
    // returns it.
    int offset = -2;
};

ParseResult parseText(const std::string& xml) {
    ParseResult result;
    Trace trace;
    Recorder root(trace, "root");
    try {
        // Declared inside the try block so that it is destroyed, and releases the root, before the
        // trace is joined below. Otherwise the destroy event of a failed parse would be missing.
        XML::Parser parser;
        result.offset = parser.parseStr(xml.data(), xml.size(), &root);
    } catch (const Exception& e) {
        // The name tells the exception types apart: an end tag without a start gives a plain
        // Exception, the other errors in the table an XMLException.
        result.error = std::string(e.name()) + ": " + e.what();
    }
    result.trace = join(trace);
    return result;
}

TEST(XMLParserTest, ParsesDocumentsAndRejectsMalformedOnes) {
    struct Case {
        const char* xml;
        const char* trace;
        const char* error;
    };
    // References are decoded in attribute values but reach text untouched. A repeated attribute
    // keeps its last value, and carriage returns are dropped from text. Lines count from 1,
    // columns and offsets from 0: in "<ns:a_b-1.c/>" the dot is the tenth character and is
    // reported at 9.
    const Case cases[] = {
        {"<a/>", "root:start a|root:end a|root:destroy", ""},
        {"<a x=\"1\" b=\"two\"/>", "root:start a b=two x=1|root:end a|root:destroy", ""},
        {"<a><b/>t</a>", "root:start a|root:start b|root:end b|root:text t|root:end a|root:destroy", ""},
        {"<a>x &amp; &#65; y</a>", "root:start a|root:text x &amp; &#65; y|root:end a|root:destroy", ""},
        {"<a v=\"&lt;b&gt; &quot;&apos; &amp;amp; &#65; &lt\"/>",
         "root:start a v=<b> \"' &amp; &#65; &lt|root:end a|root:destroy", ""},
        {"<a x=\"1\" x=\"2\"/>", "root:start a x=2|root:end a|root:destroy", ""},
        {"<a x=\"1\"b=\"2\"/>", "root:start a b=2 x=1|root:end a|root:destroy", ""},
        {"< a\n\tx =\n \"1\" ></ a\n>", "root:start a x=1|root:end a|root:destroy", ""},
        {"<a / >", "root:start a|root:end a|root:destroy", ""},
        {"<a v=\"x<y\ny>\"></a>", "root:start a v=x<y\ny>|root:end a|root:destroy", ""},
        {"<ns:a_b-1.c/>", "", "XML::XMLException: [XML Data] Bad char '.' at line:1 linePos:9 absPos:9"},
        {"<ns:a_b-1/>", "root:start ns:a_b-1|root:end ns:a_b-1|root:destroy", ""},
        {"<a>\r\nx\r</a>", "root:start a|root:text \nx|root:end a|root:destroy", ""},
        {"<a><!-- c -- <b> --->t</a>", "root:start a|root:text t|root:end a|root:destroy", ""},
        {"", "", ""},
        {" \n\t ", "", ""},
        {"<a/> \n\t ", "root:start a|root:end a|root:destroy", ""},
        // Declarations, single quotes and other markup are not XML this parser knows.
        {"<?xml version=\"1.0\"?><a/>", "", "XML::XMLException: [XML Data] Bad char '?' at line:1 linePos:1 absPos:1"},
        {"<a x='1'/>", "", "XML::XMLException: [XML Data] Bad char ''' at line:1 linePos:5 absPos:5"},
        {"<a x=1/>", "", "XML::XMLException: [XML Data] Bad char '1' at line:1 linePos:5 absPos:5"},
        {"<a x/>", "", "XML::XMLException: [XML Data] Bad char '/' at line:1 linePos:4 absPos:4"},
        {"<1a/>", "", "XML::XMLException: [XML Data] Bad char '1' at line:1 linePos:1 absPos:1"},
        {"<a/ x>", "", "XML::XMLException: [XML Data] Bad char 'x' at line:1 linePos:4 absPos:4"},
        {"<!- c -->", "", "XML::XMLException: [XML Data] Bad char ' ' at line:1 linePos:3 absPos:3"},
        {"text<a/>", "", "XML::XMLException: [XML Data] Bad char 't' at line:1 linePos:0 absPos:0"},
        {"<a/>\x01", "root:start a|root:end a|root:destroy",
         "XML::XMLException: [XML Data] Bad char '\\x01' at line:1 linePos:4 absPos:4"},
        // After the root element only blanks may follow; a document is one element or one comment.
        {"<a/><!-- c -->", "root:start a|root:end a|root:destroy",
         "XML::XMLException: [XML Data] Bad char '<' at line:1 linePos:4 absPos:4"},
        {"<a/><b/>", "root:start a|root:end a|root:destroy",
         "XML::XMLException: [XML Data] Bad char '<' at line:1 linePos:4 absPos:4"},
        {"<!-- c --><a/>", "", "XML::XMLException: [XML Data] Bad char '<' at line:1 linePos:10 absPos:10"},
        // Structure errors.
        {"<a><b></a>", "root:start a|root:start b",
         "XML::XMLException: [XML Data] Try close tag 'a' but open tag 'b' at line:1 linePos:9 absPos:9"},
        {"<a></A>", "root:start a",
         "XML::XMLException: [XML Data] Try close tag 'A' but open tag 'a' at line:1 linePos:6 absPos:6"},
        {"</a>", "", "Exception: XML:: end tag [a] found, but SAX stack is empty"},
        {"<a><b>text", "root:start a|root:start b",
         "XML::XMLException: [XML Data] Handler stack not clean! at line:1 linePos:9 absPos:9"},
        {"<a x=\"1/>", "", "XML::XMLException: [XML Data] end of input at line:1 linePos:8 absPos:8"},
        {"<a", "", "XML::XMLException: [XML Data] end of input at line:1 linePos:1 absPos:1"},
        {"<a><!-- c -></a>", "root:start a",
         "XML::XMLException: [XML Data] end of input at line:1 linePos:15 absPos:15"},
        {"<", "", "XML::XMLException: [XML Data] end of input at line:1 linePos:0 absPos:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const ParseResult result = parseText(c.xml);
        EXPECT_EQ(result.error, c.error);
        // The root is released by its own end tag or, when the parse stopped early, by the parser's destruction.
        std::string trace = c.trace;
        // Rows leave this event out, so "<a></A>" expects root:start a|root:destroy, and "</a>",
        // with an empty trace, expects root:destroy alone.
        if (trace.find("destroy") == std::string::npos) trace += trace.empty() ? "root:destroy" : "|root:destroy";
        EXPECT_EQ(result.trace, trace);
    }
}

TEST(XMLParserTest, CountsLinesAndColumnsWithCarriageReturns) {
    struct Case {
        const char* xml;
        const char* error;
    };
    // Only a line feed starts a new line, but a carriage return still takes up a column and an
    // offset. With \r\n the b tag starts at column 0 and the error is at 6; with \n\r the return
    // occupies column 0 and the error moves to 7. The offset is 11 in both.
    const Case cases[] = {
        {"<a>\n\n  <b></c>", "[XML Data] Try close tag 'c' but open tag 'b' at line:3 linePos:8 absPos:13"},
        {"<a>\r\n<b></c>", "[XML Data] Try close tag 'c' but open tag 'b' at line:2 linePos:6 absPos:11"},
        {"<a>\n\r<b></c>", "[XML Data] Try close tag 'c' but open tag 'b' at line:2 linePos:7 absPos:11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        Trace trace;
        Recorder root(trace, "root");
        XML::Parser parser;
        try {
            parser.parseStr(c.xml, std::strlen(c.xml), &root);
            // Reached only when the parse succeeds. It is non-fatal, so the remaining rows still
            // run.
            ADD_FAILURE() << "no exception";
        } catch (const XML::XMLException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(XMLParserTest, ReturnsOffsetOfLastCharacterAndTagPositions) {
    Trace trace;
    Recorder root(trace, "root");
    XML::Parser parser;
    const std::string xml = "<a>\n <b/>\n</a>\r\n ";
    // The document has 17 characters, so the last one is at offset 16; the blanks after the root
    // element count too.
    EXPECT_EQ(parser.parseStr(xml.data(), xml.size(), &root), 16);
    // The end tag of a sits on line 3; its '>' is at column 3, offset 13.
    EXPECT_EQ(root.getPosition().line, 3);
    // The listener keeps the position of its last tag: the blanks read afterwards took the parser
    // on to 16 but did not move this.
    EXPECT_EQ(root.getPosition().column, 3);
    EXPECT_EQ(root.getPosition().offset, 13);

    Recorder unused(trace, "unused");
    XML::Parser empty;
    // Nothing was read, so there is no last character and the offset stays one before the first.
    EXPECT_EQ(empty.parseStr("", 0, &unused), -1);
}

TEST(XMLParserTest, ReadsAnyInputStreamAndNamesItInErrors) {
    // Hands out its text one character per call, like a socket reader would.
    class Trickle : public XML::InputStream {
    public:
        explicit Trickle(std::string text) : m_text(std::move(text)) {}
        const char* getStreamName() const override { return "frame#7"; }
        bool read(char* c) override {
            // False means end of input and leaves the output character untouched.
            if (m_pos >= m_text.size()) return false;
            *c = m_text[m_pos++];
            return true;
        }

    private:
        std::string m_text;
        size_t m_pos = 0;
    };
    Trace trace;
    Recorder root(trace, "root");
    Trickle good("<a x=\"1\">t</a>");
    XML::Parser parser;
    parser.parse(&good, &root);
    EXPECT_EQ(join(trace), "root:start a x=1|root:text t|root:end a|root:destroy");

    Trickle bad("<a><b></a>");
    // A fresh root and parser, because the first pair has finished its document. The shared trace
    // is not compared again after this.
    Recorder root2(trace, "root2");
    XML::Parser parser2;
    try {
        parser2.parse(&bad, &root2);
        ADD_FAILURE() << "no exception";
    } catch (const XML::XMLException& e) {
        EXPECT_EQ(e.getStreamName(), "frame#7");
        // getText gives the bare message, without the stream name and position that what() adds
        // around it.
        EXPECT_EQ(e.getText(), "Try close tag 'a' but open tag 'b'");
    }
}

TEST(XMLParserTest, NestedListenerGetsItsElementAndIsReleasedAtItsEnd) {
    Trace trace;
    Recorder root(trace, "root", false, "item");
    XML::Parser parser;
    // The root sees neither the start nor the end of item: the child takes both, with everything
    // between them. Text c reaches the root again once the child has been released.
    const std::string xml = "<list><item v=\"1\">a<sub/>b</item>c<other/></list>";
    parser.parseStr(xml.data(), xml.size(), &root);
    EXPECT_EQ(join(trace),
              "root:start list|child:first item v=1|child:text a|child:start sub|child:end sub|child:text b|"
              "child:end item|child:destroy|root:text c|root:start other|root:end other|root:end list|root:destroy");
}

TEST(XMLParserTest, ReplacingListenerTakesThePlaceOfTheCurrentOne) {
    // Stands in for the root from b on, so it also ends with a's end tag.
    class Replacer : public Recorder {
    public:
        using Recorder::Recorder;
        // Makes the parser take the current listener off the stack and release it, where a nested
        // listener would leave it waiting underneath.
        bool isReplace() override { return true; }
        void onFirstTag(std::string& tag, XML::AttributesStorage& attributes) override {
            Recorder::onFirstTag(tag, attributes);
            // Both a and b are open at this point and both end tags will come here. The depth then
            // runs 3 and 2 for c, 1 at the end of b and 0 at the end of a; starting from 1, the
            // replacer would finish one tag too early.
            m_depth = 2;
        }
    };
    class Handing : public Recorder {
    public:
        using Recorder::Recorder;
        Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
            if (tag != "b") return Recorder::startTag(tag, attributes);
            // Owned, because the replacer outlives this call and nothing but its release can
            // delete it.
            return std::make_unique<Replacer>(m_trace, "replacer", true).release();
        }
    };
    Trace trace;
    Handing root(trace, "root");
    XML::Parser parser;
    const std::string xml = "<a><b><c/></b></a>";
    parser.parseStr(xml.data(), xml.size(), &root);
    // The root is released when b takes its place; the replacer then receives the rest, a's end tag included.
    EXPECT_EQ(join(trace),
              "root:start a|root:destroy|replacer:first b|replacer:start c|replacer:end c|"
              "replacer:end b|replacer:end a|replacer:destroy");
}

TEST(XMLParserTest, ListenersLeftByAnErrorAreReleasedTopFirst) {
    int destroyed = 0;
    class Counted : public Recorder {
    public:
        Counted(Trace& trace, int& destroyed) : Recorder(trace, "child", true), m_destroyed(destroyed) {}
        // Counts real deletions, whereas the destroy event in the trace only shows that the
        // release was called.
        ~Counted() override { ++m_destroyed; }

    private:
        int& m_destroyed;
    };
    class Handing : public Recorder {
    public:
        Handing(Trace& trace, int& destroyed) : Recorder(trace, "root"), m_destroyed(destroyed) {}
        Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
            if (tag != "b") return Recorder::startTag(tag, attributes);
            return std::make_unique<Counted>(m_trace, m_destroyed).release();
        }

    private:
        int& m_destroyed;
    };
    Trace trace;
    Handing root(trace, destroyed);
    {
        // The inner block ends the parser while the root and the trace still exist, so the release
        // it performs can be checked afterwards.
        XML::Parser parser;
        const std::string xml = "<a><b><c x='1'/></b></a>";
        // The single quote in c stops the parse with the child and the root still on the stack.
        // The throw does not delete the child; that waits for the parser's destructor.
        EXPECT_THROW(parser.parseStr(xml.data(), xml.size(), &root), XML::XMLException);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    // The child goes before the root that handed it out, the reverse of the order in which they
    // were added.
    EXPECT_EQ(join(trace), "root:start a|child:first b|child:destroy|root:destroy");
}

TEST(XMLParserTest, ListenerExceptionsPassThroughUnchanged) {
    class Throwing : public Recorder {
    public:
        using Recorder::Recorder;
        Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
            // Deliberately not an XMLException: it has to arrive at the caller with its own type
            // and message, not wrapped in a parser error.
            if (tag == "bad") throw std::runtime_error("listener refused");
            return Recorder::startTag(tag, attributes);
        }
    };
    Trace trace;
    Throwing root(trace, "root");
    XML::Parser parser;
    const std::string xml = "<a><bad/></a>";
    try {
        parser.parseStr(xml.data(), xml.size(), &root);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "listener refused");
    }
}

TEST(XMLParserTest, AttributesCarryStreamNameAndLineOfTheirTag) {
    class Reading : public Recorder {
    public:
        using Recorder::Recorder;
        Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
            // The value is not needed; the call is made for the exception that "1x" causes.
            if (tag == "b") attributes.getInt("n");
            return Recorder::startTag(tag, attributes);
        }
    };
    Trace trace;
    Reading root(trace, "root");
    XML::Parser parser;
    const std::string xml = "<a>\n<b\nn=\"1x\"/></a>";
    try {
        parser.parseStr(xml.data(), xml.size(), &root);
        ADD_FAILURE() << "no exception";
    } catch (const XML::XMLException& e) {
        EXPECT_STREQ(e.what(), "[XML Data] Bad number format:1x, for attribute:n at line:2");
    }
}

TEST(XMLParserTest, NestingIsLimited) {
    // Builds depth start tags followed by as many end tags, so every element but the last contains
    // exactly one other.
    auto nested = [](size_t depth) {
        std::string xml;
        for (size_t i = 0; i < depth; ++i) xml += "<e>";
        for (size_t i = 0; i < depth; ++i) xml += "</e>";
        return xml;
    };
    Trace trace;
    {
        Recorder root(trace, "root");
        XML::Parser parser;
        // Exactly at the limit, which must still parse.
        const std::string xml = nested(XML::SAXStack::kMaxDepth);
        EXPECT_NO_THROW(parser.parseStr(xml.data(), xml.size(), &root));
    }
    // One level too many and a vastly deeper document must fail at the same tag, which shows that
    // parsing stops at the limit however much input follows.
    for (size_t depth : {XML::SAXStack::kMaxDepth + 1, size_t{100000}}) {
        SCOPED_TRACE(depth);
        Recorder root(trace, "root");
        XML::Parser parser;
        const std::string xml = nested(depth);
        try {
            parser.parseStr(xml.data(), xml.size(), &root);
            ADD_FAILURE() << "no exception";
        } catch (const XML::XMLException& e) {
            EXPECT_EQ(e.getText(), "Tag 'e' nested deeper than 256 elements");
            // Each <e> is three characters long, so the '>' of the 257th start tag, the first one
            // over the limit, is at 3 * 257 - 1 = 770.
            EXPECT_EQ(e.getOffset(), 3 * 257 - 1);
        }
    }
}

TEST(XMLParserTest, ListenerStackIsLimited) {
    // Hands every element to a new listener that never ends, so listeners pile up without open elements.
    class Leaky : public XML::Listener {
    public:
        Listener* startTag(std::string&, XML::AttributesStorage&) override {
            return std::make_unique<Leaky>().release();
        }
        // Reports that the listener is not finished, so the parser keeps it on the stack after its
        // element has closed.
        bool endTag(std::string&) override { return false; }
    };
    auto* root = std::make_unique<Leaky>().release();  // The parser releases it.
    std::string xml = "<r>";
    // Each <e/> closes at once, so the element depth stays far below its own limit while the stack
    // grows by one listener per element. A thousand of them go well past 257.
    for (int i = 0; i < 1000; ++i) xml += "<e/>";
    xml += "</r>";
    XML::Parser parser;
    try {
        parser.parseStr(xml.data(), xml.size(), root);
        ADD_FAILURE() << "no exception";
    } catch (const XML::XMLException& e) {
        EXPECT_EQ(e.getText(), "Handler stack deeper than 257");
    }
}

TEST(XMLParserTest, PreProcessorConsumesTagsBeforeListeners) {
    class DropMeta : public XML::SAXStack::PreProcessor {
    public:
        // True means the tag has been dealt with and no listener hears of it.
        bool ppStartTag(std::string& tag, XML::AttributesStorage&) override { return tag == "meta"; }
        // Has to match what ppStartTag consumed. If the end of meta got through, the root would
        // lower its depth for an element it never counted and be released before b.
        bool ppStopTag(std::string& tag) override { return tag == "meta"; }
    };
    DropMeta pre;
    Trace trace;
    Recorder root(trace, "root");
    XML::Parser parser;
    // The pre-processor is set on the stack before parsing starts, so it sees the tags from the
    // first one on.
    parser.getSAXStack().setPreProcessor(&pre);
    const std::string xml = "<a><meta/><b/></a>";
    parser.parseStr(xml.data(), xml.size(), &root);
    EXPECT_EQ(join(trace), "root:start a|root:start b|root:end b|root:end a|root:destroy");
}

TEST(XMLParserTest, NonStrictEndAcceptsUnfinishedDocument) {
    Trace trace;
    Recorder root(trace, "root");
    XML::Parser parser;
    // Turns off the check that otherwise ends a document with open elements in "Handler stack not
    // clean!". Here a and b both stay open.
    parser.getSAXStack().setStrictEnd(false);
    const std::string xml = "<a><b>";
    // All six characters were read, so the last offset is 5. The root is released only when the
    // parser goes away.
    EXPECT_EQ(parser.parseStr(xml.data(), xml.size(), &root), 5);
}

TEST(XMLSkipTagTest, SkipsElementsWithTheirSubtrees) {
    // The root hands "cmd" to a one-element skipper and "blob" to a skipper; a borrowed skipper is reused.
    class Handing : public Recorder {
    public:
        Handing(Trace& trace, XML::SkipTag& borrowed, XML::SkipOneTag& member)
            : Recorder(trace, "root"), m_borrowed(borrowed), m_member(member) {}
        Listener* startTag(std::string& tag, XML::AttributesStorage& attributes) override {
            if (tag == "cmd") return std::make_unique<XML::SkipOneTag>(tag).release();
            // The format receives the name of the skipped tag: n inside quiet is logged as
            // "Ignored n", at INF instead of the WRN seen for cmd.
            if (tag == "quiet") return std::make_unique<XML::SkipOneTag>(tag, "Ignored %s", Log::INF).release();
            if (tag == "blob") return std::make_unique<XML::SkipTag>(tag).release();
            // The same object serves each bin element in turn. It belongs to the test and must not
            // be deleted when an element ends.
            if (tag == "bin") return &m_borrowed;
            if (tag == "ack") {
                // The name is set before each use because the member was built with an empty one,
                // and it appears in the log as "in 'ack'".
                m_member.setTagName(tag);
                // The object lives on the test's stack, so the parser's release must not delete
                // it; it is handed out again for the second ack.
                m_member.setOwned(false);
                return &m_member;
            }
            return Recorder::startTag(tag, attributes);
        }

    private:
        XML::SkipTag& m_borrowed;
        XML::SkipOneTag& m_member;
    };
    // Created before parsing so that it catches the lines the skippers write.
    cvn::testing::LogCapture capture;
    Trace trace;
    XML::SkipTag borrowed(false, 1);
    XML::SkipOneTag member("", "", Log::WRN);
    Handing root(trace, borrowed, member);
    XML::Parser parser;
    // Elements of the same name are nested inside cmd, blob and bin to show that an inner end tag
    // does not finish the skip early. The second bin and ack reuse their skippers, and the closing
    // end element shows that the root gets control back.
    const std::string xml =
        "<f><cmd><x><cmd/></x><y/></cmd><blob><blob/><z>t</z></blob>"
        "<bin><bin><q/></bin></bin><bin/><ack><w/></ack><ack/><quiet><n/></quiet><end/></f>";
    parser.parseStr(xml.data(), xml.size(), &root);
    // Nothing from a skipped element reaches the root, not even the element's own start and end.
    EXPECT_EQ(join(trace), "root:start f|root:start end|root:end end|root:end f|root:destroy");
    EXPECT_TRUE(capture.contains(Log::WRN, "Skip tag 'x' in 'cmd'"));
    EXPECT_TRUE(capture.contains(Log::WRN, "Skip tag 'y' in 'cmd'"));
    EXPECT_TRUE(capture.contains(Log::WRN, "Skip tag 'w' in 'ack'"));
    // Only direct children are reported: the inner cmd sits inside x, which has already been
    // logged as a whole.
    EXPECT_FALSE(capture.contains(Log::WRN, "Skip tag 'cmd'"));
    EXPECT_TRUE(capture.contains(Log::INF, "Ignored n"));
}

TEST(XMLExceptionTest, MessageNamesStreamTextAndKnownPosition) {
    struct Case {
        int line, column, offset;
        const char* message;
    };
    // A value of -1 marks a part of the position as unknown and leaves it out of the message.
    // Column 0 is a real position and is printed.
    const Case cases[] = {
        {-1, -1, -1, "[S] oops"},
        {3, -1, -1, "[S] oops at line:3"},
        {-1, 5, -1, "[S] oops at linePos:5"},
        {1, 0, 7, "[S] oops at line:1 linePos:0 absPos:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const XML::XMLException e("oops", "S", XML::StreemPosition{c.line, c.column, c.offset});
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_STREQ(e.name(), "XML::XMLException");
        // The constructor taking three separate numbers must build the same message as the one
        // taking a StreemPosition.
        EXPECT_STREQ(XML::XMLException("oops", "S", c.line, c.column, c.offset).what(), c.message);
    }
}

}  // namespace
