#include "cvn_common/JSON/Path.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The user data of a run: every callback appends one line.
struct Calls {
    std::vector<std::string> lines;
};

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "|") + line;
    return out;
}

void named(void* user, void* argument, JSON::EntryType type, const Utils::EString& value) {
    static_cast<Calls*>(user)->lines.push_back(std::string(static_cast<const char*>(argument)) + ":" +
                                               std::to_string(type) + "=" + value.toString());
}

void wildcard(void* user, void* argument, JSON::EntryType type, const Utils::EString& value) {
    const auto* key = static_cast<const Utils::EString*>(argument);
    static_cast<Calls*>(user)->lines.push_back("*" + key->toString() + ":" + std::to_string(type) + "=" +
                                               value.toString());
}

void opened(void* user, void* slot, JSON::EntryType type, const Utils::EString& key) {
    EXPECT_NE(*static_cast<JSON::Parser::Listener**>(slot), nullptr);
    static_cast<Calls*>(user)->lines.push_back("open" + std::to_string(type) + ":" + key.toString());
}

void closed(void* user, void* parser, JSON::EntryType type, const Utils::EString&) {
    EXPECT_NE(parser, nullptr);
    static_cast<Calls*>(user)->lines.push_back("close" + std::to_string(type));
}

char kName[] = "name";
char kId[] = "id";
char kType[] = "type";

struct Message {
    int before = 0;
    std::string type;
    std::string subtype = "unchanged";
};

TEST(JSONPathTest, GetSTRReadsTopLevelMembersIntoStrings) {
    static const JSON::PathBuilder paths(
        "type", &JSON::PathValue::GetSTR, reinterpret_cast<void*>(offsetof(Message, type)), "subtype",
        &JSON::PathValue::GetSTR, reinterpret_cast<void*>(offsetof(Message, subtype)), nullptr);
    struct Case {
        const char* text;
        const char* type;
        const char* subtype;
    };
    const Case cases[] = {
        {R"({"type":"chat","subtype":"x"})", "chat", "x"},
        // Nested members of the same name and array elements are not bound.
        {R"({"inner":{"type":"no"},"list":["no"],"type":"yes"})", "yes", "unchanged"},
        // Null leaves the string unchanged; other values give their text.
        {R"({"type":12,"subtype":null})", "12", "unchanged"},
        {R"({"type":"a\u00e9"})", "a\xC3\xA9", "unchanged"},
        {"[]", "", "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Message message;
        paths.parseJSON(&message, c.text);
        EXPECT_EQ(message.type, c.type);
        EXPECT_EQ(message.subtype, c.subtype);
        EXPECT_EQ(message.before, 0);
    }
}

TEST(JSONPathTest, WildcardAtTheRootSeesEveryTopLevelValue) {
    const JSON::PathBuilder paths("*", &wildcard, nullptr, nullptr);
    Calls calls;
    paths.parseJSON(&calls, R"({"a":1,"b":"x","o":{"c":2},"l":[3],"n":null,"w":word})");
    EXPECT_EQ(join(calls.lines), "*a:2=1|*b:1=x|*n:4=null|*w:7=word");

    // Elements of a top-level array carry the empty key.
    calls.lines.clear();
    paths.parseJSON(&calls, R"([1,"s",{"a":2}])");
    EXPECT_EQ(join(calls.lines), "*:2=1|*:1=s");
}

TEST(JSONPathTest, BindsValuesOpenAndCloseAlongPaths) {
    const JSON::PathBuilder paths(       //
        "user:name", &named, kName,      // an object member
        "+id", &named, kId,              // again in user
        "user:}", &closed, nullptr,      // user closes
        "list[:*:id", &named, kId,       // objects in the array list
        "list[:[", &opened, nullptr,     // list opens
        "list[:]", &closed, nullptr,     // list closes
        "grid:[:*", &wildcard, nullptr,  // values of the arrays in the array grid
        "*:type", &named, kType,         // type of any other object member
        nullptr);
    Calls calls;
    paths.parseJSON(&calls, R"({
        "user": {"id": 7, "name": "ann", "extra": {"name": "no"}},
        "list": [{"id": 1}, 2, {"id": "two", "x": [{"id": 0}]}],
        "grid": [[1, 2], 3, [true]],
        "other": {"type": "t", "id": 9},
        "id": "top"
    })");
    EXPECT_EQ(join(calls.lines),
              "id:2=7|name:1=ann|close5|"
              "open6:list|id:2=1|id:1=two|close6|"
              "*:2=1|*:2=2|*:3=true|"
              "type:1=t");
}

