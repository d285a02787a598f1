#pragma once

#include "cvn_webservices/UploadData.h"
#include "cvn_webservices/rz/HTTPRequest.h"

#include <cstdint>

namespace rz {

// Sends a local file as the request body, read in 32 KiB steps as the connection drains.
class HTTPUploadRequest : public HTTPRequest {
public:
    HTTPUploadRequest(boost::asio::io_context& io, const RequestParams& params, HTTPRequestDelegate* delegate,
                      const std::string& auth);

    // Opens the file on the io thread, then runs the loader.
    void execute() override;

protected:
    ~HTTPUploadRequest() override;

    void generateRequestHdr(std::string& out, long long bodyLength) override;
    void onAllBuffersWriten(ASIO::IOStream* stream) override;

private:
    void prepare();
    void failUpload(const std::string& text);

    // 0 created, 2 preparing, 3 sending, 500 failed; 200 and above: ended. Io thread only.
    int32_t m_uploadState = 0;
    UploadData m_uploadData;
};

}  // namespace rz
