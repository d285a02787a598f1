#pragma once

#include "cvn_common/ASIO/Connection.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/socket.h>
#include <sys/uio.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ASIO {

struct Connection::Socket {
    explicit Socket(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    // The pieces of the batch being written that have not gone yet (the first may be partly gone); the vector keeps
    // its room for the next batch. The pieces are the queued buffers' own bytes: nothing is copied. Buffers that lie
    // back to back in memory are one piece: the kernel spends more on each piece of a gathered write than on its
    // bytes, and a burst of small packets made one behind the other is then a few long pieces.
    std::vector<iovec> batch;
    size_t next = 0;
    size_t written = 0;  // bytes of this batch written so far

    void setBatch(const std::vector<std::pair<const void*, size_t>>& pieces) {
        batch.clear();
        for (const auto& [data, size] : pieces) {
            if (!size) continue;
            if (!batch.empty() && static_cast<const uint8_t*>(batch.back().iov_base) + batch.back().iov_len == data)
                batch.back().iov_len += size;
            else
                batch.push_back(iovec{const_cast<void*>(data), size});
        }
        next = 0;
        written = 0;
    }

    // Writes what the socket takes now, up to kPiecesPerCall pieces per system call (a burst of small packets goes
    // in a few calls, as a gathered write of asio's would take only 64 pieces each). False when the socket takes no
    // more for now; true when the batch is written or `error` is set.
    bool writeSome(boost::system::error_code& error) {
        while (next < batch.size()) {
            msghdr message{};
            message.msg_iov = batch.data() + next;
            message.msg_iovlen = std::min(batch.size() - next, kPiecesPerCall);
            const ssize_t sent = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
                error = boost::system::error_code(errno, boost::asio::error::get_system_category());
                return true;
            }
            written += size_t(sent);
            for (size_t left = size_t(sent); left > 0;) {
                iovec& piece = batch[next];
                if (left < piece.iov_len) {
                    piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + left;
                    piece.iov_len -= left;
                    break;
                }
                left -= piece.iov_len;
                ++next;
            }
        }
        return true;
    }

private:
    static constexpr size_t kPiecesPerCall = IOV_MAX;
};

}  // namespace ASIO
