#pragma once

#include "cvn_libdp/DP/Session.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VoIPSession.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace presenter_node {

// The presenting attendee's own node at the bridge's data server: a sharing engine of its own, in the meeting's
// conference, that presents and sets its stream's properties, driven on an io thread of its own as the engine
// wants. What it hears is dropped.
class PresenterNode final : public vz::ScreenSharingEngine::Agent {
public:
    PresenterNode(uint32_t id, uint16_t port, uint64_t conference) : m_runner([this] { m_io.run(); }) {
        const vz::ScreenSharingEngine::Endpoint at(boost::asio::ip::make_address("127.0.0.1"), port);
        const vz::ScreenSharingEngine::Endpoint internal(boost::asio::ip::make_address("127.0.0.1"), 9000);
        m_started = onNode([this, id, at, internal, conference] {
            m_node = std::make_unique<vz::ScreenSharingEngine>(std::make_shared<vz::VoIPSession>(), m_io);
            m_node->setAgent(this, conference);
            m_node->setBroadcastSource(1, 128, 96);
            m_node->start(id, at, internal, "", "");
            m_node->onBroadcasterChanged(id, 0);
        });
    }
    ~PresenterNode() override {
        onNode([this] { m_node.reset(); });
        // The node's data session goes to the idle list on the node's thread; from there it is let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        DP::Session::flushSessionsCache();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        onNode([] {});
        m_work.reset();
        m_io.stop();
        m_runner.join();
    }
    PresenterNode(const PresenterNode&) = delete;
    PresenterNode& operator=(const PresenterNode&) = delete;

    bool started() const { return m_started; }
    // Sets a property of the node's stream; false when the engine refused it or did not answer in time.
    bool setProperty(unsigned kind, const std::vector<char>& bytes) {
        auto set = std::make_shared<std::atomic<bool>>(false);
        const bool ran = onNode([this, kind, bytes, set] {
            *set = m_node && m_node->setVZStreamProperty(kind, bytes.data(), int(bytes.size()));
        });
        return ran && *set;
    }

    void onVZStreamStarted(unsigned) override {}
    void onRemotePainterID(unsigned) override {}
    void onVZStreamStopped(unsigned) override {}
    void onVZDataAvailable(const char*, int, unsigned) override {}
    void onVZPropertyChanged(unsigned, const char*, int) override {}
    void onCursor(const std::vector<std::pair<int, int>>&) override {}
    void onNewScreenDecoded(Viziano::Decoder::Image&) override {}
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>&) override {}
    void onWhiteBoardImageChanged() override {}

private:
    // Runs the work on the node's io thread and waits for it, a bounded time.
    bool onNode(std::function<void()> work) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        boost::asio::post(m_io, [work = std::move(work), done] {
            work();
            done->set_value();
        });
        return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work =
        boost::asio::make_work_guard(m_io);
    std::unique_ptr<vz::ScreenSharingEngine> m_node;
    bool m_started = false;
    std::thread m_runner;
};

}  // namespace presenter_node
