#pragma once

// A chat UI client for fuzz targets: its io context runs on the fuzzing thread, and calls to the UI thread
// queue until drain runs them there too.
#include "cvn_libucc_ui/UCC/UI/AClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/function.hpp>

#include <vector>

namespace cvn::fuzz {

class ChatUIFuzzClient : public UCC::UI::AClient {
public:
    explicit ChatUIFuzzClient(boost::asio::io_context& io) : AClient(io, 0, ""), m_io(io) {}

    void ioPostUICall(const boost::function<void()>& call) override { m_calls.push_back(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}

    // Runs what is due on the io context and on the UI side, a bounded number of rounds.
    void drain() {
        for (int round = 0; round < 16; ++round) {
            m_io.restart();
            size_t ran = 0;
            for (int i = 0; i < 10000 && m_io.poll_one() > 0; ++i) ++ran;
            std::vector<boost::function<void()>> calls;
            calls.swap(m_calls);
            for (auto& call : calls) call();
            if (ran == 0 && calls.empty()) return;
        }
    }

private:
    boost::asio::io_context& m_io;
    std::vector<boost::function<void()>> m_calls;
};

}  // namespace cvn::fuzz
