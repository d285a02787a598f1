/*
 * Checks how log text is masked before it reaches a file, using made-up lines, generated lines and
 * real log files under /tmp. Expected results come either from literal strings or from a slow
 * reference that applies the filters one after another and then masks secret parameters, which
 * filterLine must match byte for byte. Further tests bound the run time on long input, send text
 * through a Logger to a file and read it back, and make file writes fail in a child process to see
 * whether logging recovers.
 */
#include "Platform/linux/FilteredFileHandler.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_webservices/rz/SecretMask.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The filters as they were first written, erasing in place: the reference the one-pass masking must match.
void referenceFilter(const FilteredFileHandler::Filter& filter, std::string& text) {
    // An empty start marker matches once, at the beginning, and the text up to the end marker
    // goes. With no end marker in the text, find gives npos and the whole text is erased.
    if (filter.start.empty()) {
        const size_t end = filter.end.empty() ? std::string::npos : text.find(filter.end);
        text.erase(0, end);
        return;
    }
    size_t from = 0;
    for (;;) {
        const size_t start = text.find(filter.start, from);
        if (start == std::string::npos) return;
        const size_t cut = start + filter.start.size();
        // The search begins behind the start marker, so an earlier end marker is ignored. Both
        // markers stay: "password: a, b" with the end "," becomes "password:, b". An end marker
        // directly at the cut erases nothing.
        const size_t end = filter.end.empty() ? std::string::npos : text.find(filter.end, cut);
        if (end == std::string::npos) {
            text.erase(cut);
            return;
        }
        text.erase(cut, end - cut);
        // Resumes behind the kept end marker, so an end marker is not taken as the next start.
        // With "ab" as both start and end, "abab|bab" pairs the first two and goes on at "|".
        from = cut + filter.end.size();
    }
}

// Takes the text by value because the filters edit it in place. The order matters: a later filter
// sees what an earlier one left, and the secret mask runs last on the result.
std::string referenceLine(const std::vector<FilteredFileHandler::Filter>& filters, std::string text) {
    for (const auto& filter : filters) referenceFilter(filter, text);
    return rz::maskSecrets(text);
}

