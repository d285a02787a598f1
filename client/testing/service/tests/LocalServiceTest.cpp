// The local service as a program: two clients on the program's composition sign in, meet, talk and part through
// it, and sign in again after it restarts; bad input gets the service's error shape and the service serves on.
#include "cvn_common/NCrypt/Hash.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/ClientProcess.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/NestedJson.h"
#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using cvn::testing::ClientProcess;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The two clients send different tones, so a test can tell the other side's voice from a client's
// own. hears() is given the other side's tone first and the client's own second, so the two values
// must stay apart.
constexpr double kAnnTone = 440;
constexpr double kBenTone = 660;
// A whole start or end through the SDK in a sanitized child beside other tests.
constexpr auto kStepBound = 45s;

// The service program, its output read on a thread of the test; every wait is bounded.
class ServiceProcess {
public:
    // Starts the program with stdout and stderr joined on one pipe, so that line() finds an error
    // text as well as a normal one, in the order they were written. The arguments follow the
    // program's path and are passed on unchanged.
    ServiceProcess(const std::vector<std::string>& arguments) {
        // O_CLOEXEC sets close-on-exec on both pipe ends, while the copies that adddup2 makes as
        // descriptors 1 and 2 stay open in the child. Without the flag, other programs started
        // from this test could inherit the write end, and the reader would see no end of output
        // while they ran.
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<std::string> args = {CVN_LOCAL_SERVICE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // argv holds pointers into the strings of args, so args must be complete before this loop
        // and stay unchanged until the spawn has returned. posix_spawn needs the closing null
        // pointer to find the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number, not -1 with errno, hence the comparison with 0. The
        // pid then stays at -1, which the destructor takes as nothing to kill.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is already closed here. Otherwise the pipe would keep a writer
        // after the child's exit and read() would block forever. After a failed spawn no writer is
        // left, so the thread ends at once and line() gives up without using its whole bound.
        m_reader = std::thread([this, fd = out[0]] { read(fd); });
    }
    ~ServiceProcess() {
        // Once waitExit() has reaped the child, its pid may belong to another process, so the kill
        // is left out. Otherwise a test that stopped early would leave the service running.
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        // The join comes after the child's end, because the thread returns when the pipe has no
        // writer left. Joining before the kill would wait on a service that has no reason to stop.
        m_reader.join();
    }

    // The first output line that holds the text, waiting for it within the bound.
    std::optional<std::string> line(const std::string& text, Millis bound = 30s) const {
        // The deadline is fixed once, so output that keeps arriving without the text can't stretch
        // the wait beyond the bound.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::unique_lock<std::mutex> guard(m_lock);
        // The search starts at the oldest line, so a text that was printed long ago is found at
        // once. A caller that wants a new event must give a text the earlier output can't hold,
        // such as one with a caller's id. The counter survives the waits, so each line is looked
        // at once.
        for (size_t seen = 0;;) {
            for (; seen < m_lines.size(); ++seen)
                if (m_lines[seen].find(text) != std::string::npos) return m_lines[seen];
            // The wait releases the lock and takes it again, so lines can have arrived together
            // with the timeout; the loop below looks at those before giving up. Once the output is
            // closed no more can come, and the wait is skipped. With a bound of 0s this makes a
            // plain look at what is there.
            if (m_closed || m_changed.wait_until(guard, deadline) == std::cv_status::timeout) {
                for (; seen < m_lines.size(); ++seen)
                    if (m_lines[seen].find(text) != std::string::npos) return m_lines[seen];
                return std::nullopt;
            }
        }
    }
    // The output after the start-up lines (which alone may show new passwords).
    std::string requestLog() const {
        // One copy of the output serves both the search and the cut, so lines arriving in between
        // can't shift the position. Before the service listens the result is empty, which a check
        // that a text is absent would pass, so callers first wait for the port.
        const std::string all = output();
        const size_t start = all.find("Listening on ");
        return start == std::string::npos ? std::string() : all.substr(start);
    }
    std::string output() const {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string all;
        // A newline follows each line, also a last one that the program left without its own. A
        // single line of output therefore compares equal to that line plus one newline.
        for (const std::string& l : m_lines) all += l + "\n";
        return all;
    }
    // The REST base URL and its port, once it listens.
    std::string url() const {
        const auto listening = line("Listening on ");
        if (!listening) return {};
        const size_t start = listening->find("http://");
        const size_t end = listening->find(';', start);
        return listening->substr(start, end - start);
    }
    uint16_t port() const {
        const std::string base = url();
        const size_t colon = base.rfind(':');
        return colon == std::string::npos ? 0 : uint16_t(std::atoi(base.c_str() + colon + 1));
    }
    // The password printed for a new account.
    std::string password(const std::string& email) const {
        // The spaces around the address are part of the search text, which keeps other lines
        // naming the same account from matching. The password is what follows the last space, so
        // it can't hold a space itself. Without such a line the result is empty, after line() has
        // used its default bound or the output has closed.
        const auto l = line("  " + email + "  password ");
        return l ? l->substr(l->rfind(' ') + 1) : std::string();
    }
    void signal(int number) { ::kill(m_pid, number); }
    // Polls, because waitpid has no timeout of its own. It gives the exit code, 128 plus the
    // signal number for a killed child (SIGKILL, 9, gives 137), or -1 when the bound runs out;
    // after -1 the child is still left to the destructor. Success reaps the child, so this is
    // called once per process.
    int waitExit(Millis bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(20ms);
        }
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Runs on the reader thread. A read can end in the middle of a line, so the unfinished piece
    // stays in pending: "ab\ncd" stores "ab" and keeps "cd", and a following "e\n" completes
    // "cde".
    void read(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, size_t(n));
            // The lock is taken after the blocking read. Holding it across the read would stop
            // line() and output() for as long as the service is silent.
            std::lock_guard<std::mutex> guard(m_lock);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                m_lines.push_back(pending.substr(0, end));
            m_changed.notify_all();
        }
        ::close(fd);
        std::lock_guard<std::mutex> guard(m_lock);
        // A last line without a newline still counts. It has to be stored before m_closed is set,
        // both under one lock, or a waiting line() could see the end of the output and miss that
        // text.
        if (!pending.empty()) m_lines.push_back(pending);
        m_closed = true;
        m_changed.notify_all();
    }

    pid_t m_pid = -1;
    // Set by waitExit() and read by the destructor, both on the test's thread; the reader doesn't
    // touch it, so it needs no lock.
    bool m_ended = false;
    // The lock and the condition are mutable because the const queries lock and wait too.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;  // Guarded by m_lock.
    bool m_closed = false;             // Guarded by m_lock.
    std::thread m_reader;
};

