#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_common/Protocols/HTTP/MultipartFormData.h"

#include <cstdint>

namespace rz {

// Sends a local file as the one part "data" of a multipart/form-data POST.
class HTTPMultipartUploadRequest : public HTTPRequest {
public:
    HTTPMultipartUploadRequest(boost::asio::io_context& io, const RequestParams& params, HTTPRequestDelegate* delegate,
                               const std::string& auth);

    // Adds the file part, then prepares the body on the io thread and runs the loader.
    void execute() override;

protected:
    ~HTTPMultipartUploadRequest() override;

    void generateRequestHdr(std::string& out, long long bodyLength) override;
    void onAllBuffersWriten(ASIO::IOStream* stream) override;

private:
    void prepare();
    void failUpload(const std::string& text);

    int64_t m_totalLength = 0;
    uint64_t m_sent = 0;
    Protocols::HTTP::MultipartFormData m_formData;
    Protocols::HTTP::MultipartFormData::FilePart* m_filePart = nullptr;  // Owned by m_formData.
    // 0 created, 1 executing, 2 preparing, 3 sending, 500 failed; 200 and above: ended.
    int32_t m_uploadState = 0;
};

}  // namespace rz
