// Single instance across real processes: each test starts instances of a small application program as children.
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    return cvn::testing::eventually(condition, limit, 20ms);
}

class Child {
public:
    // launcher: words put before the program (running it as another user, say).
    // outputFile: where its standard output and error go (inherited when empty).
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::vector<std::string>& launcher = {}, const std::string& outputFile = {}) {
        std::vector<char*> argv;
        for (const auto& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(CVN_INSTANCE_CHILD));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!outputFile.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }
    void signal(int s) { ::kill(m_pid, s); }
    // The exit status once the child has ended, within the limit; -1 when it did not.
    int waitExit(std::chrono::seconds limit = 30s) {
        if (m_status) return *m_status;
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit);
        if (!ended) return -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Links in folder to the libraries of ours the child program loads, for a child run as another user: the build tree
// may lie below a folder only we can enter. Empty where the program links them statically.
void linkChildLibraries(const fs::path& folder) {
    fs::create_directories(folder);
    FILE* trace = ::popen("LD_TRACE_LOADED_OBJECTS=1 '" CVN_INSTANCE_CHILD "'", "r");
    ASSERT_NE(trace, nullptr);
    char line[4096];
    while (std::fgets(line, sizeof line, trace)) {
        // "\tlibname.so => /path/libname.so (0x...)"
        std::istringstream words(line);
        std::string name, arrow, path;
        if (!(words >> name >> arrow >> path) || arrow != "=>" || path.rfind("/usr/", 0) == 0 ||
            path.rfind("/lib", 0) == 0 || path.front() != '/')
            continue;
        std::error_code error;
        fs::create_hard_link(path, folder / name, error);
        if (error) fs::copy_file(path, folder / name, fs::copy_options::overwrite_existing);
    }
    ::pclose(trace);
}

class InstanceProcessTest : public ::testing::Test {
protected:
    InstanceProcessTest() {
        char pattern[] = "/tmp/cvn_instances_XXXXXX";
        root = ::mkdtemp(pattern);
        name = "cvn_proc_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    ~InstanceProcessTest() override {
        boost::interprocess::message_queue::remove(("MQ_" + name).c_str());
        boost::interprocess::message_queue::remove(queue().c_str());
        fs::remove_all(root);
    }

    // The instances' queue: the plain name and the suffix the first of them kept in the runtime folder.
    std::string queue() const {
        std::string suffix;
        std::ifstream(root / "run" / (name + ".queue")) >> suffix;
        return "MQ_" + name + (suffix.empty() ? "" : "_" + suffix);
    }

