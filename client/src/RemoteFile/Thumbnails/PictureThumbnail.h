#pragma once

#include "Teamchat/Pictures/IPooledPicture.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_platform_uikit/Graphics.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace RemoteFile {

class FileSystemWorker;

// A picture of at most 1000 x 800 pixels for the chat pages: made once on the worker and remembered in an info
// file beside the attachment (chat thumbnails), or made at once and kept in memory (persistent thumbnails of local
// files, chat id UCP::UNKNOWN_CID). Always held in a shared pointer.
class PictureThumbnail final : public std::enable_shared_from_this<PictureThumbnail>, public Team::IPooledPicture {
public:
    struct Dimension {
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const Dimension&) const = default;
    };
    struct Info {
        Dimension crop;
        Dimension original;
        Dimension scaled;
        // The scaled JPEG file, or the picture itself when it was not scaled.
        std::filesystem::path path;
    };
    enum Status : int { None = 0, Creating = 1, Ready = 2 };
    struct State {
        Status status = None;
        std::string sid;
        Info info;
        sciter::image image;
    };

    // The worker outlives the thumbnail's queued work: the remote-file manager joins it before it goes.
    PictureThumbnail(FileSystemWorker& worker, UCP::ChatID chatId);

    // Main thread only.
    // Once; later calls do nothing. A persistent thumbnail is made here, on the calling thread.
    void initialize(const std::string& sid, const std::filesystem::path& folder, const std::filesystem::path& picture);
    // Asks for the picture to be held in memory; a chat thumbnail loads it on the worker.
    void load();
    void release() override;

    // Any thread: a copy taken under the lock.
    State getState() const;
    const UCP::ChatID& getChatId() const { return chatId; }

    // Worker thread (a persistent thumbnail's createWork: the caller's thread).
    void createWork();
    void loadWork();
    bool loadInfo();
    bool saveInfo();
    void onCreateNoScaled(uint32_t width, uint32_t height, bool save, const sciter::image& picture);
    void notifyChanged();
    void addToReleasePool();

private:
    bool isPersistent() const { return chatId == UCP::UNKNOWN_CID; }
    void reset();

    mutable Utils::Mutex mutex;
    const UCP::ChatID chatId;
    bool initialized = false;
    bool loading GUARDED_BY(mutex) = false;
    bool releaseRequested GUARDED_BY(mutex) = false;
    State state GUARDED_BY(mutex);
    std::filesystem::path folder;
    std::filesystem::path imagePath;
    FileSystemWorker* worker;
};

// The info file's JSON text; false (logged) when it does not parse, fields read before a type error stay.
bool fromJSON(const std::string& text, PictureThumbnail::Info& info);
std::string toJSON(const PictureThumbnail::Info& info);

// Where a chat thumbnail that has loaded its picture joins its chat's release pool; unset, it joins none. Main
// thread only; cleared with an empty function.
using ChatReleasePool = std::function<void(const UCP::ChatID&, const std::shared_ptr<PictureThumbnail>&)>;
void setChatReleasePool(ChatReleasePool pool);

}  // namespace RemoteFile
