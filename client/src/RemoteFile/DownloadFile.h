#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace RemoteFile {

// A file the remote-file manager downloads by itself: link-preview images and file previews. What the pages show
// is fileUrl. Main thread only.
class DownloadFile {
public:
    enum State : int { ready = 0, pending = 1, loading = 2, missing = 3 };

    // Ready when a path is given, else pending; fileUrl is the path as given.
    DownloadFile(std::string path, std::string url)
        : state(path.empty() ? pending : ready), path(std::move(path)), url(std::move(url)), fileUrl(this->path) {}

    void fileExists(const std::string& url, const std::filesystem::path& path);
    void downloadStarted(const std::string& url, const std::filesystem::path& path);
    void downloadComplete(bool ok) { state = ok ? ready : pending; }
    void missingFile() { state = missing; }
    void reschedule() { state = pending; }
    void startDownloading() { state = loading; }

    int state = pending;
    std::string path;
    std::string url;
    std::string fileUrl;
};

// The image of a link preview in one message.
class LinkPreviewImage : public DownloadFile {
public:
    LinkPreviewImage(UCP::ChatID chatId, uint64_t messageId, std::string url)
        : DownloadFile({}, std::move(url)), chatId(chatId), messageId(messageId) {}

    UCP::ChatID chatId;
    uint64_t messageId;
};

// A file of this computer, by its path; name is the path's last component.
class LocalFile {
public:
    explicit LocalFile(std::filesystem::path path) : name(path.filename().string()), path(std::move(path)) {}

    std::string name;
    std::filesystem::path path;
};

}  // namespace RemoteFile
