/*
 * Makes a folder and opens a log file that belong to the effective user and carry owner-only
 * modes. Both functions first create or open, then check what is really there, because an existing
 * entry is accepted and may be of another kind or owner. Failure comes back as false or -1, with
 * the cause in the optional reason text.
 */
#include "Platform/linux/LogStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace cvn::desktop {

namespace {

bool refuse(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    return false;
}

}  // namespace

bool makePrivateFolder(const std::filesystem::path& folder, std::string* reason) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(reason, std::strerror(errno));
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link, and the link test below could
    // never match.
    if (::lstat(folder.c_str(), &st) != 0) return refuse(reason, std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return refuse(reason, "a symbolic link");
    if (!S_ISDIR(st.st_mode)) return refuse(reason, "not a folder");
    if (st.st_uid != ::geteuid()) return refuse(reason, "owned by uid " + std::to_string(st.st_uid));
    // Ours: the umask, or an older run, may have left it open to others.
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return refuse(reason, std::string("cannot make it private: ") + std::strerror(errno));
    return true;
}

int openLogFile(const std::filesystem::path& path, std::string* reason) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        refuse(reason, errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return -1;
    }
    struct stat st {};
    // The checks go through the descriptor, so they hold for the file actually opened even if its
    // path is renamed meanwhile.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (!regular || ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        ::close(fd);
        refuse(reason, regular ? "cannot make it private" : "not a file of this user");
        return -1;
    }
    return fd;
}

}  // namespace cvn::desktop
