#pragma once

#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace UCC::UI {
class AttachmentDownloader;
}
namespace async {
class throttleCallTask;
}

namespace RemoteFile {

class FileSystemWorker;
class PictureThumbnail;

// What an attachment reaches outside itself. The remote-file manager fills it from the team-chat controller, the
// file storage client and the platform; tests give their own.
struct AttachmentLinks {
    // The downloader of the message's item; null when the chat, the message or the downloader is missing.
    std::function<UCC::UI::AttachmentDownloader*(const UCP::ChatID& chatId, uint64_t messageId, uint32_t itemIndex)>
        downloaderFor;
    // Starts the transfer into path; the download id, or empty when nothing started.
    std::function<std::string(UCC::UI::AttachmentDownloader* downloader, const std::string& path, uint32_t itemIndex,
                              const std::string& sid)>
        startTransfer;
    // Opens the file with the desktop's default application.
    std::function<void(const std::string& path)> openFile;
};

// One file item of one team-chat message on the local disk: where its file lies, whether it downloads, its
// download with a throttled progress report, opening and copying it, and the thumbnail of a picture.
// Main thread only.
class Attachment {
public:
    enum State : int {
        None = 0,
        Available = 1,
        WaitingUpload = 2,
        Ready = 3,
        Downloading = 4,
        Unsafe = 5,
        TooLarge = 6,
        Failed = 7,
    };
    // Larger items never download by themselves.
    static constexpr uint64_t kSizeLimit = 314572800;
    static constexpr uint32_t kProgressPeriodMs = 500;
    // Numbered names tried for a save into a folder before it gives up.
    static constexpr unsigned kMaxNameVariants = 1000;

    // The worker outlives the attachment's thumbnail work: the remote-file manager joins it before it goes.
    Attachment(const UCC::UI::AttachmentMessage::ItemInfo& item, UCP::ChatID chatId, uint64_t messageId,
               uint32_t itemIndex, const std::filesystem::path& folder, FileSystemWorker& worker,
               AttachmentLinks links);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    void update(const UCC::UI::AttachmentMessage::ItemInfo& item);
    void tryDownload();
    bool startDownload();
    bool cancelDownload();
    // The storage client's byte counts only arm the report.
    void onDownloadProgress(uint64_t received, uint64_t total);
    // The report itself, from the progress task.
    void onDownloadProgress(const std::string& sid);
    void onDownloadComplete(bool ok);
    // The fraction done during a download (0 while the total is 0); otherwise -1.
    double getDownloadProgress() const;
    bool launch();
    // A copy of the file at target, replacing what is there. A target that is a folder (or ends in a separator)
    // takes the file under the peer's name reduced to a base name, numbered "name (1).ext" and on while that is
    // taken: a file the user has is never replaced. Before the download the wish is kept and done when it ends.
    bool saveTo(const std::filesystem::path& target);
    std::shared_ptr<PictureThumbnail> getThumbnail();

    std::filesystem::path path() const;
    std::filesystem::path attachmentPath() const;
    std::filesystem::path downloadPath() const;
    std::filesystem::path uploadLinkPath() const;
    std::string uploadedPath() const;
    bool isPicture() const;
    bool isUnsafe() const;
    bool isFileReady(const std::filesystem::path& p) const;
    bool createAttachmentDir();
    bool createUploadLink();

    State getState() const;
    const UCC::UI::AttachmentMessage::ItemInfo& getInfo() const;
    const std::string& getFileName() const;
    // The chat and the message (its time stamp) whose item this is.
    const UCP::ChatID& getChatId() const { return chatId; }
    uint64_t getMessageId() const { return messageId; }

    static std::string allowedName(const std::string& name);
    // The extension from the last dot, the dot included; none for a name without a dot, "." and "..".
    static std::string extensionOf(const std::string& name);
    static bool isPictureName(const std::string& name);
    static bool isUnsafeName(const std::string& name);

private:
    static bool isFolderTarget(const std::filesystem::path& target);
    bool copyIntoFolder(const std::filesystem::path& file, const std::filesystem::path& folder) const;
    void startProgressTask();
    void stopProgressTask();
    // The sid when it can name a folder of its own; empty otherwise.
    std::string safeSid() const;

    State state = WaitingUpload;
    bool openWhenReady = false;
    std::filesystem::path saveTarget;
    UCC::UI::AttachmentMessage::ItemInfo info;
    std::string fileName;
    uint32_t itemIndex;
    UCP::ChatID chatId;
    uint64_t messageId;
    std::string folder;
    UCC::UI::AttachmentDownloader* downloader = nullptr;  // given back with destroy()
    std::shared_ptr<async::throttleCallTask> progressTask;
    FileSystemWorker& worker;
    std::shared_ptr<PictureThumbnail> thumbnail;
    AttachmentLinks links;
};

}  // namespace RemoteFile
