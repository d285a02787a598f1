#include "cvn_webservices/rz/HTTPUploadRequest.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/Buffer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <exception>

namespace rz {

HTTPUploadRequest::HTTPUploadRequest(boost::asio::io_context& io, const RequestParams& params,
                                     HTTPRequestDelegate* delegate, const std::string& auth)
    : HTTPRequest(io, params, delegate, auth) {
    LOGF(Log::EVT, "Uploading: %s", m_params.uploadFile.c_str());
    m_uploadData.path = m_params.uploadFile;
    m_uploadData.name = UploadData::nameFromPath(Utils::EString(m_uploadData.path)).toString();
}

HTTPUploadRequest::~HTTPUploadRequest() = default;

void HTTPUploadRequest::execute() {
    boost::asio::post(ioContext(), [self = RefObj::Ptr<HTTPUploadRequest>(this, true)] { self->prepare(); });
}

void HTTPUploadRequest::failUpload(const std::string& text) {
    deliverError(text);
    if (m_uploadState != 500) m_uploadState = 500;
    iosClose();
}

void HTTPUploadRequest::prepare() {
    if (m_uploadState >= 200 || isCancelled()) return;
    m_uploadState = 2;
    if (!m_uploadData.open()) {
        const int err = errno;
        LOGF(Log::WRN, "Error opening file: %d %s", err, std::strerror(err));
        failUpload("Failed to open file");
        return;
    }
    m_uploadData.init();
    m_uploadState = 3;
    try {
        run();
    } catch (const std::exception& e) {
        failUpload(e.what());
    }
}

void HTTPUploadRequest::generateRequestHdr(std::string& out, long long /*bodyLength*/) {
    HTTPRequest::generateRequestHdr(out, static_cast<long long>(m_uploadData.totalSize()));
}

void HTTPUploadRequest::onAllBuffersWriten(ASIO::IOStream* stream) {
    if (m_uploadState >= 200 || getState() != StateRequestSent || !stream) {
        HTTPRequest::onAllBuffersWriten(stream);
        return;
    }
    std::unique_ptr<Utils::Buffer> buffer = m_uploadData.nextBuffer();
    if (!buffer) {
        const int err = errno;
        failUpload(std::strerror(err));
        return;
    }
    // An empty buffer: the whole file is queued; the answer comes next.
    if (buffer->bufferSize() == 0) return;
    stream->sendBuffer(buffer.release());
    if (!m_params.reportUploadProgress) return;
    const uint64_t done = m_uploadData.total;
    const uint64_t total = m_uploadData.totalSize();
    notifyDelegate([&](HTTPRequestDelegate& delegate) {
        delegate.onRequestProgress(RefObj::Ptr<HTTPRequest>(this, true), done, total);
    });
}

}  // namespace rz