TEST(JSONPathTest, FirstMatchingBindingOnly) {
    const JSON::PathBuilder paths("a", &named, kName, "*", &wildcard, nullptr, "b", &named, kId, "o{:x", &named, kType,
                                  "*:*", &wildcard, nullptr, nullptr);
    Calls calls;
    paths.parseJSON(&calls, R"({"a":1,"b":2,"o":{"x":3},"p":{"x":4}})");
    EXPECT_EQ(join(calls.lines), "name:2=1|*b:2=2|type:2=3|*x:2=4");
}

// An open callback may hand the whole entry to another listener; the path parser stays where it is.
TEST(JSONPathTest, OpenCallbackHandsTheEntryToAnotherListener) {
    struct Captured {
        JSON::Object captured;
        Calls calls;
    };
    auto capture = [](void* user, void* slot, JSON::EntryType, const Utils::EString&) {
        *static_cast<JSON::Parser::Listener**>(slot) = &static_cast<Captured*>(user)->captured;
    };
    auto push = [](void* user, void* argument, JSON::EntryType type, const Utils::EString& value) {
        named(&static_cast<Captured*>(user)->calls, argument, type, value);
    };
    const JSON::PathBuilder paths("meta:", +capture, nullptr, "meta:name", +push, kName, "name", +push, kName, nullptr);
    Captured run;
    paths.parseJSON(&run, R"({"meta":{"name":"inner","deep":{"k":[1]}},"name":"outer"})");
    std::string out;
    run.captured.serialize(out);
    EXPECT_EQ(out, R"({"deep":{"k":[1]},"name":"inner"})");
    EXPECT_EQ(join(run.calls.lines), "name:1=outer");
}

TEST(JSONPathTest, RefusesBadAndRepeatedBindings) {
    cvn::testing::LogCapture capture;
    const JSON::PathBuilder paths("", &named, kName, "a:b", &named, kName, "a:b", &named, kId, "a:{", &opened, nullptr,
                                  "a:", &opened, nullptr, "a:}", &closed, nullptr, "a:]", &closed, nullptr, "c",
                                  nullptr, nullptr, nullptr);
    EXPECT_TRUE(capture.contains(Log::PNC, "Invalid JSON path []"));
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON path [a:b] value call already exists"));
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON path [a:] open call already defined"));
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON path [a:]] close call already defined"));
    EXPECT_TRUE(capture.contains(Log::PNC, "Invalid JSON path [c]"));

    // The first definitions stay.
    Calls calls;
    paths.parseJSON(&calls, R"({"a":{"b":1},"c":2})");
    EXPECT_EQ(join(calls.lines), "open5:a|name:2=1|close5");
}

TEST(JSONPathTest, ContainersMatchByKind) {
    const JSON::PathBuilder paths("a:x", &named, kName, "b[:*", &wildcard, nullptr, nullptr);
    Calls calls;
    paths.parseJSON(&calls, R"({"a":[{"x":1}],"b":{"x":2},"a":{"x":3}})");
    EXPECT_EQ(join(calls.lines), "name:2=3");
}

TEST(JSONPathTest, SyntaxErrorsPropagate) {
    const JSON::PathBuilder paths("*", &wildcard, nullptr, nullptr);
    Calls calls;
    try {
        paths.parseJSON(&calls, R"({"a":1,"b" 2})");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "JSON error: bad char '2' at pos 12 [a\":1,\"b\" 2}], expected ':'");
    }
    EXPECT_EQ(join(calls.lines), "*a:2=1");
    EXPECT_THROW(paths.parseJSON(&calls, R"({"a":{"b":[)"), Exception);
}

}  // namespace
