#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace RemoteFile {

// A file the remote-file manager downloads by itself: avatars, link-preview images and file previews. What the
// pages show is fileUrl. Main thread only: the download state moves on there.
struct DownloadFile {
    enum State : int { ready = 0, pending = 1, loading = 2, missing = 3 };

    // Ready when a path is given, else pending; fileUrl is the path as given.
    DownloadFile(std::string path, std::string url)
        : state(path.empty() ? pending : ready), path(std::move(path)), url(std::move(url)), fileUrl(this->path) {}

    void fileExists(const std::string& url, const std::filesystem::path& path);
    void downloadStarted(const std::string& url, const std::filesystem::path& path);
    void downloadComplete(bool ok) { state = ok ? ready : pending; }
    void setMissing() { state = missing; }
    void reschedule() { state = pending; }
    void startDownloading() { state = loading; }

    int state = pending;
    // The local file, or a stock avatar's name.
    std::string path;
    std::string url;
    std::string fileUrl;
};

// An avatar picture of a user or a stock picture.
struct AvatarFile : DownloadFile {
    // A pending avatar of the subscription.
    explicit AvatarFile(uint64_t id) : DownloadFile({}, {}), subscriptionId(id) {}
    // A ready stock picture; its name is its path.
    explicit AvatarFile(std::string name) : DownloadFile(std::move(name), {}) {}

    void setShowHeartBadge(bool badge) { showHeartBadge = badge; }
    void setIsSelf(bool self) { isSelf = self; }
    // The signed-in user's own avatar shows what the account says; any other the flag its query answered.
    bool getShowHeartBadge() const {
        const auto& own = selfHeartBadge();
        return isSelf && own ? own() : showHeartBadge;
    }
    // The account's answer for the own avatar; empty: the stored flag. Main thread only.
    static std::function<bool()>& selfHeartBadge() {
        static std::function<bool()> answer;
        return answer;
    }

    uint64_t subscriptionId = 0;
    bool showHeartBadge = false;
    bool isSelf = false;
};

// The image of a link preview in one message.
struct LinkPreviewImage : DownloadFile {
    LinkPreviewImage(UCP::ChatID chatId, uint64_t messageId, std::string url)
        : DownloadFile({}, std::move(url)), chatId(chatId), messageId(messageId) {}

    UCP::ChatID chatId;
    uint64_t messageId;
};

// A file of this computer, by its path; name is the path's last component.
struct LocalFile {
    explicit LocalFile(std::filesystem::path path) : name(path.filename().string()), path(std::move(path)) {}

    std::string name;
    std::filesystem::path path;
};

}  // namespace RemoteFile
