/*
 * Sends the codec's debug commands as text lines over a real TCP connection and compares the
 * answers byte for byte. The fixture opens the console, runs its io_context on a second thread and
 * connects a peer from the test thread. The commands change process-wide settings, so the fixture
 * saves the compare mode first and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <thread>

#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_testing/Loopback.h"
#include "cvn_vzcodec/ScreenEncoder.h"
#include "cvn_vzcodec/VZCAppDbgPlugin.h"

namespace {

using cvn::testing::TcpPeer;

class VzcConsole : public ::testing::Test {
protected:
    VzcConsole() {
        if (vz::VZCAppDbgPlugin::s_instance == nullptr) m_plugin = std::make_unique<vz::VZCAppDbgPlugin>();
        m_console = Protocols::AppDebugConsole::open(m_io, 0, 1);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~VzcConsole() override {
        // The order matters: the peer closes first, then the loop is released and stopped, and the
        // thread is joined before the console goes, so no handler can run on a console being
        // destroyed.
        m_peer.reset();
        m_work.reset();
        m_io.stop();
        m_thread.join();
        m_console.reset();
        vz::VZC_IsBlockChangedV = m_mode;
    }
    void SetUp() override {
        ASSERT_TRUE(m_console);
        m_peer = std::make_unique<TcpPeer>(TcpPeer::connectTo(static_cast<uint16_t>(m_console->port())));
        ASSERT_EQ(m_peer->readExactly(5), "cmd> ");
    }

    // The answer up to the console's next prompt at the start of a line.
    std::string command(const std::string& line) {
        m_peer->sendAll(line + "\r\n");
        std::string text;
        for (int i = 0; i < 50; ++i) {
            const std::string more = m_peer->readUntil("cmd> ");
            if (more.empty()) break;
            text += more;
            // The prompt text inside a line must not end the answer, so the character before its
            // five must be a newline: "ok\r\ncmd> " has nine characters and index 3 is '\n'.
            if (text == "cmd> " || (text.size() > 5 && text[text.size() - 6] == '\n')) break;
        }
        // If nothing was read, the unsigned subtraction wraps and substr returns the empty text.
        return text.substr(0, text.size() - 5);
    }

    const int m_mode = vz::VZC_IsBlockChangedV;
    std::unique_ptr<vz::VZCAppDbgPlugin> m_plugin;
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work =
        boost::asio::make_work_guard(m_io);
    std::unique_ptr<Protocols::AppDebugConsole> m_console;
    std::thread m_thread;
    std::unique_ptr<TcpPeer> m_peer;
};

TEST_F(VzcConsole, CommandsAnswerOnTheConsole) {
    struct Row {
        const char* line;
        const char* answer;
    };
    vz::VZC_BWBalance = 120;
    vz::VZC_BCMType = 2;
    // The rows run in order on one console: the second shows V4 because the first set it.
    const Row rows[] = {
        {"vzcSetCmpBlock 4", "isBlockChanged use V4 implemeation\r\n"},
        {"vzcShowCmpBlock", "isBlockChanged use V4 implemeation (BWBalance=120, Dynamic type: 2)\r\n"},
        {"vzcSetCmpBlock", "ERROR: please use vzcSetCmpBlock <1|2>\r\n"},
        {"vzcClearScreen", "ERROR: please use vzcClearScreen 0xAARRGGBB\r\n"},
        {"vzcsetcmpblock 2", "ERROR: Unknown command 'vzcsetcmpblock'. Try 'help'\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(command(row.line), row.answer);
    }
    EXPECT_EQ(vz::VZC_IsBlockChangedV, 4);
    EXPECT_NE(command("help").find(vz::vzcHelpText()), std::string::npos);
}

}  // namespace