    // Each instance has a data folder of its own (its log file); all share the runtime folder (the token).
    std::vector<std::string> environment(const std::string& instance, bool multiple = false) const {
        std::vector<std::string> env = {"CVN_TEST_INSTANCE_NAME=" + name, "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "XDG_DATA_HOME=" + (root / instance).string(), "HOME=" + root.string(),
                                        "ASAN_OPTIONS=detect_leaks=0"};
        if (multiple) env.push_back("CVN_MULTIPLE_INSTANCES=");
        return env;
    }
    static std::string textOf(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string log(const std::string& instance) const {
        std::ifstream in(root / instance / "Corvana" / "logging" / "Corvana.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool logHas(const std::string& instance, const std::string& text) const {
        return log(instance).find(text) != std::string::npos;
    }
    // Running: its start-up command line has run, so it listens for instance messages.
    bool waitRunning(const std::string& instance) const {
        return waitUntil(
            [&] { return logHas(instance, "[command line] execute:") && fs::exists("/dev/shm/" + queue()); });
    }

    fs::path root;
    std::string name;
    size_t registered = 0;
};

TEST_F(InstanceProcessTest, SecondInstanceHandsOverItsLineAndEnds) {
    Child first({}, environment("first"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitRunning("first"));

    Child second({"-j", "123", "-n", "John Smith"}, environment("second"));
    EXPECT_EQ(0, second.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("first", "[call] home.join meeting=123 name=John Smith"); }));
    // The second instance never started: no log of its own.
    EXPECT_FALSE(logHas("second", "New application instance"));

    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
    const std::string text = log("first");
    EXPECT_NE(std::string::npos, text.find("[exit] Application close. Exiting"));
    EXPECT_NE(std::string::npos, text.find("[exit] quitMessageLoop"));
    EXPECT_NE(std::string::npos, text.find("[app] cleanup"));
}

TEST_F(InstanceProcessTest, MultipleInstancesSwitchStartsASecondInstance) {
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    Child second({"-j", "77"}, environment("second", true));
    EXPECT_TRUE(waitUntil([&] { return logHas("second", "[call] home.join meeting=77"); }));
    EXPECT_FALSE(logHas("first", "meeting=77"));
    second.signal(SIGINT);
    EXPECT_EQ(0, second.waitExit());
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
}

TEST_F(InstanceProcessTest, RestartWaitsForTheRunningInstanceThenTakesOver) {
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    Child restarting({"--restart"}, environment("second"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(logHas("second", "New application instance"));

    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
    ASSERT_TRUE(waitUntil([&] { return logHas("second", "New application instance"); }));

    // The new instance listens: a later one hands over to it.
    ASSERT_TRUE(waitUntil([&] { return fs::exists("/dev/shm/" + queue()); }));
    Child third({"-j", "9", "-n", "Late Comer"}, environment("third"));
    EXPECT_EQ(0, third.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("second", "[call] home.join meeting=9 name=Late Comer"); }));
    restarting.signal(SIGTERM);
    EXPECT_EQ(0, restarting.waitExit());
}

// A quit that asks for a restart starts the program anew: the new instance waits for the old one to go, takes the
// name over, and is the one a later start hands its line to.
TEST_F(InstanceProcessTest, QuitWithRestartStartsTheProgramAnewWhichTakesOver) {
    auto env = environment("first");
    env.push_back("CVN_TEST_QUIT_RESTARTS=1");
    Child first({}, env);
    ASSERT_TRUE(waitRunning("first"));
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());

    // Not our child: it is watched through /proc, and ended by the test whatever happens.
    pid_t relaunched = 0;
    struct Ender {
        pid_t& pid;
        ~Ender() {
            if (pid > 0) ::kill(pid, SIGKILL);
        }
    } ender{relaunched};
    const std::string started = "[platform] restartApp started pid=";
    ASSERT_TRUE(waitUntil([&] {
        const std::string text = log("first");
        const auto at = text.find(started);
        if (at != std::string::npos) relaunched = pid_t(std::atoi(text.c_str() + at + started.size()));
        return relaunched > 0;
    }));
    const auto alive = [&] {
        std::ifstream stat("/proc/" + std::to_string(relaunched) + "/stat");
        std::string pid, command, state;
        return bool(stat >> pid >> command >> state) && state != "Z";
    };
    EXPECT_NE(textOf("/proc/" + std::to_string(relaunched) + "/cmdline").find("--restart"), std::string::npos);
    // Its log is the same file: the second start line is the new instance's.
    ASSERT_TRUE(waitUntil([&] {
        const std::string text = log("first");
        const auto once = text.find("New application instance");
        return once != std::string::npos && text.find("New application instance", once + 1) != std::string::npos;
    }));
    ASSERT_TRUE(waitUntil([&] { return fs::exists("/dev/shm/" + queue()); }));
    Child third({"-j", "9", "-n", "Late Comer"}, environment("third"));
    EXPECT_EQ(0, third.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("first", "[call] home.join meeting=9 name=Late Comer"); }));

    ::kill(relaunched, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !alive(); }));
    relaunched = 0;
}

TEST_F(InstanceProcessTest, KilledInstanceLeavesTheNameToTheNextOne) {
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    first.signal(SIGKILL);
    EXPECT_EQ(128 + SIGKILL, first.waitExit());
    // Its queue is left behind; the next instance replaces it.
    EXPECT_TRUE(fs::exists("/dev/shm/" + queue()));

    Child next({}, environment("next"));
    ASSERT_TRUE(waitRunning("next"));
    Child handing({"-j", "42", "-n", "After Crash"}, environment("handing"));
    EXPECT_EQ(0, handing.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("next", "[call] home.join meeting=42 name=After Crash"); }));
    next.signal(SIGTERM);
    EXPECT_EQ(0, next.waitExit());
}

