/*
 * Checks crash reporting end to end and piece by piece. The crash and launch-failure tests spawn
 * the child program at CVN_CRASH_CHILD, since a crash ends its process, and point its uploads at a
 * local HTTP server. The other tests call CrashReporter in this process and check its results and
 * its captured log. They share the global gStrDBPath, which a start sets, so the test that changes
 * it by hand puts it back.
 */
#include "Platform/Crashpad/CrashReporter.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so tests may poll a file before it exists.
// Reading to the end of the stream also suits /proc, whose files report a size of zero.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// True when some process's command line holds the text.
bool onAnyCommandLine(const std::string& text) {
    // The error code turns a /proc that cannot be opened into an empty walk. Arguments are
    // separated by NUL bytes, which std::string::find passes over.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string cmdline = readFile(entry.path() / "cmdline");
        if (cmdline.find(text) != std::string::npos) return true;
    }
    return false;
}

// Gives each test its own new folder under /tmp and removes it at the end, so reports of one test
// cannot be counted by another.
class CrashReporterTest : public ::testing::Test {
protected:
    CrashReporterTest() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/cvn_crash_XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~CrashReporterTest() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(CrashReporterTest, CrashLeavesAReportThatIsUploadedOnce) {
    for (const char* mode : {"segv", "abort"}) {
        SCOPED_TRACE(mode);
        // A data folder for each mode keeps the later count of exactly one report valid in the
        // second round.
        const fs::path data = root / mode;
        fs::create_directory(data);
        // Declared before the server, whose callback refers to it, so it is destroyed after the
        // server.
        std::atomic<bool> tokenOnCommandLine{false};
        cvn::testing::HttpTestServer server([&](const cvn::testing::HttpRequest&) {
            // The handler program is alive while it waits for this answer.
            if (onAnyCommandLine(CVN_CRASH_TEST_TOKEN)) tokenOnCommandLine = true;
            return cvn::testing::HttpResponse::ok("ok");
        });
        // Sanitizers must leave the crash to our own handler.
        std::vector<std::string> env = {
            "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:"
            "handle_sigfpe=0:detect_leaks=0",
            "UBSAN_OPTIONS=handle_segv=0:handle_abort=0"};
        // Inherited sanitizer options are left out so that the two entries above are the only
        // ones; 13 and 14 are the prefix lengths with the equals sign.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "UBSAN_OPTIONS=", 14) != 0)
                env.emplace_back(*e);
        // Pointers are taken only once env is complete, because a growing vector moves its
        // strings. posix_spawn needs the null at the end.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string child = CVN_CRASH_CHILD, dataText = data.native(), url = server.url("/submit"), how = mode;
        char* argv[] = {child.data(), dataText.data(), url.data(), how.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(0, ::posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv, envp.data()));
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), std::string(mode) == "abort" ? SIGABRT : SIGSEGV);

