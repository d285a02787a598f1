#pragma once

#include <filesystem>
#include <string>

namespace Platform {

// The application's data folder: $XDG_DATA_HOME/Corvana, or ~/.local/share/Corvana. Not created here.
std::filesystem::path dataFolder();
// The log folder inside it.
std::filesystem::path logFolder();
std::string logFileName();

// Opens the application's log file (appending, mode 0600) as the logger's output, names the calling thread
// "MAIN" and logs the start. A failure is written to standard error; the program goes on without a log file.
void startLoggingSystem();

}  // namespace Platform
