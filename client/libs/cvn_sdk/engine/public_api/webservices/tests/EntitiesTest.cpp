/*
 * Checks the entities that hold a received answer: plain text, JSON on top of it, and a service
 * status read out of the JSON. The tests put a body straight into the text field and then call the
 * reading methods, with no network involved. Nothing is read when the text is assigned; the status
 * fields change only once update() runs.
 */
#include "cvn_webservices/rz/web/Entities.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using rz::web::data_entity;
using rz::web::json_entity;
using rz::web::string_entity;

TEST(EntitiesTest, DataEntityReadsTheServiceStatus) {
    struct Case {
        const char* body;
        int32_t retcode;
        const char* error;
        const char* description;
    };
    // The error members count only when retcode is present and not 0. A body without a retcode, or
    // one that is no JSON object, leaves 0 and empty strings, the same as success, so retcode
    // alone does not prove a good answer. 4294967296 is 2 to the power of 32: cut to 32 bits it
    // would become 0 and pass for success, hence the -1.
    const Case cases[] = {
        {R"({"retcode":0})", 0, "", ""},
        {R"({"retcode":0,"error":"x","error_description":"y"})", 0, "", ""},
        {R"({"retcode":3,"error":"invalid_token","error_description":"expired"})", 3, "invalid_token", "expired"},
        // Without "error" the description is not read.
        {R"({"retcode":3,"error_description":"expired"})", 3, "", ""},
        // Members that are not strings are not taken.
        {R"({"retcode":12,"error":5,"error_description":"d"})", 12, "", "d"},
        {R"({"retcode":12,"error":"e","error_description":null})", 12, "e", ""},
        {R"({"error":"e"})", 0, "", ""},
        {"[1,2]", 0, "", ""},
        {"42", 0, "", ""},
        {"not json", 0, "", ""},
        {"", 0, "", ""},
        {R"({"retcode":3,"error":"a\u0000b"})", 3, "a", ""},
        // A retcode that is not a 32-bit integer is never success.
        {R"({"retcode":"0"})", -1, "", ""},
        {R"({"retcode":1.5})", -1, "", ""},
        {R"({"retcode":4294967296})", -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        data_entity entity;
        entity.text = c.body;
        entity.update();
        EXPECT_EQ(entity.retcode, c.retcode);
        EXPECT_EQ(entity.errorName, c.error);
        EXPECT_EQ(entity.errorDescription, c.description);
    }
}

TEST(EntitiesTest, Validity) {
    struct Case {
        const char* body;
        bool stringValid;
        bool jsonValid;
    };
    // Plain text is valid as soon as it is not empty; JSON has to parse as well, but may be any
    // value, not just an object.
    const Case cases[] = {
        {"", false, false},        {"[1,2]", true, true},    {"\"text\"", true, true},
        {"{\"a\":1}", true, true}, {"{\"a\":", true, false}, {"<html>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        string_entity plain;
        plain.text = c.body;
        EXPECT_EQ(plain.valid(), c.stringValid);
        json_entity json;
        json.text = c.body;
        EXPECT_EQ(json.valid(), c.jsonValid);
    }
}

// Once get_json() has returned an object, new text is ignored, so an entity must not be reused for
// a second body. The array shows the other side: its size follows the text from 2 to 3.
TEST(EntitiesTest, ObjectIsParsedOnceOtherValuesOnEveryCall) {
    json_entity object;
    object.text = R"({"a":1})";
    EXPECT_EQ(object.get_json()["a"].GetInt(), 1);
    object.text = R"({"a":2})";
    EXPECT_EQ(object.get_json()["a"].GetInt(), 1);

    json_entity array;
    array.text = "[1,2]";
    EXPECT_EQ(array.get_json().Size(), 2u);
    array.text = "[1,2,3]";
    EXPECT_EQ(array.get_json().Size(), 3u);
}

TEST(EntitiesTest, CopyFromTakesTheStringPartOnly) {
    string_entity received;
    received.failure = 1;
    received.status = 401;
    received.text = R"({"retcode":3})";
    data_entity mine;
    mine.copy_from(received);
    EXPECT_EQ(mine.failure, 1);
    EXPECT_EQ(mine.status, 401);
    EXPECT_EQ(mine.get_string(), received.text);
    // The copied text already says 3, but copy_from does not parse it; the status stays at its
    // initial 0 until update().
    EXPECT_EQ(mine.retcode, 0);
    mine.update();
    EXPECT_EQ(mine.retcode, 3);
}

TEST(EntitiesTest, DeeplyNestedBodyIsRefusedWithoutCrash) {
    data_entity entity;
    // A parser that recurses once per bracket could run out of stack at 200000 levels. The body
    // counts as invalid instead, and update() treats it like any other text that does not parse.
    entity.text = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_FALSE(entity.valid());
    entity.update();
    EXPECT_EQ(entity.retcode, 0);
}

TEST(EntitiesTest, PrintsExactlyTheBody) {
    data_entity entity;
    entity.status = 200;
    entity.text = R"({"retcode":0})";
    std::ostringstream out;
    entity.printOn(out);
    EXPECT_EQ(out.str(), entity.text);
}

}  // namespace
