/*
 * Points a DownloadFile at a local file and derives the address shown for it.
 */
#include "RemoteFile/Files/DownloadFile.h"

#include "Platform/Platform.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace RemoteFile {

void DownloadFile::fileExists(const std::string& address, const std::filesystem::path& file) {
    CVN_DCHECK_MAIN_THREAD();
    url = address;
    path = file.string();
    fileUrl = platform().urlFromPath(path);
    state = ready;
}

void DownloadFile::downloadStarted(const std::string& address, const std::filesystem::path& file) {
    CVN_DCHECK_MAIN_THREAD();
    fileExists(address, file);
    // Must follow fileExists(), which has just set the state to ready.
    state = loading;
}

}  // namespace RemoteFile
