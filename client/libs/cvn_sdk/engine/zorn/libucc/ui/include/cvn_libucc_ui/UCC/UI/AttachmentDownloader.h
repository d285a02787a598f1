#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_cvn4d/CVN4D/SCDownloader.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include <cstdint>
#include <list>
#include <string>

namespace UCC::UI {

class NetClient;

// Saves files of a received message to disk and retries after network failures: 5 s after a failure that
// followed received bytes, 30 s after one that received none. The network client hears of progress, errors and
// the end on the main thread.
class AttachmentDownloader : private CVN4D::SCDownloader {
public:
    enum State : uint32_t { Idle = 0, WaitRetry = 1, Downloading = 2, Finished = 3, Failed = 4, Aborted = 5 };

    // Ordered by message, then item.
    struct Key {
        uint64_t messageTs = 0;
        int32_t index = 0;

        bool operator<(const Key& other) const {
            return messageTs != other.messageTs ? messageTs < other.messageTs : index < other.index;
        }
    };

    // One-shot: the next attempt after a failure.
    class Timer final : public UITimer {
    public:
        Timer(NetClient* netClient, AttachmentDownloader* downloader);

        bool onTick() override;

        // Not counted: the downloader stops the timer before it goes.
        AttachmentDownloader* downloader;
        uint32_t retries = 0;
    };

    AttachmentDownloader(NetClient* netClient, AMessage* message, int index);

    static constexpr uint32_t kRetryAfterDataMs = 5000;
    // The most bytes any item may bring, whatever size its message states: the attachments' limit. An item that
    // states a smaller size brings no more than that.
    static constexpr uint64_t kSizeLimit = 314572800;
    static constexpr uint32_t kRetryAfterNothingMs = 30000;

    uint32_t state() const { return m_downloaderState; }
    using RefObj::addRef;
    using RefObj::releaseRef;

    // Main thread.
    void saveAS(const std::string& path, unsigned int index);
    void abort();
    void destroy();

    const Key& key() const { return m_key; }
    uint64_t expectedTotal() const { return m_expectedTotal; }
    uint64_t doneBytes() const { return m_doneBytes; }
    uint64_t currentBytes() const { return m_currentBytes; }
    // Main thread. The storage id of the item being saved, or after the last the one saved last; empty when
    // there is none.
    std::string currentSid() const;

protected:
    ~AttachmentDownloader() override;

    void onDownloadError(uint32_t kind, int32_t code, const std::string& text) override;
    void onDownloadStateChanged(uint32_t oldState) override;
    void onDownloadProgress(uint64_t bytes) override;

private:
    friend class Timer;

    void doStartDownload();
    void io_runFirstPart();
    void io_abort();
    void ui_onDownloadError(uint32_t kind, int32_t code, const std::string& text);
    void ui_onDownloadStateChanged(uint32_t newState, uint32_t oldState);
    void ui_onDownloadProgress(uint64_t bytes);
    void onRetryTick();
    bool clientAlive() const;
    // Posts a step to the main thread through the UI client, with a reference.
    template <class F>
    void toUI(F step);

    RefObj::Ptr<NetClient> m_netClient;
    RefObj::Ptr<AMessage> m_message;
    Key m_key;
    AttachmentMessage m_meta;
    std::string m_folder;
    std::string m_saveAsPath;
    // The first is the current one.
    std::list<uint32_t> m_pending;
    // The item saved last; -1: none yet.
    int64_t m_lastItem = -1;
    uint32_t m_downloaderState = Idle;
    RefObj::Ptr<Timer> m_timer;
    uint64_t m_expectedTotal = 0;
    uint64_t m_doneBytes = 0;
    uint64_t m_currentBytes = 0;
    // Data arrived since the last failure: the next retry comes soon.
    bool m_gotData = false;
};

}  // namespace UCC::UI
