/*
 * Runs a developer console over a loopback socket and checks, byte for byte, what its UCC commands
 * print about two UI clients and their resolvers. SetUp signs the first client in to a fake chat
 * server, opens the console on its own thread and gets past the token prompt. From there ask()
 * sends a command and pumps the UI thread until the answer's closing prompt has come. The selected
 * client is console state that outlives a command, so the steps within a test depend on their
 * order. TearDown takes the pieces down roughly in reverse, console before clients and clients
 * before server.
 */
#include "cvn_libucc_ui/UCC/UCCDbgPlugin.h"

#include "UITesting.h"
#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/Loopback.h"

#include <boost/asio/executor_work_guard.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace cvn::testing {
namespace console_plugin_test {

// User id of the first client and owner of its main resolver. It is also the owner half of
// kTeamChat, printed in decimal after the '@', while the chat's own numbers print in hex:
// G:2000000000000001:33@1001.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kOtherPersona = 3003;
const UCC::UserChatID kTeamChat{UCP::ChatID(0x2000000000000001ull, 0x33), kMe};
// Stands between the dumps of two resolvers, so a dump holding it covers more than one.
const char kResolverSeparator[] = "\r\n-----------------------------------------------------\r\n\r\n";
const char kPersonaSeparator[] = "\r\n  -----------------------------------------\r\n\r\n";

// Waits in the resolver until the team chat's details came.
class ConsoleChatWaitTask : public UCC::UI::ResolvTask {
public:
    void requestObjects(UCC::UI::Resolver* resolver) override { m_chat = resolver->requestChat(kTeamChat, 0, false); }
    // False until requestObjects has run, since m_chat is still null then. A queued task that has
    // not been started therefore just waits.
    bool isReady(UCC::UI::Resolver*) override { return m_chat && m_chat->isResolved(); }
    // The dumps print this text after "Task ", and the resolver test searches for it there.
    std::string io_info() override { return "waiting for the team chat"; }
    void ui_exec(UCC::UI::NetClient*, uint64_t) override {}

private:
    UCC::UI::AChatInfo* m_chat = nullptr;  // kept by the resolver
};

// Group 7 with its information (owner 555, profile of user 4242), then group 3 without; 2002 is in both.
FakeChatServer::Options consoleServerOptions() {
    using chatwire::Body;
    // In a roster body the first mark ends the group's own information, and each later mark ends
    // one user. Group 3 has its mark straight after the id, so it has members but no information,
    // and ucc_resolver_group 3 answers "not found".
    FakeChatServer::Options o;
    o.uid = kMe;
    o.loginTwoSteps = true;
    o.roster.push_back(
        Body().u64(76, 7).u64(83, 555).u64(65, 4242).str(8, "Sales").mark().u64(4, 2002).str(3, "Bob").mark().bytes());
    o.roster.push_back(
        Body().u64(76, 3).mark().u64(4, 2002).str(3, "Bob").mark().u64(4, 2003).str(3, "Carol").mark().bytes());
    return o;
}

// Expected help text, compared character by character. A change to the plugin's wording or spacing
// has to be made here as well.
const char kHelp[] =
    "--- UCC plugin commands ---\r\n"
    "  ucc_list          - list active User Chat Clients\r\n"
    "  ucc_select <id>   - select specific client for future commands.\r\n"
    "                      0 for \"unselect\".\r\n"
    "                      By default first client from list is used.\r\n"
    "  ucc_info          - show information about selected client\r\n"
    "  ucc_resolver_info - show resolver information\r\n"
    "  ucc_resolver_user <uid>  - show resolver info about a user\r\n"
    "  ucc_resolver_group <gid> - show resolver info about a group\r\n"
    "  ucc_persona_list         - list personas\r\n"
    "  ucc_persona_info <uid>   - show information about some prosona\r\n"
    "  ucc_chat_info <chat-id>  - show resolver and UI chat id\r\n"
    "  ucc_chat_invalidate <ucid> - invalidate chat information, mark it unresolved\r\n"
    "  ucc_cup_info [uid] - show contact users priority info\r\n"
    "  ucc_force_ac_refresh - force refresh acess token\r\n";

// Sets an environment variable for the object's lifetime, or removes it when value is null, then
// puts the former state back. The name is held as a bare pointer, so it must outlive the object;
// the callers pass literals.
class ScopedEnvVar {
public:
    // The old value is copied before the change, because setenv may invalidate the pointer that
    // getenv returned. An empty optional means the variable was unset, which differs from set to
    // an empty text.
    ScopedEnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Two UI clients, the first signed in; the developer console opened as a developer's build opens it, on its own
// io thread, and one session past its token.
class ConsolePluginTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    // A failed ASSERT in here skips the test body, yet TearDown still runs, so TearDown has to
    // cope with a peer or thread that was not created yet.
    void SetUp() override {
        UIClientFixture::SetUp();
        second = std::make_unique<TestUIClient>(team.ioService());
        client->init(kMe, "", false);
        second->init(2002, "", false);
        UCC::Client::setAllowPlainLoginForTesting(true);
        // Must exist before the URL is built, as the port is asked from the running server.
        server = std::make_unique<FakeChatServer>(consoleServerOptions());
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        // The ucc_info test searches the console's output for this exact text and expects not to
        // find it.
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return client->netClient()->isConnected(); }));

        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/cvn_uccdbg_XXXXXX";
        runtime = ::mkdtemp(pattern);
        // Both variables must be set before openIfDevelop: without the develop switch it returns
        // null. emplace builds the guards in place; a temporary would undo the change at its own
        // end.
        runtimeEnv.emplace("XDG_RUNTIME_DIR", runtime.c_str());
        develop.emplace("QX_IS_DEVELOP", "YES");
        console = Protocols::AppDebugConsole::openIfDevelop(consoleIo, 0, 1);
        ASSERT_NE(console, nullptr);
        // run() does not return while idle, because the work guard keeps the context busy until
        // TearDown.
        consoleThread = std::thread([this] { consoleIo.run(); });
        std::string token;
        // getline drops the line end, so the token is sent below with the console's own "\r\n".
        std::getline(std::ifstream(Protocols::AppDebugConsole::tokenPath(console->port())), token);
        peer.emplace(TcpPeer::connectTo(uint16_t(console->port())));
        // The first prompt comes before the token and the second after it. Both are read here, or
        // a leftover one would be taken for the answer to the first command.
        ASSERT_EQ(peer->readExactly(5), "cmd> ");
        peer->sendAll(token + "\r\n");
        ASSERT_EQ(peer->readExactly(5), "cmd> ");
    }
    void TearDown() override {
        if (peer) {
            // Drops the console's selection while the selected client still exists.
            ask("ucc_select 0");
            peer->close();
        }
        console.reset();
        work.reset();
        // Makes run() return even if handlers are pending, so the join below can finish.
        consoleIo.stop();
        // Not joinable if SetUp ended before the thread was started. A thread still joinable at
        // its destruction would end the whole process.
        if (consoleThread.joinable()) consoleThread.join();
        if (second) second->destroy();
        second.reset();
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
        std::filesystem::remove_all(runtime);
    }

    // The answer up to the prompt; the UI thread runs meanwhile, as some commands end there.
    std::string ask(const std::string& line) {
        // The read runs on a helper thread so that this one stays free to pump. "cmd> " may also
        // occur inside an answer, so reading goes on until the prompt is the whole text or follows
        // a line end. For "DONE\r\ncmd> " the size is 11, and index 11 - 6 = 5 is the '\n'. An
        // empty read or 40 rounds end the loop too.
        peer->sendAll(line + "\r\n");
        auto answer = std::async(std::launch::async, [this] {
            std::string text;
            for (int i = 0; i < 40; ++i) {
                std::string more = peer->readUntil("cmd> ");
                if (more.empty()) break;
                text += more;
                if (text.size() == 5 || text[text.size() - 6] == '\n') break;
            }
            return text;
        });
        // Polls with a zero wait, so UI work keeps running between the checks.
        pumpUntil([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        return answer.get();
    }
    // Runs fn on the clients' io service and blocks for up to five seconds. This thread does not
    // pump meanwhile, so another thread must be running the service. A failed ASSERT inside fn
    // leaves fn alone; the promise is still set.
    void onIo(const std::function<void()>& fn) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            fn();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    // The format must take an unsigned number and then a pointer, in this order. Output beyond 127
    // characters is cut.
    static std::string line(const char* format, uint32_t instance, const void* object) {
        char out[128];
        std::snprintf(out, sizeof(out), format, instance, object);
        return out;
    }

    std::unique_ptr<TestUIClient> second;
    std::unique_ptr<FakeChatServer> server;
    std::string runtime;
    // Restored when the fixture is destroyed, which is after TearDown has closed the console.
    std::optional<ScopedEnvVar> runtimeEnv;
    std::optional<ScopedEnvVar> develop;
    // Declared ahead of the work guard and the console, which refer to it, so it is destroyed
    // after them.
    boost::asio::io_context consoleIo;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
        boost::asio::make_work_guard(consoleIo);
    std::unique_ptr<Protocols::AppDebugConsole> console;
    std::thread consoleThread;
    std::optional<TcpPeer> peer;
};

TEST_F(ConsolePluginTest, HelpListAndSelection) {
    const std::string help = ask("help");
    // Other text may surround the plugin's block, so the block is located first. sizeof(kHelp) - 1
    // leaves out the terminating zero.
    const size_t at = help.find("--- UCC plugin commands ---");
    ASSERT_NE(at, std::string::npos) << help;
    EXPECT_EQ(help.substr(at, sizeof(kHelp) - 1), kHelp);

    const std::string list = ask("ucc_list");
    for (TestUIClient* c : {client.get(), second.get()}) {
        const auto* net = c->netClient();
        EXPECT_NE(list.find(line("Client #%u %p\r\n", net->instance(), net)), std::string::npos) << list;
    }

    const uint32_t first = client->netClient()->instance();
    const uint32_t other = second->netClient()->instance();
    struct Step {
        std::string command;
        std::string answer;
    };
    // Run in this order, as each answer may depend on the selection left by the steps before. For
    // example, the refresh fails after 999998 has cleared the selection and answers DONE once the
    // first client is selected. Invalidating a chat that nobody requested prints nothing but the
    // prompt.
    const Step steps[] = {
        {"ucc_select 0", "cmd> "},
        {"ucc_info", "ERROR: UCC client not selected\r\ncmd> "},
        {"ucc_select", "ERROR: Requested vector element 0 but size is 0\r\ncmd> "},
        {"ucc_select 999999", "Client 999999 not found\r\ncmd> "},
        {"ucc_select " + std::to_string(other), "Client " + std::to_string(other) + " selected\r\ncmd> "},
        // A number no client has drops the selection it replaces.
        {"ucc_select 999998", "Client 999998 not found\r\ncmd> "},
        {"ucc_force_ac_refresh", "ERROR: UCC client not selected\r\ncmd> "},
        {"ucc_select " + std::to_string(first), "Client " + std::to_string(first) + " selected\r\ncmd> "},
        {"ucc_force_ac_refresh", "DONE\r\ncmd> "},
        {"ucc_chat_invalidate p:5:3@1001", "cmd> "},
        {"ucc_nope", "ERROR: Unknown command 'ucc_nope'. Try 'help'\r\ncmd> "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        EXPECT_EQ(ask(step.command), step.answer);
    }
}

// The lookup gives no owner, yet the answer names @1001, the selected client's user.
TEST_F(ConsolePluginTest, InfoMasksThePasswordAndChatsAreLookedUpByTheirText) {
    ask("ucc_select " + std::to_string(client->netClient()->instance()));
    const std::string info = ask("ucc_info");
    EXPECT_NE(info.find("********"), std::string::npos) << info;
    EXPECT_EQ(info.find("secret-pw"), std::string::npos) << info;
    EXPECT_TRUE(info.ends_with("cmd> "));
    // The two ids in either order name one private chat, the smaller first.
    EXPECT_EQ(ask("ucc_chat_info p:5:3"), "\r\nChat P:3:5@1001 not found in UI client\r\ncmd> ");
}

// Goes through two states of the same chat: requested but unanswered, then resolved by a hand-made
// server answer. A second resolver, for persona 3003, keeps a queued task throughout and shows how
// the dumps treat more than one resolver.
TEST_F(ConsolePluginTest, ResolverDumpsShowUsersChatsGroupsAndWaitingTasks) {
    ask("ucc_select " + std::to_string(client->netClient()->instance()));
    // The roster's group information reaches the main resolver by a task of its own.
    ASSERT_TRUE(pumpUntil([&] { return ask("ucc_resolver_group 7").starts_with("Group 7\r\nOwner"); }));
    onIo([&] {
        UCC::UI::NetClient* net = client->netClient();
        UCC::UI::Resolver* other = net->io_startResolver(kOtherPersona, 2);
        ASSERT_NE(other, nullptr);
        // That persona's resolver stays locked: its task waits in the queue.
        other->putTask(new ConsoleChatWaitTask);
        // Goes to the main resolver as an active task, so its chat request is sent at once and
        // reaches the server.
        net->io_resolver4chn(0)->putActiveTask(new ConsoleChatWaitTask);
    });
    // Kept because the answer must carry this request's id.
    const auto request = server->waitFor(26);
    ASSERT_TRUE(request);

    const std::string waiting = ask("ucc_resolver_info");
    for (const char* part : {"Chat G:2000000000000001:33@1001 version: 0, resolved: NO\r\n", "Active tasks:\r\n",
                             "\r\n    Task waiting for the team chat\r\n", kResolverSeparator}) {
        EXPECT_NE(waiting.find(part), std::string::npos) << part << "\n" << waiting;
    }

    // Key 22 names the chat, and key 13 carries the 3 that later prints as "version: 3". The
    // active task disappears from the dump once this has been handled.
    chatwire::Packet answer = chatwire::make(1, 0, chatwire::Response | chatwire::Last, request->requestId);
    answer.body =
        chatwire::Body().cid(22, kTeamChat.cid.w[0], kTeamChat.cid.w[1]).u64(13, 3).str(14, "Team").mark().bytes();
    server->send(answer);
    ASSERT_TRUE(pumpUntil([&] { return ask("ucc_resolver_info").find("Active tasks") == std::string::npos; }));

    const std::string mainShort = "Resolver for owner 1001 channel 0, locked: NO, have request: NO : [1001] ";
    const std::string otherShort = "Resolver for owner 3003 channel 2, locked: YES, have request: NO : [3003] ";
    // The parts in contains may stand anywhere in the output and in any order; those in absent
    // must not occur.
    struct Case {
        std::string command;
        std::vector<std::string> contains;
        std::vector<std::string> absent;
    };
    // Commands for a user or group ask both resolvers, so an unknown id gives two "not found"
    // lines, and user 2002 gives one hit and one miss. ucc_persona_info prints the one persona
    // asked for; its chat count is 0 because the queued task has not requested its chat yet.
    const Case cases[] = {
        {"ucc_resolver_info",
         {"\r\n  users: ", "User 2002 [Bob] [] [], groups: [3, 7], resolved: YES\r\n",
          "User 2003 [Carol] [] [], groups: [3], resolved: YES\r\n",
          "Chat G:2000000000000001:33@1001 version: 3, resolved: YES\r\n", kResolverSeparator + otherShort,
          "queued tasks: 1\r\nUser 3003 [] [] [], groups: [], resolved: YES\r\nQueued tasks:\r\n"
          "    Task waiting for the team chat\r\n"},
         {"Active tasks", "resolved: NO"}},
        {"ucc_persona_list", {mainShort, otherShort}, {"users:", kResolverSeparator}},
        {"ucc_resolver_user 2002",
         {"User 2002 resolved: YES", "  Groups: 3, 7\r\n", "  Display name: [Bob]\r\n", "User 2002 not found\r\n"},
         {}},
        {"ucc_resolver_user 9", {"User 9 not found\r\nUser 9 not found\r\ncmd> "}, {"resolved"}},
        // The second resolver never had the group's information.
        {"ucc_resolver_group 7",
         {"Group 7\r\nOwner 555\r\nWidget 4242\r\nSocial id count 0\r\nGroup 7 not found\r\n"},
         {}},
        {"ucc_resolver_group 3", {"Group 3 not found\r\nGroup 3 not found\r\ncmd> "}, {"Owner"}},
        {"ucc_persona_info 3003",
         {otherShort, "  users: 1 (unresolved 0), chats: 0 (unresolved: 0), active tasks: 0, queued tasks: 1",
          kPersonaSeparator},
         {"owner 1001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string out = ask(c.command);
        EXPECT_TRUE(out.ends_with("cmd> ")) << out;
        for (const std::string& part : c.contains) {
            EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(out.find(part), std::string::npos) << part << "\n" << out;
        }
    }
    // The main resolver's part comes first, the other's after the one separator.
    const std::string full = ask("ucc_resolver_info");
    EXPECT_TRUE(full.starts_with(mainShort)) << full;
    // find gives npos, the largest size_t, for a missing text, so a dump without user 2002 fails
    // here too.
    EXPECT_LT(full.find("User 2002"), full.find(kResolverSeparator));
}

TEST(ConsolePluginClosedTest, WithoutTheDevelopSwitchNothingListens) {
    // Null removes the variable even if the machine running the test has it set.
    ScopedEnvVar develop("QX_IS_DEVELOP", nullptr);
    boost::asio::io_context io;
    EXPECT_EQ(Protocols::AppDebugConsole::openIfDevelop(io, 0, 1), nullptr);
}

}  // namespace console_plugin_test
}  // namespace cvn::testing
