#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"

#include "cvn_testing/FakeUpdateServer.h"

#include "async/TaskList.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace update_manager_addon_test {

namespace fs = std::filesystem;
using cvn::testing::FakeUpdateServer;

void putFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Stands in for a platform launcher: records what it ran, in the fixture's shared order of events. An add-on package
// run in the background ends on the io thread, as the real one's does; one run to its end ends inside the call.
class RecordingRun final : public Update::Platform::Installer {
public:
    RecordingRun(boost::asio::io_context& io, std::string name, std::vector<std::string>& events, std::mutex& mutex)
        : Installer(io), m_name(std::move(name)), m_events(events), m_mutex(mutex) {}
    bool launch(const LaunchParameters& p) override {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_events.push_back(m_name + " runs " + p.fileName.string());
        }
        launches.push_back(p);
        const bool ok = exitsWell;
        if (p.async) {
            boost::asio::post(m_io, [this, ok] { completeSignal(ok); });
        } else if (m_name == "addon") {
            completeSignal(ok);  // ran to its end inside the call
        }
        return true;
    }
    std::vector<LaunchParameters> launches;
    bool exitsWell = true;

private:
    const std::string m_name;
    std::vector<std::string>& m_events;
    std::mutex& m_mutex;
};

// The update server with a client package and an add-on package, an application folder with an installed add-on
// of version 1.2.3, and the preferences' add-on versions as plain fields.
class UpdateManagerAddonTest : public ::testing::Test {
public:
    UpdateManagerAddonTest() {
        folder = fs::temp_directory_path() / ("cvn-updater-addon-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        for (const char* sub : {"addons/video_effects", "backgrounds/default"}) fs::create_directories(folder / sub);
        putFile(folder / "addons/video_effects/bg_mask", "mask");
        putFile(folder / "changelog.txt", "#### Version 3.12.0\nold\n");
        server.addPackage("corvana_3.13.0_amd64.deb", kClient);
        server.addPackage("addon.sh", kAddon);
        server.addFile("vb_images.zip", FakeUpdateServer::zipOf({{"beach.jpg", "jpeg bytes"}, {"sky.jpg", "more"}}));
        beat = loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] { async::heartbit(); });
    }
    ~UpdateManagerAddonTest() override {
        if (updater) updater->stop();
        updater.reset();
        loop.removeTimer(beat);
        async::force_clear();
        fs::remove_all(folder);
    }

    // A configuration with the given action, the client package and the add-on of that version.
    std::string document(const std::string& action, const std::string& addonVersion, const std::string& force = "") {
        return R"({"action":")" + action + R"(","changelog_dir":")" + server.baseUrl() +
               R"(/changelog","package":{"installer":"corvana_3.13.0_amd64.deb","installer_url":")" +
               server.fileUrl("corvana_3.13.0_amd64.deb") + R"(","hash":")" + FakeUpdateServer::md5Hex(kClient) +
               R"(","version":"3.13.0"},"addons":[{"id":"video_effects","images":")" + server.fileUrl("vb_images.zip") +
               R"(","installer":"addon.sh","installer_url":")" + server.fileUrl("addon.sh") +
               R"(","version":{"value":")" + addonVersion + R"(","force":")" + force + R"("}}]})";
    }

    void make() {
        Update::UpdateManager::Settings s;
        s.installationPath = folder;
        s.checkOnStart = false;
        s.preferredLang = [] { return "en"; };
        s.publicKeyPem = server.publicKeyPem();
        s.makeLauncher = [this](boost::asio::io_context& io) {
            client = std::make_shared<RecordingRun>(io, "client", events, mutex);
            return client;
        };
        s.close = [this] { record("close"); };
        s.addon.installedVersion = [this] { return installedVersion; };
        s.addon.downloadedVersion = [this] { return downloadedVersion; };
        s.addon.setDownloadedVersion = [this](const std::string& v) {
            downloadedVersion = v;
            ++saves;
        };
        s.addon.setInstalledVersion = [this](const std::string& v) { installedVersion = v; };
        s.addon.folder = folder / "addons/video_effects";
        s.addon.backgrounds = folder / "backgrounds";
        s.addon.makeLauncher = [this](boost::asio::io_context& io) {
            addon = std::make_shared<RecordingRun>(io, "addon", events, mutex);
            return addon;
        };
        updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{server.baseUrl(), "Linux-6.1.0", "3.12.7001", "linux"}, s);
        updater->initialize();
        updater->signals.configLoad.connect([this](bool ok) { record(ok ? "config ok" : "config failed"); });
        updater->signals.addonInstallerLoad.connect(
            [this](bool ok) { record(ok ? "addon loaded" : "addon load failed"); });
        updater->signals.addonInstallerComplete.connect(
            [this](bool ok) { record(ok ? "addon complete" : "addon failed"); });
        updater->signals.installerLaunch.connect([this] { record("installer launch"); });
    }
    void record(const std::string& e) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(e);
    }
    bool happened(const std::string& e) {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    std::string dump() {
        std::lock_guard<std::mutex> guard(mutex);
        std::string out;
        for (const auto& e : events) out += e + "; ";
        return out;
    }
    std::vector<std::string> takeEvents() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::move(events);
    }
    bool settle(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int round = 0; round < 100000 && !condition(); ++round) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // A beat of the scheduler each round: the client's hand-over runs on one.
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // Loads the configuration of that action and waits until it and the downloads it caused have ended.
    void check(const std::string& action) {
        updater->checkUpdates(action);
        ASSERT_TRUE(settle([&] { return happened("config ok"); }));
        ASSERT_TRUE(settle([&] {
            return !updater->installer->loading && !updater->addonInstaller->loading &&
                   !updater->addonResInstaller->loading && !updater->changelog->loading;
        }));
        loop.runPending();
    }
    size_t requestsFor(const std::string& target) const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.target == target;
        return n;
    }

    static constexpr const char* kClient = "!<arch>\ndebian-binary   the new client";
    static constexpr const char* kAddon = "#!/bin/sh\necho the add-on\n";
    cvn::mainloop::TestMainLoop loop;
    cvn::mainloop::TimerId beat = 0;
    FakeUpdateServer server;
    fs::path folder;
    std::shared_ptr<Update::UpdateManager> updater;
    std::shared_ptr<RecordingRun> client;
    std::shared_ptr<RecordingRun> addon;
    std::mutex mutex;
    std::vector<std::string> events;
    std::string installedVersion = "1.2.3";
    std::string downloadedVersion = "1.2.3";
    int saves = 0;
};

