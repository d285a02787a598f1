#pragma once

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Utils/FileRange.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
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
    size_t total = 0;    // bytes of this batch
    // The batch goes in turns; else in as few calls as the socket takes (see writeSome).
    bool inTurns = true;

    void setBatch(const std::vector<std::pair<const void*, size_t>>& pieces) {
        file = nullptr;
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
        total = 0;
        for (const iovec& piece : batch) total += piece.iov_len;
    }

    // A batch of file ranges that follow each other from first on: sent from the file, a whole batch at a time.
    void setFileBatch(const Utils::FileRange& first, const std::vector<std::pair<const void*, size_t>>& pieces) {
        batch.clear();
        file = &first.source();
        fileOffset = first.offset();
        next = 0;
        written = 0;
        total = 0;
        for (const auto& piece : pieces) total += piece.second;
    }

    bool sendingFile() const { return file != nullptr; }

    enum class Wrote { All, Blocked, Turn };

    // Writes what the socket takes now, in up to kPiecesPerCall pieces per call. A batch in turns goes at most
    // kBytesPerTurn bytes a turn, so that a reader on the same thread or core gets each turn while it is still in
    // the cache (one call of megabytes leaves it all queued in the kernel); every call but the batch's last says
    // more is to come, so that its tail waits for the next bytes rather than going out short, except the end of a
    // turn with at least a whole turn behind it (see push below). A connection that
    // delays (Nagle's algorithm) writes its batches whole: a turn's tail may still go out short once the peer
    // acknowledges what came before it, and the next short segment would then wait for the peer's delayed
    // acknowledgement, tens of milliseconds. All when the batch is written or `error` is set; Blocked when the
    // socket takes no more for now; Turn when the rest waits for the next turn.
    Wrote writeSome(boost::system::error_code& error) {
        if (file) return writeFile(error);
        size_t turn = 0;
        while (next < batch.size()) {
            if (inTurns && turn >= kBytesPerTurn) return Wrote::Turn;
            // The pieces of this call, the last cut to the turn's bound for the call and restored after it.
            size_t count = 0;
            size_t bytes = 0;
            size_t cut = 0;
            const size_t room = inTurns ? kBytesPerTurn - turn : SIZE_MAX;
            while (next + count < batch.size() && count < kPiecesPerCall && bytes < room) {
                const size_t size = batch[next + count].iov_len;
                if (size > room - bytes) cut = size - (room - bytes);
                bytes += size - cut;
                ++count;
            }
            iovec& last = batch[next + count - 1];
            last.iov_len -= cut;
            const bool more = next + count < batch.size() || cut > 0;
            // A turn of a long batch ends with a push: the reader acknowledges it as it reads, and the kernel lets
            // go of the turn's memory before the next turn is written. The turn before the batch's last keeps its
            // tail for that one.
            const bool push = inTurns && bytes == room && written + bytes + kBytesPerTurn <= total;
            msghdr message{};
            message.msg_iov = batch.data() + next;
            message.msg_iovlen = count;
            const ssize_t sent = ::sendmsg(socket.native_handle(), &message,
                                           MSG_NOSIGNAL | MSG_DONTWAIT | (more && !push ? MSG_MORE : 0));
            last.iov_len += cut;
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return Wrote::Blocked;
                error = boost::system::error_code(errno, boost::asio::error::get_system_category());
                return Wrote::All;
            }
            written += size_t(sent);
            turn += size_t(sent);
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
        return Wrote::All;
    }

    // Bytes written in one turn of the io context; asio's own bound for one write.
    static constexpr size_t kBytesPerTurn = 64 * 1024;

private:
    // The kernel hands the file's pages to the socket uncopied, so the batch goes without turns, as far as the
    // socket takes it. A file that ends before the batch does is marked on its source and fails the write: the body
    // announced the bytes it no longer has.
    Wrote writeFile(boost::system::error_code& error) {
        if (!socket.native_non_blocking()) {
            socket.native_non_blocking(true, error);
            if (error) return Wrote::All;
        }
        PipeSignalHeld held;
        while (written < total) {
            auto at = off_t(fileOffset + written);
            const size_t bytes = std::min(kBytesPerFileCall, total - written);
            const ssize_t sent = ::sendfile(socket.native_handle(), file->fd(), &at, bytes);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return Wrote::Blocked;
                held.raised = errno == EPIPE;
                error = boost::system::error_code(errno, boost::asio::error::get_system_category());
                return Wrote::All;
            }
            if (sent == 0) {
                file->markEnded(fileOffset + written);
                error = boost::system::error_code(EIO, boost::asio::error::get_system_category());
                return Wrote::All;
            }
            written += size_t(sent);
        }
        return Wrote::All;
    }

    // sendfile has no MSG_NOSIGNAL: a peer gone would raise SIGPIPE, which ends the process. The signal is held
    // for this thread during the calls, and one that a call raised is taken before the mask is restored.
    struct PipeSignalHeld {
        PipeSignalHeld() {
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, &before);
        }
        ~PipeSignalHeld() {
            if (sigismember(&before, SIGPIPE)) return;
            if (raised) {
                const timespec none{};
                while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        PipeSignalHeld(const PipeSignalHeld&) = delete;
        PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

        sigset_t pipe{};
        sigset_t before{};
        bool raised = false;
    };

    // Calls of 128 to 512 KiB kept a reader on another core busy: uploads of 4 MiB calls went at three quarters of
    // their pace, the reader getting each call's bytes only at its end.
    static constexpr size_t kBytesPerFileCall = 256 * 1024;

    const Utils::FileRange::Source* file = nullptr;  // Held by the batch's ranges in the queue.
    uint64_t fileOffset = 0;

    static constexpr size_t kPiecesPerCall = IOV_MAX;
};

}  // namespace ASIO
