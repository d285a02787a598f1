#include "cvn_common/Protocols/AppDebug.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using cvn::testing::TcpPeer;
using Protocols::AppDebug;
using Protocols::AppDebugConsole;

namespace {

constexpr char kBuiltinHelp[] =
    "Supported commands: \r\n"
    "  memstat - memory/objects usage info\r\n"
    "  repeat <sec> <cmd> - repeat command <cmd> each <sec> seconds\r\n"
    "  selftest - run a selftest\r\n"
    "  stop - stop current repeat command\r\n"
    "  set_api_mode - switch connection to API mode\r\n"
    "  help - show this message.\r\n"
    "  quit - close connection.\r\n";
constexpr char kLogHelp[] =
    "  log_list - show log handlers\r\n"
    "  log_setmask <id> <mask> - set mask for specific log handler\r\n";

// Polls a condition set by another thread, bounded in time.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = cvn::testing::kWaitBound) {
    return cvn::testing::eventually(condition, bound, std::chrono::milliseconds(1));
}

// Sets or clears an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A private folder of the test's own, standing in for the user's runtime folder; removed with what it holds.
class RuntimeFolder {
public:
    RuntimeFolder() {
        char pattern[] = "/tmp/cvn_appdebug_XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) path = made;
    }
    ~RuntimeFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    std::string path;
};

// A plug-in of a test module: a command of its own, a late-answering command, a memstat line, a selftest result.
class ProbePlugin : public AppDebug::IPlugin {
public:
    using Args = AppDebug::Args;

    explicit ProbePlugin(bool selfTestResult = true) : m_selfTestResult(selfTestResult) {}
    ~ProbePlugin() override { unregisterPlugin(); }

    void appDbgOnNewClient(ASIO::IOStream*) override { ++newClients; }
    void appDbgOnClientLeave(ASIO::IOStream*) override { ++leftClients; }
    void appDbgOnMemStat(ASIO::IOStream* stream, const Args&) override { sendText(stream, "  probe objects: 7\r\n"); }
    bool appDbgSelfTest(ASIO::IOStream*, const Args&) override {
        ++selfTests;
        return m_selfTestResult;
    }
    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override {
        sendText(stream, std::string("  probe - answer later\r\n"));
    }
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args&) override {
        if (command != Utils::EString("probe")) return false;
        onDbgCmdStarted(stream);
        pendingStream.store(stream);
        return true;
    }

    std::atomic<int> newClients{0};
    std::atomic<int> leftClients{0};
    std::atomic<int> selfTests{0};
    std::atomic<ASIO::IOStream*> pendingStream{nullptr};

private:
    bool m_selfTestResult;
};

// Swallows the lines of the levels it is given.
class NullHandler : public Log::Handler {
public:
    NullHandler(std::string name, uint32_t mask) : Handler(std::move(name)) { setMask(mask); }
    void pushMessage(uint32_t, const char*, int, const Utils::EString&) override {}
};

// A console on its own io thread with a manual clock; the process logger's commands are registered first.
class AppDebugTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Log::Logger::instance(), nullptr); }

    void TearDown() override {
        EXPECT_TRUE(waitFor([] { return AppDebug::s_sessionsCount.load() == 0; })) << "a session stayed open";
        io.stop();
        if (thread.joinable()) thread.join();
    }

    void open(unsigned firstPort = 0, unsigned count = 1) {
        console = AppDebugConsole::open(io, firstPort, count);
        ASSERT_TRUE(console);
        thread = std::thread([this] { io.run(); });
    }

    // A session that has shown its first prompt.
    TcpPeer connect() {
        TcpPeer peer = TcpPeer::connectTo(uint16_t(console->port()));
        EXPECT_EQ(peer.readExactly(5), "cmd> ");
        return peer;
    }

    static std::string command(TcpPeer& peer, const std::string& line, const std::string& prompt = "cmd> ") {
        peer.sendAll(line + "\r\n");
        return readAnswer(peer, prompt);
    }

    // Up to the prompt that ends the answer, at the start of a line: the help text holds "<cmd> " as well.
    static std::string readAnswer(TcpPeer& peer, const std::string& prompt = "cmd> ") {
        auto complete = [&](const std::string& text) {
            return text == prompt || (text.ends_with(prompt) && text[text.size() - prompt.size() - 1] == '\n');
        };
        std::string answer;
        for (int i = 0; i < 20 && !complete(answer); ++i) {
            std::string more = peer.readUntil(prompt);
            if (more.empty()) break;
            answer += more;
        }
        return answer;
    }

    static void closeAndWait(TcpPeer& peer, int sessionsLeft) {
        peer.close();
        ASSERT_TRUE(waitFor([&] { return AppDebug::s_sessionsCount.load() == sessionsLeft; }));
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue timers{io};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
    std::unique_ptr<AppDebugConsole> console;
    std::thread thread;
};

}  // namespace

