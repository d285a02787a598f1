// A client stand-in that starts crash reporting and then crashes: crash-child <data folder> <url> segv|abort
#include "Platform/Crashpad/CrashReporter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    CrashReporter::setUploadURLForTesting(argv[2]);
    const CrashReporter::HandlerAttributes attributes{CVN_CRASH_TEST_TOKEN, "Corvana Test", "1.2.3",
                                                      "/tmp/logging/Corvana.log", "guid-1234"};
    if (!CrashReporter::StartCrashHandler(CVN_CRASH_HANDLER, argv[1], attributes)) return 3;
    std::fflush(stdout);
    if (std::strcmp(argv[3], "abort") == 0) std::abort();
    volatile int* nothing = nullptr;
    *nothing = 1;
    return 0;
}
