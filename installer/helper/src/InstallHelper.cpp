#include "cvn_install_helper/InstallHelper.h"

#include "cvn_install_helper/RunProgram.h"
#include "cvn_platform_cholders/Posix.h"
#include "cvn_platform_crypto/SignedFile.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

namespace Installer {

namespace fs = std::filesystem;

namespace {

// Far above any client package; a larger file is not one.
constexpr off_t kMaxPackageBytes = off_t{4} << 30;
constexpr std::size_t kMaxSignatureBytes = 4096;

HelperResult refused(int status, const std::string& why) {
    return HelperResult{status, "The update was not installed: " + why};
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

constexpr int kUserFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// A user's identity as the system gives it at a sign-in: the user, the primary group and the other groups.
struct UserRights {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

std::optional<UserRights> rightsOf(uid_t uid) {
    std::vector<char> buffer(1 << 16);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    UserRights rights{uid, found->pw_gid, std::vector<gid_t>(64)};
    int count = int(rights.groups.size());
    if (getgrouplist(found->pw_name, found->pw_gid, rights.groups.data(), &count) < 0) {
        rights.groups.resize(std::size_t(count));
        if (getgrouplist(found->pw_name, found->pw_gid, rights.groups.data(), &count) < 0) return std::nullopt;
    }
    rights.groups.resize(std::size_t(count));
    return rights;
}

// Opens the file in a child that has become the user, which hands the descriptor back: what the user cannot open
// fails as it would for the user, with the user's own reason.
cvn::cholders::Fd openAsUser(const fs::path& path, const UserRights& user, int& failure) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        failure = errno;
        return cvn::cholders::Fd();
    }
    cvn::cholders::Fd ours(ends[0]);
    cvn::cholders::Fd theirs(ends[1]);
    const pid_t child = fork();
    if (child < 0) {
        failure = errno;
        return cvn::cholders::Fd();
    }
    if (child == 0) {
        int error = 0;
        int fd = -1;
        if (setgroups(user.groups.size(), user.groups.data()) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0) {
            error = errno;
        } else if ((fd = open(path.c_str(), kUserFileFlags)) < 0) {
            error = errno;
        }
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec data{&error, sizeof error};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        }
        _exit(sendmsg(theirs.get(), &message, MSG_NOSIGNAL) == ssize_t(sizeof error) ? 0 : 1);
    }
    theirs.reset();
    int error = EIO;
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec data{&error, sizeof error};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = recvmsg(ours.get(), &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    cvn::cholders::Fd fd;
    for (cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr; header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(header), sizeof passed);
        fd = cvn::cholders::Fd(passed);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != ssize_t(sizeof error)) error = EIO;
    if (error != 0) fd.reset();
    if (!fd && error == 0) error = EIO;
    failure = error;
    return fd;
}

// Opens a file the user named: with the user's rights, never through a link, never blocking on a pipe, and only a
// plain file. `checked` gets what the file was when it was judged.
cvn::cholders::Fd openUserFile(const fs::path& path, const std::optional<UserRights>& user, std::string& error,
                               struct stat* checked = nullptr) {
    int failure = 0;
    cvn::cholders::Fd fd =
        user ? openAsUser(path, *user, failure) : cvn::cholders::Fd(open(path.c_str(), kUserFileFlags));
    if (!user && !fd) failure = errno;
    if (!fd) {
        error = std::strerror(failure);
        return fd;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a plain file";
        return cvn::cholders::Fd();
    }
    if (info.st_size > kMaxPackageBytes) {
        error = "larger than any package";
        return cvn::cholders::Fd();
    }
    if (checked) *checked = info;
    return fd;
}

enum class Copy { Done, Failed, Changed };

// Copies the file as it was checked, and no byte more: the user may go on writing to it, and a copy that read on to
// its end would never end for a file kept growing. A file that changed meanwhile is no copy of what was checked.
Copy copyChecked(int from, int to, const struct stat& checked) {
    char block[1 << 16];
    for (off_t left = checked.st_size; left > 0;) {
        const ssize_t n = read(from, block, static_cast<std::size_t>(std::min<off_t>(left, off_t{sizeof block})));
        if (n == 0) return Copy::Changed;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Copy::Failed;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, block + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return Copy::Failed;
            }
            done += w;
        }
        left -= n;
    }
    struct stat now {};
    if (fstat(from, &now) != 0) return Copy::Failed;
    if (now.st_size != checked.st_size || now.st_mtim.tv_sec != checked.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != checked.st_mtim.tv_nsec)
        return Copy::Changed;
    return fsync(to) == 0 ? Copy::Done : Copy::Failed;
}

