// The installer's sequence and its checks in a temporary home, with a fixed clock and time zone.
#include "cvn_installer/Actions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace actions_test {

namespace fs = std::filesystem;
using namespace Installer;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// 2026-03-05 14:07:59 UTC
constexpr std::time_t kNow = 1772719679;
constexpr const char* kStamp = "[03/05/2026 02:07 PM] ";

// Records what the sequence did; reports as it was told.
class ScriptedAction : public InstallAction {
public:
    ScriptedAction(InstallActionDelegate& delegate, std::vector<std::string>& ran, std::string name, bool fails,
                   bool withError)
        : delegate_(delegate), ran_(ran), name_(std::move(name)), fails_(fails), withError_(withError) {}
    void launch() override {
        ran_.push_back(name_);
        if (!fails_) return delegate_.onInstallActionFinished();
        std::optional<InstallError> error;
        if (withError_) error = InstallError{"CVN Installer", 2, "exit status 2"};
        delegate_.onInstallActionFailed(name_ + " broke", error, "Something failed.");
    }

private:
    InstallActionDelegate& delegate_;
    std::vector<std::string>& ran_;
    std::string name_;
    bool fails_;
    bool withError_;
};

class ActionsTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-installer-actions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("TZ", "UTC", 1);
        tzset();
        setup_.home = root_ / "home";
        setup_.targetFolder = setup_.home / ".local" / "share" / "applications";
        setup_.applicationFolder = setup_.home / ".local" / "share" / "Corvana";
        setup_.payloadFolder = root_ / "run" / "VZ-abcdef";
        setup_.installTree = root_ / "usr" / "lib" / "corvana";
        setup_.userId = getuid();
        logger_ = std::make_unique<OVLogger>(setup_.applicationFolder, "cvn-installer.log", [] { return kNow; });
        setup_.logger = logger_.get();
        setup_.alert = [this](const std::string& message) { alerts_.push_back(message); };
        fs::create_directories(setup_.home / ".local" / "share");
        fs::create_directories(setup_.payloadFolder);
        fs::create_directories(setup_.installTree);
    }
    void TearDown() override {
        // A test may leave a folder without owner bits.
        for (auto& entry : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied)) {
            if (entry.is_directory()) chmod(entry.path().c_str(), 0700);
        }
        chmod(root_.c_str(), 0700);
        fs::remove_all(root_);
    }
    std::string log() const { return slurp(setup_.applicationFolder / "logging" / "cvn-installer.log"); }

    fs::path root_;
    InstallerSetup setup_;
    std::unique_ptr<OVLogger> logger_;
    std::vector<std::string> alerts_;
};

TEST_F(ActionsTest, SequenceRunsInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        std::vector<std::string> arguments;
        int failing;  // -1: none
        bool withError;
        std::vector<std::string> ran;
        bool ok;
        std::string errorLine;
    };
    const Case cases[] = {
        {{"cvn-installer"}, -1, false, {"check", "install", "launch", "remove"}, true, ""},
        {{"cvn-installer", "-j", "1", "-skip_launch"}, -1, false, {"check", "install", "remove"}, true, ""},
        // Only the whole argument counts.
        {{"cvn-installer", "-skip_launch=1", "--skip_launch"},
         -1,
         false,
         {"check", "install", "launch", "remove"},
         true,
         ""},
        {{"cvn-installer"}, 1, true, {"check", "install"}, false, "[ERROR] Error: install broke [exit status 2]\n"},
        {{"cvn-installer"}, 0, false, {"check"}, false, "[ERROR] Error: check broke []\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(setup_.applicationFolder);
        alerts_.clear();
        setup_.arguments = c.arguments;
        std::vector<std::string> ran;
        OVAppDelegate sequence(setup_, "4.1.7", [&](InstallActionDelegate& delegate, bool launch) {
            std::vector<std::unique_ptr<InstallAction>> actions;
            std::vector<std::string> names{"check", "install"};
            if (launch) names.emplace_back("launch");
            names.emplace_back("remove");
            for (std::size_t i = 0; i < names.size(); ++i) {
                actions.push_back(
                    std::make_unique<ScriptedAction>(delegate, ran, names[i], int(i) == c.failing, c.withError));
            }
            return actions;
        });
        EXPECT_EQ(sequence.run(), c.ok);
        EXPECT_EQ(ran, c.ran);
        std::string expected = std::string(kStamp) + "[INFO] Launched installer v4.1.7\n";
        if (!c.ok) expected += kStamp + c.errorLine;
        expected += std::string(kStamp) + "[INFO] Terminating installer\n";
        EXPECT_EQ(log(), expected);
        EXPECT_EQ(alerts_, c.ok ? std::vector<std::string>{} : std::vector<std::string>{"Something failed."});
    }
}

