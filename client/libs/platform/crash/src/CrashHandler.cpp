/*
 * Writes a text report when the process crashes, and carries the settings and the list of reports
 * for the program that uploads them. installCrashHandlers does the work that needs allocation
 * ahead of time, leaving paths and header text in static buffers; onCrash then only copies from
 * them into stack buffers. A report is built in pending/ and renamed into completed/, where
 * reportsToUpload finds it. encodeConfig and decodeConfig are two halves of one line format and
 * must change together.
 */
#include "cvn_platform_crash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <vector>

namespace cvn::crash {

namespace {

// Everything the signal handler needs, prepared at start: it may only make async-signal-safe calls.
constexpr size_t kPathMax = 1024;
// Fixed buffers, filled before the handlers are installed, so a crash needs no heap, which may be
// corrupt or locked by then.
char g_pending[kPathMax];
char g_completed[kPathMax];
char g_header[8192];
size_t g_headerLength = 0;
// Set by the thread that launches the handler program, read by the signal handler on any thread: lock-free, so
// that the handler may read it.
std::atomic<int> g_wakeFd{-1};
// An atomic that used a lock could deadlock if the signal hit while the lock was held.
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the first crash and not cleared again. A different signal raised while the report is
// being written skips straight to the default action instead of starting a second report.
volatile sig_atomic_t g_inHandler = 0;
// Written by the owner of the handler program, read by the signal handler.

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Cuts text that does not fit and keeps the buffer terminated. The caller must pass used below
// size, since the final zero is written even when nothing was added.
void append(char* out, size_t size, size_t& used, const char* text) {
    while (*text && used + 1 < size) out[used++] = *text++;
    out[used] = 0;
}

// Stands in for snprintf, which is not async-signal-safe. Digits are produced lowest first and
// copied out backwards: 139 in base 10 is stored as 9, 3, 1 and written as "139". The do-while
// makes zero come out as "0". The base may be at most 16, the length of the digit table.
void appendNumber(char* out, size_t size, size_t& used, unsigned long long value, unsigned base) {
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n < 32);
    while (n > 0 && used + 1 < size) out[used++] = digits[--n];
    out[used] = 0;
}

// Continues after a short write. An error ends it with the rest unwritten, since the handler has
// nobody to report to.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Whatever happens to the report, control reaches the raise at the end. The signal is blocked
// while its own handler runs, so the raised one is delivered when this returns.
void onCrash(int signal, siginfo_t* info, void*) {
    if (!g_inHandler) {
        g_inHandler = 1;
        // A name of our own per crash: pid and signal.
        char name[64];
        size_t nameLength = 0;
        name[0] = 0;
        // Process 4321 dying of signal 11 gives "/crash-4321-11.txt"; the leading slash joins it
        // to the folder.
        append(name, sizeof name, nameLength, "/crash-");
        appendNumber(name, sizeof name, nameLength, static_cast<unsigned long long>(::getpid()), 10);
        append(name, sizeof name, nameLength, "-");
        appendNumber(name, sizeof name, nameLength, static_cast<unsigned long long>(signal), 10);
        append(name, sizeof name, nameLength, ".txt");
        // The extra 64 bytes hold the longest name, so a folder path that passed the length check
        // at installation is never cut here.
        char pending[kPathMax + 64];
        char completed[kPathMax + 64];
        size_t p = 0;
        size_t c = 0;
        pending[0] = completed[0] = 0;
        append(pending, sizeof pending, p, g_pending);
        append(pending, sizeof pending, p, name);
        append(completed, sizeof completed, c, g_completed);
        append(completed, sizeof completed, c, name);
        // Readable by the owner only. O_NOFOLLOW refuses a symbolic link under this name, and
        // O_TRUNC replaces a leftover from the same pid and signal.
        const int fd = ::open(pending, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            char line[128];
            size_t used = 0;
            line[0] = 0;
            append(line, sizeof line, used, "signal: ");
            appendNumber(line, sizeof line, used, static_cast<unsigned long long>(signal), 10);
            append(line, sizeof line, used, "\naddress: 0x");
            appendNumber(line, sizeof line, used, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
            append(line, sizeof line, used, "\n");
            writeAll(fd, line, used);
            writeAll(fd, g_header, g_headerLength);
            writeAll(fd, "frames:\n", 8);
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::fsync(fd);
            ::close(fd);
            ::rename(pending, completed);
        }
        // The wake comes after the rename, so a reader that reacts to the byte finds the complete
        // report in completed/.
        if (const int wake = g_wakeFd.load(); wake >= 0) writeAll(wake, "!", 1);
    }
    // The default action ends the process with this signal (and a core where the system keeps one).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Makes one level only, so the parent must exist. An existing folder is accepted, but lstat makes
// a symbolic link to a folder fail.
bool makeFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Percent-escapes what would break the line format.
std::string escape(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // The percent sign is escaped too, or unescape could not tell it from an escape: "50%" and
        // a newline become "50%25%0A". Bytes from 0x80 up pass unchanged, which keeps UTF-8 text
        // intact.
        if (c < 0x20 || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Reverses escape. On false, out may hold the part decoded so far.
bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both hex digits must be present: "%41" gives "A", while "%4" and "%zz" are refused. The
        // check also keeps stoi from throwing.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
    }
    return true;
}

}  // namespace

bool installCrashHandlers(const std::filesystem::path& database, const Annotations& annotations, int wakeFd) {
    // The database comes first because makeFolder cannot create missing parents.
    if (!makeFolder(database) || !makeFolder(database / "pending") || !makeFolder(database / "completed")) return false;
    const std::string pending = (database / "pending").native();
    const std::string completed = (database / "completed").native();
    // A length equal to kPathMax is refused as well, leaving room for the terminator that strcpy
    // writes.
    if (pending.size() >= kPathMax || completed.size() >= kPathMax) return false;
    std::strcpy(g_pending, pending.c_str());
    std::strcpy(g_completed, completed.c_str());
    // The file may be attached to an issue report: the upload token is not written into it.
    const std::string header = "token: ***\napp_name: " + escape(annotations.appName) +
                               "\napp_version: " + escape(annotations.appVersion) +
                               "\nupload_log_file_name: " + escape(annotations.uploadLogFileName) +
                               "\ninstallation_id: " + escape(annotations.installationId) + "\n";
    // A longer header is cut to 8191 bytes.
    g_headerLength = std::min(header.size(), sizeof g_header - 1);
    std::memcpy(g_header, header.data(), g_headerLength);
    g_wakeFd = wakeFd;
    // backtrace() loads its unwinder on first use, which is not safe inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);

    // Static because the kernel keeps using this memory after the function returns. A separate
    // stack lets the handler run after a stack overflow; sigaltstack applies to the calling thread
    // only.
    static std::vector<char> alternate(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    if (::sigaltstack(&stack, nullptr) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // SA_RESETHAND restores the default action on entry, so the same signal cannot enter onCrash
    // twice.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    return true;
}

void setWakeFd(int wakeFd) { g_wakeFd = wakeFd; }

// One "key value" line per field, closed by "end". Escaping keeps a newline inside a value from
// starting a new line. The order must match keys in decodeConfig.
std::string encodeConfig(const HandlerConfig& config) {
    return "url " + escape(config.uploadURL) + "\ndatabase " + escape(config.database.native()) + "\ntoken " +
           escape(config.annotations.token) + "\napp_name " + escape(config.annotations.appName) + "\napp_version " +
           escape(config.annotations.appVersion) + "\nupload_log_file_name " +
           escape(config.annotations.uploadLogFileName) + "\ninstallation_id " +
           escape(config.annotations.installationId) + "\nend\n";
}

bool decodeConfig(std::string_view text, HandlerConfig& config) {
    // Filled separately, so config stays untouched unless the whole text is accepted.
    HandlerConfig out;
    // Runs parallel to keys. The null entry stands for the database, which is a path and not a
    // string.
    std::string* fields[] = {&out.uploadURL,
                             nullptr,
                             &out.annotations.token,
                             &out.annotations.appName,
                             &out.annotations.appVersion,
                             &out.annotations.uploadLogFileName,
                             &out.annotations.installationId};
    const char* keys[] = {
        "url", "database", "token", "app_name", "app_version", "upload_log_file_name", "installation_id"};
    size_t index = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line == "end") break;
        if (index >= std::size(keys)) return false;
        const std::string key = std::string(keys[index]) + " ";
        // Keys are accepted only in the fixed order: "token" where "database" is due fails the
        // decoding.
        if (line.substr(0, key.size()) != key) return false;
        std::string value;
        if (!unescape(line.substr(key.size()), value)) return false;
        if (fields[index])
            *fields[index] = value;
        else
            out.database = value;
        ++index;
    }
    // Every key must have appeared. The database may not be empty, whereas an empty url is valid
    // and means no upload.
    if (index != std::size(keys) || out.database.empty()) return false;
    config = std::move(out);
    return true;
}

// A missing or unreadable completed/ yields an empty list rather than an exception, because the
// iterator reports through ec.
std::vector<std::filesystem::path> reportsToUpload(const std::filesystem::path& database) {
    std::vector<std::filesystem::path> reports;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(database / "completed", ec)) {
        if (!entry.is_regular_file(ec)) continue;
        // uploadReport leaves a file of the same name in uploaded/ once a report was accepted.
        if (std::filesystem::exists(database / "uploaded" / entry.path().filename(), ec)) continue;
        reports.push_back(entry.path());
    }
    // Names compare as text, so crash-1000-11.txt comes before crash-999-11.txt.
    std::sort(reports.begin(), reports.end());
    return reports;
}

}  // namespace cvn::crash