// A status of 0 means that there was no HTTP answer: the connection failed, or what came back
// doesn't start with an HTTP/1.1 status line. No expected status is 0, so such a failure shows up
// in each status check.
struct HttpAnswer {
    int status = 0;
    std::string body;
};

// One request on a connection of its own.
HttpAnswer http(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
                const std::string& type = "application/x-www-form-urlencoded", const std::string& headers = "") {
    TcpPeer peer = TcpPeer::connectTo(port);
    if (!peer.valid()) return {};
    // The extra headers are pasted in as they are, so each must bring its own line end.
    // Content-Type goes out only with a body, which lets the cases without one pass an empty type;
    // Content-Length is sent even when it is 0.
    peer.sendAll(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                 (body.empty() ? "" : "Content-Type: " + type + "\r\n") +
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = peer.readAvailable(Millis(3000));
    HttpAnswer out;
    // "HTTP/1.1 " is nine characters long, so the number starts at index 9: "HTTP/1.1 404 Not
    // Found" gives 404, as atoi stops at the space.
    if (answer.rfind("HTTP/1.1 ", 0) == 0) out.status = std::atoi(answer.c_str() + 9);
    const size_t head = answer.find("\r\n\r\n");
    if (head != std::string::npos) out.body = answer.substr(head + 4);
    return out;
}

// The text value of a member of a flat JSON answer.
std::string member(const std::string& json, const std::string& name) {
    // A text search, not a parser: the name, the colon and the opening quote must stand together
    // without spaces, and the value runs to the next quote. {"error":"not_found"} gives not_found
    // for error. A missing member and one whose value is a number, a flag or a list all give an
    // empty text.
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return json.substr(start, json.find('"', start) - start);
}

// Status values are compared as text, so states and counts are written as "0" or "2" in the tests.
bool is(ClientProcess::Status& s, const std::string& key, const std::string& value) { return s[key] == value; }

// Gives each test a folder of its own for the service's data and the clients. It is removed in the
// fixture's destructor, after the test body's local processes are gone, so none of them is still
// writing there.
class LocalServiceTest : public ::testing::Test {
protected:
    LocalServiceTest() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal. The folder it makes is open to its owner alone.
        char pattern[] = "/tmp/cvn_local_XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~LocalServiceTest() override { fs::remove_all(root); }

    std::vector<std::string> clientEnvironment(const std::string& url, double tone) const {
        std::string configBase = url;
        if (!configBase.empty() && configBase.back() == '/') configBase.pop_back();
        return {"CVN_E2E_REST_URL=" + url, "CVN_E2E_CONFIG_URL=" + configBase,
                "CVN_E2E_TONE_HZ=" + std::to_string(tone)};
    }
    bool signIn(ClientProcess& client, const std::string& email, const std::string& password) {
        // The reply to the command doesn't tell that the sign-in is done, so the status is watched
        // as well. Both flags are needed: signed in, and no longer signing in, so that a test
        // doesn't go on while the sign-in is still running.
        if (client.request("signin " + email + " " + password) != "ok") return false;
        return client.waitFor([](auto& s) { return is(s, "signedin", "1") && is(s, "signingin", "0"); }, kStepBound);
    }

    fs::path root;
};

// The first service and its clients live in an inner block, so that they are gone before the
// second service takes the same port and folder. The port and the passwords are declared outside
// it because the second half signs in with them.
TEST_F(LocalServiceTest, TwoClientsMeetThroughTheServiceAndSignInAgainAfterARestart) {
    const fs::path data = root / "service";
    uint16_t port = 0;
    std::string annPassword;
    std::string benPassword;
    {
        // Port 0 lets the system pick a free one, so tests can run side by side. port() waits for
        // the service to report it, which also tells that start-up is over.
        ServiceProcess service({"--port", "0", "--data", data.string()});
        ASSERT_NE(service.port(), 0) << service.output();
        port = service.port();
        annPassword = service.password("ann.local@corvana.local");
        benPassword = service.password("ben.local@corvana.local");
        ASSERT_FALSE(annPassword.empty() || benPassword.empty()) << service.output();
        ASSERT_NE(annPassword, benPassword);
        // Reads the whole file in one go and closes it on return. This comes after the passwords
        // were printed, so an empty text would only hide a file that can't be read; the permission
        // check below needs the file to exist.
        const std::string stored = [&] {
            std::ifstream in(data / "accounts.json");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        EXPECT_EQ(stored.find(annPassword), std::string::npos) << "only a salted hash is kept";
        // Masking with perms::all leaves the nine read, write and execute bits, and the comparison
        // is exact: mode 0600 passes, 0640 and 0700 don't.
        EXPECT_EQ(fs::status(data / "accounts.json").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

        ClientProcess ann(CVN_E2E_CHILD, "ann", root, clientEnvironment(service.url(), kAnnTone));
        ClientProcess ben(CVN_E2E_CHILD, "ben", root, clientEnvironment(service.url(), kBenTone));
        ASSERT_TRUE(ann.started() && ben.started());
        ASSERT_TRUE(signIn(ann, "ann.local@corvana.local", annPassword)) << ann.last() << service.output();
        ASSERT_TRUE(signIn(ben, "ben.local@corvana.local", benPassword)) << ben.last() << service.output();

        // Ann hosts her personal meeting; Ben joins it by its address and waits in its lobby until she admits him.
        EXPECT_EQ(ann.request("host"), "ok");
        // The lobby state has to leave "0" before voip is sent. The reply to voip isn't checked;
        // the wait after it is the check that the call got into the meeting.
        ASSERT_TRUE(ann.waitFor([](auto& s) { return s["lobby"] != "0"; }, kStepBound)) << ann.last();
        ann.request("voip");
        ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); }, kStepBound))
            << ann.last() << service.output();
        // The id from the client's status is looked for in the service's output, which shows that
        // both sides speak of the same caller.
        const std::string annId = ann.status()["client"];
        EXPECT_TRUE(service.line("[meeting] ann.local caller " + annId + " joined")) << service.output();

        EXPECT_EQ(ben.request("join ann.local Ben ben.local@corvana.local"), "ok");
        ASSERT_TRUE(ben.waitFor([](auto& s) { return s["lobby"] != "0"; }, kStepBound)) << ben.last();
        ben.request("voip");
        // The id is waited for along with the lobby state, because it is read right after this and
        // used to admit Ben; a "0" read too early would name nobody.
        ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "lobby", "2") && s["client"] != "0"; }, kStepBound))
            << ben.last() << service.output();
        const std::string benId = ben.status()["client"];
        ASSERT_TRUE(service.line("[meeting] ann.local caller " + benId + " joined (in the lobby)")) << service.output();
        EXPECT_EQ(ann.request("admit " + benId), "ok");
        ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); }, kStepBound))
            << ben.last();
        EXPECT_TRUE(service.line("[meeting] ann.local caller " + benId + " admitted from the lobby"))
            << service.output();
        // Each client must hear the other's tone, so the sound is checked in both directions
        // through the service.
        EXPECT_TRUE(ann.hears(kBenTone, kAnnTone, kStepBound)) << ann.heardText();
        EXPECT_TRUE(ben.hears(kAnnTone, kBenTone, kStepBound)) << ben.heardText();

        // Ben leaves and joins again through the lobby; Ann ends the meeting for both from her leave box.
        EXPECT_EQ(ben.request("stop 0 1"), "ok");
        ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "meeting", "0"); }, kStepBound)) << ben.last();
        EXPECT_TRUE(service.line("[meeting] ann.local caller " + benId + " left")) << service.output();
        EXPECT_EQ(ben.request("join ann.local Ben ben.local@corvana.local"), "ok");
        ASSERT_TRUE(ben.waitFor([](auto& s) { return s["lobby"] != "0"; }, kStepBound)) << ben.last();
        ben.request("voip");
        // Ben's status may still hold the id of his first call. Requiring a different one keeps
        // the next lines from admitting the caller who has already left.
        ASSERT_TRUE(ben.waitFor(
            [&](auto& s) { return is(s, "lobby", "2") && s["client"] != "0" && s["client"] != benId; }, kStepBound))
            << ben.last();
        const std::string againId = ben.status()["client"];
        EXPECT_EQ(ann.request("admit " + againId), "ok");
        ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "meeting", "2"); }, kStepBound)) << ben.last();
        EXPECT_EQ(ann.request("stop 0 0"), "ok");
        ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "box", "1"); }, kStepBound)) << ann.last();
        ann.request("answer end");
        ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "0"); }, kStepBound)) << ann.last();
        // Ben's ends count is expected at 2, one for his own leave above and one for Ann's ending
        // of the meeting. Its reason is then read from the same status, so the wait must come
        // first.
        ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "meeting", "0") && is(s, "ends", "2"); }, kStepBound))
            << ben.last();
        EXPECT_EQ(ben.status()["reason"], "conference_dropped_by_moderator");
        EXPECT_TRUE(service.line("[meeting] ann.local command CONF-DROP")) << service.output();
        EXPECT_TRUE(service.line("[meeting] ann.local callers now -")) << service.output();
        for (ClientProcess* client : {&ann, &ben}) {
            client->request("signout");
            EXPECT_TRUE(client->waitFor([](auto& s) { return is(s, "signedin", "0"); }, kStepBound)) << client->last();
        }
        for (ClientProcess* client : {&ann, &ben}) {
            // quit is sent without waiting for a reply, unlike the requests above; the exit code
            // of 0 is what shows that it was followed.
            client->send("quit");
            client->closeInput();
            EXPECT_EQ(client->waitExit(30s), 0);
        }

        const std::string log = service.requestLog();
        EXPECT_NE(log.find("[rest] POST /api/v4/token 200"), std::string::npos) << log;
        EXPECT_NE(log.find("[rest] GET /api/v4/meeting_url/ann.local/subscription 200"), std::string::npos) << log;
        // The search covers the request log and not the whole output, since the start-up lines do
        // hold these passwords.
        for (const std::string& secret : {annPassword, benPassword}) EXPECT_EQ(log.find(secret), std::string::npos);
        service.signal(SIGTERM);
        // A process ended by SIGTERM's default action would give 128 + 15 = 143 here, so 0 shows
        // that the service handles the signal and shuts down itself.
        EXPECT_EQ(service.waitExit(20s), 0) << service.output();
        // The exit can be seen before the reader thread has stored the last output, hence the
        // short wait instead of a plain look.
        EXPECT_TRUE(service.line("Stopped", 1s));
    }

    // The same port and folder again: the stored accounts sign in with the passwords printed at the first start.
    ServiceProcess again({"--port", std::to_string(port), "--data", data.string()});
    // With a fixed port this also shows that the first run has let go of it.
    ASSERT_EQ(again.port(), port) << again.output();
    EXPECT_TRUE(again.line("Accounts: ann.local@corvana.local ben.local@corvana.local")) << again.output();
    EXPECT_EQ(again.output().find("password "), std::string::npos) << "no password is printed twice";
    ClientProcess ann(CVN_E2E_CHILD, "ann-again", root, clientEnvironment(again.url(), kAnnTone));
    ASSERT_TRUE(signIn(ann, "ann.local@corvana.local", annPassword)) << ann.last() << again.output();
    // The other usual stop signal; its default action would give 130 instead of 0.
    again.signal(SIGINT);
    EXPECT_EQ(again.waitExit(20s), 0) << again.output();
}

