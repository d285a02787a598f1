#pragma once

#include <string>

namespace Utils {

// Marks the descriptor close-on-exec, so that no child process (the pages' web process, a helper) holds it; a
// negative descriptor does nothing. For descriptors that a library opens without the flag (Asio's sockets, C++ file
// streams). Any thread.
void markCloseOnExec(int fd);

// The fopen mode with glibc's "e" (close-on-exec) added when it lacks it.
std::string closeOnExecMode(const char* mode);

}  // namespace Utils
