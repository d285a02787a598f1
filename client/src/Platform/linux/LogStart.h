#pragma once

#include <filesystem>
#include <string>

namespace cvn::desktop {

// The application's data folder: $XDG_DATA_HOME/Corvana, or ~/.local/share/Corvana, else Corvana in the temporary
// folder, which every user shares. Not created here.
std::filesystem::path dataFolder();
// The log folder inside it.
std::filesystem::path logFolder();
std::string logFileName();

// Makes the folder when it is missing (mode 0700 whatever the umask) and accepts it only as a real folder of this
// user that nobody else may enter; a folder of ours that others may enter is narrowed to 0700. False, with the
// reason, for a symbolic link, another user's folder, or anything else.
bool makePrivateFolder(const std::filesystem::path& folder, std::string* reason);
// Opens a log file for appending, creating it with mode 0600, never through a symbolic link and only as a
// regular file of this user. The descriptor, or -1 with the reason.
int openLogFile(const std::filesystem::path& path, std::string* reason);

// Starts the process's logging system on the application's log folder (the log level comes from the live
// preferences), names the calling thread "MAIN" and logs the start with the installation id. A log folder that is not
// private to the user is refused and the log goes to standard error; other failures are written to standard error and
// the program goes on without a log file.
void startLoggingSystem();

}  // namespace cvn::desktop
