#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// File-level packaging: zip archives are extracted into a folder, single files are gzip-compressed. Any thread;
// every failure is logged with the tag "[ZipLib]".
namespace ZipLib {

// What one extraction may write: an archive over either bound is refused.
struct Limits {
    uint64_t maxEntries = 512;
    uint64_t maxBytes = uint64_t(4) << 20;  // uncompressed, all entries together
};

// True when every entry was extracted (an archive without entries too). Entries named absolutely, with "..", with
// a NUL or with 512 bytes or more stop the extraction, and nothing is written outside the destination; what was
// extracted before a failure stays. An archive whose directory announces more entries or bytes than the limits is
// refused before anything is written; an entry that inflates past what remains of the byte limit stops it.
bool unzipFile(const std::filesystem::path& archive, const std::filesystem::path& destination,
               const Limits& limits = {});
// The source's bytes gzip-compressed at zlib's default level into the destination.
bool zipFile(const std::filesystem::path& source, const std::filesystem::path& destination);
// An entry name that extraction accepts: relative, no ".." part, no NUL, shorter than 512 bytes.
bool isSafeEntryName(std::string_view name);
// True when the path exists (as anything) or one folder level was made.
bool makeDir(const std::filesystem::path& folder);

}  // namespace ZipLib
