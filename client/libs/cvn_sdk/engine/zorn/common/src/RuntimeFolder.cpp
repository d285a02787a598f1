/*
 * Finds or creates folders that belong to the current user alone, and reads and writes files under
 * the same rule. userPrivateFolder prefers the XDG runtime folder and falls back to one under the
 * temp directory. Folders and files to be read must pass isPrivateTo on a fresh stat result.
 * Failure is reported by an empty path or string, nullopt or false.
 */
#include "cvn_common/Utils/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace Utils {

namespace {

// Type, owner and mode must all fit: 0700 passes, while 0750 fails because 0750 & 077 is 050. On
// lstat data a symbolic link has its own type and fails too.
bool isPrivateTo(const struct stat& st, mode_t type) {
    return (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// write may take part of the text, so the loop resumes after the bytes already taken.
bool writeWhole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path privateRuntimeFolder(bool create) {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || value[0] != '/') return {};
    struct stat st {};
    if (::lstat(value, &st) != 0) {
        // Evaluated left to right: mkdir is reached when create is set and the folder is missing,
        // and the second lstat fills st for the check below.
        if (!create || errno != ENOENT || ::mkdir(value, 0700) != 0 || ::lstat(value, &st) != 0) return {};
    }
    if (!isPrivateTo(st, S_IFDIR)) return {};
    return value;
}

std::filesystem::path userPrivateFolder() {
    std::filesystem::path runtime = privateRuntimeFolder();
    if (!runtime.empty()) return runtime;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error || temp.empty()) return {};
    const std::string name = "corvana-" + std::to_string(::geteuid());
    const std::filesystem::path folder = temp / name;
    struct stat st {};
    // EEXIST is accepted because another process may have made the folder in between; the lstat
    // below judges whatever is there.
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (::lstat(folder.c_str(), &st) == 0 && isPrivateTo(st, S_IFDIR)) return folder;
    // The name is another's (or a link, or open to others): never that one, but a folder of this user's own beside it,
    // "corvana-<uid>.<random>", the same one every time while it lasts.
    const std::string prefix = name + ".";
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
        const std::string other = entry.path().filename().string();
        // Directory order is unspecified, so the smallest private name wins: if ".b" is found
        // first, a later ".a" replaces it.
        if (other.rfind(prefix, 0) != 0 || (!found.empty() && other >= found.filename().string())) continue;
        if (::lstat(entry.path().c_str(), &st) == 0 && isPrivateTo(st, S_IFDIR)) found = entry.path();
    }
    if (!found.empty()) return found;
    std::string pattern = (temp / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// Gives two digits per byte, so a count of 4 yields 8 characters and the byte 0xAF becomes "af".
std::string randomHex(size_t count) {
    std::vector<unsigned char> bytes(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::getrandom(bytes.data() + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> readPrivateFile(const std::filesystem::path& path, size_t maxSize) {
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. The checks then use fstat, so they apply to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && isPrivateTo(st, S_IFREG) && static_cast<size_t>(st.st_size) <= maxSize) {
        std::string content(static_cast<size_t>(st.st_size), '\0');
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A file that shrank after fstat leaves done short, and the result stays nullopt.
        if (done == content.size()) text = std::move(content);
    }
    ::close(fd);
    return text;
}

// Writes to a temporary name beside the target and gives it the final name once complete, so
// readers do not see half a file. With replace, rename overwrites an existing target; without it,
// link fails if the name exists.
bool writePrivateFile(const std::filesystem::path& path, const std::string& text, bool replace) {
    std::filesystem::path temporary = path;
    temporary += "." + std::to_string(::getpid()) + "." + randomHex(4) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The umask may only narrow the mode; it is set whatever it was.
    bool ok = ::fchmod(fd, 0600) == 0 && writeWhole(fd, text);
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = replace ? ::rename(temporary.c_str(), path.c_str()) == 0 : ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return ok;
}

}  // namespace Utils
