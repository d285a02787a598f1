#include "cvn_voip/VoIPService.h"

#include "TestAudioDeviceModule.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip_core/VoIPEnvironment.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;

// Index of the first captured line at or after `from` that contains the text; -1 when none.
int find(const std::vector<cvn::testing::CapturedLine>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].text.find(text) != std::string::npos) return i;
    }
    return -1;
}

int count(const std::vector<cvn::testing::CapturedLine>& lines, const std::string& text) {
    int n = 0;
    for (const auto& line : lines) n += line.text.find(text) != std::string::npos;
    return n;
}

// Sets or clears the develop switch for one test, with a private runtime folder for the console's token, and
// restores both afterwards.
class DevelopSwitch {
public:
    explicit DevelopSwitch(const char* value) {
        if (const char* old = std::getenv("QX_IS_DEVELOP")) m_old = old;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_oldRuntime = old;
        if (value) {
            setenv("QX_IS_DEVELOP", value, 1);
        } else {
            unsetenv("QX_IS_DEVELOP");
        }
        char pattern[] = "/tmp/cvn_voip_run_XXXXXX";
        if (::mkdtemp(pattern)) m_runtime = pattern;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    }
    ~DevelopSwitch() {
        if (m_old) {
            setenv("QX_IS_DEVELOP", m_old->c_str(), 1);
        } else {
            unsetenv("QX_IS_DEVELOP");
        }
        if (m_oldRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
    }
    const std::string& runtime() const { return m_runtime; }

private:
    std::optional<std::string> m_old;
    std::optional<std::string> m_oldRuntime;
    std::string m_runtime;
};

// The service on the test's io context, with the voice engine on scripted devices.
class VoIPServiceRunTest : public ::testing::Test {
protected:
    VoIPServiceRunTest() {
        mediakit::AudioDeviceModule::SetFactoryForTesting([] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            return adm;
        });
    }
    ~VoIPServiceRunTest() override {
        vz::VoIPService::instance()->stop();
        vz::VoIPService::cleanup();
        vz::SIPEngine::release();
        // The process's static objects stay: released, they are gone for the rest of the process (the data
        // protocol's packets and session manager among them), as only the process's last step may do.
        vz::ViE::Engine::destroy();
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
    }

    vz::VoIPService& service() { return *vz::VoIPService::instance(); }

    // A port that nobody listens on right now, with `following` more free ports after it.
    static unsigned freePorts(unsigned following) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            boost::asio::io_context io;
            tcp::acceptor probe(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
            const unsigned base = probe.local_endpoint().port();
            if (base + following > 65535) continue;
            bool free = true;
            for (unsigned i = 1; i <= following && free; ++i) {
                boost::system::error_code ec;
                tcp::acceptor next(io);
                next.open(tcp::v4(), ec);
                next.bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), base + i), ec);
                free = !ec;
            }
            if (free) return base;
        }
        ADD_FAILURE() << "no free port range";
        return 0;
    }

    boost::asio::io_context io;
};