// The port right after the text in the first output line that holds it; 0 without one.
uint16_t portAfter(const ServiceProcess& service, const std::string& text) {
    const auto l = service.line(text);
    return l ? uint16_t(std::atoi(l->c_str() + l->find(text) + text.size())) : 0;
}

// The REST calls in the service's output that it answered 401: a line "[rest] <method> <path> <status>" ending in that
// status, so that a port or a path with those digits in it is not taken for one.
std::string refusedCalls(const std::string& output) {
    std::istringstream in(output);
    std::string out;
    // The length is tested before the subtraction, which would wrap around for a line shorter than
    // four characters. "[rest] GET /calls/401 200" isn't counted, as its last four characters are
    // " 200".
    for (std::string line; std::getline(in, line);)
        if (line.find("[rest] ") != std::string::npos && line.size() >= 4 &&
            line.compare(line.size() - 4, 4, " 401") == 0)
            out += line + "\n";
    return out;
}

// The service stops and starts again on its data folder while another program holds the ports its chat server and
// softphone service had, so that it takes new ones: the signed-in client, which tries the old ones, finds the new
// ones through the web configuration, and its chat and phone are back without a new sign-in.
TEST_F(LocalServiceTest, AClientFindsTheChatAndThePhoneOnTheirNewPortsAfterARestart) {
    const fs::path data = root / "service";
    uint16_t port = 0, chatPort = 0, phonePort = 0;
    std::string password;
    auto environment = [&](const std::string& url) {
        std::vector<std::string> env = clientEnvironment(url, kAnnTone);
        // The chat runs over wss, so the client has to trust the service's certificate. OpenSSL
        // looks through the folders of this variable in turn; the one in the service's data folder
        // is put before the system's. It stays valid after the restart because the folder is kept.
        env.push_back("SSL_CERT_DIR=" + (data / "trust").string() + ":/usr/lib/ssl/certs");
        return env;
    };
    // Held by pointer so that the service can be destroyed in the middle of the test, before its
    // ports are given to others.
    auto service = std::make_unique<ServiceProcess>(std::vector<std::string>{"--port", "0", "--data", data.string()});
    port = service->port();
    ASSERT_NE(port, 0) << service->output();
    password = service->password("ann.local@corvana.local");
    chatPort = portAfter(*service, "chat server: wss://127.0.0.1:");
    phonePort = portAfter(*service, "softphone service: ws://127.0.0.1:");
    ASSERT_TRUE(chatPort != 0 && phonePort != 0) << service->output();
    ClientProcess ann(CVN_E2E_CHILD, "ann", root, environment(service->url()));
    ASSERT_TRUE(ann.started());
    ASSERT_TRUE(signIn(ann, "ann.local@corvana.local", password)) << ann.last() << service->output();
    // Chat and phone must both be up before the stop, or their being up later wouldn't show that
    // they came back.
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "chat", "1") && is(s, "phone", "1"); }, kStepBound))
        << ann.last() << service->output();

    service->signal(SIGTERM);
    ASSERT_EQ(service->waitExit(20s), 0) << service->output();
    service.reset();
    // The drop has to be seen first. Without this wait the later one for "1" could be met by the
    // status from before the stop.
    EXPECT_TRUE(ann.waitFor([](auto& s) { return is(s, "chat", "0") && is(s, "phone", "0"); }, kStepBound))
        << ann.last();
    // Another program on the two ports, which closes every connection it is offered.
    const cvn::testing::LoopbackServer chatHeld([](TcpPeer&) {}, chatPort);
    // Both holders are named objects, so the ports stay taken to the end of the test, and they
    // stand before the second service, so that it finds them in use when it starts.
    const cvn::testing::LoopbackServer phoneHeld([](TcpPeer&) {}, phonePort);
    ServiceProcess again({"--port", std::to_string(port), "--data", data.string()});
    ASSERT_EQ(again.port(), port) << again.output();
    const uint16_t newChat = portAfter(again, "chat server: wss://127.0.0.1:");
    const uint16_t newPhone = portAfter(again, "softphone service: ws://127.0.0.1:");
    // The new ports must differ from the old ones, or the client could come back by trying the old
    // addresses again and the test would prove nothing.
    ASSERT_TRUE(newChat != 0 && newChat != chatPort && newPhone != 0 && newPhone != phonePort) << again.output();
    // Her reconnections at the old ports fail; the third in a row asks for the addresses again.
    EXPECT_TRUE(ann.waitFor([](auto& s) { return is(s, "chat", "1") && is(s, "phone", "1"); }, 90s))
        << ann.last() << again.output();
    // A copy in a variable, since is() takes its status by non-const reference and can't be given
    // the returned temporary.
    auto status = ann.status();
    EXPECT_TRUE(is(status, "signedin", "1"));
    // An empty list means that the restarted service has answered none of the REST calls with 401
    // up to now, so the client's earlier sign-in still holds for it.
    EXPECT_EQ(refusedCalls(again.output()), "") << again.output();
    ann.send("quit");
    ann.closeInput();
    EXPECT_EQ(ann.waitExit(30s), 0);
    again.signal(SIGTERM);
    EXPECT_EQ(again.waitExit(20s), 0) << again.output();
}

