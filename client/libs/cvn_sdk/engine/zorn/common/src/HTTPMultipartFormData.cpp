/*
 * Builds a multipart/form-data body piece by piece from strings and files. Parts are added first;
 * prepareToSend() then opens the files, picks a boundary found in none of the contents and returns
 * the exact body length. After that nextBuffer() or nextPiece() is called until it yields nothing:
 * the first reads file bytes into memory, the second describes them as file ranges. Both advance
 * the same position, so one attempt keeps to one of them. A failure is stored in the part and in
 * m_failedPart, which tells a broken body from a finished one.
 */
#include "cvn_common/Protocols/HTTP/MultipartFormData.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/Random.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <sys/stat.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace Protocols::HTTP {
namespace {

constexpr uint32_t kFirstBoundaryLength = 24;
constexpr uint32_t kBoundaryGrowth = 4;
// The longest boundary multipart bodies allow.
constexpr uint32_t kMaxBoundaryLength = 70;
// The scan reads the whole file before its first byte is sent. Reads of 256 KiB (within the processor's second-level
// cache) against 32 KiB made a 64 MiB upload a tenth faster over TLS and a twentieth over plain http.
constexpr size_t kBoundaryScanWindow = 256 * 1024;
constexpr uint64_t kFileChunk = 32000;

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns a pointer that need not point into buffer, so the result is used
    // and not the array.
    return strerror_r(error, buffer, sizeof(buffer));
}

// Quoting and escaping happen here, because Part::prepareToSend() appends the extra parameter as
// it stands.
std::string fileNameParameter(const Utils::EString& fileName) {
    std::string parameter = "filename=\"";
    appendEscapedString(parameter, fileName);
    parameter += '"';
    return parameter;
}

// Whether `needle` (not empty) occurs in the bytes: a scan for its first character, comparing at each hit.
bool containsByFirst(const char* data, size_t size, const std::string& needle) {
    const char* const end = data + size;
    const char first = needle[0];
    for (const char* at = data; size_t(end - at) >= needle.size(); ++at) {
        // Searches only the places where the whole needle still fits, so the comparison below
        // stays inside the data: with 10 bytes left and a needle of 4 there are 7.
        at = static_cast<const char*>(std::memchr(at, first, size_t(end - at) - needle.size() + 1));
        if (at == nullptr) return false;
        if (std::memcmp(at + 1, needle.data() + 1, needle.size() - 1) == 0) return true;
    }
    return false;
}

#if defined(__x86_64__)
// Which of the 32 starts from `at` on have the needle's first and last characters.
__attribute__((target("avx2"))) inline __m256i endsMatch(const char* at, size_t n, __m256i first, __m256i last) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + n - 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last));
}

// The same, 64 starts at a time: only starts whose first and last characters both match are compared. Binary data
// holds the boundary's leading hyphen every 256 bytes or so and text far more often, so a scan for the first
// character alone stops and compares every few hundred bytes or less.
__attribute__((target("avx2"))) bool containsByEnds(const char* data, size_t size, const std::string& needle) {
    const size_t n = needle.size();
    // Shorter input would wrap the unsigned n - 2 or size - n + 1 below.
    if (n < 2 || size < n) return containsByFirst(data, size, needle);
    const size_t starts = size - n + 1;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[n - 1]);
    size_t i = 0;
    // A round needs 64 full starts, which also keeps the tail loads within the data. For 100 bytes
    // and a needle of 24 there are 77 starts: one round reads up to byte 86, and the other 13
    // starts are left to the final scan.
    for (; i + 64 <= starts; i += 64) {
        const char* at = data + i;
        const __m256i low = endsMatch(at, n, first, last);
        const __m256i high = endsMatch(at + 32, n, first, last);
        const __m256i both = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(both, both)) continue;
        // The mask comes back as a signed int; without the cast to uint32_t a hit at start 31
        // would be sign-extended over the upper half.
        const uint64_t lowHits = uint32_t(_mm256_movemask_epi8(low));
        const uint64_t highHits = uint32_t(_mm256_movemask_epi8(high));
        uint64_t hits = lowHits | highHits << 32;
        // Each set bit is a start to compare, lowest first; hits & (hits - 1) clears the one just
        // tried. Hits of binary 10100 try start 2, then 4. The comparison spans n - 2 characters
        // since both ends have matched already.
        for (; hits != 0; hits &= hits - 1)
            if (std::memcmp(at + __builtin_ctzll(hits) + 1, needle.data() + 1, n - 2) == 0) return true;
    }
    // Fewer than 64 starts remain, perhaps none; then n - 1 bytes are left and the scan returns
    // false at once.
    return containsByFirst(data + i, size - i, needle);
}

