/*
 * Streams a response body into a local file and reports progress through hooks. A public call
 * records the target and posts the work to the io thread, where the URL is set, the file opened
 * and the request run. The loader's callbacks then drive it: the request asks for the missing
 * bytes, the response header fixes the expected size, and received blocks are appended. m_position
 * ties these steps together as the file's length, the Range start and the progress value. Success
 * and failure both go through setDownloadState, after which later loader events are ignored.
 */
#include "cvn_cvn4d/CVN4D/SCDownloader.h"

#include "cvn_cvn4d/CVN4D/StorageClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/StrUtils.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace CVN4D {

namespace sc_downloader {

constexpr uint32_t kReceiveBuffer = 32768;

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace sc_downloader

SCDownloader::SCDownloader(boost::asio::io_context& io, const StorageInfo& info)
    : HTTPLoader(io, nullptr, 4096), m_info(info) {
    processData = true;
    // The one-shot hangs of a stalled peer end like an upload's.
    ioTimeout = kIOTimeout;
}

// Closes without removing, so a partial file stays on disk.
SCDownloader::~SCDownloader() { closeFile(); }

void SCDownloader::download(const Utils::EString& path, const Utils::EString& sid) {
    if (m_state != Idle) Exception::raisef("SCDownloader[%p] already started", static_cast<void*>(this));
    const std::string id = sid.toString();
    // An empty or dot-only sid names no file; escaping alone would still leave a path step to some servers.
    m_refusal = id.empty() || id == "." || id == ".." ? "Invalid file SID" : "";
    start(path, m_info.baseAddress + fileDataPath(id), false);
}

void SCDownloader::downloadByPublishURL(const Utils::EString& path, const Utils::EString& url) {
    if (m_state != Idle) Exception::raisef("SCDownloader[%p] already started", static_cast<void*>(this));
    const std::string link = url.toString();
    const bool web =
        sc_downloader::startsWithNoCase(link, "http://") || sc_downloader::startsWithNoCase(link, "https://");
    // A public link names a file of the storage service; one elsewhere is an address the sender chose.
    const std::string storage = Protocols::HTTP::urlHost(m_info.baseAddress);
    // An empty storage host matches nothing, so a link whose host also comes out empty is not
    // accepted.
    const bool own = !storage.empty() && Protocols::HTTP::urlHost(link) == storage;
    // Kept rather than raised, so the caller hears of a bad link through the same error hook as
    // any other failure.
    m_refusal = !web ? "Unsupported publish URL scheme" : !own ? "Publish URL not on the storage host" : "";
    start(path, link, true);
}

void SCDownloader::start(const Utils::EString& path, std::string url, bool publish) {
    // Set before the post, so a second call raises even if the io thread has not begun the first.
    m_state = Started;
    m_path = path.toString();
    m_url = std::move(url);
    m_publish = publish;
    boost::asio::post(ioContext(), [self = RefObj::Ptr<SCDownloader>(this, true)] { self->iosDownload(); });
}

void SCDownloader::iosDownload() {
    CVN_DCHECK_IO_THREAD(ioContext());
    // Relies on the enum's order: Completed (200) and Failed (500) lie above all the working
    // states.
    if (m_state >= Completed) return;
    setDownloadState(Preparing);
    if (!m_refusal.empty()) {
        fail(ErrorServerAnswer, 0, m_refusal);
        return;
    }
    // A URL that does not parse becomes a failed download instead of an exception escaping into
    // the io loop.
    try {
        setURL(m_url);
    } catch (const std::exception& e) {
        fail(ErrorServerAnswer, 0, e.what());
        return;
    }
    // A public link goes without credentials, also when this loader fetched by id before.
    if (m_publish)
        replacePlugin(nullptr, true);
    else if (!plugin())
        replacePlugin(createAuthPlugin(m_info), true);
    if (!prepareFile(m_resume)) return;
    setDownloadState(Downloading);
    try {
        run();
    } catch (const std::exception& e) {
        fail(ErrorOther, 0, e.what());
    }
}

void SCDownloader::retry() {
    boost::asio::post(ioContext(), [self = RefObj::Ptr<SCDownloader>(this, true)] { self->iosRetry(); });
}

void SCDownloader::iosRetry() {
    CVN_DCHECK_IO_THREAD(ioContext());
    // A failed download passes this check and goes back to Downloading; without a URL there is no
    // request to restart.
    if (m_state == Idle || m_state == Completed || !getURL()) return;
    if (!prepareFile(true)) return;
    setDownloadState(Downloading);
    doRestart(true);
}

// A file that is still open keeps its position. Otherwise append mode takes the position from the
// end of the file on disk, which is how a retry continues after a failure closed it.
bool SCDownloader::prepareFile(bool append) {
    if (!m_file) {
        if (append) {
            m_file = std::fopen(m_path.c_str(), "abe");
            if (m_file) {
                std::fseek(m_file, 0, SEEK_END);
                long end = std::ftell(m_file);
                m_position = end > 0 ? uint64_t(end) : 0;
            }
        }
        // Reached when no append was asked for or the append open failed; "w" truncates, so the
        // position starts at 0.
        if (!m_file) {
            m_file = std::fopen(m_path.c_str(), "wbe");
            m_position = 0;
        }
        if (!m_file) {
            const int err = errno;
            fail(ErrorFileRead, err, std::strerror(err));
            return false;
        }
    }
    if (m_position != 0) onDownloadProgress(m_position);
    // The file is already whole, so no request is made for an empty remainder.
    if (m_expectedSize != 0 && m_expectedSize == m_position) {
        closeFile();
        setDownloadState(Completed);
        return false;
    }
    return true;
}

// Assigns Idle directly, so no state hook runs; the file on disk is left alone.
void SCDownloader::resetSCDownloader() {
    closeFile();
    m_state = Idle;
    m_resume = false;
    m_expectedSize = 0;
    m_sizeLimit = 0;
    m_position = 0;
    m_path.clear();
    m_url.clear();
    m_refusal.clear();
    m_publish = false;
    m_rangeSent = false;
    resetHTTPLoader();
}

void SCDownloader::closeFile() {
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
}

void SCDownloader::completeRequestBuf(std::string& out) {
    // Remembered for the answer: a 200 means something different when a range was asked for. With
    // 4096 bytes on disk the line is "Range: bytes=4096-".
    m_rangeSent = m_position != 0;
    if (m_rangeSent) Utils::strcatf(out, "Range: bytes=%llu-\r\n", (unsigned long long)m_position);
    HTTPLoader::completeRequestBuf(out);
}

void SCDownloader::prepareDataBuffer() {
    HTTPLoader::prepareDataBuffer();
    if (getBuffer().capacity() < sc_downloader::kReceiveBuffer) getBuffer().doPreAlloc(sc_downloader::kReceiveBuffer);
}

bool SCDownloader::writeBlock(const uint8_t* data, size_t length) {
    if (!m_file || length == 0) return true;
    // Flushed per block so that m_position counts only bytes handed to the system, and a later
    // append finds the file's end there.
    if (std::fwrite(data, 1, length, m_file) != length || std::fflush(m_file) != 0) {
        const int err = errno;
        fail(ErrorFileWrite, err, std::strerror(err));
        return false;
    }
    m_position += length;
    onDownloadProgress(m_position);
    return true;
}

void SCDownloader::doProcessNewData(unsigned count) {
    if (m_state >= Completed) return;
    Utils::Buffer& buffer = getBuffer();
    // Earlier blocks were consumed, so the new block starts the buffer (an unfinished chunk line may follow).
    unsigned block = std::min(count, buffer.bufferSize());
    // Bytes beyond the announced length are dropped. getReceived() already includes this block:
    // with a length of 100, 120 received and a count of 50, 70 came before, so 30 are kept.
    const ResponseHdr* hdr = getResponseHeader();
    unsigned keep = block;
    if (hdr && hdr->hasContentLength) {
        const uint64_t before = getReceived() - count;
        const uint64_t room = hdr->contentLength > before ? hdr->contentLength - before : 0;
        keep = unsigned(std::min<uint64_t>(block, room));
    }
    // A chunked or close-delimited body announces nothing: it is cut where it passes the bound.
    if (pastBound(m_position + keep)) {
        // The block is consumed before the refusal, which closes the loader; the normal path
        // consumes it even when the write failed.
        buffer.lshift(block);
        refuseOversize();
        return;
    }
    const bool ok = writeBlock(buffer.bufferData(), keep);
    buffer.lshift(block);
    (void)ok;
}

void SCDownloader::onStateChanged() {
    HTTPLoader::onStateChanged();
    if (m_state >= Completed) return;
    const unsigned state = getState();
    if (state == StateBody) {
        const ResponseHdr* hdr = getResponseHeader();
        if (!hdr) return;
        // A server honouring the range answers 206; appending a full 200 body would duplicate the
        // bytes already on disk.
        if (m_rangeSent && hdr->getStatusCode() == 200 && m_position != 0) {
            // The service ignored the range and sends the whole file: start it over.
            LOGF(Log::WRN, "SCDownloader[%p] range ignored, restart file from 0 (had %llu bytes)",
                 static_cast<void*>(this), (unsigned long long)m_position);
            closeFile();
            m_file = std::fopen(m_path.c_str(), "wbe");
            m_position = 0;
            // The old size must go too, or the bound check below would measure the new answer
            // against it.
            m_expectedSize = 0;
            if (!m_file) {
                const int err = errno;
                fail(ErrorFileWrite, err, std::strerror(err));
                return;
            }
        }
        // Checked before any body byte is written. In a ranged answer the length covers only the
        // remainder: 300 bytes on disk and 700 announced make 1000.
        if (hdr->hasContentLength && pastBound(m_position + hdr->contentLength)) {
            refuseOversize();
            return;
        }
        // Only an announced length tells the size; a chunked or close-delimited body leaves it unknown.
        if (m_expectedSize == 0 && hdr->hasContentLength) {
            m_expectedSize = m_position + hdr->contentLength;
            LOGF(Log::DBG, "SCDownloader set file size as %llu", (unsigned long long)m_expectedSize);
        }
        return;
    }
    if (state == StateDone) {
        // Closed first, so the Completed hook finds a finished file.
        closeFile();
        setDownloadState(Completed);
    }
}

void SCDownloader::onExError(unsigned operation, int code, const char* text) {
    // A failure already reported is not reported again when closing the loader raises another
    // error.
    if (m_state >= Completed) return;
    const uint32_t kind = operation == 1 ? ErrorNetwork : operation == 2 ? ErrorServerAnswer : ErrorOther;
    fail(kind, code, text ? text : "");
}

void SCDownloader::onError(const char* text) {
    // The URL may be a public link or carry the sid: neither is logged.
    LOGF(Log::FLT, "SCDownloader[%p] can't load file: %s", static_cast<void*>(this), text ? text : "");
}

// A file that already holds bytes is kept, so a retry can append to it. The order is fixed: file
// closed, error hook, state hook, then the loader closed by setDownloadState.
void SCDownloader::fail(uint32_t kind, int32_t code, const std::string& text) {
    // Only a file this attempt opened is removed: a refused link must not delete what lay at the path.
    if (m_file && m_position == 0) {
        closeFile();
        LOGF(Log::EVT, "SCDownloader remove empty file [%s]", m_path.c_str());
        std::remove(m_path.c_str());
    }
    closeFile();
    onDownloadError(kind, code, text);
    setDownloadState(Failed);
}

// A size equal to the bound passes, and a bound of 0 does not count.
bool SCDownloader::pastBound(uint64_t size) const {
    return (m_expectedSize != 0 && size > m_expectedSize) || (m_sizeLimit != 0 && size > m_sizeLimit);
}

void SCDownloader::refuseOversize() {
    // The smaller of the bounds that are set, used only for the log: expected 300 and limit 500
    // give 300, expected 0 and limit 500 give 500.
    const uint64_t bound =
        m_expectedSize != 0 && (m_sizeLimit == 0 || m_expectedSize < m_sizeLimit) ? m_expectedSize : m_sizeLimit;
    // Whatever part of the file came belongs to an answer that is not the file: none of it stays.
    if (m_file) {
        closeFile();
        LOGF(Log::WRN, "SCDownloader[%p] body longer than %llu bytes, remove file [%s]", static_cast<void*>(this),
             (unsigned long long)bound, m_path.c_str());
        std::remove(m_path.c_str());
    }
    // The file is gone, so a retry must not ask for a range.
    m_position = 0;
    onDownloadError(ErrorServerAnswer, 0, "Body longer than the file's size");
    setDownloadState(Failed);
}

// The hook runs with the new state in place and receives the old one; setting the same state again
// does nothing.
void SCDownloader::setDownloadState(uint32_t state) {
    if (state == m_state) return;
    const uint32_t old = m_state;
    m_state = state;
    onDownloadStateChanged(old);
    // Tests the argument, not m_state, so the loader is closed even if the hook changed the state.
    if (state == Failed) iosClose();
}

void SCDownloader::onDownloadError(uint32_t, int32_t, const std::string&) {}
void SCDownloader::onDownloadStateChanged(uint32_t) {}
void SCDownloader::onDownloadProgress(uint64_t) {}

}  // namespace CVN4D
