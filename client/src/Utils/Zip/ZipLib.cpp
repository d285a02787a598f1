/*
 * Unpacks zip archives under limits on entry count and total size, and compresses single files.
 * unzipFile walks the archive's directory twice: withinLimits adds up the announced sizes and
 * rewinds, then the second walk extracts. For each entry the name is checked first, then the
 * folders on its path, and only then is anything created for it. One byte budget runs through all
 * the extracted files. A refused entry or a failed file ends the run, and what was written before
 * it stays in the destination.
 */
#include "Utils/Zip/ZipLib.h"

#include "Utils/Text/Util.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_platform_cholders/Posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace ZipLib {

namespace {

// Holds the name and its terminating NUL, so an entry name may have at most 511 bytes.
constexpr size_t kNameBuffer = 512;
constexpr size_t kReadChunk = 8192;
constexpr size_t kCompressChunk = 16384;

using UnzPtr = cvn::cholders::Unique<void, unzClose>;

using cvn::cholders::FilePtr;

// Owns a descriptor, with -1 for none, so that every return from extractEntry closes the output
// file.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// For log lines: wraps the path in quotes and puts "&" before each quote or "&" inside it, so a&b
// is logged as "a&&b".
std::string quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (const char c : Path::toString(path)) {
        if (c == '"' || c == '&') out.push_back('&');
        out.push_back(c);
    }
    return out + "\"";
}

// Comparing strlen with the announced size also refuses a name with a NUL inside: three bytes "a",
// NUL, "b" have a strlen of 1.
bool safeEntryName(const char* name, uLong size) {
    // A name that fills the buffer has no terminating NUL: its length is checked first.
    return size > 0 && size < kNameBuffer && std::strlen(name) == size && isSafeEntryName(std::string_view(name, size));
}

// No folder between the destination and the target may be a symbolic link: it could lead outside.
bool noLinkBelow(const std::filesystem::path& destination, const std::filesystem::path& relative) {
    // For "a/b/c.txt" this looks at a and a/b below the destination. The last component is left to
    // O_NOFOLLOW in extractEntry; an entry "a/b/" has a/b as its parent path, so there the folder
    // itself is looked at. lstat is needed because stat would follow the link and report its
    // target.
    std::filesystem::path current = destination;
    for (const auto& part : relative.parent_path()) {
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    }
    return true;
}

// write may take only part of the data, so the loop advances by what was accepted and repeats a
// call that a signal interrupted.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Stops the extraction of one entry: false after the entry is closed. budget: the bytes still allowed, lowered by
// what the entry wrote.
bool extractEntry(void* zip, const std::filesystem::path& target, uint64_t& budget, uint64_t limit) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        LOGF(Log::WRN, "[ZipLib] could not open file in the archive: %s", quoted(target).c_str());
        return false;
    }
    struct CloseEntry {
        void* zip;
        ~CloseEntry() { unzCloseCurrentFile(zip); }
    } closeEntry{zip};
    Fd out;
    // An existing file is overwritten from the start. O_NOFOLLOW makes the open fail when the
    // target itself is a symbolic link, which noLinkBelow does not look at. The process umask
    // narrows the 0666 mode.
    out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (out.fd < 0) {
        LOGF(Log::FLT, "[ZipLib] could not open destination file: %s", quoted(target).c_str());
        return false;
    }
    char buffer[kReadChunk];
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            LOGF(Log::FLT, "[ZipLib] error unzReadCurrentFile: %d", n);
            return false;
        }
        // The directory's sizes are the archive's word only: the bytes inflated are counted too.
        if (static_cast<uint64_t>(n) > budget) {
            LOGF(Log::FLT, "[ZipLib] refused package: more than %llu bytes uncompressed",
                 static_cast<unsigned long long>(limit));
            return false;
        }
        // Lowered through the reference, so the limit covers the whole archive: with 100 bytes
        // allowed, an entry of 60 leaves 40 and a second one of 60 is refused. A chunk over the
        // budget is refused before it is written.
        budget -= static_cast<uint64_t>(n);
        if (!writeAll(out.fd, buffer, static_cast<size_t>(n))) {
            LOGS(Log::FLT, "[ZipLib] error writing output file.");
            return false;
        }
    }
}

