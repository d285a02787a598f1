#include "cvn_webservices/rz/SecretMask.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The masking as it was first written, three copying passes: the reference the one-pass masking must match.
namespace reference {
// The invitation template carries the meeting's access details, so its texts count as secrets too.
constexpr std::array<std::string_view, 13> kSecretNames{
    "access_token",  "ws_access_token", "refresh_token",      "password",          "code",
    "client_secret", "access_code",     "ws_token",           "resource_password", "subscriber_pin",
    "proxy_pass",    "email_template",  "email_template_html"};

bool isSecretName(std::string_view name) {
    for (std::string_view secret : kSecretNames)
        if (name == secret) return true;
    return false;
}

// Path segments that are themselves credentials: a shared configuration's token signs its holder in.
constexpr std::array<std::string_view, 1> kSecretPathPrefixes{"/shared_configs/"};

// The segment after a secret path prefix, up to the next "/", query, fragment, blank, quote or escape.
std::string maskPathSegments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t found = std::string_view::npos;
        size_t prefixSize = 0;
        for (std::string_view prefix : kSecretPathPrefixes) {
            const size_t at = text.find(prefix, pos);
            if (at < found) {
                found = at;
                prefixSize = prefix.size();
            }
        }
        if (found == std::string_view::npos) break;
        const size_t segment = found + prefixSize;
        size_t end = text.find_first_of("/?#&= \t\r\n\"\\", segment);
        if (end == std::string_view::npos) end = text.size();
        out.append(text.substr(pos, segment - pos));
        if (end > segment) out.append("***");
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "name=value" pairs after "?", "&" or the start of the text: a secret value runs to the next "&", "#" or blank.
std::string maskPairs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nameEnd = text.find_first_of("=&?# ", pos);
        if (nameEnd == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        const bool pairStart = pos == 0 || text[pos - 1] == '?' || text[pos - 1] == '&';
        out.append(text.substr(pos, nameEnd + 1 - pos));
        if (text[nameEnd] == '=' && pairStart && isSecretName(text.substr(pos, nameEnd - pos))) {
            size_t valueEnd = text.find_first_of("&# \r\n", nameEnd + 1);
            if (valueEnd == std::string_view::npos) valueEnd = text.size();
            out.append("***");
            pos = valueEnd;
            continue;
        }
        pos = nameEnd + 1;
    }
    return out;
}

// Skips a JSON string starting at its opening quote; returns the position after the closing quote (or the end).
size_t skipJsonString(std::string_view text, size_t open) {
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '"') return i + 1;
    }
    return text.size();
}

// JSON members "name": value whose name is a secret: a string value keeps its quotes, any other value is masked
// up to the next ",", "}" or "]".
std::string maskJson(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('"', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        const size_t close = skipJsonString(text, open);
        out.append(text.substr(pos, close - pos));
        pos = close;
        if (close - open < 2 || !isSecretName(text.substr(open + 1, close - open - 2))) continue;
        size_t colon = pos;
        while (colon < text.size() && isSpace(text[colon])) ++colon;
        if (colon >= text.size() || text[colon] != ':') continue;
        size_t value = colon + 1;
        while (value < text.size() && isSpace(text[value])) ++value;
        out.append(text.substr(pos, value - pos));
        if (value < text.size() && text[value] == '"') {
            out.append("\"***\"");
            pos = skipJsonString(text, value);
        } else {
            size_t end = text.find_first_of(",}]", value);
            if (end == std::string_view::npos) end = text.size();
            out.append("***");
            pos = end;
        }
    }
    return out;
}

std::string maskSecrets(std::string_view text) { return maskJson(maskPairs(maskPathSegments(text))); }

}  // namespace reference

// Lines built from pieces that start, end or break what masking looks for, from a fixed seed.
std::vector<std::string> generatedLines(size_t count) {
    static const char* const pieces[] = {
        "access_token",
        "password",
        "code",
        "proxy_pass",
        "email_template_html",
        "zip_code",
        "=",
        "&",
        "?",
        "#",
        " ",
        "\r\n",
        "\"",
        "\\",
        ":",
        ",",
        "}",
        "]",
        "{",
        "/shared_configs/",
        "/",
        "abc",
        "x=1",
        "\t",
        "==",
        "&&",
    };
    std::mt19937 random(20261219);
    std::vector<std::string> lines;
    for (size_t n = 0; n < count; ++n) {
        std::string line;
        const size_t length = random() % 14;
        for (size_t i = 0; i < length; ++i) line += pieces[random() % std::size(pieces)];
        lines.push_back(line);
    }
    return lines;
}

TEST(SecretMaskTest, OnePassMatchesTheCopyingPasses) {
    for (const std::string& line : generatedLines(40000)) {
        ASSERT_EQ(rz::maskSecrets(line), reference::maskSecrets(line)) << line;
    }
}

TEST(SecretMaskTest, MasksSecretValues) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"https://h/api/v3/x?access_token=abc&rand=5", "https://h/api/v3/x?access_token=***&rand=5"},
        {"client_id=1&client_secret=s3cr3t&code=c0de&grant_type=authorization_code",
         "client_id=1&client_secret=***&code=***&grant_type=authorization_code"},
        {"password=p%20w&username=u", "password=***&username=u"},
        {"refresh_token=r#frag", "refresh_token=***#frag"},
        {"ws_access_token=old", "ws_access_token=***"},
        {"access_code=1234&ws_token=w&resource_password=rp&subscriber_pin=99&country_id=1",
         "access_code=***&ws_token=***&resource_password=***&subscriber_pin=***&country_id=1"},
        {R"({"subscriber_pin":"1234","access_code":5678})", R"({"subscriber_pin":"***","access_code":***})"},
        // Names that only contain a secret name are kept.
        {"zip_code=1&mycode=2", "zip_code=1&mycode=2"},
        {R"({"access_token":"a","refresh_token" : "r\"x","expires_in":3600})",
         R"({"access_token":"***","refresh_token" : "***","expires_in":3600})"},
        {R"({"password":12345,"user":{"code":null}})", R"({"password":***,"user":{"code":***}})"},
        {R"({"note":"access_token"})", R"({"note":"access_token"})"},
        {R"({"identity":{"ws_token":"w"},"connection":{"host":"p","proxy_pass":"pp","proxy_login":"u"}})",
         R"({"identity":{"ws_token":"***"},"connection":{"host":"p","proxy_pass":"***","proxy_login":"u"}})"},
        {R"({"email_template":"Dial 555, code 1234","email_template_html":"<p>x</p>"})",
         R"({"email_template":"***","email_template_html":"***"})"},
        {"", ""},
        // The token of a shared configuration is a path segment.
        {"http://h/api/v4/shared_configs/T0k3n?x=1", "http://h/api/v4/shared_configs/***?x=1"},
        {"GET /api/v4/shared_configs/T0k3n HTTP/1.1", "GET /api/v4/shared_configs/*** HTTP/1.1"},
        {"/shared_configs//shared_configs/a/b", "/shared_configs//shared_configs/***/b"},
        {"access_token=", "access_token=***"},
        {R"({"access_token")", R"({"access_token")"},
        {R"({"access_token":"unterminated)", R"({"access_token":"***")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rz::maskSecrets(c.text), c.masked);
    }
}

}  // namespace
