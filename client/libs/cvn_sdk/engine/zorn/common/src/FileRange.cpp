#include "cvn_common/Utils/FileRange.h"

#include "cvn_platform_cholders/Posix.h"

#include <fcntl.h>

#include <atomic>
#include <utility>

namespace Utils {

struct FileRange::Source::State {
    cvn::cholders::Fd fd;
    // UINT64_MAX while no send found the file short.
    std::atomic<uint64_t> endedAt{UINT64_MAX};
};

std::shared_ptr<FileRange::Source> FileRange::Source::duplicate(int fd) {
    auto state = std::make_unique<State>();
    state->fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!state->fd) return nullptr;
    return std::make_shared<Source>(Key{}, std::move(state));
}

FileRange::Source::Source(Key, std::unique_ptr<State> state) : m_state(std::move(state)) {}

FileRange::Source::~Source() = default;

int FileRange::Source::fd() const { return m_state->fd.get(); }

void FileRange::Source::markEnded(uint64_t at) const { m_state->endedAt.store(at, std::memory_order_relaxed); }

bool FileRange::Source::ended(uint64_t& at) const {
    at = m_state->endedAt.load(std::memory_order_relaxed);
    return at != UINT64_MAX;
}

FileRange::FileRange(std::shared_ptr<Source> source, uint64_t offset, uint32_t size, uint32_t flags)
    : IBuffer(flags), m_source(std::move(source)), m_offset(offset), m_size(size) {}

}  // namespace Utils