// Two clients with the program's windows under Xvfb: each window shows its user signed in on the home screen, and
// the second window's join reaches the first one's meeting on the service.
TEST_F(LocalServiceTest, TwoWindowsShowTheirSignedInUsersAndTheSecondJoinsTheMeeting) {
#ifndef CVN_E2E_WINDOW_CHILD
    GTEST_SKIP() << "this tree has no WebKit kit";
#else
    // The display is declared before the clients, so it is destroyed after them and their windows
    // don't lose it while they run.
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    ServiceProcess service({"--port", "0", "--data", (root / "service").string()});
    ASSERT_NE(service.port(), 0) << service.output();
    auto environment = [&](double tone) {
        std::vector<std::string> env = clientEnvironment(service.url(), tone);
        env.push_back("DISPLAY=" + xvfb.display());
        return env;
    };
    ClientProcess ann(CVN_E2E_WINDOW_CHILD, "ann", root, environment(kAnnTone));
    ClientProcess ben(CVN_E2E_WINDOW_CHILD, "ben", root, environment(kBenTone));
    ASSERT_TRUE(ann.started() && ben.started());
    ASSERT_TRUE(signIn(ann, "ann.local@corvana.local", service.password("ann.local@corvana.local"))) << ann.last();
    ASSERT_TRUE(signIn(ben, "ben.local@corvana.local", service.password("ben.local@corvana.local"))) << ben.last();

    // What each window's page shows, until it greets its own user.
    auto greets = [](ClientProcess& client, const std::string& name, std::string& shown) {
        // The page is asked again every 200 ms, as the greeting can appear later than the
        // signed-in status. shown keeps the last text read, which serves as the failure message
        // and for the check that the other user's name isn't on the page.
        const auto deadline = std::chrono::steady_clock::now() + kStepBound;
        while (std::chrono::steady_clock::now() < deadline) {
            shown = client.request("text", "text ");
            if (shown.find("Welcome back, " + name) != std::string::npos) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    };
    std::string shown;
    EXPECT_TRUE(greets(ann, "Ann", shown)) << shown;
    EXPECT_EQ(shown.find("Ben"), std::string::npos) << shown;
    EXPECT_TRUE(greets(ben, "Ben", shown)) << shown;
    EXPECT_EQ(shown.find("Ann"), std::string::npos) << shown;

    EXPECT_EQ(ann.request("host"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return s["lobby"] != "0"; })) << ann.last();
    ann.request("voip");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "2"); })) << ann.last() << service.output();
    EXPECT_EQ(ben.request("join ann.local Ben ben.local@corvana.local"), "ok");
    ASSERT_TRUE(ben.waitFor([](auto& s) { return s["lobby"] != "0"; })) << ben.last();
    ben.request("voip");
    ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "lobby", "2") && s["client"] != "0"; })) << ben.last();
    EXPECT_TRUE(service.line("[meeting] ann.local caller " + ben.status()["client"] + " joined (in the lobby)"))
        << service.output();

    // Ann admits Ben and ends the meeting for both; both quit.
    EXPECT_EQ(ann.request("admit " + ben.status()["client"]), "ok");
    // Both values are needed: admitted means in the meeting and out of the lobby. Ending the
    // meeting before that would test the end of a lobby wait instead.
    ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << ben.last();
    EXPECT_EQ(ann.request("stop 0 0"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "box", "1"); })) << ann.last();
    ann.request("answer end");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "0"); })) << ann.last();
    ASSERT_TRUE(ben.waitFor([](auto& s) { return is(s, "meeting", "0"); })) << ben.last();
    for (ClientProcess* client : {&ann, &ben}) {
        client->send("quit");
        client->closeInput();
        EXPECT_EQ(client->waitExit(30s), 0);
    }
