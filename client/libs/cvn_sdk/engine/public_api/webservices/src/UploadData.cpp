/*
 * Feeds a file to an upload in buffer-sized pieces. open() measures the file and rewinds it,
 * init() starts a pass from the beginning, and repeated nextBuffer() calls read on until the
 * measured size is reached. The file handle, the size and the running total are shared by these
 * steps, so without a successful open() the reads deliver empty buffers.
 */
#include "cvn_webservices/UploadData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/Random.h"
#include "cvn_common/Utils/StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

UploadData::~UploadData() {
    if (file) std::fclose(file);
}

Utils::EString UploadData::nameFromPath(const Utils::EString& path) { return path.fileNameFromPath(); }

bool UploadData::open() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    file = Utils::fopenUTF8(path.c_str(), "rb");
    if (!file) return false;
    if (fseeko(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    const off_t end = ftello(file);
    // A stream that cannot tell its size (a pipe, a directory) cannot be announced with a length.
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    size = static_cast<uint64_t>(end);
    LOGF(Log::DBG, "File [%s] size is %llu bytes", path.c_str(), static_cast<unsigned long long>(size));
    return true;
}

bool UploadData::init() {
    // Reseeds the process-wide C generator; the object itself is not used further.
    Utils::Random reseed;
    (void)reseed;
    if (file) fseeko(file, 0, SEEK_SET);
    total = 0;
    return true;
}

int32_t UploadData::readToBuffer(Utils::Buffer& buffer) {
    if (!file) return 0;
    // The size measured by open() is the limit, so a file that grows meanwhile does not send more
    // than was announced: with size 10 and total 8, at most 2 bytes are wanted.
    const uint64_t left = size > total ? size - total : 0;
    const uint32_t room = buffer.capacity() - buffer.bufferSize();
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, room));
    int32_t count = 0;
    while (want > 0) {
        const uint32_t used = buffer.bufferSize();
        const size_t got = std::fread(buffer.mutableBufferData() + used, 1, want, file);
        if (got == 0) {
            // End of file before the announced size means the file shrank after open(); the bytes
            // read so far are returned and no error is flagged.
            if (!std::ferror(file)) return count;
            const int err = errno;
            error = true;
            LOGF(Log::FLT, "File read error %i %s", err, std::strerror(err));
            return -1;
        }
        buffer.resizeMutableBuffer(used + static_cast<uint32_t>(got));
        total += got;
        count += static_cast<int32_t>(got);
        want -= static_cast<uint32_t>(got);
    }
    return count;
}

std::unique_ptr<Utils::Buffer> UploadData::nextBuffer() {
    auto buffer = std::make_unique<Utils::Buffer>(kBufferSize, nullptr, 0);
    buffer->resizeMutableBuffer(0);
    // Null means a read error; the end of the data is a non-null, empty buffer.
    if (readToBuffer(*buffer) < 0) return nullptr;
    return buffer;
}

uint64_t UploadData::totalSize() const { return size; }
