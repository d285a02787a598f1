// Sends arbitrary bytes as one HTTP request to the local service's REST interface: whatever arrives, it answers
// with a status line (or closes), never crashes, and goes on serving the next connection.
#include "cvn_local_service/LocalService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

cvn::testing::LocalService& service() {
    static std::unique_ptr<cvn::testing::LocalService> instance = [] {
        char pattern[] = "/tmp/cvn_local_fuzz_XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        check(folder != nullptr);
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.gatewaysPerMeeting = 1;
        auto made = std::make_unique<cvn::testing::LocalService>(options);
        static const std::string remove = folder;
        std::atexit([] { std::filesystem::remove_all(remove); });
        return made;
    }();
    return *instance;
}

// Sends the bytes, ends the sending side and reads until the service closes; the answer as received.
std::string exchange(uint16_t port, const uint8_t* data, size_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timer signal interrupts system calls: an interrupted connect goes on by itself and is waited for.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        check(errno == EINTR);
        pollfd p{fd, POLLOUT, 0};
        int ready = -1;
        for (int round = 0; round < 100 && ready < 0; ++round) {
            ready = ::poll(&p, 1, 10000);
            if (ready < 0) check(errno == EINTR);
        }
        int error = -1;
        socklen_t length = sizeof error;
        check(ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
    }
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (int round = 0; round < 1000; ++round) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 10000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    ::close(fd);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint16_t port = service().port();
    const std::string answer = exchange(port, data, size);
    check(answer.empty() || answer.rfind("HTTP/1.1 ", 0) == 0);
    // The next client is served as before.
    static const std::string probe =
        "GET /api/v4/country_code HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const std::string next = exchange(port, reinterpret_cast<const uint8_t*>(probe.data()), probe.size());
    check(next.rfind("HTTP/1.1 200", 0) == 0);
    return 0;
}
