#pragma once

#include <string>

namespace cvn::uikit {

// The user's downloads folder, for the kit's "downloads" folder: the desktop's download directory (the user-dirs
// configuration of the current HOME), else ~/Downloads. A configured folder that is the home folder itself, or not
// absolute, counts as none: the pages' file calls would reach the whole home. Created (mode 0700) when missing.
// Empty when there is no home or the folder cannot be made. GLib reads the configuration once a process.
std::string userDownloadsFolder();

}  // namespace cvn::uikit
