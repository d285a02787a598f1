// The installation step on real packages built by the test, installed by dpkg into a scratch root of the test's own
// (never the machine's), with a key of the test's own.
#include "cvn_installer/Actions.h"

#include "cvn_install_helper/InstallHelper.h"

#include "InstallerTesting.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace install_app_action_test {

namespace fs = std::filesystem;
using namespace Installer;

// A file that cannot be opened reads as an empty string, with no error. The copy test relies on
// this: it expects "" for a size file that was not written.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parent folders are made and old content is replaced. The stream is a temporary, so the
// file is closed at the end of the statement and complete before the next program reads it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

using installer_testing::Signer;

// Records what the action reports, for the test to read afterwards. Both texts stay empty and
// finished stays false until a callback sets them, so an action that reports nothing looks like a
// failure with empty texts. The optional error is dropped.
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

// Gives each test its own temporary folder with an empty dpkg database, an installed update key, a
// desktop folder and a system description. The tests then build packages, sign them, hand them
// over and run the action on setup_, which they may change between runs.
class InstallAppActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in this array, so it must be writable and not a string
        // literal.
        char pattern[] = "/tmp/cvn-installer-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        scratch_ = root_ / "scratch";
        fs::create_directories(scratch_ / "var/lib/dpkg/updates");
        fs::create_directories(scratch_ / "var/lib/dpkg/info");
        // The empty status file is a database with no packages. dpkg expects this file, and the
        // folders made above, to be there before it works on an admin folder.
        write(scratch_ / "var/lib/dpkg/status", "");
        fs::create_directories(scratch_ / "var/log");
        // Both tools are word lists with the options that point them at the scratch root; the
        // installer adds its own words behind them. Without --admindir the query would read the
        // machine's own package database.
        setup_.queryTool = {"/usr/bin/dpkg-query", "--admindir=" + (scratch_ / "var/lib/dpkg").string()};
        // The helper is started directly, without pkexec, so the tests need no password prompt.
        // Cases that concern pkexec put other words in this place.
        setup_.helperTool = {CVN_INSTALL_HELPER_PROGRAM, "--scratch-root=" + scratch_.string()};
        // The key the installed client shipped: the only one the privileged side trusts.
        write(scratch_ / "usr/share/corvana/update-key.pem", signer_.publicPem());
        setup_.installTree = scratch_ / "usr/lib/corvana";
        setup_.clientProgram = setup_.installTree / "corvana";
        setup_.desktopEntry = scratch_ / "usr/share/applications/corvana.desktop";
        setup_.desktopFolder = root_ / "Desktop";
        fs::create_directories(setup_.desktopFolder);
        setup_.osRelease = root_ / "os-release";
        // The minimum versions in the tests are chosen against this 12: packages needing 11 or 12
        // install, one needing 12.1 is refused.
        write(setup_.osRelease, "PRETTY_NAME=\"Debian GNU/Linux 12\"\nVERSION_ID=\"12\"\n");
        setup_.payloadFolder = root_ / "VZ-abcdef";
        // The user's side checks signatures against this key, the privileged side against the key
        // file in the scratch root. They start out equal; a test sets them apart by changing this
        // one.
        setup_.publicKeyPem = signer_.publicPem();
        setup_.applicationFolder = root_ / "data/Corvana";
        logger_ = std::make_unique<OVLogger>(setup_.applicationFolder, "cvn-installer.log", [] { return 0; });
        // setup_ does not own the logger. logger_ must live as long as any action uses setup_.
        setup_.logger = logger_.get();
    }
    void TearDown() override { fs::remove_all(root_); }

    // A package of the client at `version` needing at least `minimum` of the system; `postinst` runs as the
    // installing user when it is installed.
    std::string package(const std::string& version, const std::string& minimum, const std::string& name = "corvana",
                        const std::string& postinst = "") {
        const fs::path stage = root_ / ("stage-" + name + "-" + version);
        // Two builds of the same name and version share the stage folder, as with the two 4.1.8
        // packages in the refusal test. Clearing it keeps files of the earlier build, such as a
        // postinst, out of the later one.
        fs::remove_all(stage);
        // Architecture "all" lets dpkg accept the package on any machine. The last field is an
        // extra one that carries the minimum system version for the installer to compare.
        write(stage / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Corvana <dev@corvana.invalid>\n"
                                            "Description: the client\nX-Minimum-System-Version: " +
                                            minimum + "\n");
        if (!postinst.empty()) {
            write(stage / "DEBIAN/postinst", "#!/bin/sh\n" + postinst + "\n");
            // These bits add up to 0755. dpkg-deb refuses to build a package whose maintainer
            // script is not executable, and a freshly written file is not.
            fs::permissions(stage / "DEBIAN/postinst", fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);
        }
        // The program's text holds the version, so reading the installed file back shows which
        // package it came from, independently of what the dpkg database says.
        write(stage / "usr/lib/corvana/corvana", "#!/bin/sh\necho " + version + "\n");
        write(stage / "usr/share/applications/corvana.desktop", "[Desktop Entry]\nName=Corvana " + version + "\n");
        // An installed package overwrites the key file in the scratch root. Carrying the same key
        // keeps the next update verifiable.
        write(stage / "usr/share/corvana/update-key.pem", signer_.publicPem());
        const fs::path deb = root_ / (name + "_" + version + ".deb");
        // --root-owner-group records root as the owner of the packed files, so the build needs no
        // root rights.
        const int status = runProgram(
            {"/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "--build", stage.string(), deb.string()}, nullptr);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a string.
        EXPECT_EQ(status, 0);
        // The bytes are returned, not the path, because a later build of the same name and version
        // overwrites the file.
        return slurp(deb);
    }
    // Installs straight into the scratch root, as the system's package tool would have before.
    int dpkgInstall(const std::string& bytes) {
        write(root_ / "p.deb", bytes);
        // This goes past the signature, version and system checks of the installer. The force
        // options let dpkg run without root, ignore missing dependencies (the scratch database
        // knows no other packages) and run maintainer scripts without a chroot into the scratch
        // root.
        return runProgram({"/usr/bin/dpkg", "--root=" + scratch_.string(),
                           "--admindir=" + (scratch_ / "var/lib/dpkg").string(),
                           "--log=" + (root_ / "dpkg.log").string(), "--force-not-root", "--force-depends",
                           "--force-script-chrootless", "-i", (root_ / "p.deb").string()});
    }
    // The hand-over: the package and its signature in the working folder.
    void handOver(const std::string& bytes, const std::string& signature) {
        // Starting from an empty folder keeps a payload that an earlier case swapped or left
        // behind out of this one.
        fs::remove_all(setup_.payloadFolder);
        write(setup_.payloadFolder / "Viziano", bytes);
        // An empty signature still makes a file, so the "no signature" case tests an empty
        // signature file, not an absent one.
        write(setup_.payloadFolder / "Viziano.sig", signature);
    }
    Outcome install() {
        Outcome outcome;
        // The action is a temporary and holds a delegate that is local to this function, so it has
        // to report its result before launch() returns.
        OVInstallAppAction(outcome, setup_).launch();
        return outcome;
    }

    fs::path root_;
    fs::path scratch_;
    // Signs the genuine packages; its public half is the key that both sides trust unless a test
    // changes that.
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
    // The desktop copy keeps the file name of the installed desktop entry.
    const fs::path alias = setup_.desktopFolder / "corvana.desktop";
    EXPECT_EQ(slurp(alias), "[Desktop Entry]\nName=Corvana 4.1.7\n");
    EXPECT_EQ(fs::status(alias).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    // The minimum equals the system version here, 12 and 12, which must still install.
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
    // The log gathers the lines of all three installs. The "MinOS version is 12" line can come
    // only from the second or third, since the first package needs 11.
    const std::string log = slurp(setup_.applicationFolder / "logging/cvn-installer.log");
    EXPECT_NE(log.find("[INFO] OS version is 12\n"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Update MinOS version is 12\n"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Succeeded with the client installation\n"), std::string::npos);
}

// Installs 4.1.7, then runs through packages that must be refused, all against the same scratch
// root. A case that changed anything would also disturb those after it, so the installed state is
// checked after each one.
TEST_F(InstallAppActionTest, RefusedPackagesLeaveTheOldClient) {
    const std::string old = package("4.1.7", "11");
    handOver(old, signer_.sign(old));
    ASSERT_TRUE(install().finished);
    const std::string next = package("4.1.8", "11");
    std::string corrupt = next;
    // XOR with a value other than zero always changes the byte, so the package keeps its length
    // but no longer matches the signature made for the intact bytes.
    corrupt[corrupt.size() / 2] ^= 0x5a;
    const std::string tooNew = package("4.2.0", "12.1");
    const std::string older = package("4.1.6", "11");
    // Contents and signature are genuine and the version is newer, so the package name is the one
    // thing left to refuse it for.
    const std::string otherName = package("4.1.9", "11", "corvana-tools");
    // What another process of the user's swaps in while the administrator prompt is up: its script would run as
    // root.
    const fs::path marker = root_ / "swapped-package-ran";
    // The postinst would create the marker file, so a missing marker shows that the script did not
    // run.
    const std::string swapped = package("9.9.9", "11", "corvana", "touch " + marker.string());
    // Kept outside the payload folder, which handOver() empties before each case.
    write(root_ / "swapped.deb", swapped);
    const installer_testing::Signer other;
    const std::string byOther = package("4.1.8", "11");

    const std::vector<std::string> helper = setup_.helperTool;
    // The shell takes the word after the script as $0, hence the extra "sh"; "$@" is then the
    // helper's words and whatever the installer adds. The copy happens when the privileged step
    // starts, after the user's side has accepted the genuine package. exec hands the helper's exit
    // status through unchanged.
    std::vector<std::string> swapper{"/bin/sh", "-c",
                                     "cp " + (root_ / "swapped.deb").string() + " " +
                                         (setup_.payloadFolder / "Viziano").string() + " && exec \"$@\"",
                                     "sh"};
    swapper.insert(swapper.end(), helper.begin(), helper.end());
    // pkexec's own ends: the prompt dismissed, the user not authorised.
    const std::vector<std::string> dismissed{"/bin/sh", "-c", "exit 126"};
    // The missing program stands first, where pkexec would be, with the helper as its argument.
    const std::vector<std::string> noPkexec{"/nonexistent/pkexec", helper.front()};

    const std::string removal = "Failed Removing old client application with administrator privileges.";
    const std::string os = "Installer failure: application update has no support for current OS version";
    const std::string refused = "The update was not installed: ";
    struct Case {
        const char* name;
        std::string bytes;
        std::string signature;
        std::vector<std::string> tool;
        std::string clientKey;  // the key the user's side trusts; empty: the genuine one
        // Texts that end in an open parenthesis stop there because the detail behind it is not
        // compared.
        std::string text;       // the start of the logged text
        // Empty means the description must equal the whole logged text, not just the start given
        // in the field above.
        std::string description;
    };
    // To reach the privileged side a case must first pass the user's side. That is why the package
    // signed with a foreign key comes with that key as clientKey: the user's check accepts it, and
    // the installed key has to refuse it.
    const Case cases[] = {
        // Refused on the user's side already.
        {"corrupt", corrupt, signer_.sign(next), helper, "", "Package signature check failed: ", kInstallFailed},
        {"foreign signature", next, other.sign(next), helper, "", "Package signature check failed: ", kInstallFailed},
        {"no signature", next, "", helper, "", "Package signature check failed: ", kInstallFailed},
        {"system too old", tooNew, signer_.sign(tooNew), helper, "", os, os},
        // Refused by the privileged side, whatever the user's side trusted.
        {"swapped after the check", next, signer_.sign(next), swapper, "",
         refused + "it is not signed with the update key of the installed Corvana (", ""},
        {"signed by a key the user supplied", byOther, other.sign(byOther), helper, other.publicPem(),
         refused + "it is not signed with the update key of the installed Corvana (", ""},
        {"another package", otherName, signer_.sign(otherName), helper, "",
         refused + "it holds the package \"corvana-tools\", not \"corvana\".", ""},
        {"older version", older, signer_.sign(older), helper, "",
         refused + "its version 4.1.6 is older than the installed version 4.1.7.", ""},
        {"prompt dismissed", next, signer_.sign(next), dismissed, "", removal,
         removal + " Please, contact customer support."},
        {"pkexec missing", next, signer_.sign(next), noPkexec, "",
         refused + "/nonexistent/pkexec is missing, and it asks for the administrator's password. Install the "
                   "package \"pkexec\" and try the update again.",
         ""},
    };
    const std::string genuineKey = setup_.publicKeyPem;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handOver(c.bytes, c.signature);
        setup_.helperTool = c.tool;
        // Set anew for each case, so a key supplied by one case does not carry over to the next.
        setup_.publicKeyPem = c.clientKey.empty() ? genuineKey : c.clientKey;
        const Outcome outcome = install();
        EXPECT_FALSE(outcome.finished);
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with c.text.
        EXPECT_EQ(outcome.text.rfind(c.text, 0), 0u) << outcome.text;
        // Where the privileged side refused, the person reads its reason.
        EXPECT_EQ(outcome.description, c.description.empty() ? outcome.text : c.description);
        // The database and the program file are checked separately, since a half-done install
        // could change one without the other.
        EXPECT_EQ(installedVersion(setup_), "4.1.7");
        EXPECT_EQ(slurp(setup_.clientProgram), "#!/bin/sh\necho 4.1.7\n");
        EXPECT_FALSE(fs::exists(marker));
        // No copy outlives the privileged step.
        EXPECT_TRUE(!fs::exists(scratch_ / "var/cache/corvana") || fs::is_empty(scratch_ / "var/cache/corvana"));
    }
    // The loop leaves the last case's tool in place, the missing pkexec, so the helper must be put
    // back before the final install.
    setup_.helperTool = helper;
    setup_.publicKeyPem = genuineKey;
    // The genuine next package still installs.
    handOver(next, signer_.sign(next));
    ASSERT_TRUE(install().finished);
    EXPECT_EQ(installedVersion(setup_), "4.1.8");
}

// The helper as pkexec would start it: a scratch root, which would point root at the user's files, is refused, and so
// is every package while the installed client has no key.
TEST_F(InstallAppActionTest, HelperRefusesWhatItCannotTrust) {
    const std::string next = package("4.1.8", "11");
    write(root_ / "next.deb", next);
    write(root_ / "next.deb.sig", signer_.sign(next));
    // Starting in / keeps relative paths from resolving by way of the test's own folder. Only
    // standard output is caught, so the empty outputs expected below say nothing about standard
    // error.
    const std::string run = "cd / && exec \"$@\" > " + (root_ / "helper.out").string();
    const std::string deb = (root_ / "next.deb").string();
    const std::string signature = deb + ".sig";
    const std::string scratch = "--scratch-root=" + scratch_.string();
    struct Case {
        const char* name;
        std::vector<std::string> words;
        // The key is not put back afterwards, so a case that removes it has to stay last.
        bool removeKey;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"through pkexec",
         {"/usr/bin/env", "PKEXEC_UID=1000", CVN_INSTALL_HELPER_PROGRAM, scratch, deb, signature},
         false,
         2,
         ""},
        {"relative paths", {CVN_INSTALL_HELPER_PROGRAM, scratch, "next.deb", "next.deb.sig"}, false, 2, ""},
        {"no installed key",
         {CVN_INSTALL_HELPER_PROGRAM, scratch, deb, signature},
         true,
         4,
         "The update was not installed: this Corvana was built without an update key (" +
             (scratch_ / "usr/share/corvana/update-key.pem").string() + "), so no update can be checked.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeKey) fs::remove(scratch_ / "usr/share/corvana/update-key.pem");
        std::vector<std::string> argv{"/bin/sh", "-c", run, "sh"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(runProgram(argv), c.status);
        EXPECT_EQ(slurp(root_ / "helper.out"), c.output);
        // Nothing was installed in this test beforehand, so any version found here would come from
        // a package that got through.
        EXPECT_FALSE(installedVersion(setup_).has_value());
    }
}

// The copy the privileged step checks and installs is readable by its owner alone, and so is the folder it is in;
// a file the package tool cannot read is refused with the tool's failure.
TEST_F(InstallAppActionTest, HelperKeepsItsCopyToItselfAndNamesAFailedTool) {
    const std::string next = package("4.1.8", "11");
    const std::string garbage = "not a package at all";
    const fs::path modes = root_ / "modes";
    // Calls the helper's code directly in this process. Only the package tool is replaced below;
    // the checks before it run as makeHelperSetup() arranged them.
    HelperSetup setup = makeHelperSetup(scratch_);
    // In place of the install: the modes of the copy's folder and of the copy, as the tool finds them.
    setup.packageTool = {"/bin/sh", "-c", "stat -c %a \"$(dirname \"$1\")\" \"$1\" > " + modes.string(), "sh"};
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string message;  // its start
    };
    // The garbage is signed with the genuine key like the real package, so it passes the signature
    // check and fails where dpkg-deb has to read it.
    const Case cases[] = {
        {"a package", next, kHelperInstalled, ""},
        {"no package", garbage, kHelperToolFailed,
         "The update was not installed: the package tool (/usr/bin/dpkg-deb) cannot read it: it failed with exit "
         "status "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(root_ / "p.deb", c.bytes);
        write(root_ / "p.deb.sig", signer_.sign(c.bytes));
        const HelperResult result = installVerifiedPackage(setup, root_ / "p.deb", root_ / "p.deb.sig");
        EXPECT_EQ(result.status, c.status) << result.message;
        EXPECT_EQ(result.message.rfind(c.message, 0), 0u) << result.message;
        // Two quotes in a row would mean that the message names something with an empty value.
        EXPECT_EQ(result.message.find("\"\""), std::string::npos) << result.message;
    }
    // stat prints the folder's mode first, then the file's: 700 for the folder and 600 for the
    // copy.
    EXPECT_EQ(slurp(modes), "700\n600\n");
    // The mask leaves the nine permission bits, so a set-group-ID or sticky bit on the folder does
    // not matter.
    EXPECT_EQ(fs::status(scratch_ / "var/cache/corvana").permissions() & fs::perms::all, fs::perms::owner_all);
}

// The copy holds the package as it was judged: a file its user changes while it is copied is refused, and one kept
// growing is never copied on past the size it was judged at.
TEST_F(InstallAppActionTest, HelperRefusesAPackageThatChangesWhileItIsCopied) {
    const std::string next = package("4.1.8", "11");
    const fs::path sizes = root_ / "sizes";
    const fs::path deb = root_ / "p.deb";
    HelperSetup setup = makeHelperSetup(scratch_);
    // In place of the install: the size of the copy it was given.
    setup.packageTool = {"/bin/sh", "-c", "stat -c %s \"$1\" > " + sizes.string(), "sh"};
    struct Case {
        const char* name;
        // Run through copyStartedForTesting once the copy has started, which makes the change fall
        // in the middle of the copying every time, without a race.
        std::function<void()> change;
        int status;
        std::string message;
    };
    const std::string changed =
        "The update was not installed: the package " + deb.string() + " changed while it was copied.";
    // Growing adds 1 << 20, that is 1048576 bytes; shrinking cuts the file to half its size. Both
    // must end in the same message.
    const Case cases[] = {
        {"unchanged", [] {}, kHelperInstalled, ""},
        {"grown", [&] { std::ofstream(deb, std::ios::binary | std::ios::app) << std::string(1 << 20, 'x'); },
         kHelperUnreadable, changed},
        {"shrunk", [&] { fs::resize_file(deb, next.size() / 2); }, kHelperUnreadable, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a refused case would read the size left by the "unchanged" case before it
        // and fail.
        fs::remove(sizes);
        // Undoes the growing or shrinking of the previous case, so each one starts from the intact
        // package.
        write(deb, next);
        write(root_ / "p.deb.sig", signer_.sign(next));
        setup.copyStartedForTesting = c.change;
        const HelperResult result = installVerifiedPackage(setup, deb, root_ / "p.deb.sig");
        EXPECT_EQ(result.status, c.status) << result.message;
        EXPECT_EQ(result.message, c.message);
        // When the install is reached, the copy must have exactly the package's size, and stat
        // adds the newline. When it is refused, the tool must not have run, so there is no file
        // and slurp() gives "".
        EXPECT_EQ(slurp(sizes), c.status == kHelperInstalled ? std::to_string(next.size()) + "\n" : "");
    }
}

// Started by pkexec for another user, the helper opens what it was handed with that user's rights: a file only root
// may read is refused, and the refusal reads the same whether the file is there or not.
TEST_F(InstallAppActionTest, HelperReadsOnlyWhatItsUserMayRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as pkexec runs the helper";
    const fs::path hidden = root_ / "hidden";
    fs::create_directories(hidden);
    fs::permissions(hidden, fs::perms::owner_all);
    write(hidden / "secret.txt", "root's secret");
    // mkdtemp makes the folder with mode 0700. Adding the execute bit for others lets another user
    // pass through it, so the refusal comes from "hidden" and not from the folder above.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    const std::string nobody = "PKEXEC_UID=65534";
    for (const fs::path& file : {hidden / "secret.txt", hidden / "missing.txt"}) {
        SCOPED_TRACE(file.string());
        const std::string run = "cd / && exec \"$@\" > " + (root_ / "helper.out").string();
        // The same path serves as package and signature; the run is expected to end at opening the
        // package. The shell opens the output file itself, still as root, before the helper
        // starts.
        EXPECT_EQ(runProgram({"/bin/sh", "-c", run, "sh", "/usr/bin/env", nobody, CVN_INSTALL_HELPER_PROGRAM,
                              file.string(), file.string()}),
                  kHelperUnreadable);
        // The folder cannot be searched by that user, so both files give EACCES. With root's
        // rights the missing one would give ENOENT and so reveal that it is not there.
        EXPECT_EQ(slurp(root_ / "helper.out"), "The update was not installed: the package " + file.string() +
                                                   " cannot be read (" + std::strerror(EACCES) + ").\n");
    }
    // A user id with trailing letters must be refused as wrong usage, not read as 12. The paths
    // are absolute, so they are not the reason for the refusal.
    EXPECT_EQ(runProgram({"/bin/sh", "-c", "exec \"$@\" > /dev/null", "sh", "/usr/bin/env", "PKEXEC_UID=12x",
                          CVN_INSTALL_HELPER_PROGRAM, "/a.deb", "/a.deb.sig"}),
              kHelperUsage);
}

TEST_F(InstallAppActionTest, MissingPayloadFails) {
    // The folder exists but is empty, so it is the package that is missing, not the working
    // folder.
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
    // The value may stand in double quotes, single quotes or none, and comes back without them. A
    // file with no VERSION_ID gives no version, not an empty one.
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
    // The limits are 3.0.5452 for Corvana and 2.26.4687 for Orvanta: a version just below is
    // reset, the limit itself is not. 3.0.10000 shows that parts compare as numbers, since as text
    // "10000" would sort before "5452".
    const Case cases[] = {
        {"3.0.5451", "Corvana", true},  {"3.0.5452", "Corvana", false},  {"3.0.10000", "Corvana", false},
        {"2.26.4686", "Orvanta", true}, {"2.26.4687", "Orvanta", false}, {nullptr, "Corvana", false},
    };
    for (const Case& c : cases) {
        // Removing the files and emptying the status file makes dpkg see a fresh system, so the
        // version of the case before does not count as installed.
        fs::remove_all(scratch_ / "usr");
        write(scratch_ / "var/lib/dpkg/status", "");
        if (c.installed) {
            ASSERT_EQ(dpkgInstall(package(c.installed, "1")), 0);
        }
        setup_.productName = c.product;
        Outcome outcome;
        OVResetPrivacyPermissions action(outcome, setup_);
        EXPECT_EQ(action.isPrivacyPermissionsResetNeeded(), c.reset) << c.installed << " " << c.product;
        // Drops the log of earlier cases, so the search below sees this run alone. The logger must
        // be able to make its folder and file again after this.
        fs::remove_all(setup_.applicationFolder);
        action.launch();
        EXPECT_TRUE(outcome.finished);
        const std::string log = slurp(setup_.applicationFolder / "logging/cvn-installer.log");
        // The phrase is expected when a reset was needed, not when it was skipped. The action
        // finishes successfully either way, so the log is what tells the two paths apart.
        EXPECT_EQ(log.find("nothing to reset") != std::string::npos, c.reset);
    }
}

}  // namespace install_app_action_test