// A termination signal while the libraries still initialise, before main has run, gives the clean shutdown.
TEST_F(InstanceProcessTest, TerminationSignalBeforeMainGivesTheCleanShutdown) {
    const fs::path marker = root / "held";
    auto env = environment("first");
    env.push_back("CVN_TEST_HOLD_AT_LOAD=" + marker.string());
    Child first({}, env);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); }));
    first.signal(SIGTERM);
    fs::remove(marker);
    EXPECT_EQ(0, first.waitExit());
    EXPECT_TRUE(logHas("first", "[exit] quitMessageLoop"));
    EXPECT_TRUE(logHas("first", "[app] cleanup"));
}

TEST_F(InstanceProcessTest, SecondInstanceLinesLeaveNoSecretInTheLog) {
    struct Case {
        std::vector<std::string> arguments;
        const char* secret;
    };
    // Each line also sets a locale of its own, which shows in the log once the line has been executed.
    const Case cases[] = {
        {{"--join", "4711", "--pwd", "B_Pwd_Bravo", "--locale", "m1"}, "B_Pwd_Bravo"},
        {{"--join", "4711", "--pwd", "-Pw_2", "--locale", "m2"}, "-Pw_2"},
        {{"--host", "-s", "ann", "S_Pwd_Sierra", "--locale", "m3"}, "S_Pwd_Sierra"},
        {{"--host", "-i", "R_Tok_Romeo", "A_Tok_Alpha", "--locale", "m4"}, "R_Tok_Romeo"},
        {{"--host", "-i", "R_Tok_Romeo", "A_Tok_Alpha", "--locale", "m5"}, "A_Tok_Alpha"},
        {{"--st", "T_Tok_Tango", "--locale", "m6"}, "T_Tok_Tango"},
        {{"--host", "--s1", "S1_Tok_Sierra", "--locale", "m7"}, "S1_Tok_Sierra"},
        {{"--host", "-t", "Sub_Id", "V3_Tok_Victor", "--locale", "m8"}, "V3_Tok_Victor"},
    };
    Child first({}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secret);
        const std::string marker = "--locale m" + std::to_string(++index);
        Child second(c.arguments, environment("second"));
        EXPECT_EQ(0, second.waitExit());
        ASSERT_TRUE(waitUntil([&] { return logHas("first", marker); }));
        EXPECT_FALSE(logHas("first", c.secret));
    }
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
}

TEST_F(InstanceProcessTest, QueueOfAnotherUserIsNeverWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the instances as another user, which needs root";
    // Another user (root here) made the queue first under the plain name, open to everyone; the instances run as
    // "nobody", whose runtime folder is open to others, so that it holds nothing of theirs.
    const std::string queueName = "MQ_" + name;
    boost::interprocess::message_queue planted(boost::interprocess::create_only, queueName.c_str(), 1, 0xFFFF,
                                               boost::interprocess::permissions(0666));
    fs::create_directories(root / "run");
    fs::create_directories(root / "tmp");
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(0, ::chown(entry.path().c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chown(root.c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chmod((root / "run").c_str(), 0755));
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // After the owner change: the links share their files' owner, which stays ours.
    ASSERT_NO_FATAL_FAILURE(linkChildLibraries(root / "lib"));
    const auto asNobodyEnvironment = [&](const std::string& instance) {
        auto env = environment(instance);
        env.push_back("LD_LIBRARY_PATH=" + (root / "lib").string());
        env.push_back("TMPDIR=" + (root / "tmp").string());
        return env;
    };

    Child first({}, asNobodyEnvironment("first"), asNobody);
    ASSERT_TRUE(waitUntil([&] { return logHas("first", "[command line] execute:"); }));
    // The instances meet under a name kept in nobody's own temporary folder, which no other user could take first.
    std::string suffix;
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream(root / "tmp" / "corvana-65534" / (name + ".queue")) >> suffix;
        return !suffix.empty() && fs::exists("/dev/shm/" + queueName + "_" + suffix);
    }));

    // The next instance hands its line over, and never to that queue.
    Child second({"--join", "4711", "--pwd", "B_Pwd_Bravo"}, asNobodyEnvironment("second"), asNobody);
    EXPECT_EQ(0, second.waitExit());
    EXPECT_TRUE(waitUntil([&] { return logHas("first", "[call] home.join meeting=4711"); }));
    EXPECT_FALSE(logHas("second", "New application instance"));
    EXPECT_EQ(0u, planted.get_num_msg());
    EXPECT_FALSE(logHas("first", "B_Pwd_Bravo"));
    EXPECT_FALSE(logHas("second", "B_Pwd_Bravo"));

    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());
    EXPECT_TRUE(fs::exists("/dev/shm/" + queueName));
    boost::interprocess::message_queue::remove((queueName + "_" + suffix).c_str());
}

