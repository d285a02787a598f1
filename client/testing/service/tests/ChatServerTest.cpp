// The chat server as the local service runs it, met over TCP with bytes written here.
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace chat_server_test {

using cvn::testing::Millis;
using cvn::testing::TcpPeer;
namespace cw = cvn::testing::chatwire;

// The next whole packet of the connection; nullopt when none came within the bound.
std::optional<cw::Packet> nextChatPacket(TcpPeer& tcp) {
    const std::string header = tcp.readExactly(16, Millis(3000));
    if (header.size() < 16) return std::nullopt;
    const uint32_t length = cw::getU32(header, 0);
    if (length < 16) return std::nullopt;
    const std::string rest = tcp.readExactly(length - 16, Millis(3000));
    if (rest.size() != length - 16) return std::nullopt;
    cw::Packet p;
    p.flags = cw::getU32(header, 4);
    p.command = cw::getU32(header, 8);
    p.requestId = cw::getU32(header, 12);
    // Roster packets have no fixed part.
    p.body = rest;
    return p;
}

TEST(ChatServer, TheLocalServiceSignsInWithARosterOfItsAccounts) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-chat-server-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        uint16_t port = 0;
        const std::string marker = "chat server: ws://127.0.0.1:";
        for (const std::string& line : service.describe()) {
            const size_t at = line.find(marker);
            if (at != std::string::npos) port = uint16_t(std::atoi(line.c_str() + at + marker.size()));
        }
        ASSERT_NE(port, 0);
        ASSERT_FALSE(service.accounts().empty());

        TcpPeer tcp = TcpPeer::connectTo(port);
        tcp.sendAll("GET /4u HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        ASSERT_NE(tcp.readUntil("\r\n\r\n").find(" 101 "), std::string::npos);
        tcp.sendAll(cw::make(5, 0, 0, 7).encode());

        std::optional<cw::Packet> roster;
        for (int i = 0; i < 5 && !roster; ++i) {
            std::optional<cw::Packet> p = nextChatPacket(tcp);
            ASSERT_TRUE(p);
            if (p->command == 10) roster = p;
            // The roster comes before the last answer to the sign-in.
            ASSERT_FALSE(p->command == 1 && (p->flags & cw::Last) && !roster);
        }
        ASSERT_TRUE(roster);
        const auto entries = roster->entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].key, 76u);
        EXPECT_EQ(entries[0].asU64(), 1u);
        size_t users = 0;
        bool firstEmail = false;
        for (const auto& e : entries) {
            users += e.key == 4;
            firstEmail |= e.key == 10 && e.value.find(service.accounts()[0].email) != std::string::npos;
        }
        EXPECT_EQ(users, service.accounts().size());
        EXPECT_TRUE(firstEmail);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace chat_server_test
