/*
 * Hands a downloaded update over to a script that outlives the client. launch gathers script,
 * package and signature in a fresh private folder, checks the signature there, writes the
 * arguments to a file and spawns the script. Any failure on the way is logged and returns false,
 * and the WorkFolder object then deletes the folder with all that was moved into it. Only a
 * successful spawn keeps the folder, which from then on belongs to the script.
 */
#include "Platform/Update/linux/InstallerLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_crypto/SignedFile.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace Update::Platform {

namespace {

constexpr const char* kScriptName = "Viziano-update.sh";
constexpr const char* kPackageName = "Viziano";
constexpr size_t kMaxSignature = 4096;

// The arguments as the installer's launch file holds them, one key=value line each: the sign-in, meeting and
// token options by their keys (the installer hands password and security token to the new client on its input),
// every other word as an "argument=" line. Words are split at blanks, as the joined text always was.
std::string launchFileText(const std::vector<std::string>& arguments) {
    std::vector<std::string> words;
    for (const std::string& argument : arguments) {
        size_t from = 0;
        for (;;) {
            // A run of blanks yields no empty word between two others: in "a  b" the second search
            // ends where it began, so only "a" and "b" are stored.
            const size_t end = argument.find_first_of(" \t\n", from);
            if (end != from) words.push_back(argument.substr(from, end - from));
            if (end == std::string::npos) break;
            from = end + 1;
        }
    }
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool next = i + 1 < words.size();
        // An option that lacks its values falls through to the last branch: "-s" followed by one
        // word "a" gives "argument=-s" and "argument=a". With two words, "-s a b" gives "login=a"
        // and "password=b", and the index skips both.
        if (word == "-s" && i + 2 < words.size()) {
            text += "login=" + words[i + 1] + "\npassword=" + words[i + 2] + "\n";
            i += 2;
        } else if ((word == "-s1" || word == "--s1") && next) {
            text += "securityToken=" + words[++i] + "\n";
        } else if ((word == "-st" || word == "--st") && next) {
            text += "token=" + words[++i] + "\n";
        } else if ((word == "-j" || word == "--join") && next) {
            text += "meetingID=" + words[++i] + "\n";
        } else if (word == "-p") {
            text += "rememberMe=1\n";
        } else {
            text += "argument=" + word + "\n";
        }
    }
    return text;
}

// Owns one descriptor for a scope, so that the many early returns below need no close of their
// own. A negative value, from a failed open, is left alone.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Removes the working folder unless the script took it over.
class WorkFolder {
public:
    explicit WorkFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    ~WorkFolder() {
        if (m_keep) return;
        // The overload with an error code does not throw for a file system error, which a
        // destructor must not let out; a folder that cannot be removed simply stays.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    std::filesystem::path m_path;
    bool m_keep = false;
};

// The configured folder wins, then the first variable that holds an absolute path. A relative
// value is passed over, since it would depend on the current directory.
std::filesystem::path runtimeFolder(const std::filesystem::path& configured) {
    if (!configured.empty()) return configured;
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && value[0] == '/') return value;
    }
    return "/tmp";
}

// A write may take only part of the data, so the loop goes on with the rest: if 4096 of 65536
// bytes went out, 61440 remain. An interrupted call is repeated, and false leaves the reason in
// errno.
bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// A new file (never an existing one or a link) with the mode, holding a copy of the source's bytes.
bool copyInto(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode, int& error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    // The return expression saves errno before the destructors run, whose close calls could change
    // it.
    if (in.get() < 0) return error = errno, false;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0) return error = errno, false;
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return error = errno, false;
        if (got == 0) break;
        if (!writeAll(out.get(), block.data(), static_cast<size_t>(got))) return error = errno, false;
    }
    // The mode given to open is cut by the umask: 0755 under a umask of 077 would arrive as 0700.
    // Setting it again makes it exact.
    if (::fchmod(out.get(), mode) != 0) return error = errno, false;
    return true;
}

// rename, or a copy and removal across file systems.
bool moveInto(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // Only a move between file systems falls back to copying; any other error is final.
    if (errno != EXDEV) return error = errno, false;
    // A copied file gets mode 0600, whereas a renamed one keeps the mode it had.
    if (!copyInto(from, to, 0600, error)) return false;
    ::unlink(from.c_str());
    return true;
}

