/*
 * Drives the client installer from download through verification to the hand-over, against a local
 * package server and a launcher that merely records its calls. A launch with no acceptable package
 * on disk returns false and starts a download; pumping the main loop then delivers the result, and
 * the verified package goes to the launcher before the load signal is raised. The tests therefore
 * wait for a load event and compare the whole event order. The second fixture puts an
 * UpdateManager on top, with the same server also answering its configuration request.
 */
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include "async/TaskList.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/OpenSsl.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using EvpMdCtxPtr = cvn::cholders::Unique<EVP_MD_CTX, EVP_MD_CTX_free>;

// The data pointer belongs to the memory BIO, so the text is copied into a string before the BIO
// is freed on return.
std::string publicPem(EVP_PKEY* key) {
    cvn::cholders::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// EVP_DigestSign is called twice: with no output it gives the largest possible size, then it signs
// and sets the real one. ECDSA signatures vary in length: for P-256 the first call gives 72, and a
// signature of 71 bytes would keep a stray zero at its end without the final resize.
std::string sign(EVP_PKEY* key, const std::string& bytes) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    EVP_DigestSign(ctx.get(), nullptr, &length, in, bytes.size());
    std::string out(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, bytes.size());
    out.resize(length);
    return out;
}

void writePackage(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Records what it was asked to run.
class RecordingLauncher final : public Update::Platform::Installer {
public:
    using Update::Platform::Installer::Installer;
    // Records the call before answering, so a refused launch is still counted.
    bool launch(const LaunchParameters& p) override {
        launches.push_back(p);
        return result;
    }
    std::vector<LaunchParameters> launches;
    // What launch returns; a test sets it to false to play a launcher that can't run the package.
    bool result = true;
};

// A package server with the package, its signature and a second, foreign key's signature, the client's folder
// "downloaded" and an installer on the manager's io thread.
class InstallerTest : public ::testing::Test {
public:
    InstallerTest()
        : key(EVP_EC_gen("P-256")), foreign(EVP_EC_gen("P-256")), server([this](const HttpRequest& r) {
              std::lock_guard<std::mutex> lock(mutex);
              // The whole target is the key, query string included, so a request that differs in
              // one character gets the 404 below.
              auto it = files.find(r.target);
              if (it != files.end()) return it->second;
              HttpResponse missing = HttpResponse::ok("no");
              missing.status = 404;
              return missing;
          }) {
        folder = std::filesystem::temp_directory_path() / ("cvn-installer-" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by an earlier run could otherwise supply a
        // package.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        serve("/p/corvana.deb", kPackage);
        // The signature sits beside the package, under its name plus ".sig", and covers exactly
        // the served bytes.
        serve("/p/corvana.deb.sig", sign(key.get(), kPackage));
    }
    ~InstallerTest() override { std::filesystem::remove_all(folder); }

    void serve(const std::string& target, const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        files[target] = HttpResponse::ok(body, "application/octet-stream");
    }
    // Takes a complete response, for tests that need a status, a delay or a cut; like the other
    // overload it replaces what the target served before.
    void serve(const std::string& target, HttpResponse r) {
        std::lock_guard<std::mutex> lock(mutex);
        files[target] = std::move(r);
    }
    std::shared_ptr<Update::Installer> make(std::string keyPem) {
        // A new launcher for each installer, so its list starts empty; the events and closes are
        // shared and keep counting until a test resets them.
        launcher = std::make_shared<RecordingLauncher>(updater.ioContext());
        Update::Installer::Settings s;
        s.publicKeyPem = std::move(keyPem);
        s.requiredSuffix = ".deb";
        s.close = [this] { ++closes; };
        auto installer = std::make_shared<Update::Installer>(updater.ioContext(), launcher, s);
        installer->signals.launchSignal.connect([this] { events.push_back("launch"); });
        installer->signals.failSignal.connect([this] { events.push_back("fail"); });
        installer->signals.loadSignal.connect([this](bool ok) { events.push_back(ok ? "load ok" : "load failed"); });
        return installer;
    }
    // The hash stays empty, which skips the MD5 comparison and leaves the signature as the check;
    // tests that want both fill it in.
    Update::Installer::LaunchParameters params(const std::string& name = "corvana.deb") const {
        Update::Installer::LaunchParameters p;
        p.url = base() + "/p/" + name;
        p.directory = folder;
        p.fileName = name;
        p.arguments = {"-u 10"};
        return p;
    }
    std::string base() const {
        std::string b = server.url("");
        if (!b.empty() && b.back() == '/') b.pop_back();
        return b;
    }
    // Pumps the main loop until the condition holds. Running out of rounds still returns the
    // condition's last value, while passing the deadline returns false.
    bool settle(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (int round = 0; round < 100000 && !condition(); ++round) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // True for "load ok" and "load failed" alike. The match is at the start of the text, and
    // "launch" doesn't begin with "load".
    bool loadEnded() const {
        for (const auto& e : events)
            if (e.rfind("load", 0) == 0) return true;
        return false;
    }

    static constexpr const char* kPackage = "!<arch>\ndebian-binary   the new client";
    // Declared before the manager, so the loop exists when the manager is built and is still there
    // when it is destroyed.
    cvn::mainloop::TestMainLoop loop;
    Update::UpdateManager updater{Update::WebConfig::Server{}};
    cvn::cholders::EvpPkeyPtr key;
    cvn::cholders::EvpPkeyPtr foreign;
    std::mutex mutex;
    // Target to response, read by the server's handler and written by the tests, both under the
    // mutex. Declared before the server, so the handler can't outlive it.
    std::map<std::string, HttpResponse> files;
    cvn::testing::HttpTestServer server;
    std::filesystem::path folder;
    std::shared_ptr<RecordingLauncher> launcher;
    std::vector<std::string> events;
    int closes = 0;
};

// Follows one package through both ways to a hand-over: downloaded first, then found on disk. The
// return value tells them apart, false while a download is needed and true when the package was
// handed over within the call.
TEST_F(InstallerTest, DownloadsVerifiesAndHandsOverThenCloses) {
    auto installer = make(publicPem(key.get()));
    std::vector<std::pair<unsigned long long, unsigned long long>> reports;
    installer->signals.loadProgressSignal.connect([&](auto d, auto t) { reports.emplace_back(d, t); });
    auto p = params();
    writePackage(folder / "probe", kPackage);
    // The digest is computed from a file, so the package text goes through a probe file first.
    p.hash = Update::Installer::calcMD5hash(folder / "probe");

    EXPECT_FALSE(installer->launch(p));  // downloads first
    EXPECT_TRUE(installer->launching);
    EXPECT_TRUE(installer->loading);
    EXPECT_FALSE(installer->launch(p));  // a second start waits for nothing
    ASSERT_TRUE(settle([&] { return loadEnded(); }));
    // The hand-over happens before the load signal, so once a load event is seen the launcher and
    // the close callback have already run.
    EXPECT_EQ(events, (std::vector<std::string>{"launch", "load ok"}));
    ASSERT_EQ(launcher->launches.size(), 1u);
    EXPECT_EQ(launcher->launches[0].arguments, std::vector<std::string>{"-u 10"});
    EXPECT_TRUE(launcher->launches[0].url.empty());  // the start after the download only verifies and runs
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(installer->launching);
    EXPECT_TRUE(installer->launched);
    EXPECT_DOUBLE_EQ(installer->progress, 1.0);
    ASSERT_FALSE(reports.empty());
    // The first report is 0 of 0.
    EXPECT_EQ(reports.front(), std::make_pair(0ull, 0ull));
    const auto targets = server.requests();
    // Two requests in this order: the package, then its signature. The second launch must leave
    // the count at two.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].target, "/p/corvana.deb");
    EXPECT_EQ(targets[1].target, "/p/corvana.deb.sig");

    // Present, matching and signed: handed over without a download.
    events.clear();
    EXPECT_TRUE(installer->launch(p));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(launcher->launches.size(), 2u);
}

// Separates two kinds of failure. When both files arrived but verification refuses them, "fail"
// comes first and "load ok" follows, since the download itself worked. When a file is missing or
// incomplete, there is just "load failed" and no verification message to expect. In both cases
// nothing is launched and the client stays open.
TEST_F(InstallerTest, RefusesWhatIsNotSignedByTheKey) {
    struct Case {
        const char* name;
        std::function<void(InstallerTest&)> serverSide;
        bool useKey;
        const char* hash;
        std::vector<std::string> events;
        const char* logged;
    };
    // The MD5 row serves a properly signed package, which shows that a given hash must match as
    // well; the other rows leave the hash empty.
    const Case cases[] = {
        {"bad signature",
         [](InstallerTest& t) { t.serve("/p/corvana.deb.sig", std::string("\x30\x06\x02\x01\x01\x02\x01\x01", 8)); },
         true,
         "",
         {"fail", "load ok"},
         "Package signature check failed: the signature does not match"},
        {"foreign key",
         [](InstallerTest& t) { t.serve("/p/corvana.deb.sig", sign(t.foreign.get(), kPackage)); },
         true,
         "",
         {"fail", "load ok"},
         "Package signature check failed"},
        {"missing signature",
         [](InstallerTest& t) {
             HttpResponse missing = HttpResponse::ok("gone");
             missing.status = 404;
             t.serve("/p/corvana.deb.sig", missing);
         },
         true,
         "",
         {"load failed"},
         nullptr},
        {"empty key", [](InstallerTest&) {}, false, "", {"fail", "load ok"}, "no usable signing key"},
        {"wrong MD5",
         [](InstallerTest&) {},
         true,
         "00000000000000000000000000000000",
         {"fail", "load ok"},
         "Invalid MD5 hash - given: 00000000000000000000000000000000 actual: "},
        {"cut body",
         [](InstallerTest& t) {
             HttpResponse cut = HttpResponse::ok(kPackage, "application/octet-stream");
             cut.cutAfter = 60;
             cut.close = true;
             t.serve("/p/corvana.deb", cut);
         },
         true,
         "",
         {"load failed"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        events.clear();
        // An acceptable package left by an earlier row would be handed over from disk without a
        // download.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        serve("/p/corvana.deb", kPackage);
        serve("/p/corvana.deb.sig", sign(key.get(), kPackage));
        // Must follow the two default responses above, because it overrides one of them for this
        // row.
        c.serverSide(*this);
        auto installer = make(c.useKey ? publicPem(key.get()) : std::string());
        auto p = params();
        p.hash = c.hash;
        EXPECT_FALSE(installer->launch(p));
        ASSERT_TRUE(settle([&] { return loadEnded(); }));
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(launcher->launches.empty());
        EXPECT_EQ(closes, 0);
        EXPECT_FALSE(installer->launching);
        EXPECT_FALSE(installer->launched);
        // Null for the rows that fail in the download, where no message is checked.
        if (c.logged) {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        }
    }
}

// The file on disk gets no credit for being there: start verifies it just like a downloaded one.
// The digest is taken from the planted file itself, so the MD5 check passes and the signature
// alone decides.
TEST_F(InstallerTest, APlantedPackageRunsOnlyWithItsSignature) {
    auto installer = make(publicPem(key.get()));
    // Something else put a package with the expected digest in the folder, without a signature of the key.
    writePackage(folder / "corvana.deb", "#!/bin/sh\nevil\n");
    auto p = params();
    p.hash = Update::Installer::calcMD5hash(folder / "corvana.deb");
    // Without an address there is nothing to fetch, so start has to judge what is in the folder.
    p.url.clear();
    cvn::testing::LogCapture log;
    EXPECT_FALSE(installer->start(p));
    EXPECT_TRUE(log.contains(Log::FLT, "Package signature check failed: no signature"));
    EXPECT_TRUE(launcher->launches.empty());
    // Nor does a signature planted beside it that the key did not make.
    writePackage(folder / "corvana.deb.sig", sign(foreign.get(), "#!/bin/sh\nevil\n"));
    EXPECT_FALSE(installer->start(p));
    EXPECT_TRUE(log.contains(Log::FLT, "Package signature check failed: the signature does not match"));
    EXPECT_TRUE(launcher->launches.empty());

    // With the address it downloads the real one again, which replaces the planted file.
    p = params();
    // False because the file on disk fails verification, which leads to a download instead of a
    // final refusal.
    EXPECT_FALSE(installer->launch(p));
    ASSERT_TRUE(settle([&] { return loadEnded(); }));
    EXPECT_EQ(launcher->launches.size(), 1u);
    std::ifstream in(folder / "corvana.deb", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kPackage);
}

// The name must be a plain file name ending in ".deb" with something before the suffix. The list
// covers an empty name, the dot names, relative and absolute paths, another suffix and the suffix
// alone.
TEST_F(InstallerTest, HostileNamesAreRefusedBeforeAnythingIsFetched) {
    auto installer = make(publicPem(key.get()));
    for (const char* name :
         {"", ".", "..", "../corvana.deb", "sub/corvana.deb", "/tmp/corvana.deb", "corvana.sh", ".deb"}) {
        SCOPED_TRACE(name);
        cvn::testing::LogCapture log;
        auto p = params();
        p.fileName = name;
        EXPECT_FALSE(installer->launch(p));
        // Each of these names gives the same message, although few of them are empty.
        EXPECT_TRUE(log.contains(Log::FLT, "[installer] Directory or file name is empty"));
        EXPECT_FALSE(installer->launching);
    }
    // Checked after the loop, so it covers all the names at once.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(launcher->launches.empty());
}

TEST_F(InstallerTest, CancelDropsTheDownloadAndItsFile) {
    HttpResponse slow = HttpResponse::ok(kPackage, "application/octet-stream");
    // Holds the answer back, so that cancel comes while the request is under way.
    slow.delay = std::chrono::milliseconds(300);
    serve("/p/corvana.deb", slow);
    auto installer = make(publicPem(key.get()));
    // Gives cancel a file to remove at the download's destination; its text is unsigned, so launch
    // still downloads.
    writePackage(folder / "corvana.deb", "partial");
    EXPECT_FALSE(installer->launch(params()));
    // Cancelling before the request has reached the server would test a download that hadn't begun
    // there.
    ASSERT_TRUE(server.waitForRequests(1));
    installer->cancel();
    EXPECT_FALSE(installer->loading);
    EXPECT_FALSE(installer->launching);
    EXPECT_DOUBLE_EQ(installer->progress, 0.0);
    EXPECT_FALSE(std::filesystem::exists(folder / "corvana.deb"));
    // Pumps for at least 60 times 10 ms, which is 600 ms and outlasts the 300 ms delay, so a late
    // answer would have had time to cause a launch.
    for (int round = 0; round < 60; ++round) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_EQ(closes, 0);
}

TEST_F(InstallerTest, ALauncherFailureKeepsTheClientOpen) {
    auto installer = make(publicPem(key.get()));
    EXPECT_FALSE(installer->launch(params()));
    // Early enough although launch was already called: that call merely began the download, and
    // the launcher is asked while settle pumps the loop.
    launcher->result = false;
    cvn::testing::LogCapture log;
    ASSERT_TRUE(settle([&] { return loadEnded(); }));
    // Verification passed, so "launch" is raised before the launcher's refusal adds "fail"; the
    // download still ends as "load ok".
    EXPECT_EQ(events, (std::vector<std::string>{"launch", "fail", "load ok"}));
    EXPECT_TRUE(log.contains(Log::FLT, "[installer] Failed to exec installer"));
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(installer->launched);
}

// The manager with this fixture's package server as its configuration server too.
class UpdateManagerInstallTest : public InstallerTest {
public:
    UpdateManagerInstallTest() {
        // The manager posts the client update to the main-thread scheduler, which runs from this
        // timer; without it, update would never reach the installer.
        beat = loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] { async::heartbit(); });
        writePackage(folder / "probe", kPackage);
        md5 = Update::Installer::calcMD5hash(folder / "probe");
        // The probe served just for the digest and would otherwise stay in the manager's
        // application folder.
        std::filesystem::remove(folder / "probe");
    }
    ~UpdateManagerInstallTest() override {
        loop.removeTimer(beat);
        // Drops tasks still waiting in the scheduler, so none runs in a later test against a
        // destroyed fixture.
        async::force_clear();
    }
    std::shared_ptr<Update::UpdateManager> makeManager() {
        Update::UpdateManager::Settings s;
        s.installationPath = folder;
        // The tests call checkUpdates themselves, so each configuration request is one they asked
        // for.
        s.checkOnStart = false;
        s.publicKeyPem = publicPem(key.get());
        s.makeLauncher = [this](boost::asio::io_context& io) {
            launcher = std::make_shared<RecordingLauncher>(io);
            return launcher;
        };
        s.close = [this] { ++closes; };
        auto m = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base(), "Linux-6.1.0", "3.12.7001", "linux"}, s);
        m->initialize();
        // The handler lives inside the manager's own signal, so a shared pointer in it would keep
        // the manager alive forever.
        m->signals.configLoad.connect([this, m = std::weak_ptr<Update::UpdateManager>(m)](bool) {
            auto self = m.lock();
            // Taken while the signal is raised: a download that is already running here was
            // started before the listeners were told.
            downloadingAtConfigLoad = self && self->installer->loading;
            ++configLoads;
        });
        m->signals.installerLoad.connect([this](bool ok) { events.push_back(ok ? "load ok" : "load failed"); });
        return m;
    }
    // A configuration that names the fixture's package, with its true digest, under the given
    // action.
    std::string packageDocument(const std::string& action) const {
        return R"({"action":")" + action + R"(","changelog_dir":"","package":{"installer":"corvana.deb",)" +
               R"("installer_url":")" + base() + R"(/p/corvana.deb","hash":")" + md5 + R"("}})";
    }
    size_t packageRequests() const {
        size_t n = 0;
        // Counts the package alone; its signature and the configuration requests have other
        // targets.
        for (const auto& r : server.requests()) n += r.target == "/p/corvana.deb";
        return n;
    }
    // Repeats the values given to the server in makeManager. They must agree exactly, since the
    // lookup compares the whole target.
    const std::string kConfig =
        "/config?system_version=Linux-6.1.0&build_version=3.12.7001&system_platform=linux&query_action=check_update";
    cvn::mainloop::TimerId beat = 0;
    std::string md5;
    bool downloadingAtConfigLoad = false;
    int configLoads = 0;
};

// The download ahead of time needs both the action "update" and no matching package on disk;
// "update_available" fetches nothing even with an empty folder.
TEST_F(UpdateManagerInstallTest, PreDownloadsOnlyForAnUpdateAndOnlyWhatIsNotHereAlready) {
    struct Case {
        const char* action;
        bool packageHere;
        bool downloads;
    };
    const Case cases[] = {{"update", false, true}, {"update", true, false}, {"update_available", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.packageHere ? " with the package here" : ""));
        std::filesystem::remove_all(folder / "downloaded");
        std::filesystem::create_directories(folder / "downloaded");
        // Written without a signature beside it, which is still enough to skip the download ahead.
        if (c.packageHere) writePackage(folder / "downloaded" / "corvana.deb", kPackage);
        serve(kConfig, HttpResponse::ok(packageDocument(c.action), "application/json"));
        // The server remembers all rows: the first goes from 0 to 1, and the second must then stay
        // at 1.
        const size_t before = packageRequests();
        configLoads = 0;
        auto m = makeManager();
        m->checkUpdates("check_update");
        ASSERT_TRUE(settle([&] { return configLoads == 1; }));
        EXPECT_EQ(downloadingAtConfigLoad, c.downloads);
        if (c.downloads) {
            // Waits for the download to end before the requests are counted and the manager is
            // released.
            ASSERT_TRUE(settle([&] { return !m->installer->loading; }));
        }
        EXPECT_EQ(packageRequests(), before + (c.downloads ? 1 : 0));
        EXPECT_TRUE(launcher->launches.empty());  // fetched ahead, never run by a check
    }
}

