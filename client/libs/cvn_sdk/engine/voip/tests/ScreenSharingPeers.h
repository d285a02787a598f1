/*
 * Runs a presenter and a viewer against one server and records what each hears in a form a test
 * can poll. facade() joins an engine to its session, agent and server, starts it and names the
 * broadcaster; from then on the callbacks store lines, the last image and the painter in a
 * SharingAgent under its lock. A test runs io through runUntil and reads the agent until its
 * condition holds. endFacades() must come before the teardown of whatever the facades use, so a
 * derived fixture with more to tear down calls it first in its own destructor.
 */
#pragma once

// Two screen-sharing facades of one process, each with its own VoIP session, on the VoIP service of a test's io
// context and the fake data server over TLS, with agents that note what they hear.
#include "cvn_libnode/DP/Session.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace screen_sharing_peers {

// Every agent call, the images' pixels with them; called on the streams' task threads.
class SharingAgent final : public vz::ScreenSharingEngine::Agent {
public:
    // Tests compare whole lines, such as "started 42", so changing the wording or spacing here
    // breaks them.
    void onVZStreamStarted(unsigned id) override { add("started " + std::to_string(id)); }
    void onRemotePainterID(unsigned id) override {
        // Called before the lock is taken: add() locks the same non-recursive mutex and would
        // deadlock under it.
        add("painter id " + std::to_string(id));
        std::lock_guard<std::mutex> lock(m_lock);
        remotePainterId = id;
    }
    void onVZStreamStopped(unsigned id) override { add("stopped " + std::to_string(id)); }
    void onVZDataAvailable(const char* data, int length, unsigned sender) override {
        // The data comes with a length, so the string is built from both and needs no terminator.
        add("data " + std::string(data, size_t(length)) + " from " + std::to_string(sender));
    }
    void onVZPropertyChanged(unsigned id, const char* data, int length) override {
        add("property " + std::to_string(id) + " " + std::string(data, size_t(length)));
    }
    void onCursor(const std::vector<std::pair<int, int>>& positions) override {
        // Positions {5, 6} and {-7, 8} give "cursor 5,6 -7,8".
        std::string line = "cursor";
        for (const auto& [x, y] : positions) line += " " + std::to_string(x) + "," + std::to_string(y);
        add(line);
    }
    void onNewScreenDecoded(Viziano::Decoder::Image& image) override {
        // Held for the count and the copy together, so a reader that sees the count rise finds
        // that image or a later one, never half of one.
        std::lock_guard<std::mutex> lock(m_lock);
        ++images;
        width = image.width;
        height = image.height;
        pixels.assign(size_t(image.width) * size_t(image.height), 0);
        for (int32_t y = 0; y < image.height; ++y) {
            // Source rows are stride apart and may be padded, while the copy is packed: at width
            // 96, row 2 is read at 2 * stride and stored from index 192.
            const auto* row = reinterpret_cast<const uint32_t*>(image.pixels + size_t(y) * size_t(image.stride));
            std::copy(row, row + image.width, pixels.begin() + size_t(y) * size_t(image.width));
        }
    }
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_painter = painter;
    }
    void onWhiteBoardImageChanged() override {}

    RefObj::Ptr<WhiteBoard::Painter> painter() {
        std::lock_guard<std::mutex> lock(m_lock);
        // Returned by value, so the caller holds its own reference after the lock is released;
        // null until a painter has been handed over.
        return m_painter;
    }
    unsigned announcedPainter() {
        std::lock_guard<std::mutex> lock(m_lock);
        // Zero until an id has been announced, which is what tests wait on.
        return remotePainterId;
    }
    // The last decoded image against a board, red, green and blue apart; -1 for another size.
    int worstDistance(const std::vector<uint32_t>& board, int boardWidth, int boardHeight) {
        std::lock_guard<std::mutex> lock(m_lock);
        // Keeps a mismatch apart from a perfect match, which is 0, and keeps the loop inside both
        // vectors. Before the first image the size is 0 by 0, so a real board gives -1.
        if (width != boardWidth || height != boardHeight || pixels.size() != board.size()) return -1;
        int worst = 0;
        for (size_t i = 0; i < board.size(); ++i) {
            // Shifts 0, 8 and 16 leave alpha out. 0x3366CC against 0x3060C8 differs by 4, 6 and 3,
            // giving 6; the casts to int keep a negative difference from wrapping.
            for (int shift = 0; shift < 24; shift += 8) {
                worst = std::max(worst, std::abs(int(board[i] >> shift & 0xFF) - int(pixels[i] >> shift & 0xFF)));
            }
        }
        return worst;
    }

    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_lock);
        // Searches the whole history, which is never cleared, so it cannot tell a new event from
        // an earlier one with the same text.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(m_lock);
        return lines;
    }
    int imageCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        return images;
    }

    std::mutex m_lock;
    std::vector<std::string> lines;
    int images = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    unsigned remotePainterId = 0;
    RefObj::Ptr<WhiteBoard::Painter> m_painter;

