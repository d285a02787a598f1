#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Log/Handler.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

// What the descriptors of this process lead to: paths and "socket:[inode]".
std::set<std::string> openTargets() {
    std::set<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError) out.insert(target);
    }
    return out;
}

class NoConnections : public ASIO::IConnectionFactory {
public:
    ASIO::Connection* newConnection(unsigned) override { return nullptr; }
};

}  // namespace

// The pages' web process and every helper start from this process: they must hold none of its files or ports.
TEST(CloseOnExecTest, ChildProcessesInheritNoLogFileStreamFileOrSocket) {
    const std::string folder = cvn::testing::tempPath("cvn-cloexec-");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string logPath = folder + "/client.log";
    const std::string streamPath = folder + "/stream.bin";
    const std::string controlPath = folder + "/control.bin";

    Log::FileHandler log;
    log.init(logPath.c_str(), 0xFFFFFFFFu, true);
    std::ofstream stream;
    ASSERT_TRUE(Utils::ofOpenUTF8(stream, streamPath.c_str(), std::ios::binary | std::ios::trunc));

    boost::asio::io_context io;
    NoConnections factory;
    const std::set<std::string> before = openTargets();
    auto acceptor = boost::shared_ptr<ASIO::TCPAcceptor>(new ASIO::TCPAcceptor(&factory, io));
    acceptor->setAddr("127.0.0.1", 0);
    acceptor->prepare(false);
    std::set<std::string> sockets;
    for (const auto& target : openTargets())
        if (!before.count(target) && target.rfind("socket:[", 0) == 0) sockets.insert(target);
    ASSERT_FALSE(sockets.empty());
    // A client connection's socket, opened by the connection itself.
    const std::set<std::string> beforeClient = openTargets();
    auto events = std::make_shared<cvn::testing::RecordingProtocol::Events>();
    boost::shared_ptr<ASIO::ClientConnection> client(
        new ASIO::ClientConnection(io, new cvn::testing::RecordingProtocol(events), "ClientConnection"));
    client->connect("127.0.0.1", int(acceptor->localPort()), 10);
    ASSERT_TRUE(cvn::testing::runUntil(
        io, [&] { return events->connected > 0; }, std::chrono::seconds(10)));
    size_t clientSockets = 0;
    for (const auto& target : openTargets())
        if (!beforeClient.count(target) && target.rfind("socket:[", 0) == 0)
            clientSockets += sockets.insert(target).second;
    EXPECT_GE(clientSockets, 1u);
    // A file opened through the C library's calls.
    const std::string filePath = folder + "/file.bin";
    FILE* file = Utils::fopenUTF8(filePath.c_str(), "wb");
    ASSERT_NE(file, nullptr);

    // A descriptor left open on purpose shows that the child's list is read right.
    const int control = ::open(controlPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(control, 0);

    const std::string listing = folder + "/child-fds.txt";
    cvn::testing::ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; exit 0"}, listing));
    // A descriptor that went while the list was read (the listing's own) may fail its readlink: only the end counts.
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 0);
    const std::string seen = cvn::testing::readFile(listing);
    ::close(control);

    EXPECT_NE(seen.find(controlPath), std::string::npos) << seen;
    EXPECT_EQ(seen.find(logPath), std::string::npos) << seen;
    EXPECT_EQ(seen.find(streamPath), std::string::npos) << seen;
    EXPECT_EQ(seen.find(filePath), std::string::npos) << seen;
    for (const auto& socket : sockets) EXPECT_EQ(seen.find(socket), std::string::npos) << socket << "\n" << seen;

    std::fclose(file);
    client->close();
    acceptor->close();
    stream.close();
    std::filesystem::remove_all(folder);
}
