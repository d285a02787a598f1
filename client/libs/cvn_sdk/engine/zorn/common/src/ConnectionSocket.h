#pragma once

#include "cvn_common/ASIO/Connection.h"

#include <boost/asio/ip/tcp.hpp>

namespace ASIO {

struct Connection::Socket {
    explicit Socket(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
};

}  // namespace ASIO