// Returns the whole file or nothing. Reading one byte past the limit shows a file that is too
// long, so a signature is never passed on cut short.
std::string readSmall(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return {};
    std::string out(kMaxSignature + 1, '\0');
    size_t have = 0;
    while (have < out.size()) {
        const ssize_t got = ::read(fd.get(), out.data() + have, out.size() - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    if (have > kMaxSignature) return {};
    out.resize(have);
    return out;
}

}  // namespace

InstallerLinux::Settings InstallerLinux::Settings::ofInstallFolder(
    const std::filesystem::path& folder, std::string publicKeyPem,
    std::function<std::string(const std::string&)> maskSecrets) {
    Settings s;
    s.scriptPath = folder / "Viziano-update.sh";
    s.bundlePath = folder;
    s.productName = "Corvana";
    s.publicKeyPem = std::move(publicKeyPem);
    s.maskSecrets = std::move(maskSecrets);
    return s;
}

InstallerLinux::InstallerLinux(boost::asio::io_context& io, Settings settings)
    : Installer(io), m_settings(std::move(settings)) {}

bool InstallerLinux::launch(const LaunchParameters& parameters) {
    CVN_DCHECK_MAIN_THREAD();
    // mkdtemp writes the folder's final name over the X characters, so it needs a string it can
    // change.
    std::string templ = (runtimeFolder(m_settings.runtimeFolder) / "VZ-XXXXXX").string();
    // mkdtemp makes the folder 0700: nobody else can plant or swap files in it.
    if (::mkdtemp(templ.data()) == nullptr) {
        LOGF(Log::FLT, "[installer] failed to create a working directory: %s", std::strerror(errno));
        return false;
    }
    // From here on each early return removes the folder.
    WorkFolder work(templ);
    const std::filesystem::path script = work.path() / kScriptName;
    const std::filesystem::path package = work.path() / kPackageName;
    int error = 0;
    if (!copyInto(m_settings.scriptPath, script, 0755, error)) {
        LOGF(Log::FLT, "[installer] failed to deploy update script: %s", std::strerror(error));
        return false;
    }
    const std::filesystem::path downloaded = parameters.directory / parameters.fileName;
    const std::filesystem::path signature = std::filesystem::path(package.string() + ".sig");
    // The files are moved, not copied: after a later failure they go with the working folder and
    // are no longer in the download directory.
    if (!moveInto(downloaded, package, error) ||
        !moveInto(std::filesystem::path(downloaded.string() + ".sig"), signature, error)) {
        LOGF(Log::FLT, "[installer] failed to move the package: %s", std::strerror(error));
        return false;
    }
    {
        // Checked again where nobody else can change it before the script runs it.
        Fd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        const cvn::crypto::SignedFileCheck check =
            fd.get() < 0 ? cvn::crypto::SignedFileCheck{}
                         : cvn::crypto::checkSignedFile(fd.get(), readSmall(signature), m_settings.publicKeyPem);
        if (!check.signatureValid) {
            LOGF(Log::FLT, "[installer] package signature check failed: %s",
                 check.reason.empty() ? "the package cannot be read" : check.reason.c_str());
            return false;
        }
    }
    // Joined for the debug log alone; the script gets its arguments from the text built below.
    std::string joined;
    for (const std::string& argument : parameters.arguments) joined += argument + " ";
    const std::string launchFile = launchFileText(parameters.arguments);
    {
        // The arguments may carry passwords and tokens: they reach the script through this file only.
        Fd out(::open((work.path() / "LaunchParams.cfg").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600));
        // The file must be readable by its owner only before the first byte is written, so the
        // mode is set ahead of the data.
        if (out.get() < 0 || ::fchmod(out.get(), 0600) != 0 ||
            !writeAll(out.get(), launchFile.data(), launchFile.size())) {
            LOGF(Log::FLT, "[installer] failed to write the launch parameters: %s", std::strerror(errno));
            return false;
        }
    }
    // Without a masking function the arguments are not logged at all, as they may hold a password.
    if (m_settings.maskSecrets)
        LOGF(Log::DBG, "[installer] Auto-update params - %s", m_settings.maskSecrets(joined).c_str());

    // The positions matter. After the script's own path come the working folder, this process's
    // id, the bundle's parent, the bundle, the slot for arguments and the package name. With a
    // bundle at /opt/x, the third argument is /opt and the fourth /opt/x.
    std::vector<std::string> argv = {script.string(), work.path().string(), std::to_string(::getpid()),
                                     m_settings.bundlePath.parent_path().string(), m_settings.bundlePath.string(),
                                     // The arguments go through the launch file alone: the installer prefers
                                     // arguments of its own to the file.
                                     std::string(), kPackageName};
    std::string product = m_settings.productName;
    for (char& c : product)
        if (c == '_') c = '-';
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        // An inherited entry of this name is dropped, so that the one added below is the only one.
        // The 16 is the length of the name with its equals sign.
        if (std::strncmp(*e, "VZ_PRODUCT_NAME=", 16) != 0) env.emplace_back(*e);
    }
    env.push_back("VZ_PRODUCT_NAME=" + product);
    // Both pointer lists point into the strings of argv and env, which must not change until the
    // spawn has returned. Each list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argvp;
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own session, so that the client's end does not take it along; nothing of ours open in it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The actions run in the child in the order they are added. Input comes from /dev/null and
    // descriptors from 3 up are closed, while output and error output stay those of the client.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, work.path().c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the message below is made from the result
    // and not from errno.
    const int started = ::posix_spawn(&pid, script.c_str(), &actions, &attributes, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        LOGF(Log::FLT, "[installer] Auto-update task exception - %s", std::strerror(started));
        return false;
    }
    LOGF(Log::INF, "[installer] update script started pid=%d", static_cast<int>(pid));
    // Called only now that the script runs; without it the folder would be deleted under the
    // script on return.
    work.keep();
    return true;
}

}  // namespace Update::Platform
