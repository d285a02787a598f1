#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cvn::appkit {

// Replaces the file with the text in one step: a temporary file in the same folder (mode 0600), fsync, rename over
// the target, fsync of the folder. A reader sees the old or the new text, never a part. False on any failure, with
// the temporary file removed.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text);

// The whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Creates the folder (and its parents) and makes it owner-only (0700).
bool ensurePrivateFolder(const std::filesystem::path& folder);

// The current UTC time as 20261217T014500Z, for names of files set aside.
std::string utcStamp();

// An exclusive lock on "<path>.lock" held for the object's life; the kernel drops it if the process dies.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace cvn::appkit
