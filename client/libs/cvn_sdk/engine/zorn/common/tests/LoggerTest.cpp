/*
 * Drives a logger through its calls and checks what reaches its handlers: line layout, collapsing
 * of repeats, masking and cutting, the union of level masks, files, console commands, the queued
 * writer and the final shutdown. The usual test builds a local logger, hands it a handler made
 * with new, prints, and compares what was collected. The logger owns the handler, so a collector
 * is read while the logger lives, whereas files and queued output are read after the logger's
 * scope has closed. A thread name belongs to the thread that sets it, which is why layout is
 * checked on short-lived threads.
 */
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/AsyncHandler.h"
#include "cvn_common/Log/DbgPlugin.h"
#include "cvn_common/Log/Handler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace {

struct Line {
    uint32_t level;
    std::string text;
    bool operator==(const Line& o) const { return level == o.level && text == o.text; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line;
// a failed comparison then prints entries as level:text instead of raw bytes.
void PrintTo(const Line& line, std::ostream* os) { *os << line.level << ":" << line.text; }

// Owned by the logger it is added to; the test keeps the observer pointer.
class Collector : public Log::Handler {
public:
    explicit Collector(uint32_t mask, std::string name = "collector") : Handler(std::move(name)) { setMask(mask); }
    // Drops the source file and line number, so comparisons of collected lines say nothing about
    // them.
    void pushMessage(uint32_t level, const char*, int, const Utils::EString& text) override {
        lines.push_back({level, text.toString()});
    }
    std::vector<Line> lines;
};

std::string formatLine(uint32_t level, const char* file, int line, const std::string& text) {
    std::ostringstream out;
    Log::Logger::pushMessageToStream(out, level, file, line, Utils::EString(text));
    return out.str();
}

// Formats on a new thread so that a name set for one case can't carry over to the next. The
// formatter is called without a logger and so depends on the thread for the name; a null
// threadName leaves the thread unnamed. The join makes sure result is written before it is
// returned.
std::string formatOnThread(const char* threadName, uint32_t level, const char* file, int line) {
    std::string result;
    std::thread([&] {
        Log::Logger logger;
        if (threadName) logger.setThreadName(threadName);
        result = formatLine(level, file, line, "text");
    }).join();
    return result;
}

std::filesystem::path tempFile(const char* name) {
    // The process id keeps test processes that run at the same time from sharing a file.
    return std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()));
}

}  // namespace