TEST_F(AppDebugTest, PromptHelpInOrderUnknownCommandAndQuit) {
    open();
    ProbePlugin probe;
    TcpPeer peer = connect();
    EXPECT_EQ(command(peer, "help"), std::string(kBuiltinHelp) + kLogHelp + "  probe - answer later\r\ncmd> ");
    EXPECT_EQ(command(peer, "Help"), "ERROR: Unknown command 'Help'. Try 'help'\r\ncmd> ");
    EXPECT_EQ(command(peer, ""), "cmd> ");
    peer.sendAll("quit\r\n");
    EXPECT_EQ(peer.readExactly(6), "BYE!\r\n");
    EXPECT_TRUE(peer.waitForClose());
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, MemStatShowsCountersThenPluginsAndFollowsSessions) {
    open();
    ProbePlugin probe;
    TcpPeer first = connect();
    TcpPeer second = connect();
    // The plug-ins hear of a session right after its prompt went out.
    EXPECT_TRUE(waitFor([&] { return probe.newClients.load() == 2; }));
    std::string answer = command(first, "memstat");
    const char* lines[] = {"  ASIO::TCPAcceptor in use: ",
                           "  ASIO::Connections in use: ",
                           "  Utils::IBuffers   in use: ",
                           "  Utils::Buffers used size: ",
                           "  AppDebug sessions in use: 2\r\n",
                           "  probe objects: 7\r\n",
                           "cmd> "};
    size_t at = 0;
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        size_t found = answer.find(line, at);
        ASSERT_EQ(found, at) << answer;
        at = answer.find('\n', found);
        at = at == std::string::npos ? answer.size() : at + 1;
    }
    EXPECT_EQ(at, answer.size());
    // One listener; two sessions and the connection waiting for the next client.
    EXPECT_NE(answer.find("  ASIO::TCPAcceptor in use: " + std::to_string(ASIO::TCPAcceptor::s_objectsCount.load()) +
                          "\r\n  ASIO::Connections in use: " +
                          std::to_string(ASIO::Connection::s_connectionsCount.load()) + "\r\n"),
              std::string::npos)
        << answer;

    closeAndWait(second, 1);
    EXPECT_TRUE(waitFor([&] { return probe.leftClients.load() == 1; }));
    EXPECT_NE(command(first, "memstat").find("  AppDebug sessions in use: 1\r\n"), std::string::npos);
    closeAndWait(first, 0);
}