#endif
}

// A meeting its owner recorded: once it has ended, the program's window shows the recording's dialog with the short
// link the service made of the recording's address, and its copy button puts that link on the clipboard.
TEST_F(LocalServiceTest, ARecordedMeetingsDialogShowsTheServicesShortLinkAndCopiesIt) {
#ifndef CVN_E2E_WINDOW_CHILD
    GTEST_SKIP() << "this tree has no WebKit kit";
#else
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    ServiceProcess service({"--port", "0", "--data", (root / "service").string()});
    const uint16_t port = service.port();
    ASSERT_NE(port, 0) << service.output();
    const std::string password = service.password("ann.local@corvana.local");
    std::vector<std::string> env = clientEnvironment(service.url(), kAnnTone);
    env.push_back("DISPLAY=" + xvfb.display());
    ClientProcess ann(CVN_E2E_WINDOW_CHILD, "ann", root, env);
    ASSERT_TRUE(ann.started());
    ASSERT_TRUE(signIn(ann, "ann.local@corvana.local", password)) << ann.last();
    EXPECT_EQ(ann.request("host"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return s["lobby"] != "0"; })) << ann.last();
    ann.request("voip");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "2"); })) << ann.last() << service.output();

    // Only the owner records the meeting.
    const HttpAnswer tokens = http(port, "POST", "/api/v4/token",
                                   "grant_type=password&username=ann.local%40corvana.local&password=" + password);
    ASSERT_EQ(tokens.status, 200) << tokens.body;
    // http() pastes headers in unchanged, so the line end belongs to this text.
    const std::string bearer = "Authorization: Bearer " + member(tokens.body, "access_token") + "\r\n";
    // Three refusals before the real request: no token gives 401, Ann's token on Ben's meeting
    // gives 403, and a recording that doesn't exist gives 404. The recording is made over REST and
    // not by the client, so the client can learn of it only from the service.
    EXPECT_EQ(http(port, "POST", "/api/v4/meetings/ann.local/recording").status, 401);
    EXPECT_EQ(http(port, "POST", "/api/v4/meetings/ben.local/recording", "", "", bearer).status, 403);
    EXPECT_EQ(http(port, "GET", "/api/v4/recordings/31337", "", "", bearer).status, 404);
    const HttpAnswer recorded = http(port, "POST", "/api/v4/meetings/ann.local/recording", "", "", bearer);
    ASSERT_EQ(recorded.status, 200) << recorded.body;
    const std::string id = member(recorded.body, "id");
    EXPECT_TRUE(service.line("[meeting] ann.local recording " + id)) << service.output();
    // The client has heard of it before the meeting ends.
    ASSERT_TRUE(ann.waitFor([&](auto& s) { return is(s, "recording", id); })) << ann.last();

    // Alone in the meeting, the host leaves plainly, without the leave box: asked to leave otherwise, a host with
    // voice is asked first, and whether her voice is known by then is a matter of timing.
    EXPECT_EQ(ann.request("stop 0 1"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "0"); })) << ann.last();
    // The recording's box (6) first of the popups.
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "box", "6"); })) << ann.last();

    // The dialog, with the link once the service has shortened the recording's address.
    const std::string shortLink = "http://127.0.0.1:" + std::to_string(port) + "/s/1";
    // Polls until the element's text is exactly the one given; the whole reply is compared, so
    // "Copied" isn't met by a longer caption. An element that isn't there yet just costs another
    // round, up to the step bound.
    const auto shows = [&](const std::string& selector, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + kStepBound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ann.request("read " + selector, "read ") == "read " + text) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    };
    EXPECT_TRUE(shows("dialog#recording-ready caption", "Recording is Ready")) << service.output();
    ASSERT_TRUE(shows("dialog#recording-ready a.recording-url", shortLink))
        << ann.request("read dialog#recording-ready a.recording-url", "read ") << service.output();
    // These two lines show how the dialog got its link: the client fetched the recording, then had
    // its address shortened.
    EXPECT_TRUE(service.line("[rest] GET /api/v4/recordings/" + id + " 200")) << service.output();
    EXPECT_TRUE(service.line("[rest] POST /api/v4/short_urls 200")) << service.output();
    EXPECT_EQ(ann.request("click dialog#recording-ready button#copy", "click "), "click clicked");
    // The changed caption is waited for before the clipboard is read, so that the read doesn't run
    // ahead of the copy.
    EXPECT_TRUE(shows("dialog#recording-ready button#copy", "Copied"));
    EXPECT_EQ(ann.request("clipboard", "clipboard "), "clipboard " + shortLink);

    ann.send("quit");
    ann.closeInput();
    EXPECT_EQ(ann.waitExit(30s), 0);
