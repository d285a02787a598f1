#include "cvn_cvn4d/CVN4D/SCUploader.h"

#include "cvn_cvn4d/CVN4D/StorageClient.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/JSON/SimpleParser.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/Buffer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

namespace CVN4D {

namespace sc_uploader {

// Body handed to the connection per drained queue: one file piece at a time costs a turn of the io loop and a write
// of the socket (two TLS records) per 32000 bytes. The next run is read (and encrypted) only once the socket has
// taken the last, and while that happens the socket only drains. Against 256 KiB runs, 512 KiB ones took plain
// uploads a twentieth faster and TLS ones no slower; 1 MiB runs once left TLS uploads a quarter slower (the run and
// its records no longer stay in the processor's cache).
constexpr uint64_t kQueuedBody = 512 * 1024;
// Over a plain socket the file's pieces are ranges the kernel sends from the file's pages, the ranges of a run one
// send. Progress is reported as a run is queued, so a run keeps it as near the bytes sent as the read path does:
// runs of 4 MiB sent no faster (1.29 to 1.43 of libcurl against 1.32 to 1.44) and ran that far ahead of the link.
constexpr uint64_t kQueuedRanges = 512 * 1024;

// The answer's public link is a secret: the logged copy carries "***" in its place.
std::string maskedAnswer(const Utils::EString& text) {
    std::string out(text.data() ? text.data() : "", text.size());
    const std::string key = "\"publish_uri\"";
    size_t at = out.find(key);
    if (at == std::string::npos) return out;
    size_t quote = out.find('"', out.find(':', at + key.size()) + 1);
    if (quote == std::string::npos) return out.substr(0, at + key.size()) + ":***";
    size_t end = quote + 1;
    while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
    return out.substr(0, quote + 1) + "***" + (end < out.size() ? out.substr(end) : std::string());
}

}  // namespace sc_uploader

SCUploader::SCUploader(boost::asio::io_context& io, const StorageInfo& info)
    : HTTPLoader(io, nullptr, 4096), m_info(info) {
    ioTimeout = kIOTimeout;
    maxBodySize = kMaxAnswerSize;
}

SCUploader::~SCUploader() = default;

void SCUploader::upload(const Utils::EString& path, const Utils::EString& name) {
    if (m_state != Idle) Exception::raisef("SCUploader[%p] already started", static_cast<void*>(this));
    m_state = Started;
    const std::string pathText = path.toString();
    LOGF(Log::DBG, "SC start file uploading [%s] [%s]", pathText.c_str(), name.toString().c_str());
    m_filePart = m_body.addFile("data", path, name.size() ? name : path.fileNameFromPath(), "");
    std::string json;
    {
        JSON::ObjectWriter writer(json);
        writer.addValue("name", Utils::EString(m_filePart->getFileName()));
        writer.addValue("container_sid", Utils::EString(m_info.containerId));
        writer.addValue("lifecycle_action", "delete");
        if (m_info.ttl != 0)
            writer.addU64("lifecycle_ttl", m_info.ttl);
        else
            writer.addValue("lifecycle_ttl", "2592000");
    }
    LOGF(Log::DBG, "SCUploader JSON: [%s]", json.c_str());
    m_body.insertString(Utils::EString(json), "file_object", "application/json; charset=utf-8");
    if (!plugin()) replacePlugin(createAuthPlugin(m_info), true);
    boost::asio::post(ioContext(), [self = RefObj::Ptr<SCUploader>(this, true)] { self->iosUpload(); });
}

void SCUploader::resetUploader() {
    boost::asio::post(ioContext(), [self = RefObj::Ptr<SCUploader>(this, true)] { self->resetHTTPLoader(); });
    m_state = Idle;
    m_filePart = nullptr;
    m_bodyLength = 0;
    m_bodySent = 0;
    m_body.reset();
    m_parser.fileSid.clear();
    m_parser.publishUri.clear();
}

void SCUploader::iosUpload() {
    CVN_DCHECK_IO_THREAD(ioContext());
    if (m_state >= Completed) return;
    setUploadState(Preparing);
    m_bodyLength = m_body.prepareToSend();
    if (m_bodyLength < 0) {
        const int err = errno;
        fail(ErrorFileRead, err, std::strerror(err));
        return;
    }
    requestType = Protocols::HTTP::POST;
    body.clear();
    contentType = "multipart/form-data; boundary=" + m_body.getBoundary();
    setUploadState(Uploading);
    try {
        setURL(m_info.baseAddress + "/files");
        run();
    } catch (const std::exception& e) {
        fail(ErrorOther, 0, e.what());
    }
}

void SCUploader::generateRequestHdr(std::string& out, long long) {
    HTTPLoader::generateRequestHdr(out, static_cast<long long>(m_bodyLength));
}

void SCUploader::onAllBuffersWriten(ASIO::IOStream* stream) {
    if (m_state >= Completed || getState() != StateRequestSent || !stream) {
        HTTPLoader::onAllBuffersWriten(stream);
        return;
    }
    if (stream->sendsFileRanges()) {
        queueRanges(stream);
        return;
    }
    for (uint64_t queued = 0; queued < sc_uploader::kQueuedBody;) {
        std::unique_ptr<Utils::Buffer> piece = m_body.nextBuffer();
        if (!piece) return endOfBody(stream, queued);
        queued += piece->bufferSize();
        m_bodySent += piece->bufferSize();
        stream->sendBuffer(piece.release());
        onUploadProgress(m_bodySent);
        // A hook may have ended or reset the upload.
        if (m_state != Uploading || getState() != StateRequestSent) return;
    }
}

// The body gave no more: a part failed (errno says why), or the body ended, which the loader hears of once the pieces
// queued before are written.
void SCUploader::endOfBody(ASIO::IOStream* stream, uint64_t queued) {
    if (m_body.getFailedPart()) {
        const int err = errno;
        fail(ErrorFileRead, err, std::strerror(err));
        return;
    }
    if (queued == 0) HTTPLoader::onAllBuffersWriten(stream);
}

void SCUploader::queueRanges(ASIO::IOStream* stream) {
    // The run goes to the socket as one send once it is queued, not its first piece alone and the rest behind it.
    struct Held {
        ASIO::IOStream* stream;
        ~Held() { stream->releaseWrites(); }
    } held{stream};
    stream->holdWrites();
    for (uint64_t queued = 0; queued < sc_uploader::kQueuedRanges;) {
        Protocols::HTTP::MultipartFormData::Piece piece;
        if (!m_body.nextPiece(piece)) return endOfBody(stream, queued);
        const uint64_t size = piece.size();
        queued += size;
        m_bodySent += size;
        for (Utils::IBuffer* buffer :
             {static_cast<Utils::IBuffer*>(piece.head.release()), static_cast<Utils::IBuffer*>(piece.range.release()),
              static_cast<Utils::IBuffer*>(piece.tail.release())})
            if (buffer) stream->sendBuffer(buffer);
        onUploadProgress(m_bodySent);
        if (m_state != Uploading || getState() != StateRequestSent) return;
    }
}

void SCUploader::onStateChanged() {
    HTTPLoader::onStateChanged();
    if (m_state >= Completed || getState() != StateDone) return;
    const Utils::Buffer& answer = getBuffer();
    const Utils::EString text(reinterpret_cast<const char*>(answer.bufferData()), answer.bufferSize());
    if (Log::enabled(Log::DBG)) {
        const std::string masked = sc_uploader::maskedAnswer(text);
        LOGF(Log::DBG, "JSON allocation response: %.*s", int(masked.size()), masked.data());
    }
    try {
        m_parser.parseAnswer(text);
    } catch (const std::exception& e) {
        fail(ErrorServerAnswer, 0, e.what());
        return;
    }
    setUploadState(Completed);
}

void SCUploader::onExError(unsigned operation, int code, const char* text) {
    if (m_state >= Completed) return;
    // A file that ended under the socket's send is the file's failure, as when its bytes are read.
    if (m_filePart && m_filePart->failIfRangesEnded()) {
        fail(ErrorFileRead, EIO, m_filePart->getErrorText());
        return;
    }
    const uint32_t kind = operation == 1 ? ErrorNetwork : operation == 2 ? ErrorServerAnswer : ErrorOther;
    onUploadError(kind, code, text ? text : "");
    setUploadState(Failed);
}

bool SCUploader::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    return HTTPLoader::onIOIdle(readTicksLeft, writeTicksLeft);
}