// A folder of our own that nobody else can write, reached without a link; made when missing.
bool ownSpool(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 022) != 0)
        return false;
    // One an earlier version made readable becomes the owner's alone.
    return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// The copy's folder, removed with everything in it when the step ends.
class CopyFolder {
public:
    explicit CopyFolder(const fs::path& spool) {
        std::string pattern = (spool / "update-XXXXXX").string();
        // The owner's alone (mkdtemp's 0700): the copy is read by the package tools, which run as its owner.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~CopyFolder() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    CopyFolder(const CopyFolder&) = delete;
    CopyFolder& operator=(const CopyFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string readKey(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A PEM public key is a few hundred bytes.
    std::string text(16384, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A control field of the package; none when the tool cannot read it, with the tool's failure in `failure`.
std::optional<std::string> field(const HelperSetup& setup, const fs::path& package, const char* name,
                                 std::string& failure) {
    std::vector<std::string> argv = setup.fieldTool;
    argv.insert(argv.end(), {package.string(), name});
    std::string value;
    const int status = runProgram(argv, &value);
    if (status != 0) {
        failure = "the package tool (" + setup.fieldTool.front() + ") cannot read it: it failed with " +
                  (status < 0 ? std::string("no start") : "exit status " + std::to_string(status)) + ".";
        return std::nullopt;
    }
    return trimmed(std::move(value));
}

// Runs a tool whose report is for the log: it goes to standard error, so standard output holds only our message.
int runReporting(const std::vector<std::string>& argv) {
    std::string report;
    const int status = runProgram(argv, &report);
    if (!report.empty()) std::fputs(report.c_str(), stderr);
    return status;
}

}  // namespace

HelperResult installVerifiedPackage(const HelperSetup& setup, const fs::path& package, const fs::path& signature) {
    std::optional<UserRights> user;
    if (setup.user) {
        user = rightsOf(*setup.user);
        if (!user) return refused(kHelperUnreadable, "the user " + std::to_string(*setup.user) + " is not known.");
    }
    std::string error;
    struct stat checked {};
    cvn::cholders::Fd source = openUserFile(package, user, error, &checked);
    if (!source)
        return refused(kHelperUnreadable, "the package " + package.string() + " cannot be read (" + error + ").");
    std::string signatureBytes;
    if (cvn::cholders::Fd signatureFd = openUserFile(signature, user, error)) {
        char block[kMaxSignatureBytes];
        const ssize_t n = read(signatureFd.get(), block, sizeof block);
        if (n > 0) signatureBytes.assign(block, static_cast<std::size_t>(n));
    }

    if (!ownSpool(setup.spoolFolder)) {
        return refused(kHelperUnreadable, "no safe folder for its copy at " + setup.spoolFolder.string() + ".");
    }
    const CopyFolder folder(setup.spoolFolder);
    if (folder.path().empty())
        return refused(kHelperUnreadable, "no folder for its copy (" + std::string(std::strerror(errno)) + ").");
    // The package tool takes a local package only by a name that ends in ".deb".
    const fs::path copy = folder.path() / (setup.packageName + "-update.deb");
    cvn::cholders::Fd target(open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (setup.copyStartedForTesting) setup.copyStartedForTesting();
    const Copy copied = target ? copyChecked(source.get(), target.get(), checked) : Copy::Failed;
    if (copied == Copy::Changed)
        return refused(kHelperUnreadable, "the package " + package.string() + " changed while it was copied.");
    if (copied != Copy::Done || lseek(target.get(), 0, SEEK_SET) != 0) {
        return refused(kHelperUnreadable,
                       "the package could not be copied (" + std::string(std::strerror(errno)) + ").");
    }
    source.reset();

    // From here on only the copy counts: whatever happens to the user's file, it is what was checked.
    const std::string key = readKey(setup.keyFile);
    if (key.empty()) {
        return refused(kHelperNoKey, "this " + setup.productName + " was built without an update key (" +
                                         setup.keyFile.string() + "), so no update can be checked.");
    }
    const cvn::crypto::SignedFileCheck check = cvn::crypto::checkSignedFile(target.get(), signatureBytes, key);
    target.reset();
    if (!check.read) return refused(kHelperUnreadable, "its copy could not be read (" + check.reason + ").");
    if (!check.signatureValid) {
        return refused(kHelperBadSignature, "it is not signed with the update key of the installed " +
                                                setup.productName + " (" + check.reason + ").");
    }

    std::string failure;
    const std::optional<std::string> name = field(setup, copy, "Package", failure);
    if (!name) return refused(kHelperToolFailed, failure);
    if (*name != setup.packageName) {
        return refused(kHelperOtherPackage,
                       "it holds the package \"" + *name + "\", not \"" + setup.packageName + "\".");
    }
    const std::optional<std::string> read = field(setup, copy, "Version", failure);
    if (!read) return refused(kHelperToolFailed, failure);
    const std::string& version = *read;
    if (const std::optional<std::string> installed = installedPackageVersion(setup.queryTool, setup.packageName)) {
        std::vector<std::string> compare = setup.compareTool;
        compare.insert(compare.end(), {version, "lt", *installed});
        const int older = runProgram(compare);
        if (older == 0) {
            return refused(kHelperOlderVersion,
                           "its version " + version + " is older than the installed version " + *installed + ".");
        }
        if (older != 1) return refused(kHelperOlderVersion, "its version \"" + version + "\" is not a version.");
    }

    std::vector<std::string> argv = setup.packageTool;
    argv.push_back(copy.string());
    const int status = runReporting(argv);
    if (status != 0) {
        return refused(kHelperToolFailed,
                       "the package tool (" + setup.packageTool.front() + ") failed with " +
                           (status < 0 ? std::string("no start") : "exit status " + std::to_string(status)) + ".");
    }
    return HelperResult{};
}

HelperSetup makeHelperSetup(const std::optional<fs::path>& scratchRoot) {
    HelperSetup setup;
    if (!scratchRoot) return setup;
    const fs::path& root = *scratchRoot;
    const std::string admin = "--admindir=" + (root / "var/lib/dpkg").string();
    setup.keyFile = root / "usr/share/corvana/update-key.pem";
    setup.spoolFolder = root / "var/cache/corvana";
    setup.queryTool = {"/usr/bin/dpkg-query", admin};
    setup.packageTool = {"/usr/bin/dpkg",
                         "--root=" + root.string(),
                         admin,
                         "--log=" + (root / "var/log/dpkg.log").string(),
                         "--force-not-root",
                         "--force-depends",
                         "--force-script-chrootless",
                         "-i"};
    return setup;
}

int runInstallHelper(const std::vector<std::string>& arguments) {
    std::optional<fs::path> scratchRoot;
    std::vector<std::string> paths;
    constexpr std::string_view scratchOption = "--scratch-root=";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].starts_with(scratchOption)) {
            scratchRoot = fs::path(arguments[i].substr(scratchOption.size()));
        } else {
            paths.push_back(arguments[i]);
        }
    }
    // Started with another user's rights on this user's behalf: then nothing the user chose may widen what it does.
    const bool raised = std::getenv("PKEXEC_UID") || geteuid() != getuid() || getegid() != getgid();
    const auto usage = [](const char* why) {
        std::fprintf(stderr,
                     "cvn-install-helper: %s\nusage: cvn-install-helper [--scratch-root=<folder>] "
                     "<package> <signature>\n",
                     why);
        return kHelperUsage;
    };
    if (paths.size() != 2 || fs::path(paths[0]).is_relative() || fs::path(paths[1]).is_relative()) {
        return usage("needs the absolute paths of a package and of its signature");
    }
    if (scratchRoot && (raised || scratchRoot->is_relative())) {
        return usage("a scratch root is for an unprivileged test run only");
    }
    if (!scratchRoot && geteuid() != 0) return usage("installs as root only (through pkexec)");
    std::optional<uid_t> user;
    if (const char* asker = std::getenv("PKEXEC_UID")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long uid = std::strtoul(asker, &end, 10);
        if (!*asker || *end || errno != 0 || uid >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
            return usage("PKEXEC_UID is not a user id");
        user = static_cast<uid_t>(uid);
    } else if (geteuid() != getuid()) {
        user = getuid();
    }

    if (!scratchRoot) {
        // pkexec hands over a minimal environment; nothing of it may make the package tool ask.
        setenv("DEBIAN_FRONTEND", "noninteractive", 1);
        umask(022);
    }
    HelperSetup setup = makeHelperSetup(scratchRoot);
    setup.user = user;
    const HelperResult result = installVerifiedPackage(setup, paths[0], paths[1]);
    if (!result.message.empty()) std::printf("%s\n", result.message.c_str());
    return result.status;
}

}  // namespace Installer