#endif
}

// Runs refused requests, a bad WebSocket frame and then normal sign-ins against one and the same
// service, so a step that brought it down would make the later ones fail.
TEST_F(LocalServiceTest, BadInputGetsTheErrorShapeAndTheServiceServesOn) {
    ServiceProcess service({"--port", "0", "--data", (root / "service").string()});
    const uint16_t port = service.port();
    ASSERT_NE(port, 0) << service.output();
    const std::string password = service.password("ann.local@corvana.local");

    // error is the exact value of the answer's error member, not a part of it. An empty type goes
    // with an empty body, for which http() sends no Content-Type.
    struct Case {
        const char* name;
        std::string method, target, body, type;
        int status;
        std::string error;
    };
    // The oversized body is 2 << 20, or 2097152, bytes. The unknown meeting is the odd one: it is
    // answered 200 and carries its error in the body, while the same path without a meeting
    // address is a 404.
    const Case cases[] = {
        {"unknown grant", "POST", "/api/v4/token", "grant_type=magic&username=x", "application/x-www-form-urlencoded",
         400, "unsupported_grant_type"},
        {"wrong password", "POST", "/api/v4/token", "grant_type=password&username=ann.local%40corvana.local&password=x",
         "application/x-www-form-urlencoded", 400, "invalid_grant"},
        {"malformed JSON", "POST", "/api/v4/token", "{\"grant_type\":", "application/json", 400, "invalid_request"},
        {"oversized body", "POST", "/api/v4/subscription", std::string(2 << 20, 'x'), "text/plain", 413,
         "request_too_large"},
        {"no token", "GET", "/api/v4/subscription", "", "", 401, "invalid_token"},
        {"unknown path", "GET", "/api/v4/wall", "", "", 404, "not_found"},
        {"unknown meeting", "GET", "/api/v4/meeting_url/nobody/subscription", "", "", 200, "not_found"},
        {"no meeting address", "GET", "/api/v4/meeting_url/subscription", "", "", 404, "not_found"},
        {"unknown number id", "GET", "/api/v4/phone_numbers/n9/equipment", "", "", 404, "not_found"},
    };
    // Each case has a connection of its own, so one that the service closes doesn't affect the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = http(port, c.method, c.target, c.body, c.type);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(member(answer.body, "error"), c.error) << answer.body;
    }

    // A frame announcing more than any message may hold gets the message-too-big close on that connection only.
    const HttpAnswer equipment = http(port, "GET", "/api/v4/phone_numbers/n1/equipment");
    const std::string sbc = member(equipment.body, "sbc_url");
    ASSERT_EQ(sbc.rfind("ws://127.0.0.1:", 0), 0u) << equipment.body;
    // The prefix checked above is 15 characters long, so the port starts at index 15. The path is
    // then looked for from there, which skips the two slashes of the scheme.
    const uint16_t gateway = uint16_t(std::atoi(sbc.c_str() + 15));
    // The client puts its session's part after the path the gateway is handed out under.
    const std::string path = sbc.substr(sbc.find('/', 15));
    // Makes the WebSocket handshake and is true for a 101 answer. It reads up to the end of the
    // headers, so that what is read next on the connection is frames.
    auto upgrade = [&](TcpPeer& peer) {
        peer.sendAll("GET " + path +
                     "ws2sip.new HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        return peer.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
    };
    TcpPeer bad = TcpPeer::connectTo(gateway);
    ASSERT_TRUE(upgrade(bad));
    // Only a frame's header is sent: two bytes, an eight-byte length and a four-byte mask. No
    // payload follows, so the close must come from the announced length alone. The count of 14 is
    // needed because the text holds zero bytes, at which a plain C string would end.
    bad.sendAll(std::string("\x81\xFF\x00\x00\x01\x00\x00\x00\x00\x00\x01\x02\x03\x04", 14));
    EXPECT_EQ(bad.readExactly(4), std::string("\x88\x02\x03\xF1", 4));
    // After the close frame the service must also end the connection; the next one is opened only
    // then.
    EXPECT_TRUE(bad.waitForClose());
    TcpPeer good = TcpPeer::connectTo(gateway);
    EXPECT_TRUE(upgrade(good)) << "the gateway serves the next connection";

    // And the REST interface still signs in, hands the owner the host PIN and nobody else.
    const HttpAnswer tokens = http(port, "POST", "/api/v4/token",
                                   "grant_type=password&username=ann.local%40corvana.local&password=" + password);
    ASSERT_EQ(tokens.status, 200) << tokens.body;
    const std::string access = member(tokens.body, "access_token");
    const HttpAnswer own =
        http(port, "GET", "/api/v4/subscription", "", "", "Authorization: Bearer " + access + "\r\n");
    EXPECT_EQ(own.status, 200);
    // The PIN is looked for in both answers: present for the owner's token, absent from the
    // request without one. The access code is in both and must be the same, which shows that they
    // describe the same meeting.
    EXPECT_NE(member(own.body, "subscriber_pin"), "") << own.body;
    const HttpAnswer other = http(port, "GET", "/api/v4/meeting_url/ann.local/subscription");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(member(other.body, "access_code"), member(own.body, "access_code"));
    EXPECT_EQ(other.body.find("subscriber_pin"), std::string::npos) << other.body;
    const HttpAnswer refreshed = http(port, "POST", "/api/v4/token",
                                      "grant_type=refresh_token&refresh_token=" + member(tokens.body, "refresh_token"));
    EXPECT_EQ(refreshed.status, 200) << refreshed.body;

    // One line per request, none with a secret.
    EXPECT_TRUE(service.line("[rest] POST /api/v4/subscription 413")) << service.output();
    EXPECT_TRUE(service.line("[rest] GET /api/v4/wall 404")) << service.output();
    const std::string log = service.requestLog();
    // The access token is searched for as well as the password, since the requests above carried
    // both.
    EXPECT_EQ(log.find(access), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0) << service.output();
}

