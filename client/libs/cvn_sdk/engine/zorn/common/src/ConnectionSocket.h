#pragma once

#include "cvn_common/ASIO/Connection.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>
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

    // The batch for these pieces. A write hands at most 16 pieces to each system call, so a burst of small
    // packets would cost one call per 16 of them: runs of small pieces are copied together into `joined`, larger
    // ones go as they are. A batch that one call takes whole is not copied.
    void setBatch(const std::vector<std::pair<const void*, size_t>>& pieces) {
        batch.clear();
        if (pieces.size() <= kPiecesPerCall) {
            for (const auto& [data, size] : pieces) batch.emplace_back(data, size);
            return;
        }
        size_t small = 0;
        for (const auto& piece : pieces)
            if (piece.second < kJoinBelow) small += piece.second;
        joined.clear();
        if (joined.capacity() > kJoinedKept && small <= kJoinedKept) std::vector<uint8_t>().swap(joined);
        // Reserved whole, so that the pieces already in the batch stay where they are.
        joined.reserve(small);
        size_t run = 0;
        bool inRun = false;
        for (const auto& [data, size] : pieces) {
            if (size < kJoinBelow) {
                if (!inRun) run = joined.size();
                inRun = true;
                const auto* bytes = static_cast<const uint8_t*>(data);
                joined.insert(joined.end(), bytes, bytes + size);
                continue;
            }
            if (inRun) batch.emplace_back(joined.data() + run, joined.size() - run);
            inRun = false;
            batch.emplace_back(data, size);
        }
        if (inRun) batch.emplace_back(joined.data() + run, joined.size() - run);
    }

private:
    static constexpr size_t kPiecesPerCall = 16;
    static constexpr size_t kJoinBelow = 2048;
    // A larger copy is freed with the next batch that needs less.
    static constexpr size_t kJoinedKept = 256 * 1024;
    // The copied runs of the batch being written.
    std::vector<uint8_t> joined;
};

}  // namespace ASIO
