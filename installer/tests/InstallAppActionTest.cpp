// The installation step on real packages built by the test, installed by dpkg into a scratch root of the test's own
// (never the machine's), with a key of the test's own.
#include "cvn_installer/Actions.h"

#include "InstallerTesting.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace install_app_action_test {

namespace fs = std::filesystem;
using namespace Installer;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using installer_testing::Signer;

struct Outcome : InstallActionDelegate {
    void onInstallActionFinished() override { finished = true; }
    void onInstallActionFailed(const std::string& t, const std::optional<InstallError>&,
                               const std::string& d) override {
        text = t;
        description = d;
    }
    bool finished = false;
    std::string text;
    std::string description;
};

constexpr const char* kInstallFailed = "Failed to install application. Please, conta\u0441t customer support.";

class InstallAppActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-installer-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        scratch_ = root_ / "scratch";
        fs::create_directories(scratch_ / "var/lib/dpkg/updates");
        fs::create_directories(scratch_ / "var/lib/dpkg/info");
        write(scratch_ / "var/lib/dpkg/status", "");
        const std::string admin = "--admindir=" + (scratch_ / "var/lib/dpkg").string();
        setup_.queryTool = {"/usr/bin/dpkg-query", admin};
        setup_.packageTool = {"/usr/bin/dpkg",
                              "--root=" + scratch_.string(),
                              admin,
                              "--log=" + (root_ / "dpkg.log").string(),
                              "--force-not-root",
                              "--force-depends",
                              "--force-script-chrootless",
                              "-i"};
        setup_.installTree = scratch_ / "usr/lib/corvana";
        setup_.clientProgram = setup_.installTree / "corvana";
        setup_.desktopEntry = scratch_ / "usr/share/applications/corvana.desktop";
        setup_.desktopFolder = root_ / "Desktop";
        fs::create_directories(setup_.desktopFolder);
        setup_.osRelease = root_ / "os-release";
        write(setup_.osRelease, "PRETTY_NAME=\"Debian GNU/Linux 12\"\nVERSION_ID=\"12\"\n");
        setup_.payloadFolder = root_ / "VZ-abcdef";
        setup_.publicKeyPem = signer_.publicPem();
        setup_.applicationFolder = root_ / "data/Corvana";
        logger_ = std::make_unique<OVLogger>(setup_.applicationFolder, "cvn-installer.log", [] { return 0; });
        setup_.logger = logger_.get();
    }
    void TearDown() override { fs::remove_all(root_); }

    // A package of the client at `version` needing at least `minimum` of the system.
    std::string package(const std::string& version, const std::string& minimum) {
        const fs::path stage = root_ / ("stage-" + version);
        write(stage / "DEBIAN/control", "Package: corvana\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Corvana <dev@corvana.invalid>\n"
                                            "Description: the client\nX-Minimum-System-Version: " +
                                            minimum + "\n");
        write(stage / "usr/lib/corvana/corvana", "#!/bin/sh\necho " + version + "\n");
        write(stage / "usr/share/applications/corvana.desktop", "[Desktop Entry]\nName=Corvana " + version + "\n");
        const fs::path deb = root_ / ("corvana_" + version + ".deb");
        const int status = runProgram(
            {"/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "--build", stage.string(), deb.string()}, nullptr);
        EXPECT_EQ(status, 0);
        return slurp(deb);
    }
    // The hand-over: the package and its signature in the working folder.
    void handOver(const std::string& bytes, const std::string& signature) {
        fs::remove_all(setup_.payloadFolder);
        write(setup_.payloadFolder / "Viziano", bytes);
        write(setup_.payloadFolder / "Viziano.sig", signature);
    }
    Outcome install() {
        Outcome outcome;
        OVInstallAppAction(outcome, setup_).launch();
        return outcome;
    }

    fs::path root_;
    fs::path scratch_;
    Signer signer_;
    InstallerSetup setup_;
    std::unique_ptr<OVLogger> logger_;
};

TEST_F(InstallAppActionTest, FirstInstallMakesTheDesktopCopyAndAnUpdateReplacesInPlace) {
    const std::string first = package("4.1.7", "11");
    handOver(first, signer_.sign(first));
    ASSERT_TRUE(install().finished);
    EXPECT_EQ(installedVersion(setup_), "4.1.7");
    EXPECT_EQ(slurp(setup_.clientProgram), "#!/bin/sh\necho 4.1.7\n");
    const fs::path alias = setup_.desktopFolder / "corvana.desktop";
    EXPECT_EQ(slurp(alias), "[Desktop Entry]\nName=Corvana 4.1.7\n");
    EXPECT_EQ(fs::status(alias).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    const std::string second = package("4.1.8", "12");
    handOver(second, signer_.sign(second));
    ASSERT_TRUE(install().finished);
    EXPECT_EQ(installedVersion(setup_), "4.1.8");
    EXPECT_EQ(slurp(setup_.clientProgram), "#!/bin/sh\necho 4.1.8\n");
    EXPECT_EQ(slurp(alias), "[Desktop Entry]\nName=Corvana 4.1.8\n");

    // A user who removed the desktop copy does not get it back with an update.
    fs::remove(alias);
    const std::string third = package("4.1.9", "12");
    handOver(third, signer_.sign(third));
    ASSERT_TRUE(install().finished);
    EXPECT_EQ(installedVersion(setup_), "4.1.9");
    EXPECT_FALSE(fs::exists(alias));
    const std::string log = slurp(setup_.applicationFolder / "logging/cvn-installer.log");
    EXPECT_NE(log.find("[INFO] OS version is 12\n"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Update MinOS version is 12\n"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Succeeded with the client installation\n"), std::string::npos);
}

TEST_F(InstallAppActionTest, RefusedPackagesLeaveTheOldClient) {
    const std::string old = package("4.1.7", "11");
    handOver(old, signer_.sign(old));
    ASSERT_TRUE(install().finished);
    const std::string next = package("4.1.8", "11");
    std::string corrupt = next;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    const std::string tooNew = package("4.2.0", "12.1");
    struct Case {
        const char* name;
        std::string bytes;
        std::string signature;
        std::vector<std::string> tool;
        std::string text;
        std::string description;
    };
    const std::string removal = "Failed Removing old client application with administrator privileges.";
    const std::string os = "Installer failure: application update has no support for current OS version";
    const Case cases[] = {
        {"corrupt", corrupt, signer_.sign(next), setup_.packageTool, "", kInstallFailed},
        {"foreign signature", next, Signer().sign(next), setup_.packageTool, "", kInstallFailed},
        {"no signature", next, "", setup_.packageTool, "", kInstallFailed},
        {"system too old", tooNew, signer_.sign(tooNew), setup_.packageTool, os, os},
        // A cancelled administrator prompt ends the tool with a failure status.
        {"package tool refused",
         next,
         signer_.sign(next),
         {"/bin/false"},
         removal,
         removal + " Please, contact customer support."},
        {"package tool missing",
         next,
         signer_.sign(next),
         {"/nonexistent/pkexec"},
         removal,
         removal + " Please, contact customer support."},
    };
    for (const Case& c : cases) {
        handOver(c.bytes, c.signature);
        setup_.packageTool = c.tool.empty() ? setup_.packageTool : c.tool;
        const std::vector<std::string> kept = setup_.packageTool;
        Outcome outcome = install();
        setup_.packageTool = kept;
        EXPECT_FALSE(outcome.finished) << c.name;
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.text, c.text) << c.name;
        }
        if (c.text.empty()) {
            EXPECT_EQ(outcome.text.rfind("Package signature check failed: ", 0), 0u) << c.name;
        }
        EXPECT_EQ(outcome.description, c.description) << c.name;
        EXPECT_EQ(installedVersion(setup_), "4.1.7") << c.name;
        EXPECT_EQ(slurp(setup_.clientProgram), "#!/bin/sh\necho 4.1.7\n") << c.name;
    }
}

