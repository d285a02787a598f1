#pragma once

#include "cvn_common/ASIO/Connection.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <vector>

namespace ASIO {

struct Connection::Socket {
    explicit Socket(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    // The batch being written; it lives until its write completes, and keeps its room for the next one.
    std::vector<boost::asio::const_buffer> batch;

    // What a write gets in place of the batch: two pointers, so that it does not copy the batch.
    struct BatchView {
        using value_type = boost::asio::const_buffer;
        using const_iterator = const boost::asio::const_buffer*;
        const boost::asio::const_buffer* first;
        const boost::asio::const_buffer* last;
        const boost::asio::const_buffer* begin() const { return first; }
        const boost::asio::const_buffer* end() const { return last; }
    };
    BatchView batchView() const { return {batch.data(), batch.data() + batch.size()}; }
};

}  // namespace ASIO
