#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_common/JSON/Parser.h"
#include "cvn_common/Protocols/HTTP/MultipartFormData.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <string>

namespace CVN4D {

// Uploads one local file to the storage service and learns the id it was stored under and its public link.
// One exchange at a time on its io context; subclasses hear of it through the hooks, which run on the io
// thread. The bearer token and the publish URI never reach a log line.
class SCUploader : public ASIO::HTTPLoader {
public:
    enum UploadState : uint32_t { Idle = 0, Started = 1, Preparing = 2, Uploading = 3, Completed = 200, Failed = 500 };

    SCUploader(boost::asio::io_context& io, const StorageInfo& info);

    // Any thread; raises unless idle. An empty name takes the path's last component.
    void upload(const Utils::EString& path, const Utils::EString& name);
    // The thread that calls upload.
    void resetUploader();

    // Seconds without progress before an upload fails.
    static constexpr unsigned kIOTimeout = 30;
    // The answer is a small JSON object; anything larger is refused.
    static constexpr uint64_t kMaxAnswerSize = 64 * 1024;

    uint32_t uploadState() const { return m_state; }
    const std::string& fileSid() const { return m_parser.fileSid; }
    const std::string& publishUri() const { return m_parser.publishUri; }
    // The whole request body once it is prepared (io thread), else 0.
    int64_t bodyLength() const { return m_bodyLength; }

protected:
    ~SCUploader() override;

    void generateRequestHdr(std::string& out, long long bodyLength) override;
    void onStateChanged() override;
    void onExError(unsigned operation, int code, const char* text) override;
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;

    // Io thread; before the state becomes failed.
    virtual void onUploadError(uint32_t kind, int32_t code, const std::string& text);
    virtual void onUploadStateChanged(uint32_t oldState);
    virtual void onUploadProgress(uint64_t sent);
    void onAllBuffersWriten(ASIO::IOStream* stream) override;

private:
    // The answer's top-level "file_sid" and "publish_uri".
    class JSONParser : public JSON::Parser::Listener {
    public:
        // Raises on malformed text and when no sid was found.
        void parseAnswer(const Utils::EString& text);

        void jsonDestroyListener() override;
        void jsonOnValue(const Utils::EString& value, JSON::EntryType type, const Utils::EString* key) override;
        Listener* jsonOnObject(const Utils::EString* key) override;
        Listener* jsonOnArray(const Utils::EString* key) override;
        bool jsonOnEntryClosed() override;

        std::string fileSid;
        std::string publishUri;
    };

public:
    // The answer reader alone, for fuzzing: raises as an upload answer would fail.
    static void parseAnswerForTesting(const Utils::EString& text, std::string& fileSid, std::string& publishUri);

private:
    void setUploadState(uint32_t state);
    void iosUpload();
    // Queues the next run of the body over a stream that sends file ranges.
    void queueRanges(ASIO::IOStream* stream);
    // The body gave no more pieces after `queued` bytes of this run: its failure or its end.
    void endOfBody(ASIO::IOStream* stream, uint64_t queued);
    void fail(uint32_t kind, int32_t code, const std::string& text);

    uint32_t m_state = Idle;
    StorageInfo m_info;
    Protocols::HTTP::MultipartFormData m_body;
    JSONParser m_parser;
    // Not owned; null between uploads.
    Protocols::HTTP::MultipartFormData::FilePart* m_filePart = nullptr;
    int64_t m_bodyLength = 0;
    uint64_t m_bodySent = 0;
};

}  // namespace CVN4D