TEST_F(VoIPServiceRunTest, StartsAndStopsInOrder) {
    const std::string resources = CVN_RESOURCES_DIR;
    service().blockVideoCaptureDevices({"Virtual Cam"});
    cvn::testing::LogCapture log;
    service().start(&io, resources);

    const auto started = log.lines();
    int at = find(started, "Starting VoIPService (version: 0.4.74) ...");
    for (const char* next : {" - Resources path: ", "SIPEngine has been started", "VoIPService has been started"}) {
        SCOPED_TRACE(next);
        ASSERT_GE(at, 0);
        at = find(started, next, at + 1);
    }
    ASSERT_GE(at, 0);
    EXPECT_TRUE(vz::VoIPService::isRunning());
    EXPECT_EQ(service().sipState(), vz::VoIPService::SipStarted);
    EXPECT_EQ(&service().ioService(), &io);
    ASSERT_TRUE(vz::VoE::Engine::instance());
    ASSERT_TRUE(vz::ViE::Engine::instance());
    EXPECT_EQ(vz::ViE::Engine::instance()->blockedCaptureDevices(), std::vector<std::string>{"Virtual Cam"});
    EXPECT_EQ(service().resourcesManager().getRingtonePath("ringing_tone.wav"), resources + "/sounds/ringing_tone.wav");
    EXPECT_EQ(service().debugPort(), 0u) << "no console without the develop switch";
    EXPECT_LE(count(started, "libsrtp is initialized with status="), 1);

    service().start(&io, std::nullopt);
    EXPECT_EQ(count(log.lines(), "Starting VoIPService"), 1) << "a second start does nothing";

    service().stop();
    const auto stopped = log.lines();
    at = find(stopped, "Stopping VoIPService ...");
    for (const char* next : {"SIPEngine stopped", " Stopping all workers...", " Workers have been stopped",
                             "VoIPService has been stopped"}) {
        SCOPED_TRACE(next);
        ASSERT_GE(at, 0);
        at = find(stopped, next, at + 1);
    }
    ASSERT_GE(at, 0);
    EXPECT_FALSE(vz::VoIPService::isRunning());
    EXPECT_EQ(service().sipState(), vz::VoIPService::SipIdle);
    EXPECT_FALSE(vz::VoE::Engine::instance());
    EXPECT_FALSE(vz::ViE::Engine::instance());
    EXPECT_FALSE(vz::SIPEngine::s_instance);

    service().stop();
    EXPECT_EQ(count(log.lines(), "Stopping VoIPService"), 1) << "a second stop does nothing";

    // A new start keeps the resources folder and initialises libsrtp no more.
    service().start(&io, std::nullopt);
    EXPECT_TRUE(vz::VoIPService::isRunning());
    EXPECT_TRUE(vz::VoE::Engine::instance());
    EXPECT_EQ(service().resourcesManager().getResourcesPath(), resources + "/");
    EXPECT_EQ(count(log.lines(), "libsrtp is initialized with status="), count(started, "libsrtp is initialized"));
    service().stop();
}

TEST_F(VoIPServiceRunTest, StartNeedsAnIoContext) {
    try {
        service().start(nullptr, std::nullopt);
        FAIL() << "start without an io context went on";
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "VoIPService requires an io context");
    }
    // Reports of the signalling thread before any start have nowhere to go.
    service().onSIPEngineStarted();
    EXPECT_EQ(service().sipState(), vz::VoIPService::SipIdle);
    EXPECT_FALSE(vz::VoIPService::isRunning());
}

TEST_F(VoIPServiceRunTest, SignallingThreadThatStopsFirstFailsTheStart) {
    service().setIOServiceForTesting(&io);
    service().onSIPEngineStopped();
    cvn::testing::LogCapture log;
    try {
        service().start(&io, std::nullopt);
        FAIL() << "start went on";
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Failed to start SIP engine");
    }
    EXPECT_TRUE(log.contains(Log::EVT, "SIPEngine hasn't been started"));
    EXPECT_FALSE(vz::VoIPService::isRunning());
    EXPECT_FALSE(vz::VoE::Engine::instance());

    // The engine's thread runs on; once it has ended, the service stays stopped until cleaned up.
    vz::SIPEngine::instance()->stop(false);
    vz::SIPEngine::instance()->wait();
    io.restart();
    io.poll();
    EXPECT_EQ(service().sipState(), vz::VoIPService::SipStopped);
    service().start(&io, std::nullopt);
    service().stop();
    EXPECT_EQ(count(log.lines(), "Starting VoIPService"), 1);
    EXPECT_EQ(count(log.lines(), "Stopping VoIPService"), 0);

    vz::VoIPService::cleanup();
    EXPECT_EQ(service().sipState(), vz::VoIPService::SipIdle);
}

