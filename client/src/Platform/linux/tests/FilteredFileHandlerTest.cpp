#include "Platform/linux/FilteredFileHandler.h"

#include <gtest/gtest.h>

namespace {

TEST(FilteredFileHandlerTest, MasksEveryMarkerAtEveryOccurrence) {
    struct Case {
        const char* line;
        const char* written;
    };
    const Case cases[] = {
        {"GET /api/v3/subscriptions/get_access_token?code=abc&x=1 HTTP/1.1",
         "GET /api/v3/subscriptions/get_access_token? HTTP/1.1"},
        {"Authorization: Bearer abc", "Authorization:"},
        {"Authorization: Bearer abc\r\nHost: h", "Authorization:\r\nHost: h"},
        // Both markers are cut, not only the first filter's.
        {"Authorization: x\r\n password: s3cret, y", "Authorization:\r\n password:, y"},
        // Every occurrence of a marker counts.
        {"password: a, password: b, end", "password:, password:, end"},
        // An end marker before the start marker does not count.
        {", then password: s3cret", ", then password:"},
        {"RT_COMMAND: CHAT-SEND hello there", "RT_COMMAND: CHAT-SEND"},
        {"<message>CHAT-MSG hi</message><message>CHAT-MSG yo</message>",
         "<message>CHAT-MSG</message><message>CHAT-MSG</message>"},
        {"{\"resource_password\":\"pw\",\"x\":1}", "{\"resource_password\",\"x\":1}"},
        {"join_password=1234, ok", "join_password, ok"},
        {"message: hello data: 1", "message:data: 1"},
        {"<sms id=1>text</sms><chat-history-end/>", "<sms id=<chat-history-end/>"},
        {"item text=hi there live=1", "item text=live=1"},
        {"proxy: login=ann proxy_pass=pw, next", "proxy: login=ann proxy_pass, next"},
        // Secret parameters without a marker of their own are masked as well.
        {"GET /x?access_token=abc&y=2", "GET /x?access_token=***&y=2"},
        {"plain line", "plain line"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FilteredFileHandler::filterLine(FilteredFileHandler::clientFilters(), c.line), c.written);
    }
}

TEST(FilteredFileHandlerTest, EmptyStartMarkerAppliesAtTheStart) {
    const std::vector<FilteredFileHandler::Filter> filters = {{"", "|"}};
    EXPECT_EQ(FilteredFileHandler::filterLine(filters, "secret|rest"), "|rest");
    EXPECT_EQ(FilteredFileHandler::filterLine(filters, "secret"), "");
    EXPECT_EQ(FilteredFileHandler::filterLine({}, "a b"), "a b");
}

TEST(FilteredFileHandlerTest, MaskCoversEveryLevelUpToTheHighest) {
    const std::pair<unsigned, uint32_t> cases[] = {{0, 0}, {4, 7}, {16, 31}, {5, 7}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& [level, mask] : cases) {
        SCOPED_TRACE(level);
        EXPECT_EQ(FilteredFileHandler::maskForHighestLevel(level), mask);
    }
}

}  // namespace