TEST(FolderChainTest, EndsAtHomeAndNeverHoldsRoot) {
    EXPECT_EQ(folderChain("/h/u/.local/share/applications", "/h/u"),
              (std::vector<fs::path>{"/h/u/.local/share/applications", "/h/u/.local/share", "/h/u/.local", "/h/u"}));
    EXPECT_EQ(folderChain("/h/u", "/h/u"), std::vector<fs::path>{"/h/u"});
    EXPECT_EQ(folderChain("/opt/x", "/h/u"), (std::vector<fs::path>{"/opt/x", "/opt"}));
    EXPECT_TRUE(folderChain("/", "/h/u").empty());
    EXPECT_TRUE(folderChain("", "/h/u").empty());
}

// A recording delegate for one action on its own.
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

TEST_F(ActionsTest, FolderChecksRepairOwnerBitsAndRefuseOthers) {
    const fs::path applications = setup_.targetFolder;
    struct Case {
        const char* name;
        bool make;
        unsigned mode;
        bool otherOwner;
        bool finished;
        unsigned after;
    };
    const Case cases[] = {
        {"missing target: made later", false, 0, false, true, 0},
        {"0755 stays", true, 0755, false, true, 0755},
        // Owner bits are added; group and other bits are the user's.
        {"0555 gets the owner's bits", true, 0555, false, true, 0755},
        {"0050 gets the owner's bits", true, 0050, false, true, 0750},
        {"another owner", true, 0700, true, false, 0700},
    };
    for (const Case& c : cases) {
        fs::remove_all(applications);
        if (c.make) {
            fs::create_directories(applications);
            chmod(applications.c_str(), c.mode);
        }
        InstallerSetup setup = setup_;
        if (c.otherOwner) setup.userId = getuid() + 1;
        Outcome outcome;
        OVFileSystemCheckAction(outcome, setup).launch();
        EXPECT_EQ(outcome.finished, c.finished) << c.name;
        if (c.make) {
            EXPECT_EQ(modeOf(applications), c.after) << c.name;
        }
        if (!c.finished) {
            // The home folder, the outermost of the chain, is the first to fail.
            const std::string message = "Current user has no permissions for " + setup_.home.string() +
                                        " folder.\n Please contact technical support to get details.";
            EXPECT_EQ(outcome.text, message) << c.name;
            EXPECT_EQ(outcome.description, message) << c.name;
        }
    }
}

TEST_F(ActionsTest, FolderCheckWalksOutermostFirstAndLogsEachStep) {
    fs::create_directories(setup_.applicationFolder);
    chmod(setup_.home.c_str(), 0700);
    chmod((setup_.home / ".local" / "share").c_str(), 0755);
    chmod(setup_.applicationFolder.c_str(), 0751);
    chmod((setup_.home / ".local").c_str(), 0500);
    Outcome outcome;
    OVFileSystemCheckAction(outcome, setup_).launch();
    EXPECT_TRUE(outcome.finished);
    const std::string uid = std::to_string(getuid());
    const std::string home = setup_.home.string();
    std::string expected = std::string(kStamp) + "[INFO] Action OVFileSystemCheckAction launching\n";
    auto folder = [&](const std::string& path, const std::string& mode, const std::string& mask) {
        expected += kStamp + ("[INFO] Checking permissions for " + path + " folder.\n");
        expected += kStamp + ("[INFO] Current user=" + uid + " owner user=" + uid + "\n");
        expected +=
            kStamp + ("[INFO] Checking permissions for " + path + " folder: " + mode + " , with mask: " + mask + "\n");
    };
    folder(home, "700", "700");
    folder(home + "/.local", "500", "500");
    expected += kStamp + ("[INFO] Permissions for " + home + "/.local folder not sufficient, truing to grant\n");
    expected += kStamp + std::string("[INFO] Result: 1. Error: No error\n");
    const std::string share = home + "/.local/share";
    folder(share, "755", "700");
    expected += kStamp + ("[INFO] Checking permissions for " + share + "/applications folder.\n");
    expected +=
        kStamp + ("[INFO] There is no folder at location " + share + "/applications, but we will create it later.\n");
    folder(home, "700", "700");
    folder(home + "/.local", "700", "700");
    folder(share, "755", "700");
    folder(share + "/Corvana", "751", "700");
    EXPECT_EQ(log(), expected);
}