void SCUploader::fail(uint32_t kind, int32_t code, const std::string& text) {
    onUploadError(kind, code, text);
    setUploadState(Failed);
}

void SCUploader::setUploadState(uint32_t state) {
    if (state == m_state) return;
    const uint32_t old = m_state;
    m_state = state;
    onUploadStateChanged(old);
    if (state == Failed) iosClose();
}

void SCUploader::onUploadError(uint32_t, int32_t, const std::string&) {}
void SCUploader::onUploadStateChanged(uint32_t) {}
void SCUploader::onUploadProgress(uint64_t) {}

void SCUploader::JSONParser::parseAnswer(const Utils::EString& text) {
    fileSid.clear();
    publishUri.clear();
    setDepth(1);
    {
        JSON::SimpleParser parser(this, nullptr);
        parser.parse(text);
    }
    if (fileSid.empty()) Exception::raise("File SID not found in server response");
}

void SCUploader::JSONParser::jsonDestroyListener() {}

void SCUploader::JSONParser::jsonOnValue(const Utils::EString& value, JSON::EntryType, const Utils::EString* key) {
    if (depth() != 1 || !key) return;
    if (*key == Utils::EString("file_sid"))
        fileSid = value.toString();
    else if (*key == Utils::EString("publish_uri"))
        publishUri = value.toString();
}

JSON::Parser::Listener* SCUploader::JSONParser::jsonOnObject(const Utils::EString* key) {
    return Listener::jsonOnObject(key);
}

JSON::Parser::Listener* SCUploader::JSONParser::jsonOnArray(const Utils::EString* key) {
    return Listener::jsonOnArray(key);
}

bool SCUploader::JSONParser::jsonOnEntryClosed() { return Listener::jsonOnEntryClosed(); }

void SCUploader::parseAnswerForTesting(const Utils::EString& text, std::string& fileSid, std::string& publishUri) {
    JSONParser parser;
    parser.parseAnswer(text);
    fileSid = parser.fileSid;
    publishUri = parser.publishUri;
}

}  // namespace CVN4D