TEST(LoggerTest, LineFormat) {
    std::string line = formatOnThread("MAIN", Log::INF, "/src/app/Scheduler.cpp", 37);
    // The thread name is padded on the left to 8 columns, and the file name shares 14 columns with
    // the line digits: the two digits of 37 leave 12, so Scheduler.cpp loses its last letter.
    // Directories are dropped.
    std::regex pattern(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[    MAIN\] \[INF\] \[Scheduler\.cp:37\] text\n)");
    EXPECT_TRUE(std::regex_match(line, pattern)) << line;

    struct Case {
        const char* thread;
        uint32_t level;
        const char* file;
        int line;
        const char* expected;  // what follows the time stamp
    };
    const Case cases[] = {
        {"APP_MQ", Log::WRN, "a.cpp", 5, " [  APP_MQ] [WRN] [a.cpp        :5] text\n"},
        {"ANALYTICS", Log::DBG, "dir/VeryLongSourceFileName.cpp", 1234, " [ANALYTICS] [DBG] [VeryLongSo:1234] text\n"},
        {"T", 0x8000, "x.h", 0, " [       T] [32768] [x.h           :] text\n"},
        {"IO", Log::IO3, "f.cpp", 123456, " [      IO] [IO3] [f.cpp   :123456] text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string got = formatOnThread(c.thread, c.level, c.file, c.line);
        // substr throws when its start lies past the end, so a line that is too short ends the
        // test here. The time stamp takes 25 characters: 2 brackets, 10 for the date, 1 space and
        // 12 for the time with its milliseconds.
        ASSERT_GT(got.size(), 26u);
        EXPECT_EQ(got.substr(25), c.expected);
    }

    // An unnamed thread is shown as a hexadecimal number that can differ from run to run, so only
    // its shape is matched.
    std::string unnamed = formatOnThread(nullptr, Log::FLT, "a.cpp", 1);
    EXPECT_TRUE(std::regex_search(unnamed, std::regex(R"(\] \[ *0x[0-9a-f]+\] \[FLT\])"))) << unnamed;
}

TEST(LoggerTest, SuppressesRepeatedLines) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> input;
        std::vector<Line> output;
    };
    std::vector<std::pair<uint32_t, std::string>> hundred(100, {Log::INF, "same"});
    auto hundredAndOne = hundred;
    hundredAndOne.push_back({Log::INF, "same"});
    std::vector<std::pair<uint32_t, std::string>> twoFifty(250, {Log::INF, "x"});
    twoFifty.push_back({Log::INF, "y"});
    // The first line passes at once; those after it with the same level and text only raise a
    // count. It is reported at every hundredth repeat and again before a different line, as a
    // running total: 250 equal lines are 1 shown and 249 repeats, reported at 100, at 200, and at
    // 249 when y arrives. A hundred lines make just 99 repeats, so no report has come when the
    // collector is read.
    const Case cases[] = {
        {"three then other",
         {{Log::INF, "a"}, {Log::INF, "a"}, {Log::INF, "a"}, {Log::INF, "b"}},
         {{Log::INF, "a"}, {Log::INF, "The previous message repeated 2 times"}, {Log::INF, "b"}}},
        {"levels differ", {{Log::INF, "a"}, {Log::WRN, "a"}}, {{Log::INF, "a"}, {Log::WRN, "a"}}},
        {"hundred", hundred, {{Log::INF, "same"}}},
        {"hundred and one", hundredAndOne, {{Log::INF, "same"}, {Log::INF, "The previous message repeated 100 times"}}},
        {"two hundred fifty",
         twoFifty,
         {{Log::INF, "x"},
          {Log::INF, "The previous message repeated 100 times"},
          {Log::INF, "The previous message repeated 200 times"},
          {Log::INF, "The previous message repeated 249 times"},
          {Log::INF, "y"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new logger per case has no previous line, so the last text of one case can't count as
        // a repeat in the next.
        Log::Logger logger;
        auto* collector = new Collector(0xFFFFFFFF);
        logger.addHandler(collector);
        for (const auto& [level, text] : c.input) logger.print(level, "f.cpp", 1, Utils::EString(text));
        EXPECT_EQ(collector->lines, c.output);
    }
}

TEST(LoggerTest, LineMaskRunsBeforeTheLockAndIoLinesAreCut) {
    Log::Logger logger;
    auto* collector = new Collector(0xFFFFFFFF);
    logger.addHandler(collector);
    const std::string longText(5000, 'a');
    // Without a mask the text goes through as it is, cut only at the io levels.
    logger.print(Log::IO1, "f.cpp", 1, Utils::EString(longText));
    logger.print(Log::DBG, "f.cpp", 1, Utils::EString(longText));
    int masked = 0;
    bool lockFree = true;
    logger.setLineMask([&](std::string_view text) {
        ++masked;
        // Another thread may take the logger lock while a line is being masked.
        Utils::Mutex& lock = logger.lock();
        const bool taken = lock.try_lock();
        // Stays false once a call has found the lock taken, so a later success can't hide it.
        lockFree = lockFree && taken;
        if (taken) lock.unlock();
        std::string out(text);
        for (char& c : out)
            if (c == 's') c = '*';
        return out;
    });
    logger.print(Log::INF, "f.cpp", 1, Utils::EString("secret"));
    logger.print(Log::IO3, "f.cpp", 1, Utils::EString("s" + longText));
    // The note gives the length before the cut. In the masked IO3 line the star takes the first
    // place, so kMaxIoLineLength - 1 letters follow it, and the extra character makes the total
    // 5001.
    const std::string cut = std::string(Log::Logger::kMaxIoLineLength, 'a') + " [... cut, 5000 bytes in all]";
    const std::vector<Line> expected = {
        {Log::IO1, cut},
        {Log::DBG, longText},
        {Log::INF, "*ecret"},
        {Log::IO3, "*" + cut.substr(0, Log::Logger::kMaxIoLineLength - 1) + " [... cut, 5001 bytes in all]"}};
    EXPECT_EQ(collector->lines, expected);
    EXPECT_EQ(masked, 2);
    EXPECT_TRUE(lockFree);
}

TEST(LoggerTest, MaskFollowsHandlers) {
    Log::Logger logger;
    // Without handlers the mask is 0x7, the levels that then go to standard output. Handlers add
    // theirs by a bitwise or: 0x7 | 0x8 = 0xF. DBG lies outside that and reaches neither
    // collector.
    EXPECT_EQ(logger.levelMask(), 0x7u);
    auto* errors = new Collector(0x7);
    auto* info = new Collector(0x8);
    logger.addHandler(errors);
    EXPECT_EQ(logger.levelMask(), 0x7u);
    logger.addHandler(info);
    EXPECT_EQ(logger.levelMask(), 0xFu);
    logger.print(Log::INF, "f", 1, "i");
    logger.print(Log::FLT, "f", 1, "e");
    logger.print(Log::DBG, "f", 1, "dropped");
    EXPECT_EQ(errors->lines, (std::vector<Line>{{Log::FLT, "e"}}));
    EXPECT_EQ(info->lines, (std::vector<Line>{{Log::INF, "i"}}));
}

TEST(LoggerTest, WithoutHandlersErrorsGoToStandardOutput) {
    Log::Logger logger;
    testing::internal::CaptureStdout();
    logger.print(Log::PNC, "f.cpp", 1, "panic");
    logger.print(Log::FLT, "f.cpp", 2, "fault");
    logger.print(Log::WRN, "f.cpp", 3, "warning");
    logger.print(Log::INF, "f.cpp", 4, "info");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[PNC] [f.cpp        :1] panic\n"), std::string::npos) << out;
    EXPECT_NE(out.find("] fault\n"), std::string::npos);
    EXPECT_NE(out.find("] warning\n"), std::string::npos);
    EXPECT_EQ(out.find("info"), std::string::npos);
}

TEST(LoggerTest, FileHandlerWritesAndReportsOpenFailure) {
    auto path = tempFile("cvn_logger_file");
    {
        // The temporary stream closes at the end of the statement, so the old text is in the file
        // before the handler opens it. Its absence later shows that opening with true starts the
        // file afresh.
        std::ofstream(path) << "old content\n";
        Log::Logger logger;
        auto* file = new Log::FileHandler(path.c_str(), true);
        EXPECT_EQ(file->name(), "FILE: " + path.string());
        file->init(path.c_str(), 0xFF, true);
        logger.addHandler(file);
        logger.print(Log::INF, "f.cpp", 9, "first");
        // Reopening must append: "first" is written before it and still has to be found
        // afterwards.
        file->reopen();
        logger.print(Log::INF, "f.cpp", 9, "second");
    }
    // Read only once the block above has destroyed the logger, and with it the handler that holds
    // the file.
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("old content"), std::string::npos);
    EXPECT_NE(content.find("] first\n"), std::string::npos);
    EXPECT_NE(content.find("] second\n"), std::string::npos);
    std::filesystem::remove(path);

    Log::FileHandler bad;
    try {
        bad.init("/nonexistent-dir/x.log", 0xFF, false);
        FAIL() << "opened";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't open log file '/nonexistent-dir/x.log'");
    }
}

TEST(LoggerTest, ConcurrentLinesNeverInterleave) {
    auto path = tempFile("cvn_logger_threads");
    constexpr int kThreads = 4, kLines = 2000;
    {
        Log::Logger logger;
        auto* file = new Log::FileHandler(nullptr, false);
        file->init(path.c_str(), 0xFF, true);
        logger.addHandler(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&logger, t] {
                logger.setThreadName(("W" + std::to_string(t)).c_str());
                // Letter and length depend on the thread, from 100 times a for thread 0 to 211
                // times d for thread 3, so a piece of another thread's line breaks the match
                // below. The counter i makes a thread's neighbouring lines differ, which keeps
                // them from being collapsed as repeats.
                std::string payload(100 + t * 37, char('a' + t));
                for (int i = 0; i < kLines; ++i)
                    logger.printf(Log::INF, "w.cpp", t + 1, "t=%d i=%d %s", t, i, payload.c_str());
            });
        for (auto& thread : threads) thread.join();
    }
    std::ifstream in(path);
    std::regex pattern(R"(\[[^\]]+\] \[ +W(\d)\] \[INF\] \[w\.cpp +:\d\] t=(\d) i=(\d+) ([a-d]+))");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
        int t = std::stoi(m[2]);
        // The digit from the thread name must agree with the one in the text, though all the
        // threads share one logger.
        ASSERT_EQ(std::stoi(m[1]), t);
        EXPECT_EQ(std::stoi(m[3]), next[t]++);  // each thread's lines in its own order
        EXPECT_EQ(m[4].str(), std::string(100 + t * 37, char('a' + t)));
    }
    EXPECT_EQ(count, kThreads * kLines);
    std::filesystem::remove(path);
}