// Lines made of the client's markers, pieces of them and the bytes between, from a fixed seed.
std::vector<std::string> generatedLines(size_t count) {
    std::vector<std::string> pieces = {
        " ",    ",",     "\r\n",  "data:",     "live=", "</message>", "<chat-history-end", "x", "access_token=1",
        "pass", "word:", "CHAT-", "<message>", "RT_",   "\""};
    for (const auto& filter : FilteredFileHandler::clientFilters()) {
        pieces.push_back(filter.start);
        // The two halves can land side by side and form the whole marker again, or stay apart as a
        // near miss. For an odd length the second half is the longer one.
        pieces.push_back(filter.start.substr(0, filter.start.size() / 2));
        pieces.push_back(filter.start.substr(filter.start.size() / 2));
    }
    // The standard fixes the output of mt19937 for a given seed, so a failing line comes back on
    // the next run. Plain remainders keep this true, whereas the standard distributions may differ
    // between libraries.
    std::mt19937 random(61);
    std::vector<std::string> lines;
    for (size_t n = 0; n < count; ++n) {
        std::string line;
        // Gives 0 to 11 pieces, so empty lines are covered too.
        const size_t length = random() % 12;
        for (size_t i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
        lines.push_back(line);
    }
    return lines;
}

TEST(FilteredFileHandlerTest, MasksEveryMarkerAtEveryOccurrence) {
    struct Case {
        const char* line;
        const char* written;
    };
    // The cut starts right behind the marker, whatever follows it: "join_password=1234, ok" loses
    // the "=" as well, and "message: hello data: 1" loses both spaces around "hello". Where the
    // end marker is missing, the rest of the line goes.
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
        // Links of link previews and the texts of their pages.
        {"OGMetaLoader for [https://a.example/x?q=1] completed: Title\nhttps://a.example/i.png\nAbout",
         "OGMetaLoader for [] completed: "},
        {"OGMetaLoader for [https://a.example/x] failed", "OGMetaLoader for [] failed"},
        {"Fail start OGMetaLoader for [htp:/a b]: bad link htp:/a b", "Fail start OGMetaLoader for ["},
        {"Page [https://a.example/x] charset is: windows-1252", "Page [] charset is: windows-1252"},
        {"OGMetaLoader fail convert to UTF8 https://a.example/x in [og:title], error: e",
         "OGMetaLoader fail convert to UTF8  in [og:title], error: e"},
        {"OGMetaLoader not UTF8 https://a.example/x in [og:title]", "OGMetaLoader not UTF8  in [og:title]"},
        {"OGMetaLoader too much data received [65536] for [https://a.example/x], close connection",
         "OGMetaLoader too much data received [65536] for [], close connection"},
        {"OGMetaLoader ignore content type [image/png] for [https://a.example/x]",
         "OGMetaLoader ignore content type ["},
        {"OGMetaLoader fail parse response for [https://a.example/x]: e", "OGMetaLoader fail parse response for ["},
        {"BaseHTTPLoader[0x1] can't load URL [https://a.example/x]: refused",
         "BaseHTTPLoader[0x1] can't load URL []: refused"},
        {"UCC::UI::MsgPreProcessor[0x1] url [https://a.example/x] not ready",
         "UCC::UI::MsgPreProcessor[0x1] url [] not ready"},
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

TEST(FilteredFileHandlerTest, OnePassMaskingMatchesTheFiltersAppliedInTurn) {
    // A marker may form where a cut joins two pieces ("pass" + "word:"): later filters see what earlier ones left.
    const std::vector<FilteredFileHandler::Filter> joining = {{"<a>", "</a>"}, {"pass", ""}, {"password:", ","}};
    // The third set drops the text before "|" and then the text after "x": "ab|xab" becomes "|xab"
    // and then "|x". In the last set the markers overlap, so a wrong resume position shows up as a
    // difference.
    const std::vector<std::vector<FilteredFileHandler::Filter>> filterSets = {
        FilteredFileHandler::clientFilters(), joining, {{"", "|"}, {"x", ""}}, {{"ab", "ab"}, {"b", "a"}}};
    const char* const joins[] = {"<a>password:s</a>word:t, u", "pa<a>x</a>ssword:, y", "ab|xab", "abab|bab"};
    for (const auto& filters : filterSets) {
        for (const char* line : joins) {
            SCOPED_TRACE(line);
            EXPECT_EQ(FilteredFileHandler::filterLine(filters, line), referenceLine(filters, line));
        }
        // Stops at the first mismatch instead of reporting up to 6000 of them; the line itself is
        // printed because no trace is set here.
        for (const std::string& line : generatedLines(6000))
            ASSERT_EQ(FilteredFileHandler::filterLine(filters, line), referenceLine(filters, line)) << line;
    }
}

TEST(FilteredFileHandlerTest, HostileLinesAreMaskedInLinearTime) {
    // A frame of "password:A," repeated: every repetition is a marker with its end.
    const auto timeFor = [](size_t bytes) {
        std::string line;
        while (line.size() < bytes) line += "password:A,";
        const auto start = std::chrono::steady_clock::now();
        const std::string masked = FilteredFileHandler::filterLine(FilteredFileHandler::clientFilters(), line);
        const auto took = std::chrono::steady_clock::now() - start;
        // The capital A stands for the secret. Neither "password:" nor "," contains one, so a
        // single A left over means that a repetition was missed. The check lies outside the
        // measured time.
        EXPECT_EQ(masked.find('A'), std::string::npos);
        return std::chrono::duration<double>(took).count();
    };
    timeFor(64 << 10);  // warms the allocator and caches
    const double small = timeFor(256 << 10);
    const double large = timeFor(1 << 20);
    // Four times the bytes: linear work takes about four times as long, quadratic sixteen. The bound is generous
    // for a loaded machine and a sanitizer build, and an absolute floor keeps timer noise out.
    EXPECT_LT(large, std::max(small * 9, 0.05)) << "256 KiB: " << small << " s, 1 MiB: " << large << " s";
    // The ratio alone would accept a slow but linear run: 0.5 s and 4 s pass the factor of nine,
    // yet fail here.
    EXPECT_LT(large, 2.0);
}

TEST(FilteredFileHandlerTest, MaskedInTheLoggerAndCutAtTheIoLevels) {
    const std::string path = "/tmp/cvn_filtered_logger." + std::to_string(::getpid()) + ".log";
    // A file left by an earlier process with the same id must not add to the lines counted below.
    std::remove(path.c_str());
    const std::string longRequest = "GET /x?access_token=t0k3n&page=" + std::string(6000, 'p');
    {
        // The logger's scope closes before the file is opened for reading, so whatever its
        // destruction still writes is there by then.
        Log::Logger logger;
        auto* handler = new FilteredFileHandler(path.c_str(), 0xFFFFFFFFu, true);
        for (const auto& filter : FilteredFileHandler::clientFilters()) handler->addFilter(filter);
        handler->maskInLogger(logger);
        logger.addHandler(handler);
        std::string frame = "RT_MESSAGE: CHAT-MSG 1 2 secret words ";
        while (frame.size() < 10000) frame += "and more secret words ";
        logger.print(Log::IO1, __FILE__, __LINE__, Utils::EString(frame));
        logger.print(Log::IO2, __FILE__, __LINE__, Utils::EString(longRequest));
        logger.print(Log::INF, __FILE__, __LINE__, Utils::EString(longRequest));
        logger.print(Log::INF, __FILE__, __LINE__, Utils::EString("password: hunter2, ok"));
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 4u);
    // The frame had over 10000 bytes, yet no cut note is expected: masking comes first, and the
    // length limit applies to the short masked text.
    EXPECT_EQ(lines[0].substr(lines[0].find("] RT_")), "] RT_MESSAGE: CHAT-MSG");
    // The io line keeps its first 4 KiB of masked text and says how long it was.
    const std::string masked = FilteredFileHandler::filterLine(FilteredFileHandler::clientFilters(), longRequest);
    const std::string cut = masked.substr(0, Log::Logger::kMaxIoLineLength) + " [... cut, " +
                            std::to_string(masked.size()) + " bytes in all]";
    // The prefix before "] " varies from run to run, so the comparison starts at the message; the
    // 2 skips the bracket and the space.
    EXPECT_EQ(lines[1].substr(lines[1].find("] GET") + 2), cut);
    EXPECT_EQ(lines[2].substr(lines[2].find("] GET") + 2), masked) << "other levels keep the whole line";
    EXPECT_EQ(lines[3].substr(lines[3].find("] password")), "] password:, ok");
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos);
        EXPECT_EQ(line.find("t0k3n"), std::string::npos);
        EXPECT_EQ(line.find("hunter2"), std::string::npos);
    }
}

