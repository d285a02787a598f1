// corvana-local-service: the hosted service's stand-in on this computer, so that the client can be used without
// it. Prints where it listens and which accounts exist, logs one line per request, stops on Ctrl-C or SIGTERM.
#include "cvn_local_service/LocalService.h"

#include "cvn_local_service/KeptState.h"

#include "cvn_testing/FakeWsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kDefaultPort = CVN_LOCAL_SERVICE_PORT;
constexpr char kName[] = "corvana-local-service";

std::mutex g_outputLock;

void printLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Request lines carry the time of day.
void logLine(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    printLine(std::string(stamp) + " " + line);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
    std::exit(1);
}

fs::path defaultDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return fs::path(data) / kName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".local" / "share" / kName;
    fail("neither XDG_DATA_HOME nor HOME is set; give --data <folder>");
}

// Whether something listens on the port already, or it cannot be had: said in one line before any peer starts.
void checkPortFree(uint16_t port) {
    if (port == 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(std::string("no socket: ") + std::strerror(errno));
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int reason = errno;
    ::close(fd);
    if (bound) return;
    if (reason == EADDRINUSE)
        fail("port " + std::to_string(port) + " on 127.0.0.1 is in use (is a local service running already?); " +
             "stop it or give --port <other>");
    fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(reason));
}

void usage() {
    std::printf(
        "usage: %s [--port N] [--data FOLDER] [--peer-to-peer MEDIA]\n"
        "  --port N               the REST interface and web configuration on 127.0.0.1:N (default %u, 0: any free\n"
        "                         port)\n"
        "  --data FOLDER          where the accounts and what it keeps live (default $XDG_DATA_HOME/%s)\n"
        "  --peer-to-peer MEDIA   video, audio or audio,video: moved to the direct path while two are in a meeting,\n"
        "                         through a relay of the service (default: none, everything through the bridges)\n",
        kName, unsigned(kDefaultPort), kName);
}

// "audio", "video" or both, comma-separated, each once.
std::vector<std::string> peerToPeerMedia(const std::string& value) {
    std::vector<std::string> media;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string one = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if ((one != "audio" && one != "video") || std::find(media.begin(), media.end(), one) != media.end())
            fail("--peer-to-peer takes video, audio or audio,video");
        media.push_back(one);
        if (comma == std::string::npos) return media;
        start = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t port = kDefaultPort;
    fs::path data;
    std::vector<std::string> peerToPeer;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--port" || arg == "--data" || arg == "--peer-to-peer") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--peer-to-peer") {
                peerToPeer = peerToPeerMedia(value);
                continue;
            }
            if (arg == "--data") {
                data = value;
                continue;
            }
            char* end = nullptr;
            const unsigned long number = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || number > 65535) fail("--port takes a number from 0 to 65535");
            port = uint16_t(number);
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            fail("unknown argument \"" + arg + "\" (see --help)");
        }
    }
    if (data.empty()) data = defaultDataFolder();

    // Before any peer's thread exists, so that only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Calls last as long as the people in them talk.
    cvn::testing::FakeWsServer::setConnectionLifetime(std::chrono::hours(24));
    checkPortFree(port);

    cvn::testing::LocalService::Options options;
    options.port = port;
    options.dataFolder = data;
    options.log = logLine;
    options.peerToPeer = peerToPeer;
    std::unique_ptr<cvn::testing::LocalService> service;
    try {
        service = std::make_unique<cvn::testing::LocalService>(options);
    } catch (const cvn::testing::AccountsFileError& e) {
        fail("the accounts file " + cvn::testing::AccountStore::fileIn(data).string() + " is broken: " + e.what() +
             "; mend it, or move it away for two new accounts");
    } catch (const cvn::testing::StateFileError& e) {
        fail("the state file " + cvn::testing::KeptState::fileIn(data).string() + " is broken: " + e.what() +
             "; mend it, or move it away to start afresh with the accounts as they are");
    } catch (const std::exception& e) {
        fail(e.what());
    }

    printLine(std::string(kName) + ": a stand-in for the hosted service, on this computer only");
    for (const std::string& line : service->describe()) printLine("  " + line);
    printLine("  accounts file: " + cvn::testing::AccountStore::fileIn(data).string());
    if (!service->createdAccounts().empty()) {
        printLine("New accounts (their passwords are shown this once and not stored; keep them):");
        for (const auto& account : service->createdAccounts())
            printLine("  " + account.email + "  password " + account.password);
    } else {
        std::string emails;
        for (const auto& account : service->accounts()) emails += " " + account.email;
        printLine("Accounts:" + emails + " (passwords as printed at the first start)");
    }
    printLine("Listening on " + service->restUrl() + "; stop with Ctrl-C");

    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    printLine(std::string("Stopping (") + (received == SIGTERM ? "SIGTERM" : "SIGINT") + ")");
    service.reset();
    printLine("Stopped");
    return 0;
}