TEST_F(ActionsTest, MissingFolderInsideTheChainFails) {
    setup_.targetFolder = setup_.home / "nowhere" / "applications";
    Outcome outcome;
    OVFileSystemCheckAction(outcome, setup_).launch();
    EXPECT_FALSE(outcome.finished);
    EXPECT_NE(outcome.text.find(setup_.home.string() + "/nowhere folder."), std::string::npos) << outcome.text;
    EXPECT_NE(log().find("/nowhere folder is locked. Cant unlock. Error: No such file or directory\n"),
              std::string::npos);
}

TEST_F(ActionsTest, PayloadInsideTheInstallTreeIsRefused) {
    struct Case {
        fs::path payload;
        bool refused;
    };
    const Case cases[] = {
        {setup_.payloadFolder, false},
        {setup_.installTree, true},
        {setup_.installTree / "sub", true},
        {setup_.installTree.parent_path() / "corvana-other", false},
        {setup_.installTree / ".." / "corvana" / "x", true},
    };
    for (const bool openPage : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.payload.string() + (openPage ? " open page" : " close"));
            std::vector<std::string> asked, opened;
            InstallerSetup setup = setup_;
            setup.payloadFolder = c.payload;
            setup.ask = [&](const std::string& message, const std::string& informative, const std::string& yes,
                            const std::string& no) {
                asked = {message, informative, yes, no};
                return openPage;
            };
            setup.openURL = [&](const std::string& url) { opened.push_back(url); };
            const size_t logged = log().size();
            Outcome outcome;
            OVSelfConsistencyCheckAction(outcome, setup).launch();
            EXPECT_EQ(outcome.finished, !c.refused);
            if (!c.refused) {
                EXPECT_TRUE(asked.empty());
                continue;
            }
            EXPECT_EQ(outcome.description, "Application update has no support, will be reinstalled from the web.");
            ASSERT_EQ(asked.size(), 4u);
            EXPECT_NE(asked[0].find("from\nhttps://www.orvanta.com/beta"), std::string::npos) << asked[0];
            EXPECT_EQ(asked[1], "Please contact technical support to get details.");
            EXPECT_EQ(asked[2], "Open page");
            EXPECT_EQ(asked[3], "Close");
            EXPECT_EQ(opened,
                      openPage ? std::vector<std::string>{"https://www.orvanta.com/beta"} : std::vector<std::string>{});
            EXPECT_EQ(log().find("Installer opening a web page", logged) != std::string::npos, openPage);
        }
    }
}

TEST_F(ActionsTest, InstallerFolderRemovedOnlyWhenNamedForCleanup) {
    struct Case {
        const char* folder;
        bool removed;
    };
    const Case cases[] = {{"Orvanta", true}, {"orvanta", false}, {"VZ-abcdef", false}};
    for (const Case& c : cases) {
        InstallerSetup setup = setup_;
        setup.payloadFolder = root_ / "hand-over" / c.folder;
        fs::create_directories(setup.payloadFolder);
        std::ofstream(setup.payloadFolder / "LaunchParams.cfg") << "login=a\n";
        Outcome outcome;
        OVDeleteInstaller(outcome, setup).launch();
        EXPECT_TRUE(outcome.finished) << c.folder;
        EXPECT_EQ(fs::exists(setup.payloadFolder), !c.removed) << c.folder;
        fs::remove_all(root_ / "hand-over");
    }
    EXPECT_EQ(log(), std::string(kStamp) + "[INFO] Removing installer bundle folder " + (root_ / "hand-over").string() +
                         "/Orvanta\n" + kStamp + "[INFO] Succeded to remove installer bundle\n");
}

TEST_F(ActionsTest, InstallerFolderThatCannotBeRemovedFails) {
    const fs::path parent = root_ / "locked";
    setup_.payloadFolder = parent / "Orvanta";
    fs::create_directories(setup_.payloadFolder / "inner");
    std::ofstream(setup_.payloadFolder / "inner" / "file") << "x";
    chmod((setup_.payloadFolder / "inner").c_str(), 0500);
    if (access((setup_.payloadFolder / "inner").c_str(), W_OK) == 0) GTEST_SKIP() << "running with every right";
    Outcome outcome;
    OVDeleteInstaller(outcome, setup_).launch();
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.description, "Failed to remove installer bundle. Please, contact customer support.");
}

}  // namespace actions_test