// A body nested as deep as the size limit allows gets the malformed-JSON error on each path that reads JSON.
TEST_F(LocalServiceTest, DeeplyNestedBodiesAreRefusedAndTheServiceServesOn) {
    // The same service takes all the nested bodies in turn, so running out of stack on one would
    // fail the rest and the sign-in at the end.
    ServiceProcess service({"--port", "0", "--data", (root / "service").string()});
    const uint16_t port = service.port();
    ASSERT_NE(port, 0) << service.output();
    const std::string password = service.password("ann.local@corvana.local");
    for (const char* target : {"/api/v4/token", "/api/v4/short_urls", "/api/v4/conferences/1/calls/2/user_polls"}) {
        // The bodies stay 8 bytes below the size limit. A larger one would be refused for its
        // size, as the 413 in the test above, before the nesting could matter.
        for (const auto& input : cvn::testing::nestedJsonCases(cvn::testing::LocalService::kMaxBody - 8)) {
            SCOPED_TRACE(std::string(target) + ", " + input.name);
            const HttpAnswer answer = http(port, "POST", target, input.text, "application/json");
            EXPECT_EQ(answer.status, 400) << answer.body;
            EXPECT_EQ(member(answer.body, "error"), "invalid_request") << answer.body;
        }
    }
    // A sign-in in JSON on the first of the paths above: it shows that the path does accept this
    // content type, so the refusals were about the nesting.
    const HttpAnswer tokens = http(port, "POST", "/api/v4/token",
                                   "{\"grant_type\":\"password\",\"username\":\"ann.local@corvana.local\","
                                   "\"password\":\"" +
                                       password + "\"}",
                                   "application/json");
    EXPECT_EQ(tokens.status, 200) << tokens.body;
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0) << service.output();
}

// The popups after a meeting: the web configuration names the decision service, which answers a complete query
// with an ad, and the survey endpoint takes the answers of a call.
TEST_F(LocalServiceTest, PostMeetingPopupPeersAnswerTheClient) {
    ServiceProcess service({"--port", "0", "--data", (root / "service").string()});
    const uint16_t port = service.port();
    ASSERT_NE(port, 0) << service.output();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(member(http(port, "GET", "/config").body, "quorvex_url"), base + "/popups");

    // app_uid is left out here on purpose, so that each case adds it or goes without; the query
    // without it is the one answered 400.
    const std::string query =
        "client=desktop&os_platform=linux&locale=en&service=cvn&categories=post_meeting_popups"
        "&session_id=s1&role=host&country=us";
    const std::string poll = R"({"thumb":"down","missing_features":"rooms","additional_comment":"",)"
                             R"("issue_audio_not_hear_me":true,"issue_audio_not_hear_others":false,)"
                             R"("issue_audio_poor_quality":false,"issue_video_not_see_me":false,)"
                             R"("issue_video_not_see_others":false,"issue_video_poor_quality":true})";
    // has is a piece of the body and not the value of a member, because some expected answers hold
    // numbers or lists, such as "retcode":0, which member() can't read.
    struct Case {
        const char* name;
        std::string method, target, body, type;
        int status;
        const char* has;
    };
    // The refused survey differs from the accepted one in its flag, a 1 where true or false is
    // wanted. The last case sends the good survey to a path whose conference is "x", so its 404
    // comes from the path. A query with a subscription id is answered 200 with an empty list.
    const Case cases[] = {
        {"complete query", "GET", "/popups?" + query + "&app_uid=a1", "", "", 200, "\"type\":\"signup\""},
        {"a signed-in user's query", "GET", "/popups?" + query + "&subscription_id=s1&app_uid=a1", "", "", 200,
         "{\"ads\":[]}"},
        {"no installation id", "GET", "/popups?" + query, "", "", 400, "no app_uid"},
        {"a survey answer", "POST", "/api/v4/conferences/7001/calls/42/user_polls", poll, "application/json", 200,
         "\"retcode\":0"},
        {"a flag of the wrong type", "POST", "/api/v4/conferences/7001/calls/42/user_polls",
         R"({"thumb":"up","missing_features":"","additional_comment":"","issue_audio_not_hear_me":1})",
         "application/json", 400, "issue_audio_not_hear_me is not a flag"},
        {"not a call", "POST", "/api/v4/conferences/x/calls/42/user_polls", poll, "application/json", 404, "not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = http(port, c.method, c.target, c.body, c.type);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_NE(answer.body.find(c.has), std::string::npos) << answer.body;
    }
    EXPECT_TRUE(service.line("[rest] POST /api/v4/conferences/7001/calls/42/user_polls 200")) << service.output();
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0) << service.output();
}

