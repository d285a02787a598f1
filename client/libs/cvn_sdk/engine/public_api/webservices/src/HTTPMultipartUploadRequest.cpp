#include "cvn_webservices/rz/HTTPMultipartUploadRequest.h"

#include "cvn_webservices/UploadData.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/Buffer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <exception>

namespace rz {

HTTPMultipartUploadRequest::HTTPMultipartUploadRequest(boost::asio::io_context& io, const RequestParams& params,
                                                       HTTPRequestDelegate* delegate, const std::string& auth)
    : HTTPRequest(io, params, delegate, auth) {}

HTTPMultipartUploadRequest::~HTTPMultipartUploadRequest() = default;

void HTTPMultipartUploadRequest::execute() {
    m_uploadState = 1;
    const std::string name = UploadData::nameFromPath(Utils::EString(m_params.uploadFile)).toString();
    LOGF(Log::DBG, "SC start file uploading [%s] [%s]", m_params.uploadFile.c_str(), name.c_str());
    // The builder escapes the file name in the part header; it is handed over unescaped.
    m_filePart = m_formData.addFile("data", Utils::EString(m_params.uploadFile), Utils::EString(name), "");
    boost::asio::post(ioContext(), [self = RefObj::Ptr<HTTPMultipartUploadRequest>(this, true)] { self->prepare(); });
}

void HTTPMultipartUploadRequest::failUpload(const std::string& text) {
    deliverError(text);
    if (m_uploadState != 500) m_uploadState = 500;
    iosClose();
}

void HTTPMultipartUploadRequest::prepare() {
    if (m_uploadState >= 200 || isCancelled()) return;
    m_uploadState = 2;
    m_totalLength = m_formData.prepareToSend();
    if (m_totalLength < 0) {
        failUpload("Failed to open file");
        return;
    }
    requestType = Protocols::HTTP::POST;
    // The multipart document is the whole body.
    body.clear();
    contentType = "multipart/form-data; boundary=" + m_formData.getBoundary();
    m_uploadState = 3;
    try {
        run();
    } catch (const std::exception& e) {
        failUpload(e.what());
    }
}

void HTTPMultipartUploadRequest::generateRequestHdr(std::string& out, long long /*bodyLength*/) {
    // The record's header block is not sent with a multipart body.
    ASIO::HTTPLoader::generateRequestHdr(out, static_cast<long long>(m_totalLength));
}

void HTTPMultipartUploadRequest::onAllBuffersWriten(ASIO::IOStream* stream) {
    if (m_uploadState >= 200 || getState() != StateRequestSent || !stream) {
        HTTPRequest::onAllBuffersWriten(stream);
        return;
    }
    std::unique_ptr<Utils::Buffer> buffer = m_formData.nextBuffer();
    if (!buffer) {
        if (m_formData.getFailedPart()) {
            const int err = errno;
            failUpload(std::strerror(err));
            return;
        }
        HTTPRequest::onAllBuffersWriten(stream);
        return;
    }
    m_sent += buffer->bufferSize();
    stream->sendBuffer(buffer.release());
    if (!m_params.reportUploadProgress) return;
    const uint64_t done = m_sent;
    const uint64_t total = static_cast<uint64_t>(m_totalLength);
    notifyDelegate([&](HTTPRequestDelegate& delegate) {
        delegate.onRequestProgress(RefObj::Ptr<HTTPRequest>(this, true), done, total);
    });
}

}  // namespace rz
