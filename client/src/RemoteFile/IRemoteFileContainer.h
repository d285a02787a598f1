#pragma once

#include <memory>
#include <string>

namespace RemoteFile {

class Attachment;
class DownloadFile;
class PictureThumbnail;

// One plain GET of the remote-file manager. Main thread only: the container writes status and body there.
struct RawRequest {
    enum Status : int { fresh = 0, loading = 1, done = 2, failed = 3 };
    int status = fresh;
    std::string url;
    // The answer's text, kept on success when there is no local path.
    std::string body;
    // Not empty: the answer is written to this file.
    std::string localPath;
};

// An avatar picture of a user or a stock picture. Main thread only: the download state moves on there.
struct AvatarFile {
    enum State : int { ready = 0, pending = 1, downloading = 2, missing = 3 };
    int state = ready;
    // The picture on disk (in state ready); a stock picture's name.
    std::string path;
    bool showHeartBadge = false;

    bool getShowHeartBadge() const { return showHeartBadge; }
};

enum StockAvatar : int { avatarDefault = 0, avatarPstn = 1, avatarHeadset = 2 };

class IRemoteFileContainer {
public:
    // The avatar of an account's subscription id. A container without avatar downloads has none: a missing file.
    virtual std::shared_ptr<AvatarFile> getAvatar(unsigned long long /*subscriptionId*/) {
        return std::make_shared<AvatarFile>(AvatarFile{AvatarFile::missing, {}, false});
    }
    // The built-in pictures, ready, their names as paths; empty for any other value.
    virtual std::shared_ptr<AvatarFile> getStockAvatar(StockAvatar kind) { return makeStockAvatar(kind); }
    static std::shared_ptr<AvatarFile> makeStockAvatar(StockAvatar kind) {
        static const char* const names[] = {"avatar:default", "avatar:pstn", "avatar:headset"};
        if (kind < avatarDefault || kind > avatarHeadset) return nullptr;
        return std::make_shared<AvatarFile>(AvatarFile{AvatarFile::ready, names[kind], false});
    }

    // The attachment followed under a storage id; none when it is not followed.
    virtual std::shared_ptr<Attachment> getAttachment(const std::string& /*sid*/) { return nullptr; }
    // The cached copy of a link preview's image; none when there is none.
    virtual std::shared_ptr<DownloadFile> getLinkPreviewFile(const std::string& /*url*/) { return nullptr; }
    // A thumbnail of a picture on this computer, made at once and kept in memory; none without one.
    virtual std::shared_ptr<PictureThumbnail> getPersistantThumbnail(const std::string& /*path*/) { return nullptr; }

    // False when a request for the same address is still loading; otherwise marks it loading and starts it. It ends
    // on the main thread as done (a 2xx answer) or failed.
    virtual bool load(std::shared_ptr<RawRequest> request) = 0;

protected:
    ~IRemoteFileContainer() = default;
};

// Completion and progress reports of attachments and thumbnails, by storage id. Main thread only.
class IDownloadStatus {
public:
    virtual void onDownloadComplete(std::string const& id, bool ok) = 0;
    virtual void onDownloadProgress(std::string const& id, double progress) = 0;

protected:
    ~IDownloadStatus() = default;
};

// The application's container; null when none is registered.
IRemoteFileContainer* getContainer();
// Not owned; the owner clears it before the container goes.
void setContainer(IRemoteFileContainer* container);
// Where reports go; null when none is registered. Not owned; the owner clears it before it goes.
IDownloadStatus* getDownloadStatus();
void setDownloadStatus(IDownloadStatus* status);

}  // namespace RemoteFile