TEST_F(UpdateManagerAddonTest, DefaultBackgroundsAreFetchedWhenNoJpgIsThereUnpackedAndTheArchiveRemoved) {
    struct Case {
        std::vector<const char*> present;
        bool fetched;
    };
    const Case cases[] = {
        {{}, true},
        {{"upper.JPG", "other.jpeg"}, true},
        {{"mine.jpg"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.empty() ? "empty" : c.present[0]);
        fs::remove_all(folder / "backgrounds/default");
        fs::create_directories(folder / "backgrounds/default");
        for (const char* name : c.present) putFile(folder / "backgrounds/default" / name, "x");
        server.setConfig("check_update", document("alert", "1.2.3"));
        make();
        const size_t before = requestsFor("/files/vb_images.zip");
        check("check_update");
        EXPECT_EQ(requestsFor("/files/vb_images.zip"), before + (c.fetched ? 1 : 0));
        EXPECT_EQ(fs::exists(folder / "backgrounds/default/beach.jpg"), c.fetched);
        if (c.fetched) {
            EXPECT_EQ(fileText(folder / "backgrounds/default/sky.jpg"), "more");
        }
        EXPECT_FALSE(fs::exists(folder / "downloaded/vb_images.zip"));
        // Pictures are not code: no signature is asked for.
        EXPECT_EQ(requestsFor("/files/vb_images.zip.sig"), 0u);
        updater->stop();
        updater.reset();
        takeEvents();
    }
}

TEST_F(UpdateManagerAddonTest, AConfigurationRefreshesOnlyAnAddonPackageThatIsHere) {
    struct Case {
        const char* name;
        const char* available;
        const char* force;
        bool installed;
        bool fetched;
    };
    const Case cases[] = {
        {"newer minor", "1.3.0", "", true, true},
        {"newer build only", "1.2.4", "", true, false},
        {"newer build, forced", "1.2.4", "true", true, true},
        {"never installed", "2.0.0", "", false, false},
    };
    putFile(folder / "backgrounds/default/mine.jpg", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "downloaded");
        downloadedVersion = "1.2.3";
        saves = 0;
        if (c.installed) {
            putFile(folder / "addons/video_effects/bg_mask", "mask");
        } else {
            fs::remove(folder / "addons/video_effects/bg_mask");
        }
        server.setConfig("check_update", document("alert", c.available, c.force));
        make();
        check("check_update");
        EXPECT_EQ(fileText(folder / "downloaded/addon.sh") == kAddon, c.fetched);
        EXPECT_EQ(downloadedVersion, c.fetched ? c.available : "1.2.3");
        EXPECT_EQ(saves, c.fetched ? 1 : 0);
        // A download alone runs nothing.
        EXPECT_TRUE(addon->launches.empty());
        updater->stop();
        updater.reset();
        takeEvents();
    }
}