TEST(LoggerTest, ConsoleCommandsListAndChangeMasks) {
    Log::Logger logger;
    auto* first = new Collector(0x7, "first");
    auto* second = new Collector(0x8, "second");
    logger.addHandler(first);
    logger.addHandler(second);
    Log::DbgPlugin plugin(logger);
    Utils::EVector<Utils::EString> none;

    std::string reply;
    ASSERT_TRUE(plugin.runCommand("log_list", none, reply));
    std::string expected;
    expected += "Log handler " + std::to_string(first->id()) + " mask 00000007 [first]\r\n";
    expected += "Log handler " + std::to_string(second->id()) + " mask 00000008 [second]\r\n";
    expected += "Total mask 0000000F\r\n";
    EXPECT_EQ(reply, expected);

    std::string id = std::to_string(first->id());
    Utils::EString args[] = {Utils::EString(id), Utils::EString("0")};
    reply.clear();
    // The arguments are a handler id and its new mask. With first at 0 the total is 0 | 8 = 8: the
    // 0x7 of a logger without handlers does not come back while handlers exist.
    ASSERT_TRUE(plugin.runCommand("log_setmask", Utils::EVector<Utils::EString>(args, 2), reply));
    EXPECT_EQ(reply, "Total mask changed from 0000000F to 00000008\r\n");
    EXPECT_EQ(logger.levelMask(), 0x8u);

    Utils::EString unknownId[] = {Utils::EString("999999"), Utils::EString("ff")};
    reply.clear();
    // An id that no handler has changes nothing, yet is still answered with the total before and
    // after.
    plugin.runCommand("log_setmask", Utils::EVector<Utils::EString>(unknownId, 2), reply);
    EXPECT_EQ(reply, "Total mask changed from 00000008 to 00000008\r\n");

    try {
        // Missing arguments surface as the vector's own exception, which runCommand lets through
        // to its caller.
        plugin.runCommand("log_setmask", none, reply);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Requested vector element 0 but size is 0");
    }
    // False means that the command is not one of this plugin's.
    EXPECT_FALSE(plugin.runCommand("memstat", none, reply));
}