TEST_F(InstanceProcessTest, LogFolderThatIsNotTheUsersOwnIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "plants another user's folder, which needs root";
    struct Case {
        const char* name;
        std::function<void(const fs::path& data)> plant;
    };
    const Case cases[] = {
        {"another user's fallback folder",
         [](const fs::path& data) {
             fs::create_directory(data);
             fs::permissions(data, fs::perms::all);
             ASSERT_EQ(0, ::chown(data.c_str(), 65534, 65534));
         }},
        {"a log file linked elsewhere",
         [this](const fs::path& data) {
             fs::create_directories(data / "logging");
             fs::create_symlink(root / "elsewhere.log", data / "logging" / "Corvana.log");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tmp = root / "tmp";
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        std::ofstream(root / "elsewhere.log") << "";
        c.plant(tmp / "Corvana");
        // No HOME and no XDG data folder: the data folder falls back to the shared temporary folder.
        const std::vector<std::string> env = {"CVN_TEST_INSTANCE_NAME=" + name,
                                              "XDG_RUNTIME_DIR=" + (root / "run").string(), "TMPDIR=" + tmp.string(),
                                              "ASAN_OPTIONS=detect_leaks=0"};
        const fs::path errors = root / "output.txt";
        Child instance({}, env, {}, errors.string());
        auto errorText = [&] { return textOf(errors); };
        EXPECT_TRUE(waitUntil([&] { return errorText().find("[command line] execute:") != std::string::npos; }));
        EXPECT_NE(std::string::npos, errorText().find("log folder refused"));
        instance.signal(SIGTERM);
        EXPECT_EQ(0, instance.waitExit());
        EXPECT_EQ(0u, fs::file_size(root / "elsewhere.log"));
        EXPECT_FALSE(fs::exists(tmp / "Corvana" / "logging" / "Corvana.log") &&
                     !fs::is_symlink(tmp / "Corvana" / "logging" / "Corvana.log"));
    }
}

}  // namespace

TEST_F(InstanceProcessTest, PreferencesAreLoadedAtStartAndWrittenAtStop) {
    const fs::path defaults = root / ".config" / "Corvana" / "defaults.json";
    // A stored document: its language and name reach the translations and the command line.
    fs::create_directories(defaults.parent_path());
    std::ofstream(defaults) << R"({"preferences":"{\"general\":{\"name\":\"Ann Example\",\"lang\":\"fr\"}}"})";
    Child first({"-j", "123"}, environment("first"));
    ASSERT_TRUE(waitRunning("first"));
    EXPECT_TRUE(waitUntil([&] { return logHas("first", "[call] home.join meeting=123 name=Ann Example"); }));
    EXPECT_TRUE(logHas("first", "[loc] trying preferences locale: fr"));
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());

    // The first run made an installation identifier, logged it once logging began and stored it at stop, with the
    // rest of the document.
    const std::string text = log("first");
    const size_t at = text.find("Installation ID: ");
    ASSERT_NE(std::string::npos, at);
    const std::string guid = text.substr(at + 17, 36);
    EXPECT_EQ('4', guid[14]);
    EXPECT_NE(std::string::npos, textOf(defaults).find(guid));
    EXPECT_NE(std::string::npos, textOf(defaults).find("Ann Example"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(defaults.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // The next run reads it back before logging starts.
    Child again({}, environment("again"));
    ASSERT_TRUE(waitRunning("again"));
    again.signal(SIGTERM);
    EXPECT_EQ(0, again.waitExit());
    EXPECT_TRUE(logHas("again", "Installation ID: " + guid));
}

TEST_F(InstanceProcessTest, DevicesAndShortcutsStartAndStopWithoutSoundServerOrDisplay) {
    // No X display in the child's environment, and a sound server address where nothing listens.
    auto env = environment("first");
    env.push_back("PULSE_SERVER=unix:" + (root / "no-sound-server").string());
    Child first({}, env);
    ASSERT_TRUE(waitRunning("first"));
    // The monitor's first refresh runs on its own thread: stop only once it has reported (bounded wait).
    for (int i = 0; i < 600 && log("first").find("[devices] no sound server") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.waitExit());

    const std::string text = log("first");
    const auto count = [&text](const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(1u, count("[shortcuts] no X display: global hot keys are not available")) << text;
    EXPECT_EQ(1u, count("[devices] no display: monitor changes are not heard")) << text;
    EXPECT_EQ(1u, count("[devices] no sound server")) << text;
}

// The three ways the desktop ends the client (a termination signal, the system powering off, the tray's Quit) all
// leave through the application delegate's one orderly close, over the private buses of the test.
TEST_F(InstanceProcessTest, TerminationPathsLeaveThroughTheDelegate) {
    auto& buses = cvn::testing::PrivateBuses::shared();
    ASSERT_TRUE(buses.ok());
    cvn::testing::FakeDesktopServices logind(cvn::testing::FakeDesktopServices::Options{false, true, false});
    ASSERT_TRUE(logind.ready());
    cvn::testing::FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ready());

    struct Case {
        const char* name;
        std::function<void(Child&)> end;
    };
    const Case cases[] = {
        {"termination signal", [](Child& child) { child.signal(SIGTERM); }},
        {"system powering off",
         [&](Child&) {
             logind.emitLogind("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown", true);
         }},
        {"tray's Quit",
         [&](Child&) {
             ASSERT_TRUE(waitUntil([&] { return watcher.registrations().size() > registered; }));
             auto menu = watcher.readMenu();
             ASSERT_TRUE(waitUntil([&] { return menu->done.load(); }));
             int32_t quit = -1;
             for (const auto& node : menu->menu)
                 if (node.label == "Quit Corvana") quit = node.id;
             ASSERT_GE(quit, 0);
             auto click = watcher.clickMenu(quit);
             ASSERT_TRUE(waitUntil([&] { return click->done.load(); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string instance = std::string("end-") + std::to_string(&c - cases);
        auto env = environment(instance);
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + buses.sessionAddress());
        env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + buses.systemAddress());
        registered = watcher.registrations().size();
        Child child({}, env);
        ASSERT_TRUE(waitRunning(instance));
        ASSERT_TRUE(waitUntil([&] { return logHas(instance, "[desktop] following the session's events"); }));
        c.end(child);
        EXPECT_EQ(0, child.waitExit());
        const std::string text = log(instance);
        size_t at = 0;
        for (const char* line :
             {"[app] Completed: Application did finish launching", "[app] Application terminating...",
              "[exit] Application close. Exiting", "[exit] quitMessageLoop", "[app] applicationWillTerminate",
              "[app] Bye", "[app] cleanup"}) {
            SCOPED_TRACE(line);
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << text;
        }
        EXPECT_EQ(text.find("[app] Application terminating...", text.find("[app] Application terminating...") + 1),
                  std::string::npos)
            << "one close only";
    }
}