TEST_F(InstallAppActionTest, MissingPayloadFails) {
    fs::create_directories(setup_.payloadFolder);
    Outcome outcome = install();
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(outcome.description, kInstallFailed);
}

TEST(InstallSystemVersionTest, OsReleaseAndMinimum) {
    struct Case {
        const char* osRelease;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"NAME=x\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=11.7\n", "11.7"},
        {"VERSION_ID='13'\n", "13"},
        {"NAME=\"Debian sid\"\n", std::nullopt},
    };
    char pattern[] = "/tmp/cvn-installer-osrelease-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "os-release";
    for (const Case& c : cases) {
        write(file, c.osRelease);
        EXPECT_EQ(OVInstallAppAction::osVersion(file), c.version) << c.osRelease;
    }
    fs::remove_all(pattern);
    EXPECT_TRUE(OVInstallAppAction::hasSupportForOSVersion("11", "12"));
    EXPECT_FALSE(OVInstallAppAction::hasSupportForOSVersion("12", "12"));
    EXPECT_FALSE(OVInstallAppAction::hasSupportForOSVersion("13", "12.1"));
}

TEST_F(InstallAppActionTest, PrivacyResetDependsOnTheInstalledVersion) {
    struct Case {
        const char* installed;  // nullptr: nothing installed
        const char* product;
        bool reset;
    };
    const Case cases[] = {
        {"3.0.5451", "Corvana", true},  {"3.0.5452", "Corvana", false},  {"3.0.10000", "Corvana", false},
        {"2.26.4686", "Orvanta", true}, {"2.26.4687", "Orvanta", false}, {nullptr, "Corvana", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(scratch_ / "usr");
        write(scratch_ / "var/lib/dpkg/status", "");
        if (c.installed) {
            const std::string bytes = package(c.installed, "1");
            write(root_ / "p.deb", bytes);
            std::vector<std::string> argv = setup_.packageTool;
            argv.push_back((root_ / "p.deb").string());
            ASSERT_EQ(runProgram(argv), 0);
        }
        setup_.productName = c.product;
        Outcome outcome;
        OVResetPrivacyPermissions action(outcome, setup_);
        EXPECT_EQ(action.isPrivacyPermissionsResetNeeded(), c.reset) << c.installed << " " << c.product;
        fs::remove_all(setup_.applicationFolder);
        action.launch();
        EXPECT_TRUE(outcome.finished);
        const std::string log = slurp(setup_.applicationFolder / "logging/cvn-installer.log");
        EXPECT_EQ(log.find("nothing to reset") != std::string::npos, c.reset);
    }
}

}  // namespace install_app_action_test