namespace actions_test_processes {

namespace fs = std::filesystem;
using namespace Installer;
using actions_test::Outcome;
using actions_test::slurp;

// A stand-in client: a copy of sleep under the installed program's name, so its /proc exe is that path.
pid_t startClient(const fs::path& program, bool ignoreTerm) {
    pid_t pid = fork();
    if (pid == 0) {
        if (ignoreTerm) signal(SIGTERM, SIG_IGN);
        execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits until the child runs the program (after exec); bounded.
bool awaitExec(pid_t pid, const fs::path& program) {
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program) return true;
        usleep(2000);
    }
    return false;
}

class KillAppActionTest : public actions_test::ActionsTest {};

TEST_F(KillAppActionTest, StopsTheUsersClientsOnlyWhileTheLockIsHeld) {
    setup_.clientProgram = setup_.installTree / "corvana";
    setup_.clientLock = root_ / "run" / "corvana.lock";
    setup_.stopWait = std::chrono::milliseconds(300);
    fs::copy_file("/bin/sleep", setup_.clientProgram);
    struct Case {
        const char* name;
        bool lock;
        bool client;
        bool ignoresTerm;
        bool stopped;
        int signal;
    };
    const Case cases[] = {
        {"closes on SIGTERM", true, true, false, true, SIGTERM},
        {"ignores SIGTERM: killed after the wait", true, true, true, true, SIGKILL},
        {"no lock: left alone", false, true, false, false, 0},
        {"lock without a client", true, false, false, false, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(setup_.applicationFolder);
        std::ofstream(setup_.clientLock).flush();
        int lockFd = open(setup_.clientLock.c_str(), O_RDWR);
        ASSERT_GE(lockFd, 0);
        if (c.lock) {
            ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0);
        }
        pid_t pid = c.client ? startClient(setup_.clientProgram, c.ignoresTerm) : 0;
        if (c.client) {
            ASSERT_TRUE(awaitExec(pid, setup_.clientProgram)) << c.name;
        }
        const auto start = std::chrono::steady_clock::now();
        Outcome outcome;
        OVKillAppAction(outcome, setup_).launch();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(outcome.finished) << c.name;
        const std::string path = setup_.clientProgram.string();
        std::string expected = std::string(actions_test::kStamp) + "[INFO] Action OVKillAppAction launching\n";
        if (c.stopped) {
            expected += actions_test::kStamp + ("[INFO] Killing client application at path " + path + "\n");
            expected += actions_test::kStamp + ("[INFO] Killed client application at path " + path + "\n");
        } else {
            expected += actions_test::kStamp + std::string("[INFO] No client application were running at the moment\n");
        }
        EXPECT_EQ(log(), expected) << c.name;
        if (c.client) {
            if (!c.stopped) kill(pid, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
            if (c.stopped) {
                EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
            }
        }
        if (c.signal == SIGKILL) {
            EXPECT_GE(took, setup_.stopWait) << c.name;
        }
        if (c.signal == SIGTERM) {
            EXPECT_LT(took, setup_.stopWait) << c.name;
        }
        close(lockFd);
    }
}

class LaunchAppActionTest : public actions_test::ActionsTest {
protected:
    void SetUp() override {
        ActionsTest::SetUp();
        // Writes its command line (as the kernel shows it) and what it read on its input, then a last line.
        setup_.clientProgram = setup_.installTree / "corvana";
        std::ofstream(setup_.clientProgram) << "#!/bin/sh\n"
                                            << "out=" << (root_ / "client.out").string() << "\n"
                                            << "tr '\\0' '|' < /proc/$$/cmdline > \"$out.tmp\"\n"
                                            << "echo >> \"$out.tmp\"\n"
                                            << "cat >> \"$out.tmp\"\n"
                                            << "echo end >> \"$out.tmp\"\n"
                                            << "mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(setup_.clientProgram, fs::perms::owner_all);
        setup_.arguments = {"cvn-installer"};
    }
    std::string clientOutput() const {
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(root_ / "client.out")) return slurp(root_ / "client.out");
            usleep(5000);
        }
        return {};
    }
};