private:
    void add(std::string line) {
        // Takes the lock itself, so callers must not hold it.
        std::lock_guard<std::mutex> lock(m_lock);
        lines.push_back(std::move(line));
    }
};

inline const cvn::testing::TestPki& pki() {
    // Made and trusted once, on first use, then shared by each fixture in the process. It is never
    // deleted, so it stays valid even during static destruction.
    static const cvn::testing::TestPki* made = [] {
        auto* p = new cvn::testing::TestPki();
        p->trustForTesting();
        return p;
    }();
    return *made;
}

constexpr uint32_t kPresenter = 42;
constexpr uint32_t kViewer = 43;
constexpr uint64_t kConference = 3100;
// The presenter's encoder keeps five bits a channel.
constexpr int kCodecLoss = 8;
constexpr int kBoardWidth = 128;
constexpr int kBoardHeight = 96;

// The capture thread a test sets up must outlive the facades: its fixture ends them first (endFacades).
class SharingFixture : public ::testing::Test {
protected:
    using Endpoint = vz::ScreenSharingEngine::Endpoint;
    using Millis = std::chrono::milliseconds;

    SharingFixture() {
        // Copied at once, because the setenv that follows may invalidate the pointer. The optional
        // tells an unset variable from an empty one, so the destructor can restore either state.
        if (const char* old = std::getenv("QX_DP_P2PPORT")) m_oldPort = old;
        ::setenv("QX_DP_P2PPORT", "0", 1);
    }
    ~SharingFixture() override {
        // Does nothing if a derived destructor has already ended the facades; otherwise they go
        // here, before the service environment stops.
        endFacades();
        env.stop();
        if (m_oldPort) {
            ::setenv("QX_DP_P2PPORT", m_oldPort->c_str(), 1);
        } else {
            ::unsetenv("QX_DP_P2PPORT");
        }
    }

    void endFacades() {
        if (!presenter && !viewer) return;
        presenter.reset();
        viewer.reset();
        // Runs io so that what the facades leave behind is handled before the session cache is
        // flushed; the second wait does the same for the flush.
        settle(Millis(200));
        DP::Session::flushSessionsCache();
        settle(Millis(200));
    }
    void settle(Millis time) {
        cvn::testing::runUntil(
            io, [] { return false; }, time);
    }
    // Static, since it is called while the fixture's members are still being initialized.
    static cvn::testing::FakeDataProtocolServer::Options options(const cvn::testing::TestCertificate& certificate) {
        cvn::testing::FakeDataProtocolServer::Options o;
        o.tls = certificate;
        o.dataServer = true;
        o.readyAfterConnect = true;
        return o;
    }
    // Started with the presenter broadcasting; kind 1 its screen, 2 its whiteboard.
    std::unique_ptr<vz::ScreenSharingEngine> facade(SharingAgent& agent, uint32_t own, unsigned kind = 1) {
        using boost::asio::ip::make_address;
        // Any id other than kPresenter gets the viewer's session.
        auto made = std::make_unique<vz::ScreenSharingEngine>(own == kPresenter ? presenterSession : viewerSession);
        // The source and agent are set before the start, so no early callback is missed.
        made->setBroadcastSource(kind, kBoardWidth, kBoardHeight);
        made->setAgent(&agent, kConference);
        const Endpoint server(make_address("127.0.0.1"), server_.port());
        // The own id serves as the session id, and the fingerprint and name are those of the
        // certificate the server presents.
        made->start(own, server, Endpoint(make_address("127.0.0.1"), 9000), fingerprint, "localhost");
        // Both facades are told the same broadcaster, so the one whose id matches presents and the
        // other watches.
        made->onBroadcasterChanged(kPresenter, 0);
        return made;
    }

    std::optional<std::string> m_oldPort;
    // Declared ahead of the environment that refers to it, and therefore destroyed after it.
    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment env{io};
    // Must stay above the fingerprint and the server, whose initializers read it.
    const cvn::testing::TestCertificate certificate = pki().issue({"localhost"});
    const std::string fingerprint = cvn::testing::FakeDataProtocolServer::sha1Fingerprint(certificate);
    cvn::testing::FakeDataProtocolServer server_{options(certificate)};
    std::shared_ptr<vz::VoIPSession> presenterSession = std::make_shared<vz::VoIPSession>();
    std::shared_ptr<vz::VoIPSession> viewerSession = std::make_shared<vz::VoIPSession>();
    SharingAgent presenterAgent;
    SharingAgent viewerAgent;
    // Declared after the sessions and agents, so even plain member destruction would end the
    // facades first.
    std::unique_ptr<vz::ScreenSharingEngine> presenter;
    std::unique_ptr<vz::ScreenSharingEngine> viewer;
};

}  // namespace screen_sharing_peers