bool contains(const char* data, size_t size, const std::string& needle) {
    // Asked once per process. The AVX2 functions are compiled for that instruction set by their
    // attribute alone, so they must not be reached on a processor without it.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? containsByEnds(data, size, needle) : containsByFirst(data, size, needle);
}
#else
bool contains(const char* data, size_t size, const std::string& needle) { return containsByFirst(data, size, needle); }
#endif

// A buffer with room for capacity bytes and none used yet.
std::unique_ptr<Utils::Buffer> emptyBuffer(uint32_t capacity) {
    auto buffer = std::make_unique<Utils::Buffer>(capacity);
    buffer->resizeMutableBuffer(0);
    return buffer;
}

}  // namespace

// A file's chunks come back here once the stream has written them. An upload then reuses the same few, where freeing
// each batch at once had the allocator give its pages back to the system and fault them in again for the next batch.
class MultipartFormData::FilePart::ChunkPool : public std::enable_shared_from_this<ChunkPool> {
public:
    // A batch of the uploader is about 33 chunks, all written before it queues the next.
    static constexpr size_t kKept = 64;

    // Hands out a kept chunk, or a new one when none is free, with its size set to zero. The lock
    // covers only the list, not the allocation.
    std::unique_ptr<Utils::Buffer> take() {
        std::unique_ptr<Utils::Buffer> chunk;
        {
            Utils::LockGuard guard(m_lock);
            if (!m_free.empty()) {
                chunk = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        // The weak pointer keeps chunks waiting in m_free from holding their own pool alive in a
        // cycle. It needs the pool to be owned by a shared_ptr, as the FilePart constructor
        // arranges.
        if (!chunk) chunk = std::make_unique<Chunk>(weak_from_this());
        chunk->resizeMutableBuffer(0);
        return chunk;
    }

private:
    class Chunk final : public Utils::Buffer {
    public:
        explicit Chunk(std::weak_ptr<ChunkPool> pool) : Buffer(uint32_t(kFileChunk)), m_pool(std::move(pool)) {}
        // A chunk that grew, or whose part is gone, is freed.
        void destroyBuffer() override {
            // take() promises a capacity of exactly kFileChunk, and readToBuffer() fills a buffer
            // up to its capacity, so a larger chunk would upset the split made by nextSpan().
            if (capacity() == kFileChunk) {
                // Once keep() returns true the pool owns this object, so nothing here may touch it
                // again. The locked pointer holds the pool alive during the call.
                if (auto pool = m_pool.lock(); pool && pool->keep(this)) return;
            }
            delete this;
        }

    private:
        std::weak_ptr<ChunkPool> m_pool;
    };

    // Takes ownership only when it returns true; with kKept chunks already waiting the caller must
    // delete the chunk itself.
    bool keep(Chunk* chunk) {
        Utils::LockGuard guard(m_lock);
        if (m_free.size() >= kKept) return false;
        m_free.emplace_back(chunk);
        return true;
    }

    Utils::Mutex m_lock;
    std::vector<std::unique_ptr<Utils::Buffer>> m_free GUARDED_BY(m_lock);
};

MultipartFormData::Part::Part(const Utils::EString& name, std::string extraParameter, const Utils::EString& contentType)
    : m_name(name.toString()), m_extraParameter(std::move(extraParameter)), m_contentType(contentType.toString()) {}

MultipartFormData::Part::~Part() = default;

// Parts without a resource to acquire, such as strings, need nothing here; FilePart overrides it.
void MultipartFormData::Part::open() {}

// Builds the delimiter line and part headers and returns their length; overrides add the length of
// the content. The text starts without a line break because the owner appends one after the
// preceding part. A boundary of 24 characters and the name "a", with no extra parameter or type,
// give 72 bytes.
int64_t MultipartFormData::Part::prepareToSend(const std::string& boundary) {
    // Each attempt has a new boundary, so the text of an earlier one must go.
    m_headerText.clear();
    m_headerText += "--";
    m_headerText += boundary;
    m_headerText += "\r\nContent-Disposition: form-data";
    if (!m_name.empty()) {
        m_headerText += "; name=\"";
        appendEscapedString(m_headerText, Utils::EString(m_name));
        m_headerText += '"';
    }
    if (!m_extraParameter.empty()) {
        m_headerText += "; ";
        m_headerText += m_extraParameter;
    }
    m_headerText += "\r\n";
    if (!m_contentType.empty()) {
        m_headerText += "Content-Type: ";
        m_headerText += m_contentType;
        m_headerText += "\r\n";
    }
    // The empty line that ends the headers; the content follows directly.
    m_headerText += "\r\n";
    return int64_t(m_headerText.size());
}

// Only marks this part; the MultipartFormData method that called into it records it as
// m_failedPart.
void MultipartFormData::Part::fail(std::string text) {
    m_failed = true;
    m_errorText = std::move(text);
    LOGF(Log::FLT, "%s", m_errorText.c_str());
}

MultipartFormData::StringPart::StringPart(const Utils::EString& value, const Utils::EString& name,
                                          const Utils::EString& contentType)
    : Part(name, std::string(), contentType), m_value(value.toString()) {}

bool MultipartFormData::StringPart::testBoundary(const std::string& boundary) {
    return m_value.find(boundary) == std::string::npos;
}

int64_t MultipartFormData::StringPart::prepareToSend(const std::string& boundary) {
    return Part::prepareToSend(boundary) + int64_t(m_value.size());
}

// Delivers the whole part at once. extra reserves room for the delimiter that the owner appends
// afterwards.
std::unique_ptr<Utils::Buffer> MultipartFormData::StringPart::nextBuffer(unsigned extra, bool& more) {
    more = false;
    if (m_failed) return nullptr;
    // Summed in 64 bits, since buffer sizes are 32-bit and the sum must be checked before it is
    // narrowed.
    const uint64_t capacity = uint64_t(m_headerText.size()) + m_value.size() + extra;
    if (capacity > UINT32_MAX) {
        std::string text;
        fail(Utils::strcatf(text, "String part [%s] of %zu bytes is too large", m_name.c_str(), m_value.size()));
        return nullptr;
    }
    auto buffer = emptyBuffer(uint32_t(capacity));
    buffer->append(m_headerText.data(), uint32_t(m_headerText.size()));
    buffer->append(m_value.data(), uint32_t(m_value.size()));
    return buffer;
}

void MultipartFormData::FilePart::FileCloser::operator()(FILE* file) const {
    if (file) std::fclose(file);
}

MultipartFormData::FilePart::FilePart(const Utils::EString& name, const Utils::EString& path,
                                      const Utils::EString& fileName, const Utils::EString& contentType)
    : Part(name, fileNameParameter(fileName), contentType),
      m_path(path.toString()),
      m_fileName(fileName.toString()),
      m_chunks(std::make_shared<ChunkPool>()) {}

MultipartFormData::FilePart::~FilePart() = default;

void MultipartFormData::FilePart::open() {
    if (m_file) Exception::raisef("MultipartFormData::FilePart::open() file [%s] already opened", m_path.c_str());
    std::unique_ptr<FILE, FileCloser> file(Utils::fopen64UTF8(m_path.c_str(), "rb"));
    struct stat64 info {};
    if (!file || fstat64(fileno(file.get()), &info) != 0) {
        // Saved before anything else runs, because later library calls may overwrite errno.
        const int error = errno;
        std::string text;
        fail(Utils::strcatf(text, "File [%s] open error: %i '%s'", m_path.c_str(), error, errorText(error).c_str()));
        return;
    }
    // Every read is a whole window or piece into our own buffer: the stream's buffer would only add a copy and a
    // second system call per read.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // Stored only after both calls have succeeded, so a failed open leaves the part closed and
    // prepareToSend() can try again.
    m_file = std::move(file);
    // All lengths and reads from here on go by this size: bytes added to the file later are not
    // sent.
    m_fileSize = uint64_t(info.st_size);
    m_readCount = 0;
    LOGF(Log::DBG, "File [%s] size is %llu bytes", m_path.c_str(), static_cast<unsigned long long>(m_fileSize));
}

bool MultipartFormData::FilePart::rewindFile() {
    if (!m_file) Exception::raisef("MultipartFormData::FilePart file [%s] is not opened", m_path.c_str());
    if (fseeko64(m_file.get(), 0, SEEK_SET) != 0) {
        failRead(errno);
        return false;
    }
    // Seeking leaves the stream's error flag set. A flag left from an earlier attempt would make a
    // file that ended early look like a read error.
    std::clearerr(m_file.get());
    return true;
}

void MultipartFormData::FilePart::failRead(int error) {
    std::string text;
    fail(Utils::strcatf(text, "File [%s] file read error: %i '%s'", m_path.c_str(), error, errorText(error).c_str()));
}

// The announced body length counts the size found at open; a file that shrank since would leave the body short.
void MultipartFormData::FilePart::failEndOfFile(uint64_t position) {
    std::string text;
    fail(Utils::strcatf(text, "File [%s] file read error: end of file at %llu of %llu bytes", m_path.c_str(),
                        static_cast<unsigned long long>(position), static_cast<unsigned long long>(m_fileSize)));
}

// False means either that the boundary occurs or that reading failed; chooseBoundary() tells them
// apart by m_failed.
bool MultipartFormData::FilePart::testBoundary(const std::string& boundary) {
    if (m_failed || !rewindFile()) return false;
    // An empty boundary would also wrap the boundary.size() - 1 below.
    if (boundary.empty()) return true;
    // The last (boundary length - 1) bytes of each read stay in front of the next one, so that an occurrence
    // across two reads is found. Each read fills the whole window at the same aligned place, behind room for
    // those bytes, and starts where the file's pages do.
    const size_t front = (boundary.size() + 63) / 64 * 64;
    std::vector<char> buffer(front + kBoundaryScanWindow + 64);
    // Moves up to the next multiple of 64, then past the front room. An address 16 past a multiple
    // skips 48 bytes, an aligned one skips none; the extra 64 bytes allocated above pay for the
    // skip.
    char* const window = buffer.data() + (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64 + front;
    size_t kept = 0;
    uint64_t scanned = 0;
    while (scanned < m_fileSize) {
        const size_t want = size_t(std::min<uint64_t>(kBoundaryScanWindow, m_fileSize - scanned));
        const size_t got = std::fread(window, 1, want, m_file.get());
        if (got < want) {
            if (std::ferror(m_file.get()))
                failRead(errno);
            else
                failEndOfFile(scanned + got);
            return false;
        }
        scanned += got;
        const size_t held = kept + got;
        if (contains(window - kept, held, boundary)) return false;
        const size_t next = std::min(boundary.size() - 1, held);
        // With a boundary of 24 the last 23 bytes move to just before the window. After a short
        // read the source can begin before the window and overlap the target, hence memmove.
        std::memmove(window - next, window + got - next, next);
        kept = next;
    }
    return true;
}

int64_t MultipartFormData::FilePart::prepareToSend(const std::string& boundary) {
    const int64_t headerLength = Part::prepareToSend(boundary);
    // The boundary scan has left the file at its end, so it must go back to the start before
    // sending.
    if (!rewindFile()) return -1;
    m_source.reset();  // A new attempt's ranges start with no end found.
    m_readCount = 0;
    m_headerSent = false;
    return headerLength + int64_t(m_fileSize);
}

std::unique_ptr<Utils::Buffer> MultipartFormData::FilePart::nextBuffer(unsigned extra, bool& more) {
    more = false;
    if (m_failed || !m_file) return nullptr;
    uint64_t header = 0, bytes = 0;
    nextSpan(header, bytes, more);
    const uint64_t capacity = header + bytes + (more ? 0 : extra);
    // The file's share never exceeds kFileChunk, so only a huge header can get here.
    if (capacity > UINT32_MAX) {
        std::string text;
        fail(Utils::strcatf(text, "File [%s] part header of %llu bytes is too large", m_path.c_str(),
                            static_cast<unsigned long long>(header)));
        return nullptr;
    }
    // Full chunks come from the pool, including a first one whose header and file bytes together
    // make kFileChunk. The last buffer usually has another size and is allocated.
    auto buffer = capacity == kFileChunk ? m_chunks->take() : emptyBuffer(uint32_t(capacity));
    if (header) buffer->append(m_headerText.data(), uint32_t(header));
    m_headerSent = true;
    if (readToBuffer(*buffer) < 0) return nullptr;
    return buffer;
}

// Plans the next step for both nextBuffer() and nextPiece(). The header counts towards the first
// chunk: 64000 file bytes behind a header of 100 go out as 31900, 32000 and 100. With 63900 bytes
// the last span is empty, yet it still comes, because the delimiter is attached to it.
void MultipartFormData::FilePart::nextSpan(uint64_t& header, uint64_t& bytes, bool& more) const {
    const uint64_t unread = m_fileSize - m_readCount;
    header = m_headerSent ? 0 : m_headerText.size();
    more = unread >= kFileChunk;
    // A header longer than a chunk goes out without file bytes; the max() keeps the subtraction
    // from wrapping.
    bytes = more ? std::max(kFileChunk, header) - header : unread;
}

int64_t MultipartFormData::FilePart::readToBuffer(Utils::Buffer& buffer) {
    if (m_failed || !m_file) return -1;
    const uint32_t used = buffer.bufferSize();
    const uint32_t want = uint32_t(std::min<uint64_t>(m_fileSize - m_readCount, buffer.capacity() - used));
    buffer.resizeMutableBuffer(used + want);
    uint32_t got = 0;
    // fread may deliver less than asked for, so it is repeated until it returns nothing; the error
    // flag then tells a failure from an early end.
    while (got < want) {
        const size_t n = std::fread(buffer.mutableBufferData() + used + got, 1, want - got, m_file.get());
        if (n == 0) break;
        got += uint32_t(n);
    }
    buffer.resizeMutableBuffer(used + got);
    if (got < want) {
        if (std::ferror(m_file.get()))
            failRead(errno);
        else
            failEndOfFile(m_readCount + got);
        return -1;
    }
    m_readCount += got;
    return got;
}

// Does the work of nextBuffer() without reading: the bytes are named by offset and length, and
// m_readCount moves on while the stream's own position stays put.
bool MultipartFormData::FilePart::nextPiece(Piece& piece, bool& more) {
    more = false;
    if (m_failed || !m_file) return false;
    if (!m_source) {
        m_source = Utils::FileRange::Source::duplicate(fileno(m_file.get()));
        if (!m_source) {
            failRead(errno);
            return false;
        }
    }
    uint64_t header = 0, bytes = 0;
    nextSpan(header, bytes, more);
    // Checked before the length is narrowed to 32 bits for the head buffer.
    if (header > UINT32_MAX) {
        std::string text;
        fail(Utils::strcatf(text, "File [%s] part header of %llu bytes is too large", m_path.c_str(),
                            static_cast<unsigned long long>(header)));
        return false;
    }
    if (header) {
        piece.head = emptyBuffer(uint32_t(header));
        piece.head->append(m_headerText.data(), uint32_t(header));
    }
    m_headerSent = true;
    if (bytes)
        piece.range =
            std::make_unique<Utils::FileRange>(m_source, m_readCount, uint32_t(bytes), ASIO::IOStream::FileRangeSend);
    m_readCount += bytes;
    return true;
}

// Since nextPiece() reads nothing, a file that has become shorter shows only in the source once
// its ranges are used. This turns such an end into a failure of the part.
bool MultipartFormData::FilePart::failIfRangesEnded() {
    uint64_t at = 0;
    if (!m_source || !m_source->ended(at)) return false;
    failEndOfFile(at);
    return true;
}

MultipartFormData::Piece::Piece() = default;
MultipartFormData::Piece::~Piece() = default;
MultipartFormData::Piece::Piece(Piece&&) noexcept = default;
MultipartFormData::Piece& MultipartFormData::Piece::operator=(Piece&&) noexcept = default;

// The parts of a piece belong on the wire in the order head, range, tail; each may be absent and
// then counts as zero.
uint64_t MultipartFormData::Piece::size() const {
    return uint64_t(head ? head->bufferSize() : 0) + (range ? range->bufferSize() : 0) +
           (tail ? tail->bufferSize() : 0);
}

MultipartFormData::MultipartFormData(RandomText randomText)
    : m_currentPart(m_parts.end()), m_randomText(std::move(randomText)) {}

MultipartFormData::~MultipartFormData() = default;

// Puts the part in front of all others, so strings inserted one after another are sent in reverse
// order. The returned pointer is owned by this object and ends with reset(). Parts must be added
// before prepareToSend(), which counts their lengths.
MultipartFormData::StringPart* MultipartFormData::insertString(const Utils::EString& value, const Utils::EString& name,
                                                               const Utils::EString& contentType) {
    auto part = std::make_unique<StringPart>(value, name, contentType);
    StringPart* raw = part.get();
    m_parts.push_front(std::move(part));
    return raw;
}

// Goes behind all present parts. The file is not opened here, so a bad path shows only in
// prepareToSend().
MultipartFormData::FilePart* MultipartFormData::addFile(const Utils::EString& name, const Utils::EString& path,
                                                        const Utils::EString& fileName,
                                                        const Utils::EString& contentType) {
    const Utils::EString effectiveName = fileName.empty() ? path.fileNameFromPath() : fileName;
    const Utils::EString effectiveType = contentType.empty() ? Utils::EString(OctetStream) : contentType;
    auto part = std::make_unique<FilePart>(name, path, effectiveName, effectiveType);
    FilePart* raw = part.get();
    m_parts.push_back(std::move(part));
    return raw;
}

// Returns the length of the whole body, or -1 with m_failedPart set. It may be called again for
// another attempt: files already open are kept and only rewound.
int64_t MultipartFormData::prepareToSend() {
    m_failedPart = nullptr;
    m_sending = false;
    m_currentPart = m_parts.end();
    // A new attempt starts clean: a file that failed to read may be readable now.
    for (auto& part : m_parts) {
        part->m_failed = false;
        part->m_errorText.clear();
    }
    for (auto& part : m_parts) {
        if (part->m_opened) continue;
        part->open();
        if (part->m_failed) {
            m_failedPart = part.get();
            return -1;
        }
        part->m_opened = true;
    }
    if (!chooseBoundary()) return -1;
    int64_t total = 0;
    for (auto& part : m_parts) {
        const int64_t length = part->prepareToSend(m_boundary);
        if (length < 0 || part->m_failed) {
            m_failedPart = part.get();
            return -1;
        }
        // The two bytes are the line break after the part's content, either before the next part
        // or at the front of the closing delimiter.
        total += length + 2;
    }
    // The closing delimiter has two hyphens on each side of the boundary. A single 75-byte part
    // with a boundary of 24 gives 75 + 2 + 28 = 105.
    total += int64_t(m_boundary.size()) + 4;
    m_currentPart = m_parts.begin();
    m_sending = true;
    return total;
}

// Eight hyphens and then random text, so length must be at least 8; a length of 24 leaves 16
// random characters.
void MultipartFormData::generateBoundary(uint32_t length, const RandomText& randomText) {
    m_boundary.assign(8, '-');
    randomText(m_boundary, length - 8);
}

// Tries a fresh boundary for each length 24, 28 and so on up to 68, twelve in all, until no part
// contains it. A part that fails to read ends the search at once.
bool MultipartFormData::chooseBoundary() {
    std::optional<Utils::Random> random;
    RandomText randomText = m_randomText;
    if (!randomText) {
        random.emplace();
        // The lambda refers to random, so both must live until the loop is done.
        randomText = [&random](std::string& out, uint32_t count) { random->append(out, count); };
    }
    Part* containing = nullptr;
    for (uint32_t length = kFirstBoundaryLength; length <= kMaxBoundaryLength; length += kBoundaryGrowth) {
        generateBoundary(length, randomText);
        LOGF(Log::DBG, "Test data boundary [%s] ..", m_boundary.c_str());
        containing = nullptr;
        for (auto& part : m_parts) {
            if (part->testBoundary(m_boundary)) continue;
            if (part->m_failed) {
                m_failedPart = part.get();
                return false;
            }
            containing = part.get();
            break;
        }
        if (!containing) {
            LOGF(Log::DBG, "Data boundary [%s] accepted", m_boundary.c_str());
            return true;
        }
    }
    std::string text;
    // Reaching this point means that the last try found a part holding the boundary, so containing
    // is not null.
    containing->fail(Utils::strcatf(text, "No data boundary of up to %u characters is free in part [%s]",
                                    kMaxBoundaryLength, containing->m_name.c_str()));
    m_failedPart = containing;
    return false;
}

// Null means either the end or a failure; m_failedPart is set only for the latter.
std::unique_ptr<Utils::Buffer> MultipartFormData::nextBuffer() {
    if (m_failedPart || !m_sending) return nullptr;
    const std::string closing = "\r\n--" + m_boundary + "--";
    if (m_currentPart == m_parts.end()) {
        // A body without parts is the closing delimiter alone, as its announced length says.
        m_sending = false;
        // Leaves out the leading line break, as no content comes before it; with a boundary of 24
        // this makes the 28 bytes that prepareToSend() returned.
        auto buffer = emptyBuffer(uint32_t(closing.size() - 2));
        buffer->append(closing.data() + 2, uint32_t(closing.size() - 2));
        return buffer;
    }
    Part* part = m_currentPart->get();
    bool more = false;
    // boundary + 6 is the size of the closing text, so either ending fits in the room reserved.
    auto buffer = part->nextBuffer(unsigned(m_boundary.size() + 6), more);
    if (!buffer) {
        m_failedPart = part;
        m_sending = false;
        return nullptr;
    }
    // Without a delimiter yet: the same part continues with the next call.
    if (more) return buffer;
    if (++m_currentPart == m_parts.end()) {
        buffer->append(closing.data(), uint32_t(closing.size()));
        m_sending = false;
    } else {
        buffer->append("\r\n", 2);
    }
    return buffer;
}

bool MultipartFormData::nextPiece(Piece& piece) {
    piece = Piece();
    if (m_failedPart || !m_sending) return false;
    if (m_currentPart == m_parts.end()) {
        piece.head = nextBuffer();
        return piece.head != nullptr;
    }
    auto* file = dynamic_cast<FilePart*>(m_currentPart->get());
    if (!file) {
        // A string part goes out whole as the head; nextBuffer() also adds its delimiter and moves
        // on to the next part.
        piece.head = nextBuffer();
        return piece.head != nullptr;
    }
    bool more = false;
    if (!file->nextPiece(piece, more)) {
        m_failedPart = file;
        m_sending = false;
        return false;
    }
    if (more) return true;
    const bool last = ++m_currentPart == m_parts.end();
    const std::string after = last ? "\r\n--" + m_boundary + "--" : std::string("\r\n");
    if (last) m_sending = false;
    // Behind the file's bytes the delimiter is a buffer of its own; with none it joins the head.
    std::unique_ptr<Utils::Buffer>& into = piece.range ? piece.tail : piece.head;
    // Neither buffer need exist: a last span without file bytes has no range, and its header may
    // have gone out earlier.
    if (!into) into = emptyBuffer(uint32_t(after.size()));
    into->append(after.data(), uint32_t(after.size()));
    return true;
}

// Ends the life of all parts, and with them the pointers that insertString() and addFile()
// returned.
void MultipartFormData::reset() {
    m_parts.clear();
    m_boundary.clear();
    m_failedPart = nullptr;
    // Clearing the list has invalidated the old iterator, so it is set anew afterwards.
    m_currentPart = m_parts.end();
    m_sending = false;
}

}  // namespace Protocols::HTTP