TEST_F(VoIPServiceRunTest, DebugConsoleOpensOnTheFirstFreePortUnderTheDevelopSwitch) {
    struct Case {
        const char* name;
        const char* develop;
        unsigned taken;     // ports held from the start of the range
        int expectedIndex;  // the console's port in the range, -1 for none
    };
    const Case cases[] = {
        {"no switch", nullptr, 0, -1},
        {"lower-case switch", "yes", 0, -1},
        {"switch, first port free", "YES", 0, 0},
        {"switch, first port taken", "YES", 1, 1},
        {"switch, every port taken", "YES", 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DevelopSwitch develop(c.develop);
        // The probed range is free only until the service binds it, and another process may take one of its
        // ports meanwhile: the case then starts again on a new range.
        for (int attempt = 1;; ++attempt) {
            const unsigned base = freePorts(2);
            ASSERT_NE(base, 0u);
            boost::asio::io_context holderIo;
            std::vector<std::unique_ptr<tcp::acceptor>> holders;
            for (unsigned i = 0; i < c.taken; ++i) {
                holders.push_back(std::make_unique<tcp::acceptor>(
                    holderIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), base + i)));
            }
            service().setDebugPortsForTesting(base, 3);
            cvn::testing::LogCapture log;
            service().start(&io, std::nullopt);
            bool takenByAnother = false;
            for (unsigned i = c.taken; i < 3; ++i)
                takenByAnother = takenByAnother ||
                                 log.contains(Log::FLT, "Can't open APP Debug port on " + std::to_string(base + i));
            if (takenByAnother && attempt < 5) {
                service().stop();
                vz::VoIPService::cleanup();
                continue;
            }

            for (unsigned i = 0; i < c.taken; ++i) {
                EXPECT_TRUE(log.contains(Log::FLT, "Can't open APP Debug port on " + std::to_string(base + i)));
            }
            if (c.expectedIndex < 0) {
                EXPECT_EQ(service().debugPort(), 0u);
                EXPECT_FALSE(log.contains(Log::INF, "App debug connection accepted on port"));
            } else {
                const unsigned port = base + static_cast<unsigned>(c.expectedIndex);
                EXPECT_EQ(service().debugPort(), port);
                EXPECT_TRUE(log.contains(Log::INF, "App debug connection accepted on port " + std::to_string(port)));
            }
            service().stop();
            vz::VoIPService::cleanup();
            break;
        }
    }
}

TEST_F(VoIPServiceRunTest, DebugConsoleAnswersOnLoopbackAndOutlivesStop) {
    const DevelopSwitch develop("YES");
    // Another process may take the probed port before the service binds it: then a new one is probed.
    unsigned base = 0;
    for (int attempt = 0; attempt < 5 && (base == 0 || service().debugPort() != base); ++attempt) {
        if (attempt > 0) vz::VoIPService::cleanup();
        base = freePorts(0);
        ASSERT_NE(base, 0u);
        service().setDebugPortsForTesting(base, 1);
        service().start(&io, std::nullopt);
        service().stop();
    }
    ASSERT_EQ(service().debugPort(), base);

    // Only this user can read the token that every session must send first.
    const std::string tokenPath = Protocols::AppDebugConsole::tokenPath(base);
    struct stat st {};
    ASSERT_EQ(::stat(tokenPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    std::string token;
    std::getline(std::ifstream(tokenPath), token);
    ASSERT_EQ(token.size(), 32u);

    // The console runs on the service's io context; a client thread talks to it while the test serves it.
    boost::asio::io_context clientIo;
    const auto session = [&](const std::string& lines, const std::string& until) {
        tcp::socket socket(clientIo);
        socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(base)));
        boost::asio::write(socket, boost::asio::buffer(lines));
        boost::asio::streambuf answer;
        std::atomic<bool> answered{false};
        std::thread reader([&] {
            boost::system::error_code ec;
            boost::asio::read_until(socket, answer, until, ec);
            answered = !ec;
        });
        for (int i = 0; i < 2000 && !answered; ++i) {
            io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        socket.shutdown(tcp::socket::shutdown_both);
        reader.join();
        return answered
                   ? std::string(boost::asio::buffers_begin(answer.data()), boost::asio::buffers_end(answer.data()))
                   : std::string();
    };
    EXPECT_EQ(session("help\r\n", "required\r\n"), "cmd> ERROR: token required\r\n");
    const std::string help = session(token + "\r\nhelp\r\n", "quit - close connection.\r\n");
    EXPECT_NE(help.find("Supported commands: \r\n"), std::string::npos) << help;

    // The console goes with the service, and its token with it.
    vz::VoIPService::cleanup();
    io.restart();
    io.poll();
    EXPECT_NE(::access(tokenPath.c_str(), F_OK), 0);
    tcp::socket late(clientIo);
    boost::system::error_code refused;
    late.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(base)), refused);
    EXPECT_TRUE(refused);
}