// tools/run starts a client only against the user's own service: it asks the service on the port to hash a fresh nonce
// with the secret of its owner-only data folder. A program of another user that holds the port is refused however it
// answers, so the client never posts its sign-in there.
TEST_F(LocalServiceTest, ToolsRunTrustsOnlyTheServiceOfItsOwnDataFolder) {
    const fs::path data = root / "service";
    ServiceProcess service({"--port", "0", "--data", data.string()});
    const uint16_t port = service.port();
    ASSERT_NE(port, 0) << service.output();
    // Runs the check of tools/lib.sh in a shell: after the script, bash -c takes the source folder
    // as $0, the port as $1 and the data folder as $2. A script that can't be loaded gives false
    // too, so the first call must come out true for the later refusals to mean anything.
    auto owned = [&](uint16_t on) {
        const std::string command = "bash -c 'source \"$0/tools/lib.sh\" && cvn_local_service_owned \"$1\" \"$2\"' " +
                                    std::string(CVN_SOURCE_DIR) + " " + std::to_string(on) + " " + data.string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(owned(port)) << service.output();

    // answer makes the body of the reply from the nonce that was asked about.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& nonce)> answer;
    };
    const Case squatters[] = {
        {"a 200 to everything", [](const std::string&) { return std::string("{\"action\":\"\"}"); }},
        {"the nonce echoed", [](const std::string& nonce) { return nonce; }},
        {"the nonce hashed alone",
         [](const std::string& nonce) {
             // The right kind of hash, but made without the secret, which a program outside the
             // data folder could do.
             std::string hash;
             NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(nonce, hash);
             return hash;
         }},
        // Another user's program that passes the check on to the real service and its answer back.
        {"the service's own answer, relayed",
         [port](const std::string& nonce) {
             // The nonce goes to the real service and its answer comes back unchanged, so the body
             // is one the service itself made for this nonce. What differs is the port on which
             // the check was asked.
             cvn::testing::TcpPeer relay = cvn::testing::TcpPeer::connectTo(port);
             relay.sendAll("GET /local-service/owner?nonce=" + nonce +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
             const std::string answer = relay.readAvailable(std::chrono::milliseconds(3000));
             const size_t body = answer.find("\r\n\r\n");
             return body == std::string::npos ? std::string() : answer.substr(body + 4);
         }},
    };
    for (const Case& c : squatters) {
        SCOPED_TRACE(c.name);
        // The count separates a refusal of the answer from a check that gave up without asking;
        // both would make owned() false.
        size_t asked = 0;
        cvn::testing::HttpTestServer squatter([&](const cvn::testing::HttpRequest& request) {
            ++asked;
            // "nonce=" is six characters long, and the value is taken to the end of the target, so
            // the nonce has to be the last parameter.
            const size_t at = request.target.find("nonce=");
            return cvn::testing::HttpResponse::ok(
                c.answer(at == std::string::npos ? "" : request.target.substr(at + 6)));
        });
        EXPECT_FALSE(owned(squatter.port()));
        EXPECT_EQ(asked, 1u) << "it was asked";
    }
    // A data folder that others may read proves nothing.
    fs::permissions(data, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    // The service and the port are the ones that passed above; the group's access to the folder is
    // the one change. The check is repeated after taking it back, to show that nothing else caused
    // the refusal.
    EXPECT_FALSE(owned(port));
    fs::permissions(data, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::remove);
    EXPECT_TRUE(owned(port));
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(20s), 0) << service.output();
}

// Each folder below holds one kind of bad file, so that each start has a single cause to report.
TEST_F(LocalServiceTest, StartFailuresSayWhyInOneLine) {
    const fs::path broken = root / "broken";
    fs::create_directories(broken);
    // The closing brace is missing, so the text isn't JSON and the wrong type of the email doesn't
    // come into it. The stream is a temporary and is closed at the end of the statement, so the
    // file is complete before a service reads it.
    std::ofstream(broken / "accounts.json") << "{\"accounts\": [ {\"email\": 3} ]";
    const fs::path incomplete = root / "incomplete";
    fs::create_directories(incomplete);
    // Valid JSON this time, with an account that has an address and nothing else, so that the
    // check of the fields is what fails.
    std::ofstream(incomplete / "accounts.json") << "{\"accounts\": [ {\"email\": \"a@b\"} ]}";
    const fs::path deep = root / "deep";
    fs::create_directories(deep);
    std::ofstream(deep / "accounts.json") << cvn::testing::nestedJsonCases().front().text;
    const fs::path badState = root / "bad-state";
    fs::create_directories(badState);
    std::ofstream(badState / "state.json") << R"({"ports":{"chat":"forty"}})";
    const fs::path badMeeting = root / "bad-meeting";
    fs::create_directories(badMeeting);
    std::ofstream(badMeeting / "state.json")
        << R"({"meetings":[{"address":"a","calls":[{"id":101,"media":[{"voice":"00ff","bridge":""}]}]}]})";
    // Holds a listening port for the whole test, for the case that finds its port in use. That
    // case has a fresh data folder, so no stored file can be the cause.
    cvn::testing::TcpListener taken;

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string says;
    };
    // says is a piece of the expected line. The file cases name what is wrong in the file, not
    // just that it is broken, so a failure for another reason doesn't pass.
    const Case cases[] = {
        {"broken accounts file", {"--port", "0", "--data", broken.string()}, "is broken: it is not JSON"},
        {"accounts file nested too deep",
         {"--port", "0", "--data", deep.string()},
         "is broken: it is not JSON: nesting deeper than 512 levels"},
        {"account without a field",
         {"--port", "0", "--data", incomplete.string()},
         "is broken: an account has no text"},
        {"broken state file", {"--port", "0", "--data", badState.string()}, "state.json is broken: a port is not"},
        {"a kept call's key of another length",
         {"--port", "0", "--data", badMeeting.string()},
         "state.json is broken: a meeting's media key is not 30 bytes"},
        {"port in use", {"--port", std::to_string(taken.port()), "--data", (root / "fresh").string()}, "is in use"},
        {"unknown argument", {"--bogus"}, "unknown argument"},
        {"unknown medium for the direct path", {"--peer-to-peer", "voice"}, "--peer-to-peer takes video"},
        {"a medium named twice", {"--peer-to-peer", "video,video"}, "--peer-to-peer takes video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess service(c.arguments);
        // Exactly 1 is wanted: a crash would give 128 plus its signal, and a service that started
        // after all would give -1 once the bound runs out.
        EXPECT_EQ(service.waitExit(20s), 1);
        ASSERT_TRUE(service.line(c.says, 5s)) << service.output();
        // The assertion above makes it certain that the line is there, so the result can be
        // dereferenced and a bound of 0s is enough. Comparing with the whole output shows that
        // nothing was printed before or after it.
        EXPECT_EQ(service.output(), *service.line(c.says, 0s) + "\n") << "one line";
    }
}

}  // namespace
