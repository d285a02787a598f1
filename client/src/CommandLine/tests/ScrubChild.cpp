// Scrubs its own arguments as the program does, then prints what other users see of them: /proc/self/cmdline, each
// zero byte shown as "|".
#include "CommandLine/CommandLine.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    const int changed = CommandLine::scrubSecretArguments(argc, argv);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string seen((std::istreambuf_iterator<char>(in)), {});
    // The program path varies with the build tree: only what follows it is shown.
    seen.erase(0, seen.find('\0') + 1);
    for (char& c : seen)
        if (c == '\0') c = '|';
    std::cout << changed << ":" << seen << std::flush;
    return 0;
}