TEST_F(AppDebugTest, RepeatRunsAtOnceThenOnEveryTickUntilStopped) {
    open();
    TcpPeer peer = connect();
    std::string first = command(peer, "repeat 2 memstat");
    EXPECT_EQ(first.rfind("  ASIO::TCPAcceptor in use: ", 0), 0u) << first;
    EXPECT_NE(first.find("  AppDebug sessions in use: 1\r\ncmd> "), std::string::npos) << first;
    ASSERT_EQ(timers.pendingWaits(), 1u);

    for (int tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(tick);
        timers.advance(1999);
        EXPECT_EQ(peer.readAvailable(std::chrono::milliseconds(50)), "");
        timers.advance(1);
        std::string repeated = readAnswer(peer);
        EXPECT_EQ(repeated.rfind("Repeat 'memstat' ...\r\n  ASIO::TCPAcceptor in use: ", 0), 0u) << repeated;
        EXPECT_NE(repeated.find("  AppDebug sessions in use: 1\r\ncmd> "), std::string::npos) << repeated;
        ASSERT_TRUE(waitFor([&] { return timers.pendingWaits() == 1; }));
    }

    EXPECT_EQ(command(peer, "stop"), "Repeat command stoped.\r\ncmd> ");
    EXPECT_EQ(timers.pendingWaits(), 0u);
    EXPECT_EQ(command(peer, "stop"), "ERROR: repeat command not found.\r\ncmd> ");
    timers.advance(10000);
    EXPECT_EQ(peer.readAvailable(std::chrono::milliseconds(50)), "");
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, AnotherLineCancelsTheRepeatAtItsNextTick) {
    open();
    cvn::testing::LogCapture capture;
    TcpPeer peer = connect();
    command(peer, "repeat 2 memstat");
    EXPECT_EQ(command(peer, "help"), std::string(kBuiltinHelp) + kLogHelp + "cmd> ");
    timers.advance(2000);
    ASSERT_TRUE(waitFor([&] { return capture.contains(Log::DBG, "Cancel repeat command ..."); }));
    EXPECT_EQ(peer.readAvailable(std::chrono::milliseconds(50)), "");
    EXPECT_EQ(command(peer, "stop"), "ERROR: repeat command not found.\r\ncmd> ");
    EXPECT_EQ(timers.pendingWaits(), 0u);
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, LineLongerThanItsBufferClosesTheSession) {
    open();
    TcpPeer peer = connect();
    const std::string longest(4095, 'x');
    EXPECT_EQ(command(peer, longest), "ERROR: Unknown command '" + longest + "'. Try 'help'\r\ncmd> ");
    peer.sendAll(std::string(4096, 'y'));
    EXPECT_TRUE(peer.waitForClose());
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, RepeatRefusesBadArguments) {
    open();
    TcpPeer peer = connect();
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"repeat 0 memstat", "ERROR: Seconds must be more then zero.\r\n"},
        {"repeat -3 memstat", "ERROR: Seconds must be more then zero.\r\n"},
        {"repeat x memstat", "ERROR: Seconds must be more then zero.\r\n"},
        {"repeat 5", "ERROR: too few arguments for 'repeat' command. Use: repeat <seconds> <command>\r\n"},
        {"repeat", "ERROR: too few arguments for 'repeat' command. Use: repeat <seconds> <command>\r\n"},
        {"repeat 5 repeat help", "ERROR: You can't use 'repeat' into 'repeat'.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(command(peer, c.line), std::string(c.answer) + "cmd> ");
        EXPECT_EQ(timers.pendingWaits(), 0u);
    }
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, ClosingDuringRepeatStopsItAndLowersTheCount) {
    open();
    TcpPeer repeating = connect();
    TcpPeer watcher = connect();
    command(repeating, "repeat 3 memstat");
    EXPECT_NE(command(watcher, "memstat").find("  AppDebug sessions in use: 2\r\n"), std::string::npos);
    closeAndWait(repeating, 1);
    EXPECT_TRUE(waitFor([&] { return timers.pendingWaits() == 0; }));
    EXPECT_NE(command(watcher, "memstat").find("  AppDebug sessions in use: 1\r\n"), std::string::npos);
    closeAndWait(watcher, 0);
}

TEST_F(AppDebugTest, RepeatOfQuitClosesTheSessionWithoutRepeating) {
    open();
    TcpPeer peer = connect();
    peer.sendAll("repeat 3 quit\r\n");
    EXPECT_EQ(peer.readExactly(6), "BYE!\r\n");
    EXPECT_TRUE(peer.waitForClose());
    closeAndWait(peer, 0);
    EXPECT_TRUE(waitFor([&] { return timers.pendingWaits() == 0; }));
}

