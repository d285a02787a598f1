#include "cvn_common/Protocols/HTTP/ParamBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Protocols::HTTP;

TEST(HTTPParamBuilderTest, EscapesEveryByteButTheKeptSet) {
    struct Case {
        std::string text;
        const char* escaped;
    };
    const Case cases[] = {
        {"AZaz09!$()*,-./_", "AZaz09!$()*,-./_"},
        {" &=~", "%20%26%3D%7E"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"%+?#:;@[]'\"<>\\^`{|}", "%25%2B%3F%23%3A%3B%40%5B%5D%27%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\r\n\t\x7F\xFF", "%0D%0A%09%7F%FF"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        std::string out = "pre:";
        appendEscapedString(out, Utils::EString(c.text));
        EXPECT_EQ(out, std::string("pre:") + c.escaped);
        if (c.text.find('\0') != std::string::npos) continue;
        std::string fromCString;
        appendEscapedString(fromCString, c.text.c_str());
        EXPECT_EQ(fromCString, c.escaped);
    }
    std::string out = "x";
    appendEscapedString(out, static_cast<const char*>(nullptr));
    EXPECT_EQ(out, "x");
}

TEST(HTTPParamBuilderTest, AppendsPathWithOneSlash) {
    struct Case {
        const char* url;
        const char* segment;
        const char* result;
    };
    const Case cases[] = {
        {"https://h/api/", "/token", "https://h/api/token"},
        {"https://h/api/", "token", "https://h/api/token"},
        {"https://h/api", "/token", "https://h/api/token"},
        {"https://h/api", "token", "https://h/api/token"},
        {"https://h/api", "", "https://h/api"},
        {"https://h/api/", "/", "https://h/api/"},
        {"", "x", "/x"},
        {"https://h", "a b", "https://h/a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " + " + c.segment);
        std::string url = c.url;
        appendPath(url, c.segment);
        EXPECT_EQ(url, c.result);
    }
}

TEST(HTTPParamBuilderTest, BuildsFormAndQueryText) {
    struct Param {
        const char* name;
        const char* value;
    };
    struct Case {
        const char* base;  // null: a plain form builder
        std::vector<Param> params;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, {{"client_id", "a b"}, {"grant_type", "refresh_token"}}, "client_id=a%20b&grant_type=refresh_token"},
        {nullptr, {{"flag", nullptr}, {"k", ""}}, "flag&k="},
        {nullptr, {}, ""},
        {"https://h/p", {{"q", "1&2"}, {"r=", "~"}}, "https://h/p?q=1%262&r%3D=%7E"},
        {"https://h/p?x=1", {{"y", "2"}}, "https://h/p?x=1&y=2"},
        {"https://h/p", {{"only", nullptr}}, "https://h/p?only"},
        {"https://h/p", {}, "https://h/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.base) {
            URLBuilder builder(c.base);
            for (const auto& p : c.params) builder.addParameter(p.name, p.value);
            EXPECT_EQ(builder.getText(), c.text);
        } else {
            ParamBuilder builder;
            for (const auto& p : c.params) builder.addParameter(p.name, p.value);
            EXPECT_EQ(builder.getText(), c.text);
        }
    }
}

TEST(HTTPParamBuilderTest, SeparatorGoesBeforeTheFirstParameterOnly) {
    ParamBuilder builder(';');
    builder.addParameter("a", "1");
    builder.addParameter("b", "2");
    EXPECT_EQ(builder.getText(), ";a=1&b=2");
}
