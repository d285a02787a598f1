// The update script run on a stand-in package in a folder of the test's own, with a stand-in cvn-installer and
// client in a stand-in install folder: nothing of the system is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace update_script_test {

namespace fs = std::filesystem;

void writeScript(const fs::path& path, const std::string& text) {
    {
        // The inner block closes the stream before the mode is set and the script is run: Linux
        // refuses to execute a file that is still open for writing, and the text must have reached
        // the file by then.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::permissions(path, fs::perms::owner_all);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for a file that a program in the background writes; bounded.
std::string awaitFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = slurp(path);
        // The shell creates the file empty before the text arrives, so a final newline marks a
        // finished line. After ten seconds whatever is there is returned, and the caller's
        // comparison fails with that text instead of the test hanging.
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return slurp(path);
}

// A process that has ended and been collected: its id names nobody.
pid_t endedProcess() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    // Collecting the child matters: until then it is a zombie, whose id kill -0 still finds. A
    // failed spawn returns 0 above instead of an id.
    waitpid(pid, &status, 0);
    return pid;
}

class UpdateScriptTest : public ::testing::Test {
public:
    UpdateScriptTest() {
        root = fs::temp_directory_path() / ("cvn-update-script-" + std::to_string(::getpid()));
        fs::remove_all(root);
        work = root / "VZ-a1b2c3";
        fs::create_directories(work);
        fs::create_directories(root / "opt/Corvana");
        fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);
        {
            std::ofstream(work / "Viziano") << "!<arch>\ndebian-binary   the new client";
            std::ofstream(work / "Viziano.sig") << "signature";
            std::ofstream(work / "LaunchParams.cfg") << "login=ann\npassword=s3cr3t\n";
        }
        // The installer notes its arguments, its folder, what it could read there, its input and whether the old
        // client was gone by then.
        const std::string installed = (root / "installed").string();
        // The count in brackets shows how the arguments were split, newlines of the file become
        // bars, and the echo after cat leaves a blank line when the input is empty. INSTALL_EXIT,
        // passed down through the environment, sets the exit status and counts as 0 when absent.
        writeScript(root / "opt/Corvana/cvn-installer",
                    "#!/bin/sh\n"
                    "{ echo \"[$#] $*\"; pwd; tr '\\n' '|' < LaunchParams.cfg; echo; cat; echo\n"
                    "  if kill -0 \"$OLD_PID\" 2>/dev/null; then echo alive; else echo gone; fi; } > '" +
                        installed + "'\nexit ${INSTALL_EXIT:-0}\n");
        writeScript(root / "opt/Corvana/corvana",
                    "#!/bin/sh\necho \"[$#] $*\" > '" + (root / "started").string() + "'\n");
    }
    ~UpdateScriptTest() override { fs::remove_all(root); }

    // Runs the script to its end with the six arguments and the extra environment; its exit status.
    int run(pid_t old, const std::string& package = "Viziano", std::vector<std::string> extraEnv = {},
            const fs::path& folder = {}) {
        std::vector<std::string> args = {CVN_UPDATE_SCRIPT,
                                         (folder.empty() ? work : folder).string(),
                                         std::to_string(old),
                                         (root / "opt").string(),
                                         (root / "opt/Corvana").string(),
                                         arguments,
                                         package};
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "VZ_PRODUCT_NAME=Corvana",
                                        "OLD_PID=" + std::to_string(old)};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argv, envp;
        // The pointers lead into the strings of args and env, so both lists must be complete
        // before this point and stay unchanged until the spawn. Each array ends with a null
        // pointer, as posix_spawn requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // -1 stands for a spawn that failed or a script ended by a signal; it matches no real exit
        // status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path root;
    fs::path work;
    std::string arguments;
};