TEST_F(AppDebugTest, ApiModeEndsEveryAnswerWithCompletedLine) {
    open();
    TcpPeer peer = connect();
    EXPECT_EQ(command(peer, "set_api_mode", "COMMAND_COMPLETED\r\n"), "\r\nCOMMAND_COMPLETED\r\n");
    EXPECT_EQ(command(peer, "help", "COMMAND_COMPLETED\r\n"),
              std::string(kBuiltinHelp) + kLogHelp + "COMMAND_COMPLETED\r\n");
    EXPECT_EQ(command(peer, "stop", "COMMAND_COMPLETED\r\n"),
              "ERROR: repeat command not found.\r\nCOMMAND_COMPLETED\r\n");
    EXPECT_EQ(peer.readAvailable(std::chrono::milliseconds(50)), "");
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, SelfTestAsksEveryPlugin) {
    open();
    TcpPeer peer = connect();
    EXPECT_EQ(command(peer, "selftest"), "SUCCESS\r\ncmd> ");
    {
        ProbePlugin failing(false);
        ProbePlugin passing(true);
        EXPECT_EQ(command(peer, "selftest"), "FAILED\r\ncmd> ");
        EXPECT_EQ(failing.selfTests.load(), 1);
        EXPECT_EQ(passing.selfTests.load(), 1);  // Asked after another one failed.
    }
    EXPECT_EQ(command(peer, "selftest"), "SUCCESS\r\ncmd> ");
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, LateAnswerFromAnotherThreadThenQueuedLines) {
    open();
    ProbePlugin probe;
    TcpPeer peer = connect();
    // One read: the second line arrives while the first command is pending.
    peer.sendAll("probe\r\nselftest\r\n");
    ASSERT_TRUE(waitFor([&] { return probe.pendingStream.load() != nullptr; }));
    EXPECT_EQ(peer.readAvailable(std::chrono::milliseconds(50)), "");
    std::thread answer([&] { AppDebug::IPlugin::onDbgCmdResult(probe.pendingStream.load(), "late\r\n"); });
    answer.join();
    EXPECT_EQ(readAnswer(peer), "late\r\nSUCCESS\r\ncmd> ");
    EXPECT_EQ(peer.readAvailable(std::chrono::milliseconds(50)), "");
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, LogCommandsListAndChangeHandlerMasks) {
    open();
    Log::Logger* logger = Log::Logger::instance();
    auto* a = new NullHandler("console-a", 0x7);
    auto* b = new NullHandler("console-b", 0x8);
    uint32_t others = 0;
    {
        Utils::LockGuard guard(logger->lock());
        for (const Log::Handler* handler : logger->handlersLocked()) others |= handler->mask();
    }
    logger->addHandler(a);
    logger->addHandler(b);
    auto hex = [](uint32_t value) {
        char text[9];
        std::snprintf(text, sizeof(text), "%08X", value);
        return std::string(text);
    };
    const std::string lineA = "Log handler " + std::to_string(a->id()) + " mask 00000007 [console-a]\r\n";
    const std::string lineB = "Log handler " + std::to_string(b->id()) + " mask 00000008 [console-b]\r\n";

    TcpPeer peer = connect();
    std::string list = command(peer, "log_list");
    EXPECT_NE(list.find(lineA + lineB + "Total mask " + hex(others | 0xF) + "\r\ncmd> "), std::string::npos) << list;

    EXPECT_EQ(command(peer, "log_setmask " + std::to_string(a->id()) + " 0"),
              "Total mask changed from " + hex(others | 0xF) + " to " + hex(others | 0x8) + "\r\ncmd> ");
    EXPECT_EQ(a->mask(), 0u);
    EXPECT_EQ(logger->levelMask(), others | 0x8);
    // An id of no handler changes nothing but the union is still worked out.
    EXPECT_EQ(command(peer, "log_setmask 4000000000 ffffffff"),
              "Total mask changed from " + hex(others | 0x8) + " to " + hex(others | 0x8) + "\r\ncmd> ");

    cvn::testing::LogCapture capture;
    EXPECT_EQ(command(peer, "log_setmask " + std::to_string(a->id())),
              "ERROR: Requested vector element 1 but size is 1\r\ncmd> ");
    EXPECT_EQ(command(peer, "log_setmask"), "ERROR: Requested vector element 0 but size is 0\r\ncmd> ");
    EXPECT_TRUE(capture.contains(Log::FLT, "Command [log_setmask] failed: Requested vector element 0 but size is 0"));

    // Leave the process logger as it was, with a sink for the levels it had by default.
    command(peer, "log_setmask " + std::to_string(a->id()) + " 7");
    command(peer, "log_setmask " + std::to_string(b->id()) + " 0");
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, BusyPortFallsThroughToTheNextPort) {
    cvn::testing::TcpListener busy;
    cvn::testing::LogCapture capture;
    open(busy.port(), 10);
    EXPECT_GT(console->port(), busy.port());
    EXPECT_LE(console->port(), busy.port() + 9u);
    EXPECT_TRUE(capture.contains(Log::FLT, "Can't open APP Debug port on " + std::to_string(busy.port())));
    EXPECT_TRUE(capture.contains(Log::INF, "App debug connection accepted on port " + std::to_string(console->port())));
    TcpPeer peer = connect();
    closeAndWait(peer, 0);
}

