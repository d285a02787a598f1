/*
 * Checks how the changelog text is cut into version sections, which address is requested for a
 * language, and how a download is kept on disk. The section test sets the content by hand and
 * needs no server. The others run a local HTTP server, start a load and pump the test main loop
 * until loadSignal has reported the outcome. The manager in each test supplies the io context the
 * changelog works on.
 */
#include "Update/Changelog/Changelog.h"
#include "Update/UpdateManager.h"

#include "cvn_testing/HttpTestServer.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

const char kFive[] = "Intro\n#### Version 2.0\nnotes two\n#### Version 1.0\nnotes one\n";

// Binary mode keeps the line ends as stored, so the comparison is byte for byte; a file that can't
// be opened reads as empty.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Without inclusive, the version's own text starts right after the header's number, line break
// included, and the "from" text starts at the next header. For "2.0" that gives "\nnotes two\n"
// and everything from "#### Version 1.0". An unknown version such as 3.0 has no section of its
// own, but its "from" text is the whole content.
TEST(ChangelogSectionsTest, CutsTheTextAtVersionHeaders) {
    cvn::mainloop::TestMainLoop loop;
    Update::UpdateManager updater(Update::WebConfig::Server{});
    // The language callback may be null here, since nothing is requested.
    auto log = std::make_shared<Update::Changelog>(updater.ioContext(), nullptr);
    struct Case {
        const char* content;
        const char* version;
        bool inclusive;
        const char* forVersion;
        const char* fromVersion;
    };
    const Case cases[] = {
        {kFive, "2.0", false, "\nnotes two\n", "#### Version 1.0\nnotes one\n"},
        {kFive, "2.0", true, "#### Version 2.0\nnotes two\n",
         "#### Version 2.0\nnotes two\n#### Version 1.0\nnotes one\n"},
        {kFive, "1.0", false, "\nnotes one\n", ""},
        {kFive, "1.0", true, "#### Version 1.0\nnotes one\n", "#### Version 1.0\nnotes one\n"},
        {kFive, "3.0", false, "", kFive},
        {kFive, "", false, kFive, kFive},
        {"", "2.0", true, "", ""},
        {kFive, "2", false, "\nnotes two\n", "#### Version 1.0\nnotes one\n"},  // plain text search
        {"a\n#### Version 4.0", "4.0", false, "", ""},
        {"a\n#### Version 4.0", "4.0", true, "#### Version 4.0", "#### Version 4.0"},
        // The marker counts anywhere, not only at a line's start.
        {"#### Version 2.0\nx #### Version 1.0\ny", "2.0", false, "\nx ", "#### Version 1.0\ny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + "|" + c.version + (c.inclusive ? "|incl" : ""));
        log->content = c.content;
        EXPECT_EQ(log->contentForVersion(c.version, c.inclusive), c.forVersion);
        EXPECT_EQ(log->contentFromVersion(c.version, c.inclusive), c.fromVersion);
    }
}

// Members are destroyed in reverse order, so the server goes before the answer and the mutex its
// handler uses.
class ChangelogTest : public ::testing::Test {
protected:
    ChangelogTest()
        : server([this](const HttpRequest& r) {
              std::lock_guard<std::mutex> lock(mutex);
              // Any target containing "changelog" gets the current answer, so a test must look at
              // the recorded requests to see which name was asked for.
              if (r.target.find("changelog") == std::string::npos) {
                  HttpResponse missing = HttpResponse::ok("no");
                  missing.status = 404;
                  return missing;
              }
              return answer;
          }) {
        // The process id keeps test processes running side by side out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("cvn-changelog-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~ChangelogTest() override { std::filesystem::remove_all(dir); }

    // Drops the trailing slash, so that appending "/log" doesn't give a double one.
    std::string base() const {
        std::string b = server.url("");
        if (!b.empty() && b.back() == '/') b.pop_back();
        return b;
    }
    // Pumps the main loop, where the signals arrive, until count outcomes are in. The deadline and
    // the round limit both end the wait, so a signal that never comes fails the test instead of
    // hanging it.
    bool settle(const std::vector<bool>& outcomes, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (int round = 0; round < 100000 && outcomes.size() < count; ++round) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return outcomes.size() >= count;
    }

    cvn::mainloop::TestMainLoop loop;
    std::mutex mutex;
    HttpResponse answer = HttpResponse::ok(kFive, "text/plain");
    cvn::testing::HttpTestServer server;
    std::filesystem::path dir;
};

// A language passed to load wins over the preferred one, and both "en" and no language at all give
// the plain file name. In the last row "/", "&" and "=" are escaped while the dots stay, hence the
// three dots after "changelog".
TEST_F(ChangelogTest, RequestsTheLanguagesFile) {
    struct Case {
        const char* suffix;
        const char* lang;
        const char* preferred;
        const char* target;
    };
    const Case cases[] = {
        {"/log", "de", "fr", "/log/changelog.de.txt"},
        {"/log", "", "fr", "/log/changelog.fr.txt"},
        {"/log", "", "", "/log/changelog.txt"},
        {"/log", "en", "fr", "/log/changelog.txt"},
        {"/nc/get", "en", "", "/nc/get?changelog=en"},
        // A language is data: it cannot add a path step or a query parameter.
        {"/log", "../x&y=1", "", "/log/changelog...%2Fx%26y%3D1.txt"},
    };
    Update::UpdateManager updater(Update::WebConfig::Server{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string preferred = c.preferred;
        auto log = std::make_shared<Update::Changelog>(updater.ioContext(), [preferred] { return preferred; });
        std::vector<bool> outcomes;
        log->loadSignal.connect([&](bool ok) { outcomes.push_back(ok); });
        log->load(base() + c.suffix, c.lang, dir / "changelog.txt");
        ASSERT_TRUE(settle(outcomes, 1));
        // The server keeps the requests of all rows, so the last one belongs to this row.
        EXPECT_EQ(server.requests().back().target, c.target);
    }
}

TEST_F(ChangelogTest, KeepsADownloadAndItsLocalCopy) {
    Update::UpdateManager updater(Update::WebConfig::Server{});
    auto log = std::make_shared<Update::Changelog>(updater.ioContext(), nullptr);
    std::vector<bool> outcomes;
    log->loadSignal.connect([&](bool ok) { outcomes.push_back(ok); });
    const auto path = dir / "changelog.txt";
    // No copy has been written yet, and a missing file is reported by the return value.
    EXPECT_FALSE(log->loadFile(path));

    log->load(base() + "/log", "en", path);
    // The loop hasn't been pumped since the first load, so that one still counts as running; the
    // single request and localPath below prove that this call left no trace.
    log->load(base() + "/other", "de", dir / "other.txt");  // ignored while the first runs
    ASSERT_TRUE(settle(outcomes, 1));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(log->localPath, path);
    EXPECT_EQ(log->content, kFive);
    EXPECT_EQ(readAll(path), kFive);

    // A failed download changes neither the text nor its copy.
    {
        // The handler reads the answer under the same lock.
        std::lock_guard<std::mutex> lock(mutex);
        answer.status = 500;
    }
    log->load(base() + "/log", "en", path);
    ASSERT_TRUE(settle(outcomes, 2));
    EXPECT_FALSE(outcomes[1]);
    EXPECT_EQ(log->content, kFive);
    EXPECT_EQ(readAll(path), kFive);

    // The next start reads the copy.
    auto later = std::make_shared<Update::Changelog>(updater.ioContext(), nullptr);
    // A new object has no text of its own, so what it holds can only come from the file; reading
    // it sets localPath as well.
    ASSERT_TRUE(later->loadFile(path));
    EXPECT_EQ(later->content, kFive);
    EXPECT_EQ(later->localPath, path);
}

}  // namespace
