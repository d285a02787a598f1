#pragma once

#include "RemoteFile/Files/DownloadFile.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace UCC::UI {
class AttachmentUploader;
}

namespace RemoteFile {

class Attachment;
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

enum StockAvatar : int { avatarDefault = 0, avatarPstn = 1, avatarHeadset = 2 };

class IRemoteFileContainer {
public:
    // Raised on the main thread, synchronously.
    struct Signals {
        // An avatar of the subscription id became ready or missing, or its download ended.
        boost::signals2::signal<void(uint64_t)> avatarChanged;
        // An attachment (by storage id) was made or updated from a message, or reported its completion.
        boost::signals2::signal<void(std::string)> attachmentChanged;
        boost::signals2::signal<void(std::string, double)> attachmentProgress;
        // An upload crossed one of its progress steps.
        boost::signals2::signal<void(UCC::UI::AttachmentUploader*)> attachmentUploadProgress;
        // A raw load ended, done or failed.
        boost::signals2::signal<void(std::shared_ptr<RawRequest>)> rawRequestCompleted;
        // A link-preview image's download ended: its address.
        boost::signals2::signal<void(std::string)> linkPreviewChanged;
        // A file preview's download ended: its address.
        boost::signals2::signal<void(std::string)> filePreviewChanged;
    };
    Signals signals;

    // The avatar of an account's subscription id. A container without avatar downloads has none: a missing file.
    virtual std::shared_ptr<AvatarFile> getAvatar(unsigned long long /*subscriptionId*/) {
        auto file = std::make_shared<AvatarFile>(uint64_t{0});
        file->setMissing();
        return file;
    }
    // The built-in pictures, ready, their names as paths; empty for any other value.
    virtual std::shared_ptr<AvatarFile> getStockAvatar(StockAvatar kind) { return makeStockAvatar(kind); }
    static std::shared_ptr<AvatarFile> makeStockAvatar(StockAvatar kind) {
        static const char* const names[] = {"avatar:default", "avatar:pstn", "avatar:headset"};
        if (kind < avatarDefault || kind > avatarHeadset) return nullptr;
        return std::make_shared<AvatarFile>(std::string(names[kind]));
    }

    // The attachment under the storage id; null when none is known.
    virtual std::shared_ptr<Attachment> getAttachment(const std::string& /*sid*/) { return nullptr; }
    // The link-preview image of the address; null when none is registered.
    virtual std::shared_ptr<LinkPreviewImage> getLinkPreviewFile(const std::string& /*url*/) { return nullptr; }
    // The file preview of the address; the first call starts its download and answers null.
    virtual std::shared_ptr<DownloadFile> getFilePreview(const std::string& /*url*/) { return nullptr; }
    virtual void clearAttachments() {}
    // The lasting thumbnail of a local picture; null in a container without thumbnails.
    virtual std::shared_ptr<PictureThumbnail> getPersistantThumbnail(const std::filesystem::path& /*path*/) {
        return nullptr;
    }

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