TEST_F(AppDebugTest, ListensOnLoopbackAddressOnly) {
    open();
    // 127.0.0.2 reaches this host too, but not a socket bound to 127.0.0.1 alone.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(uint16_t(console->port()));
    other.sin_addr.s_addr = htonl(0x7F000002);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof(other)), 0);
    ::close(fd);
    TcpPeer peer = connect();
    closeAndWait(peer, 0);
}

TEST(AppDebugConsoleTest, OpensOnlyWhenDevelopSwitchIsExactlyYes) {
    struct Case {
        const char* value;
        bool opens;
    };
    const Case cases[] = {{nullptr, false}, {"yes", false}, {"YES ", false}, {"", false}, {"YES", true}};
    const RuntimeFolder runtime;
    ASSERT_FALSE(runtime.path.empty());
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("unset"));
        ScopedEnv env("QX_IS_DEVELOP", c.value);
        boost::asio::io_context io;
        cvn::testing::LogCapture capture;
        int32_t acceptors = ASIO::TCPAcceptor::s_objectsCount.load();
        auto console = AppDebugConsole::openIfDevelop(io);
        ASSERT_EQ(console != nullptr, c.opens);
        EXPECT_EQ(ASIO::TCPAcceptor::s_objectsCount.load(), acceptors + (c.opens ? 1 : 0));
        if (!console) continue;
        EXPECT_GE(console->port(), 3912u);
        EXPECT_LE(console->port(), 3921u);
        EXPECT_TRUE(
            capture.contains(Log::INF, "App debug connection accepted on port " + std::to_string(console->port())));
        TcpPeer peer = TcpPeer::connectTo(uint16_t(console->port()));
        EXPECT_TRUE(peer.valid());
    }
}

TEST(AppDebugConsoleTest, SessionsStartWithTheTokenOnlyTheUserCanRead) {
    const RuntimeFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string& runtime = folder.path;
    ScopedEnv develop("QX_IS_DEVELOP", "YES");
    {
        SCOPED_TRACE("no private runtime folder");
        ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
        boost::asio::io_context io;
        cvn::testing::LogCapture capture;
        EXPECT_EQ(AppDebugConsole::openIfDevelop(io, 0, 1), nullptr);
        EXPECT_TRUE(
            capture.contains(Log::FLT, "App debug console not opened: no private runtime folder for its token"));
    }
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.c_str());
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    auto console = AppDebugConsole::openIfDevelop(io, 0, 1);
    ASSERT_NE(console, nullptr);
    std::thread thread([&] { io.run(); });
    const std::string path = AppDebugConsole::tokenPath(console->port());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    std::string token;
    std::getline(std::ifstream(path), token);
    EXPECT_EQ(token.size(), 32u);

    for (const std::string& first : {std::string("help"), std::string(""), token + "x", token.substr(1)}) {
        SCOPED_TRACE("first line \"" + first + "\"");
        TcpPeer peer = TcpPeer::connectTo(uint16_t(console->port()));
        EXPECT_EQ(peer.readExactly(5), "cmd> ");
        peer.sendAll(first + "\r\nhelp\r\n");
        EXPECT_EQ(peer.readUntil("\r\n"), "ERROR: token required\r\n");
        EXPECT_TRUE(peer.waitForClose());
    }
    TcpPeer peer = TcpPeer::connectTo(uint16_t(console->port()));
    EXPECT_EQ(peer.readExactly(5), "cmd> ");
    peer.sendAll(token + "\r\n");
    EXPECT_EQ(peer.readExactly(5), "cmd> ");
    peer.sendAll("stop\r\n");
    EXPECT_EQ(peer.readUntil("cmd> "), "ERROR: repeat command not found.\r\ncmd> ");
    peer.close();

    console.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the token goes with the console";
    work.reset();
    io.stop();
    thread.join();
}