        const fs::path completed = data / "crashpad" / "db" / "completed";
        // The child is already gone here; the handler program uploads on its own, so the request
        // has to be waited for.
        ASSERT_TRUE(server.waitForRequests(1));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/submit");
        EXPECT_NE(request.header("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
        // Each text is the end of a part's header, the blank line and the value up to its line
        // end, so a value with extra characters would not match.
        for (const char* field :
             {"\"token\"\r\n\r\n" CVN_CRASH_TEST_TOKEN "\r\n", "\"app_name\"\r\n\r\nCorvana Test\r\n",
              "\"app_version\"\r\n\r\n1.2.3\r\n", "\"upload_log_file_name\"\r\n\r\n/tmp/logging/Corvana.log\r\n",
              "\"installation_id\"\r\n\r\nguid-1234\r\n"}) {
            EXPECT_NE(request.body.find(field), std::string::npos) << field;
        }
        EXPECT_FALSE(tokenOnCommandLine);

        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(completed)) reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        const std::string report = readFile(reports[0]);
        // 6 and 11 are SIGABRT and SIGSEGV on Linux.
        EXPECT_NE(report.find(std::string("signal: ") + (std::string(mode) == "abort" ? "6" : "11")),
                  std::string::npos);
        EXPECT_NE(report.find("address: 0x"), std::string::npos);
        EXPECT_NE(report.find("frames:\n"), std::string::npos);
        for (const char* line : {"token: ***\n", "app_name: Corvana Test\n", "app_version: 1.2.3\n",
                                 "upload_log_file_name: /tmp/logging/Corvana.log\n", "installation_id: guid-1234\n"})
            EXPECT_NE(report.find(line), std::string::npos) << line;
        // The token travels as a form field but is masked in the stored report, which the request
        // carries unchanged.
        EXPECT_EQ(report.find(CVN_CRASH_TEST_TOKEN), std::string::npos);
        EXPECT_NE(request.body.find(report), std::string::npos);
        EXPECT_TRUE(fs::is_empty(data / "crashpad" / "db" / "pending"));
        // Uploaded once: marked once the answer came, and still a regular file in completed/.
        const fs::path mark = data / "crashpad" / "db" / "uploaded" / reports[0].filename();
        EXPECT_TRUE(cvn::testing::eventually([&] { return fs::exists(mark); }, std::chrono::seconds(20),
                                             std::chrono::milliseconds(10)));
        EXPECT_TRUE(fs::is_regular_file(reports[0]));
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// The start returns before the program is launched: a launch that fails is reported from the background.
TEST_F(CrashReporterTest, StartDoesNotWaitForTheHandlerProgram) {
    cvn::testing::HttpTestServer server(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("ok"); });
    // The pipe is the child's standard input and keeps it alive: in missing mode it reads until
    // the test closes the write end.
    int input[2];
    ASSERT_EQ(0, ::pipe(input));
    const fs::path output = root / "output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    // The child must not hold the write end itself, or its read would never see the end of input
    // when the test closes its copy.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string child = CVN_CRASH_CHILD, dataText = root.native(), url = server.url("/submit"), how = "missing";
    char* argv[] = {child.data(), dataText.data(), url.data(), how.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ASSERT_EQ(0, spawned);
    // The outcome is kept and asserted only after the child has been ended and reaped, so a
    // missing log line leaves no process behind.
    const bool failureLogged = cvn::testing::eventually(
        [&] { return readFile(output).find("Crash handler startup error") != std::string::npos; },
        std::chrono::seconds(20), std::chrono::milliseconds(10));
    ::close(input[1]);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(failureLogged) << readFile(output);
    // Begun although the program cannot be started.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CrashReporterTest, MostRecentReportOfTheLastSevenDays) {
    // The path is global, so it is put back at the end; the checks are EXPECT, which go on after a
    // failure and so reach that line.
    const auto kept = CrashReporter::gStrDBPath;
    CrashReporter::gStrDBPath.clear();
    EXPECT_TRUE(CrashReporter::GetMostRecentCrashReportFilePath().empty());
    const fs::path completed = root / "completed";
    fs::create_directory(completed);
    CrashReporter::gStrDBPath = completed;
    const std::time_t now = 1700000000;
    // The time is set after the write, which would otherwise stamp the file with the present.
    const auto make = [&](const std::string& name, std::time_t modified) {
        const fs::path path = completed / name;
        std::ofstream(path) << name;
        const struct utimbuf times { modified, modified };
        ::utime(path.c_str(), &times);
        return path;
    };
    // The window excludes its far edge: 7 * 86400 = 604800 seconds of age is too old, while 604799
    // below is accepted.
    make("exactly-seven-days", now - 604800);
    EXPECT_TRUE(CrashReporter::GetMostRecentCrashReportFilePath(now).empty());
    make("older", now - 700000);
    EXPECT_TRUE(CrashReporter::GetMostRecentCrashReportFilePath(now).empty());
    const auto recent = make("recent", now - 604799);
    EXPECT_EQ(CrashReporter::GetMostRecentCrashReportFilePath(now), recent);
    const auto newest = make("newest", now - 10);
    fs::create_directory(completed / "folder");
    // The folder gets the latest time of all, yet the file wins because only regular files count.
    const struct utimbuf times { now, now };
    ::utime((completed / "folder").c_str(), &times);
    EXPECT_EQ(CrashReporter::GetMostRecentCrashReportFilePath(now), newest);
    CrashReporter::gStrDBPath = root / "missing";
    EXPECT_TRUE(CrashReporter::GetMostRecentCrashReportFilePath(now).empty());
    CrashReporter::gStrDBPath = kept;
}

// Starts crash reporting in this process (once per process): the handler program here ends after a second.
TEST_F(CrashReporterTest, HandlerProgramIsStartedAgainAFewTimesAtMost) {
    const fs::path program = root / "handler.sh";
    std::ofstream(program) << "#!/bin/sh\necho started >> '" << (root / "starts").native() << "'\nsleep 1\nexit 1\n";
    ::chmod(program.c_str(), 0700);
    cvn::testing::LogCapture log;
    ASSERT_TRUE(CrashReporter::StartCrashHandler(program, root, {"secret-token", "Corvana", "1", "log", "id"}));
    EXPECT_TRUE(log.contains(Log::INF, "Crash handler started successfully"));
    bool last = false;
    // Waits up to 6000 * 10 ms, a minute. One first start and three restarts give the four lines
    // checked below.
    for (int i = 0; i < 6000 && !last; ++i) {
        last = log.contains(Log::WRN, "[crash] handler program ended code=1 restarts=3");
        if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(readFile(root / "starts"), "started\nstarted\nstarted\nstarted\n");
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("secret-token"), std::string::npos) << line.text;
    EXPECT_EQ(CrashReporter::gStrDBPath, root / "crashpad" / "db" / "completed");
}

TEST_F(CrashReporterTest, UnmakeableFoldersAreReported) {
    // A regular file in the middle of the path makes creating the folders below it fail, whoever
    // runs the test.
    std::ofstream(root / "file") << "x";
    cvn::testing::LogCapture log;
    EXPECT_FALSE(CrashReporter::StartCrashHandler(CVN_CRASH_HANDLER, root / "file" / "below", {}));
    EXPECT_TRUE(log.contains(Log::WRN, "Failed to create crash DB directories"));
}

}  // namespace
