#pragma once

#include "cvn_common/Utils/IBuffer.h"

#include <cstdint>
#include <memory>

namespace Utils {

// Bytes of an open file that a stream sends straight from the file to its socket (sendfile), never read into our
// memory. Its bufferData is null: only a stream whose sendsFileRanges() is true may be given one, with the
// IOStream::FileRangeSend flag, which tells it from a memory buffer.
class FileRange final : public IBuffer {
public:
    // The file a body's ranges come from; shared by the ranges so that queued ones outlive their part. It also
    // keeps where the file was found to end early, for the part to report once the stream gave up.
    class Source {
    public:
        // Takes a descriptor of its own (the caller keeps fd); null when the system gives none.
        static std::shared_ptr<Source> duplicate(int fd);
        struct State;
        struct Key {};
        Source(Key, std::unique_ptr<State> state);
        ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

        int fd() const;
        // Any thread.
        void markEnded(uint64_t at) const;
        // The offset at which a send found the file ending, if one did.
        bool ended(uint64_t& at) const;

    private:
        std::unique_ptr<State> m_state;
    };

    FileRange(std::shared_ptr<Source> source, uint64_t offset, uint32_t size, uint32_t flags);

    const uint8_t* bufferData() const override { return nullptr; }
    uint32_t bufferSize() const override { return m_size; }
    void destroyBuffer() override { delete this; }

    Source& source() const { return *m_source; }
    uint64_t offset() const { return m_offset; }
    // Whether next goes on right behind this range in the same file: the two are one send.
    bool continuedBy(const FileRange& next) const {
        return next.m_source == m_source && next.m_offset == m_offset + m_size;
    }

private:
    std::shared_ptr<Source> m_source;
    uint64_t m_offset;
    uint32_t m_size;
};

}  // namespace Utils
