// The whole update on 127.0.0.1: a client child finds the next version at the update server, downloads and checks
// it, starts the update script and closes; the script hands the package to the installer (its test build, which
// installs into a scratch root of the test's own), and the installed client starts with the hand-over's arguments,
// its password on its input. A package the installer refuses leaves the old client, started as it was.
#include "cvn_testing/FakeUpdateServer.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace update_loop_test {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
}

constexpr fs::perms kProgram = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;

// Starts a program with the environment given; its pid, or -1.
pid_t start(const std::vector<std::string>& words, const std::vector<std::string>& env) {
    std::vector<std::string> w = words, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : w) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// The exit status of a started program, or -1 when it did not end within the bound (it is then killed).
int finish(pid_t pid, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& words) {
    std::vector<std::string> env{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    const pid_t pid = start(words, env);
    return pid < 0 ? -1 : finish(pid, std::chrono::seconds(60));
}

// A client program that writes its version, its command line and its input to `out`.
std::string recordingClient(const std::string& version, const fs::path& out) {
    return "#!/bin/sh\nout=" + out.string() + "\necho " + version +
           " > \"$out.tmp\"\ntr '\\0' '|' < /proc/$$/cmdline >> \"$out.tmp\"\n"
           "echo >> \"$out.tmp\"\ncat >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
}

class UpdateLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-update-loop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        scratch_ = root_ / "scratch";
        for (const char* sub : {"var/lib/dpkg/updates", "var/lib/dpkg/info", "var/log"})
            fs::create_directories(scratch_ / sub);
        write(scratch_ / "var/lib/dpkg/status", "");
        // The key the installed client shipped, which the privileged side checks packages against.
        write(scratch_ / "usr/share/corvana/update-key.pem", server_.publicKeyPem());
        fs::create_directories(root_ / "home");
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        // The install folder of the running client: its update script, the installer, and the client itself.
        write(install() / "Viziano-update.sh", slurp(CVN_UPDATE_SCRIPT), kProgram);
        write(install() / "cvn-installer", slurp(CVN_INSTALLER_PROGRAM), kProgram);
        write(install() / "corvana", recordingClient("old", output()), kProgram);
        write(root_ / "key.pem", server_.publicKeyPem());
        write(root_ / "ca.pem", cvn::testing::FakeUpdateServer::caCertificatePem());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path install() const { return root_ / "install/Corvana"; }
    fs::path runtime() const { return root_ / "run"; }
    fs::path output() const { return root_ / "client.out"; }

    // The package of the next build, as the package tool takes it.
    std::string package(const std::string& version, const std::string& minimumSystem) {
        const fs::path stage = root_ / ("stage-" + version);
        write(stage / "DEBIAN/control", "Package: corvana\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Corvana <dev@corvana.invalid>\n"
                                            "Description: the client\nX-Minimum-System-Version: " +
                                            minimumSystem + "\n");
        write(stage / "usr/lib/corvana/corvana", recordingClient(version, output()), kProgram);
        write(stage / "usr/share/applications/corvana.desktop", "[Desktop Entry]\nName=Corvana\n");
        const fs::path deb = root_ / ("corvana_" + version + ".deb");
        EXPECT_EQ(run({"/usr/bin/dpkg-deb", "--root-owner-group", "-Zgzip", "--build", stage.string(), deb.string()}),
                  0);
        return slurp(deb);
    }
    void offer(const std::string& name, const std::string& bytes) {
        server_.setChangelog("en", "#### Version 3.13.0\n- Faster joins\n");
        server_.addPackage(name, bytes);
        server_.setConfig("check_update", R"({"action":"update_available","changelog_dir":")" + server_.baseUrl() +
                                              R"(/changelog","package":{"installer":")" + name +
                                              R"(","installer_url":")" + server_.fileUrl(name) +
                                              R"(","version":"3.13.0"}})");
    }

    // Runs the client child with the arguments of its session; its exit status.
    int runClient(const std::vector<std::string>& arguments) {
        std::vector<std::string> words{CVN_UPDATE_LOOP_CLIENT, server_.baseUrl(), (root_ / "key.pem").string(),
                                       (root_ / "ca.pem").string(), install().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env{"HOME=" + (root_ / "home").string(),
                                     "XDG_RUNTIME_DIR=" + runtime().string(),
                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                     "TZ=UTC",
                                     "LC_ALL=C",
                                     "VZ_WAIT_SECONDS=30",
                                     "CVN_INSTALLER_SCRATCH_ROOT=" + scratch_.string(),
                                     "CVN_INSTALLER_SCRATCH_KEY=" + server_.publicKeyPem()};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
        const pid_t pid = start(words, env);
        return pid < 0 ? -1 : finish(pid, std::chrono::seconds(90));
    }
    // What the started client wrote, once the update script has ended and removed its working folder.
    std::string clientOutput() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            bool working = false;
            for (const auto& entry : fs::directory_iterator(runtime())) working |= entry.is_directory();
            if (!working && fs::exists(output())) return slurp(output());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    std::string installed() const {
        const fs::path out = root_ / "query.out";
        const std::string command = "/usr/bin/dpkg-query --admindir=" + (scratch_ / "var/lib/dpkg").string() +
                                    " --show --showformat='${Version}' corvana > " + out.string() + " 2>/dev/null";
        run({"/bin/sh", "-c", command});
        return slurp(out);
    }
    std::string installerLog() const { return slurp(root_ / "home/.local/share/Corvana/logging/cvn-installer.log"); }

    fs::path root_;
    fs::path scratch_;
    cvn::testing::FakeUpdateServer server_;
};

TEST_F(UpdateLoopTest, TheNextVersionIsInstalledAndStartsWithTheSessionsArgumentsItsPasswordOnItsInput) {
    offer("corvana_3.13.0_all.deb", package("3.13.0", "1"));
    ASSERT_EQ(runClient({"--host", "-s", "ann@example.org", "hunter2"}), 0);

    const std::string out = clientOutput();
    ASSERT_FALSE(out.empty()) << installerLog();
    EXPECT_EQ(installed(), "3.13.0");
    const std::string program = (scratch_ / "usr/lib/corvana/corvana").string();
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
              "3.13.0\n/bin/sh|" + program + "|--host|-u|10|-s|ann@example.org|--secrets-stdin|\n")
        << out;
    EXPECT_EQ(out.substr(out.find('\n', out.find('\n') + 1) + 1), "password=hunter2\n");
    const std::string log = installerLog();
    EXPECT_NE(log.find("[INFO] Terminating installer\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    // Nothing of the hand-over stays: not the download, not the working folder.
    EXPECT_TRUE(fs::is_empty(runtime()));
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "home"))
        EXPECT_NE(entry.path().extension(), ".deb") << entry.path();
}

TEST_F(UpdateLoopTest, APackageTheInstallerRefusesLeavesTheOldClientWhichStartsAsItWas) {
    offer("corvana_3.13.0_all.deb", package("3.13.0", "999"));
    ASSERT_EQ(runClient({"--host", "-s", "ann@example.org", "hunter2"}), 0);

    const std::string out = clientOutput();
    EXPECT_EQ(out, "old\n/bin/sh|" + (install() / "corvana").string() + "|\n") << installerLog();
    EXPECT_EQ(installed(), "");
    const std::string log = installerLog();
    EXPECT_NE(log.find("[ERROR] Error: "), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(runtime()));
}

}  // namespace update_loop_test