// minizip cannot open an archive whose directory starts at offset 0, which is what an archive without entries is:
// its end record alone, with an optional comment.
bool isEmptyArchive(const std::filesystem::path& archive) {
    // The zip end record takes 22 bytes, with its two entry counts at offsets 8 and 10 and the
    // comment length at 20. A shorter file fails the read and is not taken for an empty archive.
    std::ifstream file(archive, std::ios::binary);
    char head[22];
    if (!file.read(head, sizeof head)) return false;
    // Reads a little-endian 16-bit number. The casts to unsigned char stop bytes from 0x80 up from
    // being sign-extended into the result.
    const auto u16 = [&](int at) {
        return static_cast<unsigned>(static_cast<unsigned char>(head[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 8;
    };
    if (std::memcmp(head, "PK\x05\x06", 4) != 0 || u16(8) != 0 || u16(10) != 0) return false;
    std::error_code ec;
    // The record and its comment must make up the whole file: a comment of 5 bytes requires a size
    // of exactly 27.
    return std::filesystem::file_size(archive, ec) == 22 + u16(20) && !ec;
}

// Reads the whole directory once: the entry count and the announced sizes against the limits. Leaves the archive
// at its first entry.
bool withinLimits(void* zip, const unz_global_info& global, const Limits& limits) {
    if (global.number_entry > limits.maxEntries) {
        LOGF(Log::FLT, "[ZipLib] refused package: %lu entries, at most %llu",
             static_cast<unsigned long>(global.number_entry), static_cast<unsigned long long>(limits.maxEntries));
        return false;
    }
    uint64_t total = 0;
    for (uLong i = 0; i < global.number_entry; ++i) {
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            LOGS(Log::FLT, "[ZipLib] could not read file info");
            return false;
        }
        // Checked after every addition, so with a limit of 1000 bytes two entries of 600 are
        // refused at the second, before any entry is extracted.
        total += info.uncompressed_size;
        if (total > limits.maxBytes) {
            LOGF(Log::FLT, "[ZipLib] refused package: more than %llu bytes uncompressed",
                 static_cast<unsigned long long>(limits.maxBytes));
            return false;
        }
        // Moving on from the last entry reports the end of the list, which is not UNZ_OK, so the
        // step is skipped there.
        if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
            LOGS(Log::FLT, "[ZipLib] cound not read next file");
            return false;
        }
    }
    // unzipFile extracts from the current entry on, so the walk has to be rewound. An archive
    // without entries has no first one to go to.
    if (global.number_entry > 0 && unzGoToFirstFile(zip) != UNZ_OK) {
        LOGS(Log::FLT, "[ZipLib] could not read file info");
        return false;
    }
    return true;
}

}  // namespace

