#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Sample {
struct Inner {
    std::string name;
    int count = 7;
};
struct Record {
    std::string id;
    int number = -5;
    unsigned int unumber = 9;
    bool flag = false;
    float real = 1.5f;
    std::vector<std::string> words;
    std::vector<int> numbers;
    std::vector<Inner> items;
    Inner inner;
    std::string untouched = "keep";
};
}  // namespace Sample

BOOST_FUSION_ADAPT_STRUCT(Sample::Inner, name, count)
BOOST_FUSION_ADAPT_STRUCT(Sample::Record, id, number, unumber, flag, real, words, numbers, items, inner)

namespace {

using web::serialization::readRecord;

struct Outcome {
    bool ok;
    std::string error;
    Sample::Record record;
};

Outcome read(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << json;
    Outcome out{true, {}, {}};
    try {
        readRecord(doc, out.record);
    } catch (const web::serialization::exception& e) {
        out.ok = false;
        out.error = e.what();
    }
    return out;
}

TEST(JsonFieldParserTest, FieldKindsAcceptTheirValuesAndRefuseOthers) {
    struct Case {
        const char* json;
        const char* error;  // null: the read succeeds
    };
    const Case cases[] = {
        {R"({"id":"abc"})", nullptr},
        {R"({"id":42})", nullptr},
        {R"({"id":18446744073709551615})", nullptr},
        {R"({"id":-1})", "\"id\" is not a string "},
        {R"({"id":1.5})", "\"id\" is not a string "},
        {R"({"id":true})", "\"id\" is not a string "},
        {R"({"id":[]})", "\"id\" is not a string "},
        {R"({"id":{}})", "\"id\" is not a string "},
        {R"({"number":-2147483648})", nullptr},
        {R"({"number":2147483647})", nullptr},
        {R"({"number":2147483648})", "\"number\" is wrong type"},
        {R"({"number":"5"})", "\"number\" is wrong type"},
        {R"({"number":true})", "\"number\" is wrong type"},
        {R"({"number":5.0})", "\"number\" is wrong type"},
        {R"({"unumber":4294967295})", nullptr},
        {R"({"unumber":-1})", "\"unumber\" is wrong type"},
        {R"({"unumber":4294967296})", "\"unumber\" is wrong type"},
        {R"({"flag":true})", nullptr},
        {R"({"flag":1})", "\"flag\" is wrong type"},
        {R"({"flag":"true"})", "\"flag\" is wrong type"},
        {R"({"real":2.5})", nullptr},
        {R"({"real":5.0})", nullptr},
        {R"({"real":1e3})", nullptr},
        {R"({"real":2})", "\"real\" is wrong type"},
        {R"({"real":1e39})", "\"real\" is wrong type"},
        {R"({"real":-1e39})", "\"real\" is wrong type"},
        {R"({"words":["a",7]})", nullptr},
        {R"({"words":["a",false]})", "\"words\" is not a string "},
        {R"({"numbers":[1,"2"]})", "\"numbers\" is wrong type"},
        {R"({"items":[{"count":"x"}]})", "\"count\" is wrong type"},
        {R"({"inner":{"count":1.5}})", "\"count\" is wrong type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Outcome out = read(c.json);
        EXPECT_EQ(out.ok, c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_EQ(out.error, c.error);
        }
    }
}

TEST(JsonFieldParserTest, StoresValuesByTheirKind) {
    const Outcome out =
        read(R"({"id":42,"number":-2147483648,"unumber":4294967295,"flag":true,"real":2.5,)"
             R"("words":["x",7],"numbers":[1,null,3],"items":[{"name":"a","count":1},null,{"name":"c"}],)"
             R"("inner":{"name":"n"},"untouched":"other","Extra":1})");
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.record;
    EXPECT_EQ(r.id, "42");
    EXPECT_EQ(r.number, -2147483648);
    EXPECT_EQ(r.unumber, 4294967295u);
    EXPECT_TRUE(r.flag);
    EXPECT_FLOAT_EQ(r.real, 2.5f);
    EXPECT_EQ(r.words, (std::vector<std::string>{"x", "7"}));
    EXPECT_EQ(r.numbers, (std::vector<int>{1, 0, 3}));
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.items[0].name, "a");
    EXPECT_EQ(r.items[1].name, "");  // a null element is a default one
    EXPECT_EQ(r.items[1].count, 7);
    EXPECT_EQ(r.items[2].count, 7);  // not the previous element's value
    EXPECT_EQ(r.inner.name, "n");
    EXPECT_EQ(r.inner.count, 7);
    EXPECT_EQ(r.untouched, "keep");  // not in the field sequence
}

TEST(JsonFieldParserTest, AbsentNullAndOddValuesKeepDefaults) {
    struct Case {
        const char* json;
    };
    const Case cases[] = {
        {R"({})"},
        {R"({"id":null,"number":null,"flag":null,"real":null,"inner":null})"},
        {R"({"ID":"x","Number":3})"},                 // keys are matched exactly
        {R"({"words":"a","numbers":{},"items":7})"},  // a list that is not an array is ignored
        {R"({"words":null,"items":true})"},
        {R"({"inner":"text"})"},  // a record that is no object reads as empty
        {R"({"inner":[1,2]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const Outcome out = read(c.json);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.record.id, "");
        EXPECT_EQ(out.record.number, -5);
        EXPECT_FALSE(out.record.flag);
        EXPECT_FLOAT_EQ(out.record.real, 1.5f);
        EXPECT_TRUE(out.record.words.empty());
        EXPECT_TRUE(out.record.items.empty());
        EXPECT_EQ(out.record.inner.count, 7);
    }
}

TEST(JsonFieldParserTest, FirstDuplicateKeyWinsAndZeroByteEndsText) {
    const Outcome out = read(R"({"id":"first","id":"second","inner":{"name":"a\u0000b"}})");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.record.id, "first");
    EXPECT_EQ(out.record.inner.name, "a");
}

TEST(JsonFieldParserTest, FailureLeavesEarlierFieldsAssignedAndLaterOnesUntouched) {
    const Outcome out = read(R"({"id":"x","number":3,"unumber":-1,"flag":true})");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.record.id, "x");
    EXPECT_EQ(out.record.number, 3);
    EXPECT_EQ(out.record.unumber, 9u);
    EXPECT_FALSE(out.record.flag);
}

TEST(JsonFieldParserTest, ListsAppendToWhatTheFieldHolds) {
    rapidjson::Document doc;
    doc.Parse(R"({"words":["b"]})");
    Sample::Record record;
    record.words = {"a"};
    readRecord(doc, record);
    EXPECT_EQ(record.words, (std::vector<std::string>{"a", "b"}));
}

TEST(JsonFieldParserTest, WholeValueThatIsNoObjectKeepsDefaults) {
    for (const char* json : {"[]", "true", "\"text\"", "12"}) {
        SCOPED_TRACE(json);
        rapidjson::Document doc;
        doc.Parse(json);
        Sample::Record record;
        EXPECT_NO_THROW(readRecord(doc, record));
        EXPECT_EQ(record.number, -5);
    }
}

}  // namespace
