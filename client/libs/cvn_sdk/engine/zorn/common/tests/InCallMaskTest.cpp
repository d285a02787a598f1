/*
 * Checks that secrets in call-control text are replaced by *** while the rest stays readable.
 * maskText handles whole text with several lines, maskTokens one command already split into words,
 * and both apply the same keyword rules. A timing test guards maskText against work that grows
 * faster than its input.
 */
#include "cvn_common/Log/InCallMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// The keyword decides where the secret starts, and from there the rest of the line becomes one
// ***: PASSWORD keeps its number, CHAT-SEND keeps two. Spaces before the secret are kept. A pswd=
// value is masked up to the next & or space, even when it is empty.
TEST(InCallMaskTest, MasksSecretsOfEveryLine) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"PASSWORD 5 s3cret", "PASSWORD 5 ***"},
        {"PASSWORD 5 \"two words\" more", "PASSWORD 5 ***"},
        {"PASSWORD 5", "PASSWORD 5"},
        {"  PASSWORD  5  s3cret", "  PASSWORD  5  ***"},
        {"NOTIFY-PIN 123456", "NOTIFY-PIN ***"},
        {"CHAT-SEND 7 12 aGVsbG8=", "CHAT-SEND 7 12 ***"},
        {"CHAT-MSG 12 private aGVsbG8= extra", "CHAT-MSG 12 private ***"},
        {"RP_OPEN 9 https://h/rec.mp3?pswd=cXdl&id=4 x", "RP_OPEN 9 https://h/rec.mp3?pswd=***&id=4 x"},
        {"RP_OPEN 9 a?pswd= b?pswd=Zm9v", "RP_OPEN 9 a?pswd=*** b?pswd=***"},
        // Line ends of every kind stay, and each line is judged by its own keyword.
        {"NOTIFY-VERSION 4.0.190\r\nNOTIFY-PIN 99\rMUTE 3 4 True\nPASSWORD 1 x\r\n",
         "NOTIFY-VERSION 4.0.190\r\nNOTIFY-PIN ***\rMUTE 3 4 True\nPASSWORD 1 ***\r\n"},
        {"password 5 visible", "password 5 visible"},  // keywords are case-sensitive
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cvn::incall::maskText(c.in), c.out);
    }
}

// Tokens from the secret onward collapse into one, so the list can get shorter: four PASSWORD
// tokens become three.
TEST(InCallMaskTest, MasksTokens) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{"PASSWORD", "5", "pw", "more"}, {"PASSWORD", "5", "***"}},
        {{"NOTIFY-PIN", "4321"}, {"NOTIFY-PIN", "***"}},
        {{"CHAT-MSG", "12", "private", "aGk="}, {"CHAT-MSG", "12", "private", "***"}},
        {{"RESPONSE", "3", "0", "u?pswd=abc"}, {"RESPONSE", "3", "0", "u?pswd=***"}},
        {{"NOTIFY-PIN"}, {"NOTIFY-PIN"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.empty() ? std::string() : c.in[0]);
        // maskTokens changes the vector in place, so it works on a copy of the row.
        std::vector<std::string> tokens = c.in;
        cvn::incall::maskTokens(tokens);
        EXPECT_EQ(tokens, c.out);
    }
}

TEST(InCallMaskTest, ManyPasswordsAreMaskedInLinearTime) {
    const auto timeFor = [](size_t bytes) {
        std::string line = "JOIN ";
        while (line.size() < bytes) line += "pswd=A&";
        const auto start = std::chrono::steady_clock::now();
        const std::string masked = cvn::incall::maskText(line);
        const auto took = std::chrono::steady_clock::now() - start;
        // The letter A occurs in the input as the secret alone, so one left over is a value that
        // was not masked.
        EXPECT_EQ(masked.find('A'), std::string::npos);
        EXPECT_EQ(masked.substr(0, 19), "JOIN pswd=***&pswd=");
        return std::chrono::duration<double>(took).count();
    };
    // A first run whose time is dropped, so that start-up costs do not fall on the small
    // measurement.
    timeFor(64 << 10);
    const double small = timeFor(256 << 10);
    // The factor 9 lies between linear and quadratic growth, and the floor of 0.05 s keeps timer
    // noise on very short runs from failing the test.
    const double large = timeFor(1 << 20);
    // Linear work grows four times with four times the bytes, quadratic sixteen times.
    EXPECT_LT(large, std::max(small * 9, 0.05)) << "256 KiB: " << small << " s, 1 MiB: " << large << " s";
}

}  // namespace
