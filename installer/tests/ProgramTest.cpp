// The installer program's whole run (its test build, installing into a scratch root of the test's own) in a
// temporary home: a signed package of the next version handed over in a working folder, installed in place, and
// the new client started with the hand-over's arguments, its password on its input.
#include "cvn_installer/Actions.h"

#include "InstallerTesting.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes missing parent folders and replaces old content. The temporary stream closes at the end of
// the statement, so the text is on disk before a program started next reads it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Each test gets its own root with a scratch system, a home and a new signing key. Tests build a
// package, write it with its signature into a working folder, run the installer there, then check
// the scratch package database, the log and what the client wrote.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-installer-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        scratch_ = root_ / "scratch";
        fs::create_directories(scratch_ / "var/lib/dpkg/updates");
        fs::create_directories(scratch_ / "var/lib/dpkg/info");
        fs::create_directories(scratch_ / "var/log");
        // An empty status file is a valid dpkg database with no packages installed, so each test
        // starts without a client.
        write(scratch_ / "var/lib/dpkg/status", "");
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "run");
        // The key the installed client shipped, which the privileged side checks packages against.
        write(scratch_ / "usr/share/corvana/update-key.pem", signer_.publicPem());
    }
    void TearDown() override { fs::remove_all(root_); }

    // A package whose client writes its command line and its input to client.out.
    std::string package(const std::string& version) {
        const fs::path stage = root_ / ("stage-" + version);
        write(stage / "DEBIAN/control", "Package: corvana\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Corvana <dev@corvana.invalid>\n"
                                            "Description: the client\nX-Minimum-System-Version: 1\n");
        const std::string out = (root_ / "client.out").string();
        // The script writes its version, its command line with the NUL separators turned into '|',
        // and then its input up to end of file. It collects these in client.out.tmp and renames
        // that at the end, so a reader that sees client.out sees all of it.
        write(stage / "usr/lib/corvana/corvana",
              "#!/bin/sh\nout=" + out + "\necho " + version +
                  " > \"$out.tmp\"\ntr '\\0' '|' < /proc/$$/cmdline >> \"$out.tmp\"\n"
                  "echo >> \"$out.tmp\"\ncat >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
        // Files written through a stream are not executable, and the package carries the modes of
        // the staged files.
        fs::permissions(stage / "usr/lib/corvana/corvana", fs::perms::owner_all | fs::perms::group_exec |
                                                               fs::perms::others_exec | fs::perms::group_read |
                                                               fs::perms::others_read);
        write(stage / "usr/share/applications/corvana.desktop", "[Desktop Entry]\nName=Corvana\n");
        const fs::path deb = root_ / ("corvana_" + version + ".deb");
        // The --root-owner-group option records root as the owner of the files, so the package can
        // be built by an ordinary user.
        EXPECT_EQ(Installer::runProgram(
                      {"/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "--build", stage.string(), deb.string()}),
                  0);
        return slurp(deb);
    }

    // Runs the program in `work` with its arguments; its exit status.
    int run(const fs::path& work, const std::vector<std::string>& arguments) {
        // The child gets this list in place of the test's own environment, which keeps the real
        // home and settings out of the run. Only UBSAN_OPTIONS is passed through.
        std::vector<std::string> env{"HOME=" + (root_ / "home").string(),
                                     "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                     "TZ=UTC",
                                     "CVN_INSTALLER_SCRATCH_ROOT=" + scratch_.string(),
                                     "CVN_INSTALLER_SCRATCH_KEY=" + signer_.publicPem()};
        if (const char* ubsan = getenv("UBSAN_OPTIONS")) env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
        std::vector<std::string> words{CVN_INSTALLER_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // These arrays point into the strings of words and env, so neither vector may change once
        // they are filled. Both must end in a null pointer.
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the folder in the child only; the test process stays where it is.
        posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal gives -1, as a failed start does, which no real exit status
        // (0 to 255) can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string clientOutput() const {
        // The client may still be running after the installer has exited, so this polls every 5
        // ms, for about 5 seconds in all, and then gives an empty string.
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(root_ / "client.out")) return slurp(root_ / "client.out");
            usleep(5000);
        }
        return {};
    }
    std::string installed() const {
        std::string out;
        // Asks the scratch database through --admindir, so a package installed on the machine
        // itself doesn't count.
        Installer::runProgram({"/usr/bin/dpkg-query", "--admindir=" + (scratch_ / "var/lib/dpkg").string(), "--show",
                               "--showformat=${Version}", "corvana"},
                              &out);
        return out;
    }

    fs::path root_;
    fs::path scratch_;
    installer_testing::Signer signer_;
};

TEST_F(ProgramTest, UpdateInstallsTheNextVersionAndStartsItWithTheHandOversArguments) {
    const std::string old = package("4.1.7");
    const std::string next = package("4.1.8");
    write(root_ / "first/Viziano", old);
    write(root_ / "first/Viziano.sig", signer_.sign(old));
    // The old client must not start here: its client.out would satisfy the wait in clientOutput()
    // before the new client had written anything.
    ASSERT_EQ(run(root_ / "first", {"-skip_launch"}), 0)
        << slurp(root_ / "home/.local/share/Corvana/logging/cvn-installer.log");
    ASSERT_EQ(installed(), "4.1.7");

    const fs::path work = root_ / "Orvanta";
    write(work / "Viziano", next);
    write(work / "Viziano.sig", signer_.sign(next));
    write(work / "LaunchParams.cfg", "meetingID=123\nlogin=ann@example.org\npassword=hunter2\n");
    ASSERT_EQ(run(work, {}), 0);
    EXPECT_EQ(installed(), "4.1.8");
    const std::string program = (scratch_ / "usr/lib/corvana/corvana").string();
    // The kernel puts the script's interpreter first on the command line, and the last '|' is the
    // NUL that ends the final argument. The password is absent from the arguments: --secrets-stdin
    // stands in its place and the value arrives as a line on the input.
    EXPECT_EQ(clientOutput(),
              "4.1.8\n/bin/sh|" + program + "|-j|123|-s|ann@example.org|--secrets-stdin|\npassword=hunter2\n");
    // The hand-over folder bears the cleanup name: nothing of it stays.
    EXPECT_FALSE(fs::exists(work));
    const std::string log = slurp(root_ / "home/.local/share/Corvana/logging/cvn-installer.log");
    EXPECT_NE(log.find("] [INFO] Launched installer v"), std::string::npos);
    // The log shows the arguments as built from the launch file, with the password masked; the
    // next check makes sure its text appears nowhere else in the log.
    EXPECT_NE(log.find("'(-j, 123, -s, ann@example.org, ********)'"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_NE(log.find("[INFO] Terminating installer\n"), std::string::npos);
}

TEST_F(ProgramTest, RefusedPackageFailsAndLeavesTheOldClient) {
    const std::string old = package("4.1.7");
    write(root_ / "first/Viziano", old);
    write(root_ / "first/Viziano.sig", signer_.sign(old));
    ASSERT_EQ(run(root_ / "first", {"-skip_launch"}), 0)
        << slurp(root_ / "home/.local/share/Corvana/logging/cvn-installer.log");

    const std::string next = package("4.1.8");
    const fs::path work = root_ / "VZ-abcdef";
    write(work / "Viziano", next);
    // A well-formed signature over the right bytes, but from a key other than the one in
    // update-key.pem, so only the check against that key can refuse it.
    write(work / "Viziano.sig", installer_testing::Signer().sign(next));
    EXPECT_EQ(run(work, {"-u", "10"}), 1);
    EXPECT_EQ(installed(), "4.1.7");
    // This run did not pass -skip_launch, so a missing client.out shows that the refusal itself
    // kept any client from being started.
    EXPECT_FALSE(fs::exists(root_ / "client.out"));
    const std::string log = slurp(root_ / "home/.local/share/Corvana/logging/cvn-installer.log");
    EXPECT_NE(log.find("] [ERROR] Error: Package signature check failed: "), std::string::npos) << log;
}

}  // namespace program_test