// Held while a test uses the console's own ports, so that test processes running side by side take turns; gives up
// after a bounded wait.
class RealConsolePortsTurn {
public:
    RealConsolePortsTurn() {
        m_fd = ::open("/tmp/cvn-voip-console-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        for (int attempt = 0; m_fd >= 0 && attempt < 600; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~RealConsolePortsTurn() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// The console's own ports 3912 to 3921, without a test range: the first one taken moves it to the next, and with
// all ten taken the service starts without one.
TEST_F(VoIPServiceRunTest, DebugConsoleTriesItsOwnTenPorts) {
    const RealConsolePortsTurn turn;
    ASSERT_TRUE(turn.held()) << "another test process kept the console ports for 30 s";
    const unsigned first = vz::VoIPService::kDebugFirstPort;
    const unsigned count = vz::VoIPService::kDebugPortCount;
    ASSERT_EQ(first, 3912u);
    ASSERT_EQ(count, 10u);

    struct Case {
        const char* name;
        unsigned taken;     // ports held from 3912 on
        unsigned expected;  // the console's port, 0 for none
    };
    const Case cases[] = {
        {"3912 taken", 1, 3913},
        {"all ten taken", 10, 0},
    };
    const DevelopSwitch develop("YES");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hold the ports the case takes, and check that the console's next one is free, or the machine decides.
        boost::asio::io_context holderIo;
        std::vector<std::unique_ptr<tcp::acceptor>> holders;
        for (unsigned port = first; port < first + count; ++port) {
            auto holder = std::make_unique<tcp::acceptor>(holderIo);
            boost::system::error_code ec;
            holder->open(tcp::v4(), ec);
            if (!ec) holder->bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
            if (!ec) holder->listen(boost::asio::socket_base::max_listen_connections, ec);
            if (ec) GTEST_SKIP() << "port " << port << " is taken by another program on this machine: " << ec.message();
            if (port - first < c.taken) {
                holders.push_back(std::move(holder));
            } else if (port == c.expected) {
                break;  // free now; closed before the service starts
            }
        }

        cvn::testing::LogCapture log;
        service().start(&io, std::nullopt);
        for (unsigned port = first; port < first + c.taken; ++port) {
            EXPECT_TRUE(log.contains(Log::FLT, "Can't open APP Debug port on " + std::to_string(port))) << port;
        }
        EXPECT_EQ(service().debugPort(), c.expected);
        if (c.expected == 0) {
            EXPECT_FALSE(log.contains(Log::INF, "App debug connection accepted on port"));
            EXPECT_FALSE(log.contains(Log::FLT, "Can't open APP Debug port on " + std::to_string(first + count)))
                << "the range ends at 3921";
        } else {
            EXPECT_TRUE(log.contains(Log::INF, "App debug connection accepted on port " + std::to_string(c.expected)));
            EXPECT_FALSE(log.contains(Log::FLT, "Can't open APP Debug port on " + std::to_string(c.expected)));
            // It listens there: a client connects.
            boost::asio::io_context clientIo;
            tcp::socket socket(clientIo);
            boost::system::error_code ec;
            socket.connect(
                tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(c.expected)), ec);
            EXPECT_FALSE(ec) << ec.message();
        }
        EXPECT_TRUE(vz::VoIPService::isRunning()) << "the start goes on without a console";
        service().stop();
        vz::VoIPService::cleanup();
        io.restart();
        io.poll();
    }
}

// The media layer reads the service's io context, network settings and resources from the environment; a cleanup
// must not leave the next service a stale io context or the last one's proxy.
TEST(VoIPServiceEnvironmentTest, TheMediaLayerSeesTheServiceSettingsAndCleanupDropsThem) {
    boost::asio::io_context io;
    vz::VoIPService& service = *vz::VoIPService::instance();
    service.setProxyAddress("proxy.test:3128");
    service.enableProxyUsage(false);
    service.setIOServiceForTesting(&io);

    vz::VoIPEnvironment& environment = vz::VoIPEnvironment::instance();
    EXPECT_EQ(environment.proxyAddress(), "proxy.test:3128");
    EXPECT_FALSE(environment.proxyUsageEnabled());
    EXPECT_EQ(&environment.ioService(), &io);
    EXPECT_EQ(&environment.resourcesManager(), &service.resourcesManager());

    vz::VoIPService::cleanup();
    vz::VoIPEnvironment& fresh = vz::VoIPEnvironment::instance();
    EXPECT_EQ(fresh.proxyAddress(), "");
    EXPECT_TRUE(fresh.proxyUsageEnabled());
    EXPECT_FALSE(fresh.hasIOService());
    EXPECT_FALSE(vz::VoIPService::instance()->hasIOService());
    EXPECT_THROW(fresh.ioService(), vz::VoIPException);
}

}  // namespace