// The current configuration names other.deb and the call passes one naming corvana.deb, so the
// file name the launcher gets shows which of them was used.
TEST_F(UpdateManagerInstallTest, UpdateHandsTheGivenPackageOverWithTheArgumentsThenCloses) {
    serve(kConfig, HttpResponse::ok(R"({"package":{"installer":"other.deb","installer_url":"https://x/other.deb"}})",
                                    "application/json"));
    auto m = makeManager();
    m->checkUpdates("check_update");
    ASSERT_TRUE(settle([&] { return configLoads == 1; }));
    Update::Config given;
    ASSERT_TRUE(Update::WebConfig::fromString(packageDocument("update"), given));
    int launches = 0;
    m->signals.installerLaunch.connect([&] { ++launches; });
    m->update({"a"}, given);
    EXPECT_TRUE(m->launching);
    EXPECT_TRUE(launcher->launches.empty());  // on the next beat
    // Each round advances the test clock by one beat, then pumps until the client closes or no
    // download is running. The first beat runs the posted update, which finds no package and
    // starts the download; the limit of 1000 beats ends a run that never closes.
    for (int beatCount = 0; beatCount < 1000 && closes == 0; ++beatCount) {
        loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
        settle([&] { return closes > 0 || !m->installer->loading; });
    }
    ASSERT_EQ(launcher->launches.size(), 1u);
    // The caller's arguments come first and the manager's "-u 10" is added at the end.
    EXPECT_EQ(launcher->launches[0].arguments, (std::vector<std::string>{"a", "-u 10"}));
    EXPECT_EQ(launcher->launches[0].fileName, "corvana.deb");
    EXPECT_EQ(launcher->launches[0].directory, folder / "downloaded");
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(m->launching);  // the download it needed ended
    EXPECT_GE(launches, 2);      // the hand-over, then the installer's start of the package
}

}  // namespace