TEST_F(LaunchAppActionTest, SecretsReachTheClientOnItsInputOnly) {
    std::ofstream(setup_.payloadFolder / "LaunchParams.cfg")
        << "meetingID=123\nlogin=ann@example.org\npassword=hunter2\nsecurityToken=t0k\n";
    Outcome outcome;
    OVLaunchAppAction(outcome, setup_).launch();
    EXPECT_TRUE(outcome.finished);
    const std::string script = setup_.clientProgram.string();
    EXPECT_EQ(clientOutput(), "/bin/sh|" + script + "|-j|123|-s|ann@example.org|--secrets-stdin|\n" +
                                  "securityToken=t0k\npassword=hunter2\nend\n");
    EXPECT_FALSE(fs::exists(setup_.payloadFolder / "LaunchParams.cfg"));
    const std::string text = log();
    EXPECT_NE(text.find("[INFO] Launching client application with parameters '(-j, 123, -s1, ********, -s, "
                        "ann@example.org, ********)'\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("t0k"), std::string::npos);
}

TEST_F(LaunchAppActionTest, ArgumentsComeFromTheFirstSourceThatHasThem) {
    struct Case {
        const char* name;
        std::vector<std::string> own;
        const char* file;  // nullptr: no file
        const char* payload;
        std::string cmdline;
    };
    const Case cases[] = {
        {"own arguments win over the file", {"-j", "42"}, "meetingID=7\n", "Viziano", "|-j|42|"},
        {"a serial number alone is none", {"-psn_0_1"}, "meetingID=7\n", "Viziano", "|-j|7|"},
        {"empty file: no arguments, the name unread", {}, "", "Viziano_abc.deb", "|"},
        {"token from the payload name", {}, nullptr, "Viziano_abc.deb", "|-st|abc|"},
        {"installer token means none", {}, nullptr, "Viziano_installer.deb", "|"},
        {"plain name", {}, nullptr, "Viziano", "|"},
    };
    for (const Case& c : cases) {
        fs::remove(root_ / "client.out");
        fs::remove_all(setup_.applicationFolder);
        setup_.arguments = {"cvn-installer"};
        setup_.arguments.insert(setup_.arguments.end(), c.own.begin(), c.own.end());
        setup_.payloadName = c.payload;
        if (c.file) std::ofstream(setup_.payloadFolder / "LaunchParams.cfg") << c.file;
        Outcome outcome;
        OVLaunchAppAction(outcome, setup_).launch();
        EXPECT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(clientOutput(), "/bin/sh|" + setup_.clientProgram.string() + c.cmdline + "\nend\n") << c.name;
        EXPECT_EQ(log().find("There is no LaunchParams.cfg file") != std::string::npos, c.file == nullptr) << c.name;
        fs::remove(setup_.payloadFolder / "LaunchParams.cfg");
    }
}

TEST_F(LaunchAppActionTest, TheInstalledEntryBecomesTheLinksDefaultHandlerWhateverTheRegistrationSays) {
    const fs::path config = root_ / "config";
    setup_.desktopEntry = root_ / "usr/share/applications/corvana.desktop";
    struct Case {
        const char* name;
        std::vector<std::string> tool;
        const char* errors;
        bool registered;
    };
    const Case cases[] = {
        {"registered",
         {"/usr/bin/env", "XDG_CONFIG_HOME=" + config.string(), "/usr/bin/xdg-mime", "default"},
         "",
         true},
        {"the tool fails", {"/bin/false"}, "exit status 1", false},
        {"no tool", {"/nonexistent/xdg-mime", "default"}, "not started", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config);
        fs::remove(root_ / "client.out");
        fs::remove(setup_.applicationFolder / "logging" / "cvn-installer.log");
        setup_.registerTool = c.tool;
        Outcome outcome;
        OVLaunchAppAction(outcome, setup_).launch();
        EXPECT_TRUE(outcome.finished);
        EXPECT_FALSE(clientOutput().empty());
        const std::string mimeapps = slurp(config / "mimeapps.list");
        EXPECT_EQ(mimeapps.find("x-scheme-handler/qa-plenaro=corvana.desktop\n") != std::string::npos, c.registered)
            << mimeapps;
        std::string words;
        for (const auto& w : c.tool) words += w + " ";
        const std::string text = log();
        EXPECT_NE(text.find("[INFO] Registering app in launch serveces '" + words +
                            "corvana.desktop x-scheme-handler/qa-plenaro'\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("[INFO] Registration errors: ") + c.errors + "\n"), std::string::npos) << text;
    }
}

TEST_F(LaunchAppActionTest, MissingProgramFailsWithTheLaunchTexts) {
    setup_.clientProgram = setup_.installTree / "gone";
    Outcome outcome;
    OVLaunchAppAction(outcome, setup_).launch();
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.text, "Installer failure: can not launch installed application. No such file or directory");
    EXPECT_EQ(outcome.description,
              "Installer failure: can not launch installed application. \nPlease try to restart the application once "
              "again, or contact support.");
}

}  // namespace actions_test_processes
