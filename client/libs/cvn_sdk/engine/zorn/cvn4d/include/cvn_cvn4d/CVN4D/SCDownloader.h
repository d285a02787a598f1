#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

namespace CVN4D {

// Downloads one stored file into a local file, by its id or its public link, resuming after an interruption.
// One exchange at a time on its io context; the hooks run on the io thread. A download by id carries the
// storage credentials; one by public link never carries any, not even after a redirect, and goes only to the
// storage service's own host. A body that would take the file past the expected size or the size limit is refused
// (a server answer error) and the file removed.
class SCDownloader : public ASIO::HTTPLoader {
public:
    enum DownloadState : uint32_t {
        Idle = 0,
        Started = 1,
        Preparing = 2,
        Downloading = 3,
        Completed = 200,
        Failed = 500,
    };

    SCDownloader(boost::asio::io_context& io, const StorageInfo& info);

    // Any thread; raise unless idle.
    void download(const Utils::EString& path, const Utils::EString& sid);
    void downloadByPublishURL(const Utils::EString& path, const Utils::EString& url);
    // Resumes the same link into the same file.
    void retry();
    // Io thread.
    void resetSCDownloader();
    void closeFile();

    // Seconds without received data before a download fails.
    static constexpr unsigned kIOTimeout = 30;

    uint32_t downloadState() const { return m_state; }
    uint64_t position() const { return m_position; }

protected:
    ~SCDownloader() override;

    void completeRequestBuf(std::string& out) override;
    void prepareDataBuffer() override;
    void doProcessNewData(unsigned count) override;
    void onStateChanged() override;
    void onExError(unsigned operation, int code, const char* text) override;
    void onError(const char* text) override;

    // Io thread; before the state becomes failed.
    virtual void onDownloadError(uint32_t kind, int32_t code, const std::string& text);
    virtual void onDownloadStateChanged(uint32_t oldState);
    virtual void onDownloadProgress(uint64_t bytes);

    uint32_t m_state = Idle;
    StorageInfo m_info;
    std::string m_path;
    FILE* m_file = nullptr;
    // The first attempt appends to an existing file.
    bool m_resume = false;
    // 0: unknown.
    uint64_t m_expectedSize = 0;
    // The most bytes the file may hold, whatever the answer announces; 0: none. A subclass may set it before
    // starting; a reset clears it.
    uint64_t m_sizeLimit = 0;
    uint64_t m_position = 0;

private:
    void setDownloadState(uint32_t state);
    void start(const Utils::EString& path, std::string url, bool publish);
    void iosDownload();
    void iosRetry();
    // False when the download ended (complete, or failed) without a request.
    bool prepareFile(bool append);
    bool writeBlock(const uint8_t* data, size_t length);
    void fail(uint32_t kind, int32_t code, const std::string& text);
    // True when a file of that many bytes would pass the expected size or the limit.
    bool pastBound(uint64_t size) const;
    void refuseOversize();

    std::string m_url;
    // Why the URL cannot be fetched; reported on the io thread before any request.
    std::string m_refusal;
    bool m_publish = false;
    // The current attempt's request carries a Range line.
    bool m_rangeSent = false;
};

}  // namespace CVN4D