TEST_F(UpdateManagerAddonTest, TheClientUpdateWaitsForTheDueAddonAndThenHandsOver) {
    putFile(folder / "backgrounds/default/mine.jpg", "x");
    server.setConfig("check_update", document("update", "1.2.4"));
    make();
    check("check_update");  // pre-downloads the client package; the add-on's build number alone is no refresh
    ASSERT_TRUE(fs::exists(folder / "downloaded/corvana_3.13.0_amd64.deb"));
    ASSERT_FALSE(fs::exists(folder / "downloaded/addon.sh"));
    takeEvents();

    updater->update({"--from-settings"}, boost::none);
    ASSERT_TRUE(settle([&] { return happened("close"); })) << dump();
    // The package ran to its end inside its start, which the end of its download made.
    const std::vector<std::string> expected = {"addon runs addon.sh",
                                               "addon complete",
                                               "installer launch",
                                               "addon loaded",
                                               "installer launch",
                                               "client runs corvana_3.13.0_amd64.deb",
                                               "close"};
    EXPECT_EQ(takeEvents(), expected);
    ASSERT_EQ(addon->launches.size(), 1u);
    EXPECT_TRUE(addon->launches[0].hash.empty());
    EXPECT_EQ(installedVersion, "1.2.4");
    // The installed package goes; the client's stays for its own step.
    EXPECT_FALSE(fs::exists(folder / "downloaded/addon.sh"));
    ASSERT_EQ(client->launches.size(), 1u);
    EXPECT_EQ(client->launches[0].arguments, (std::vector<std::string>{"--from-settings", "-u 10"}));
}

TEST_F(UpdateManagerAddonTest, ARefreshedAddonPackageRunsInTheBackgroundBeforeTheClient) {
    putFile(folder / "backgrounds/default/mine.jpg", "x");
    server.setConfig("check_update", document("update", "1.3.0"));
    make();
    check("check_update");  // fetches both packages ahead
    ASSERT_EQ(fileText(folder / "downloaded/addon.sh"), kAddon);
    takeEvents();

    updater->update({}, boost::none);
    ASSERT_TRUE(settle([&] { return happened("close"); })) << dump();
    const std::vector<std::string> expected = {"addon runs addon.sh",
                                               "addon complete",
                                               "installer launch",
                                               "installer launch",
                                               "client runs corvana_3.13.0_amd64.deb",
                                               "close"};
    EXPECT_EQ(takeEvents(), expected);
    ASSERT_EQ(addon->launches.size(), 1u);
    EXPECT_TRUE(addon->launches[0].async);
    EXPECT_EQ(installedVersion, "1.3.0");
    EXPECT_FALSE(fs::exists(folder / "downloaded/addon.sh"));
}

