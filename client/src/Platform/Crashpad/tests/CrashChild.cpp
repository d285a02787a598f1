// A client stand-in that starts crash reporting: crash-child <data folder> <url> segv|abort|missing
// segv and abort crash once the handler program runs; missing starts with a handler program that does not exist and
// ends when its standard input closes (exit status 0 when the start was reported as begun).
#include "Platform/Crashpad/CrashReporter.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// True when a child of this process runs the handler program (its name once it has been executed).
bool handlerRuns() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        const std::string rest = line.substr(close + 4);  // ") S " then the parent's id
        if (comm == "cvn_crash_handl" && rest.compare(0, self.size() + 1, self + " ") == 0) found = true;
    }
    ::closedir(proc);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    // The log's warnings go to standard output until a log file exists: unbuffered, a reader sees them at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CrashReporter::setUploadURLForTesting(argv[2]);
    const CrashReporter::HandlerAttributes attributes{CVN_CRASH_TEST_TOKEN, "Corvana Test", "1.2.3",
                                                      "/tmp/logging/Corvana.log", "guid-1234"};
    if (std::strcmp(argv[3], "missing") == 0) {
        const bool begun =
            CrashReporter::StartCrashHandler(std::string(argv[1]) + "/no-such-handler", argv[1], attributes);
        char c;
        while (::read(0, &c, 1) == 1) {
        }
        return begun ? 0 : 3;
    }
    if (!CrashReporter::StartCrashHandler(CVN_CRASH_HANDLER, argv[1], attributes)) return 3;
    // The start runs in the background; the crash comes once the program is there, as in a client that runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!handlerRuns() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fflush(stdout);
    if (std::strcmp(argv[3], "abort") == 0) std::abort();
    volatile int* nothing = nullptr;
    *nothing = 1;
    return 0;
}