TEST_F(UpdateScriptTest, WaitsForTheOldClientThenHandsOverToTheInstallerInTheWorkingFolder) {
    // The old client ends a moment after the script started.
    pid_t old = 0;
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("0.4"), nullptr};
    ASSERT_EQ(posix_spawn(&old, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // The thread collects the sleeping child as soon as it ends. Left as a zombie, it would still
    // answer kill -0 and the installer would note "alive".
    std::thread reaper([old] {
        int status = 0;
        waitpid(old, &status, 0);
    });
    // Words, never patterns: "*" stays as it is.
    arguments = "-j  42 * ";
    const int status = run(old);
    reaper.join();
    EXPECT_EQ(status, 0);
    // The double space vanishes and the star is not expanded, so the installer sees three words;
    // the empty line before "gone" is its empty input.
    EXPECT_EQ(slurp(root / "installed"), "[3] -j 42 *\n" + work.string() + "\nlogin=ann|password=s3cr3t|\n\ngone\n");
    // The installer starts the new client itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(root / "started"));
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(UpdateScriptTest, EndsWithoutLeavingTheFolderBehindWhateverGoesWrong) {
    struct Case {
        // The name also selects the branch below, so a row renamed here must be renamed there; an
        // unknown name falls into the last branch.
        const char* name;
        int expected;
        bool installs;
        const char* started;  // the client's command line, or nothing
    };
    // One case deletes the installer, so an untouched copy outside the install folder restores it
    // for each round.
    fs::copy_file(root / "opt/Corvana/cvn-installer", root / "cvn-installer");
    const Case cases[] = {
        // The installer has said why; the client as it was starts, without the hand-over's arguments.
        {"the installer fails", 1, true, "[0] \n"},
        {"no installer", 4, false, nullptr},
        {"the old client does not end", 3, false, nullptr},
        {"a package name with a folder", 2, false, nullptr},
        {"no package there", 2, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run is expected to remove the working folder, so it is built again. The two output
        // files are deleted so that one left by an earlier case cannot count for this one.
        fs::create_directories(work);
        std::ofstream(work / "Viziano") << "package";
        std::ofstream(work / "LaunchParams.cfg") << "argument=-u\nargument=10\n";
        writeScript(root / "opt/Corvana/cvn-installer", slurp(root / "cvn-installer"));
        fs::remove(root / "installed");
        fs::remove(root / "started");
        const std::string name = c.name;
        int status = -1;
        if (name == "the installer fails") {
            status = run(endedProcess(), "Viziano", {"INSTALL_EXIT=1"});
        } else if (name == "no installer") {
            fs::remove(root / "opt/Corvana/cvn-installer");
            status = run(endedProcess());
        } else if (name == "the old client does not end") {
            // The test process itself plays the old client: it outlives the run, so the wait can
            // end only by its limit, cut here to one second.
            status = run(::getpid(), "Viziano", {"VZ_WAIT_SECONDS=1"});
        } else if (name == "a package name with a folder") {
            status = run(endedProcess(), "../Viziano");
        } else {
            fs::remove(work / "Viziano");
            status = run(endedProcess());
        }
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(fs::exists(root / "installed"), c.installs);
        if (c.started) {
            // The client may still be writing when the script has returned, hence the wait. In the
            // other cases a short pause gives a client started by mistake time to show itself.
            EXPECT_EQ(awaitFile(root / "started"), c.started);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(fs::exists(root / "started"));
        }
        EXPECT_FALSE(fs::exists(work));
    }
}

TEST_F(UpdateScriptTest, NeverRemovesAFolderItWasNotGivenByTheClient) {
    const fs::path other = root / "precious";
    fs::create_directories(other);
    std::ofstream(other / "Viziano") << "package";
    // The package is present under its usual name, so the refusal with status 2 comes from the
    // folder and not from a missing package.
    EXPECT_EQ(run(endedProcess(), "Viziano", {}, other), 2);
    EXPECT_TRUE(fs::exists(other / "Viziano"));
    EXPECT_FALSE(fs::exists(root / "installed"));
}

}  // namespace update_script_test
