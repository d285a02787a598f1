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

    enum class Wrote { All, Some, None };

    // One system call of up to kPiecesPerCall pieces (a burst of small packets goes in a few calls, as a gathered
    // write of asio's would take only 64 pieces each) and up to kBytesPerCall bytes: None when the socket takes
    // nothing now; All when the batch is written or `error` is set.
    Wrote writeOnce(boost::system::error_code& error) {
        if (next == batch.size()) return Wrote::All;
        size_t count = 0, bytes = 0;
        const size_t most = std::min(batch.size() - next, kPiecesPerCall);
        while (count < most && bytes < kBytesPerCall) bytes += batch[next + count++].iov_len;
        // The last piece ends at the bound for this call and keeps the rest for the next.
        iovec& last = batch[next + count - 1];
        const size_t over = bytes > kBytesPerCall ? bytes - kBytesPerCall : 0;
        last.iov_len -= over;
        msghdr message{};
        message.msg_iov = batch.data() + next;
        message.msg_iovlen = count;
        // A call that leaves part of the batch says more follows, so that its last segment waits for the next call
        // instead of going out short.
        const int more = over > 0 || next + count < batch.size() ? MSG_MORE : 0;
        ssize_t sent;
        do {
            sent = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT | more);
        } while (sent < 0 && errno == EINTR);
        const int failure = errno;
        last.iov_len += over;
        if (sent < 0) {
            if (failure == EAGAIN || failure == EWOULDBLOCK) return Wrote::None;
            error = boost::system::error_code(failure, boost::asio::error::get_system_category());
            return Wrote::All;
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
        return next == batch.size() ? Wrote::All : Wrote::Some;
    }

private:
    static constexpr size_t kPiecesPerCall = IOV_MAX;
    // A burst of a few thousand chat messages still goes in one call; 64 packets of 64 KiB go in four, each read
    // by a reader on the same loop while it is in the cache.
    static constexpr size_t kBytesPerCall = 1024 * 1024;
};

}  // namespace ASIO