TEST_F(UpdateManagerAddonTest, AFailedAddonStepLetsTheClientUpdateGoOn) {
    struct Case {
        const char* name;
        std::function<void(UpdateManagerAddonTest&)> arrange;
        bool packageKept;
    };
    const Case cases[] = {
        {"package without signature", [](UpdateManagerAddonTest& t) { t.server.removeSignature("addon.sh"); }, false},
        {"package missing",
         [](UpdateManagerAddonTest& t) { t.server.setDelivery("addon.sh", FakeUpdateServer::Delivery::Missing); },
         false},
        {"package exits badly", [](UpdateManagerAddonTest& t) { t.addon->exitsWell = false; }, true},
    };
    putFile(folder / "backgrounds/default/mine.jpg", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.addPackage("addon.sh", kAddon);
        server.setDelivery("addon.sh", FakeUpdateServer::Delivery::Whole);
        fs::remove_all(folder / "downloaded");
        installedVersion = "1.2.3";
        server.setConfig("check_update", document("update", "1.2.4"));
        make();
        c.arrange(*this);
        check("check_update");
        updater->update({}, boost::none);
        ASSERT_TRUE(settle([&] { return happened("close"); })) << dump();
        EXPECT_EQ(installedVersion, "1.2.3");
        EXPECT_EQ(client->launches.size(), 1u);
        // A package that did not install stays for the next attempt.
        if (c.packageKept) {
            EXPECT_TRUE(fs::exists(folder / "downloaded/addon.sh"));
        }
        updater->stop();
        updater.reset();
        takeEvents();
    }
}

TEST_F(UpdateManagerAddonTest, TheUsersInstallRunsTheAddonEvenInTheSameVersion) {
    putFile(folder / "backgrounds/default/mine.jpg", "x");
    server.setConfig("check_update", document("alert", "1.2.3"));
    make();
    check("check_update");
    EXPECT_FALSE(updater->isAddonUpdateRequired(false, Update::AddonUpdateOrigin::Manual));
    EXPECT_FALSE(updater->updateAddon(Update::AddonUpdateOrigin::Manual, false, {}));
    // Not here yet: fetched first, then run.
    EXPECT_FALSE(updater->updateAddon(Update::AddonUpdateOrigin::Manual, true, {}));
    ASSERT_TRUE(settle([&] { return happened("addon complete"); })) << dump();
    ASSERT_EQ(addon->launches.size(), 1u);
    EXPECT_EQ(addon->launches[0].arguments, std::vector<std::string>{"-u 10"});
    EXPECT_TRUE(client == nullptr || client->launches.empty());
}

TEST_F(UpdateManagerAddonTest, WithoutAnAddonEntryNothingIsDecidedOrFetched) {
    server.setConfig("check_update", R"({"action":"alert","addons":[{"id":"other"}]})");
    make();
    check("check_update");
    EXPECT_FALSE(updater->isAddonUpdateRequired(true, Update::AddonUpdateOrigin::Manual));
    EXPECT_FALSE(updater->loadAddon());
    EXPECT_EQ(server.requests().size(), 1u);  // the configuration alone
    // Forced, the empty entry still reaches the installer, which refuses a nameless package.
    EXPECT_FALSE(updater->updateAddon(Update::AddonUpdateOrigin::Manual, true, {}));
    loop.runPending();
    EXPECT_TRUE(addon->launches.empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace update_manager_addon_test