// Compares whole path components: "a/../b" is refused, while "a..b" is an ordinary name.
bool isSafeEntryName(std::string_view name) {
    if (name.empty() || name.size() >= kNameBuffer || name.find('\0') != std::string_view::npos) return false;
    if (name[0] == '/') return false;
    const std::filesystem::path path{std::string(name)};
    if (path.is_absolute()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

// Creates one level only, so the parent must exist already. A path that is already there counts as
// success, which lets an archive be unpacked again into the same folder.
bool makeDir(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) return true;
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    // Taken at once, because later calls may change errno or reuse the buffer of strerror.
    const std::string error = std::strerror(errno);
    LOGF(Log::FLT, "[ZipLib] Cannot create directory: %s error=%s", Path::toString(folder).c_str(), error.c_str());
    return false;
}

bool unzipFile(const std::filesystem::path& archive, const std::filesystem::path& destination, const Limits& limits) {
    LOGF(Log::EVT, "[ZipLib] Starting to extract package: %s to: %s", Path::toString(archive).c_str(),
         Path::toString(destination).c_str());
    if (!makeDir(destination)) return false;
    zlib_filefunc_def functions;
    fill_fopen_filefunc(&functions);
    UnzPtr zip(unzOpen2(Path::toString(archive).c_str(), &functions));
    if (!zip) {
        // An archive without entries is a success and leaves just the destination folder.
        if (isEmptyArchive(archive)) return true;
        LOGF(Log::FLT, "[ZipLib] package not found: %s", Path::toString(archive).c_str());
        return false;
    }
    unz_global_info global{};
    if (unzGetGlobalInfo(zip.get(), &global) != UNZ_OK) {
        LOGS(Log::FLT, "[ZipLib] could not read file global info");
        return false;
    }
    // Must come before the extraction loop: it refuses an archive on its announced sizes while no
    // entry has been written, and leaves the first entry current.
    if (!withinLimits(zip.get(), global, limits)) return false;
    uint64_t budget = limits.maxBytes;
    for (uLong i = 0; i < global.number_entry; ++i) {
        // Zero-filled, so that a name shorter than the buffer is terminated in any case.
        char name[kNameBuffer] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            LOGS(Log::FLT, "[ZipLib] could not read file info");
            return false;
        }
        if (!safeEntryName(name, info.size_filename)) {
            LOGF(Log::FLT, "[ZipLib] refused entry name of %lu bytes", static_cast<unsigned long>(info.size_filename));
            return false;
        }
        const std::filesystem::path relative(name);
        if (!noLinkBelow(destination, relative)) {
            LOGF(Log::FLT, "[ZipLib] refused entry below a symbolic link: %s", quoted(relative).c_str());
            return false;
        }
        const std::filesystem::path target = destination / relative;
        // A trailing slash marks a folder entry. The index is in range because safeEntryName has
        // already refused names of length zero and names that fill the buffer.
        if (name[info.size_filename - 1] == '/') {
            makeDir(target);
        } else if (!extractEntry(zip.get(), target, budget, limits.maxBytes)) {
            return false;
        }
        if (i + 1 < global.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK) {
            LOGS(Log::FLT, "[ZipLib] cound not read next file");
            return false;
        }
    }
    return true;
}

// Writes one gzip stream holding the content of the source, not a zip archive with a directory of
// entries.
bool zipFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    FilePtr in(Utils::fopenUTF8(Path::toString(source).c_str(), "rb"));
    if (!in) {
        // Saved before the log arguments are built, since those calls may overwrite errno.
        const int error = errno;
        LOGF(Log::WRN, "[ZipLib] Failed to open file for reading: %s, erro: %ddesc: %s", Path::toString(source).c_str(),
             error, std::strerror(error));
        return false;
    }
    bool ok = false;
    int error = 0;
    if (gzFile out = gzopen(Path::toString(destination).c_str(), "wb")) {
        ok = true;
        char buffer[kCompressChunk];
        for (;;) {
            const size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
            if (n == 0) break;
            // n is above zero here, so a result of 0 can only mean an error. The loop then stops,
            // but the stream is still closed below.
            if (gzwrite(out, buffer, static_cast<unsigned>(n)) == 0) {
                error = errno;
                int code = 0;
                std::fprintf(stderr, "Error during compression: %s", gzerror(out, &code));
                ok = false;
                break;
            }
        }
        // The trailer is written here: a failed close is a failed compression.
        if (gzclose(out) != Z_OK) ok = false;
    } else {
        error = errno;
        std::fprintf(stderr, "Unable to open %s for writing\n", Path::toString(destination).c_str());
    }
    if (!ok)
        LOGF(Log::WRN, "[ZipLib] Failed to compress to file: %s, erro: %ddesc: %s", Path::toString(source).c_str(),
             error, std::strerror(error));
    return ok;
}

}  // namespace ZipLib