TEST(FilteredFileHandlerTest, EmptyStartMarkerAppliesAtTheStart) {
    const std::vector<FilteredFileHandler::Filter> filters = {{"", "|"}};
    // The end marker itself is kept. Without one in the text the result is empty, and an empty
    // filter list leaves plain text as it was.
    EXPECT_EQ(FilteredFileHandler::filterLine(filters, "secret|rest"), "|rest");
    EXPECT_EQ(FilteredFileHandler::filterLine(filters, "secret"), "");
    EXPECT_EQ(FilteredFileHandler::filterLine({}, "a b"), "a b");
}

TEST(FilteredFileHandlerTest, MaskCoversEveryLevelUpToTheHighest) {
    // The mask has all bits set from bit 0 up to the highest bit of the level: 5 is binary 101 and
    // gives 111, which is 7. The last case has bit 31 set, where the mask must fill the 32 bits
    // without overflowing.
    const std::pair<unsigned, uint32_t> cases[] = {{0, 0}, {4, 7}, {16, 31}, {5, 7}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& [level, mask] : cases) {
        SCOPED_TRACE(level);
        EXPECT_EQ(FilteredFileHandler::maskForHighestLevel(level), mask);
    }
}

// What the file holds after lines written while writes fail (a file-size limit here, a full disk in the field)
// and then succeed again: 0 when the later lines are all there, each on a line of its own, and nothing twice.
int logAfterFailedWrites() {
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with EFBIG, an error the handler can see. Return codes 10 to 13 mean that the
    // setup failed, 20 to 25 that the log content was wrong.
    std::signal(SIGXFSZ, SIG_IGN);
    // This must be a writable array: mkdtemp replaces the X characters in place, and the result
    // names the directory to remove later.
    char pattern[] = "/tmp/cvn_logfull_XXXXXX";
    if (!::mkdtemp(pattern)) return 10;
    const std::string path = std::string(pattern) + "/Corvana.log";
    constexpr rlim_t kLimit = 204800;
    {
        FilteredFileHandler handler(path.c_str(), 0xFFFFFFFFu, true);
        rlimit saved{};
        if (::getrlimit(RLIMIT_FSIZE, &saved) != 0 || saved.rlim_max < kLimit * 2) return 11;
        // Lowers just the soft limit. The hard limit stays, so an unprivileged process may raise
        // the soft one again afterwards.
        rlimit limited = saved;
        limited.rlim_cur = kLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 12;
        const std::string filler(120, 'x');
        // Each message has at least 128 bytes, so 2500 of them need over 320000 bytes and run past
        // the limit of 204800 well before the loop ends.
        for (int i = 0; i < 2500; ++i)
            handler.pushMessage(Log::INF, __FILE__, __LINE__, Utils::EString("before " + std::to_string(i) + filler));
        if (::setrlimit(RLIMIT_FSIZE, &saved) != 0) return 13;
        for (int i = 0; i < 3; ++i)
            handler.pushMessage(Log::INF, __FILE__, __LINE__, Utils::EString("after " + std::to_string(i)));
    }
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(pattern);
    // A file larger than the limit shows that writing went on after the limit was lifted.
    if (all.size() <= kLimit) return 20;
    for (const char* line : {"after 0\n", "after 1\n", "after 2\n"})
        if (all.find(line) == std::string::npos) return 21;
    if (all.find("lines could not be written to the log: File too large") == std::string::npos) return 22;
    // Every line starts with its time stamp: no line carries the start of another.
    std::istringstream lines(all);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != '[' || line.find("] [", 1) == std::string::npos) return 23;
        // A second "before" means that two messages share a line. Without a first one, npos + 1
        // wraps to 0 and the repeated search finds nothing either.
        if (line.find("before", line.find("before") + 1) != std::string::npos) return 24;
        ++count;
    }
    // At 128 bytes or more per message, no more than 1600 fit under the limit; a count over 1000
    // shows that the lines from before the failure survived.
    return count > 1000 ? 0 : 25;
}

TEST(FilteredFileHandlerDeathTest, LinesAfterAFailedWriteReachTheFile) {
    // The statement runs in a child process, so the ignored signal and the changed limit do not
    // reach the other tests. The exit code carries the result back, and death by a signal fails
    // the test too.
    EXPECT_EXIT(std::exit(logAfterFailedWrites()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