namespace {

// writeBlock changes the test's variables from the handler's thread without a lock, so they must
// outlive the logger and be read only after it is destroyed.
class MemoryAsyncHandler : public Log::AsyncHandler {
public:
    MemoryAsyncHandler(std::string* sink, std::thread::id* writer) : sink(sink), writer(writer) { setMask(0xFF); }
    void writeBlock(const std::string& text) override {
        *sink += text;
        *writer = std::this_thread::get_id();
    }
    void reopenOutput() override { *sink += "<reopen>"; }
    std::string* sink;
    std::thread::id* writer;
};

}  // namespace

TEST(LoggerTest, AsyncHandlerWritesOnItsThread) {
    std::string sink;
    std::thread::id writer;
    {
        Log::Logger logger;
        logger.addHandler(new MemoryAsyncHandler(&sink, &writer));
        logger.print(Log::INF, "a.cpp", 1, "queued line");
    }  // Destruction stops the thread after writing out what is queued.
    EXPECT_NE(sink.find("[    ALOG] [INF] [AsyncHandler"), std::string::npos) << sink;
    EXPECT_NE(sink.find("] queued line\n"), std::string::npos) << sink;
    EXPECT_NE(sink.find("] Flush async logs ...\n"), std::string::npos) << sink;
    EXPECT_NE(writer, std::this_thread::get_id());
}

TEST(LoggerDeathTest, ShutdownEndsLoggingForGood) {
    // Runs in a child process, so ending the singleton leaves the other tests their logger. Exit
    // code 1 means that the instance was not published, 2 that it or an enabled level outlived the
    // shutdown. A second shutdown and a late LOGF must both pass quietly to reach code 0.
    EXPECT_EXIT(
        {
            Log::Logger* logger = Log::Logger::instance();
            if (!logger || Log::Logger::s_instance.load() != logger) std::_Exit(1);
            Log::Logger::shutdown();
            if (Log::Logger::instance() != nullptr || Log::enabled(Log::FLT)) std::_Exit(2);
            Log::Logger::shutdown();
            LOGF(Log::FLT, "dropped %d", 1);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}
