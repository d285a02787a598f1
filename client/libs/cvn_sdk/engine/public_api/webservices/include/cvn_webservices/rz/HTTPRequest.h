#pragma once

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace rz {

// One HTTP or HTTPS request over the engine's loader: built from a RequestParams record, started on an io context
// with a delegate, and told of progress, success or failure on that io context's thread.
class HTTPRequest : public ASIO::HTTPLoader {
public:
    class Response {
    public:
        enum Format { Auto = 0, Text = 1, Json = 2, File = 3, Error = 4 };
        virtual ~Response();

        // The body as text, the MD5 of a written file, or the reason the conversion failed.
        std::string text;
        // The answer's HTTP status; 0 when none arrived.
        int32_t status = 0;
        Format format = Auto;
    };

    // Called on the request's io thread, never after the request was cancelled. The request does not own its
    // delegate; the delegate must outlive the request's activity (or cancel it first).
    class HTTPRequestDelegate {
    public:
        virtual ~HTTPRequestDelegate();
        // A final answer with a status from 200 to 299.
        virtual void onRequestSuccess(RefObj::Ptr<HTTPRequest> request) = 0;
        // At most once per request; code is the failing HTTP status, or 600 plus the loader state.
        virtual void onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text, unsigned code) = 0;
        virtual void onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                                       unsigned long long total) = 0;
    };

    struct RequestParams {
        Response::Format responseFormat = Response::Auto;
        // Sent in the query or as a form body, in key order.
        std::map<std::string, std::string> params;
        // Extra header lines; a "Content-Type" entry may become the body's type.
        std::map<std::string, std::string> headers;
        std::string outputFile;
        std::string uploadFile;
        std::string url;
        // "get", "post", "patch", "delete"; anything else is a GET without parameters.
        std::string method = "get";
        std::string body;
        std::string user;
        std::string password;
        std::string token;
        // Empty (none), "auto", "ntlm", "basic", "bearer".
        std::string auth;
        // Derived by configureHeaders.
        std::string headerBlock;
        std::string contentType;
        std::string proxyHost;
        uint32_t proxyPort = 0;
        bool reportDownloadProgress = false;
        bool reportUploadProgress = false;
        // Idle time-out in seconds; 0 is none.
        uint32_t timeout = 80;
        // Off for the sign-in and token requests: a redirect fails them rather than carry their secrets on.
        bool followRedirects = true;
        bool upload = false;
        bool multipart = false;

        // The proxy ("host:port") of every request without one of its own; set during configuration, before
        // requests that depend on it start.
        static std::string globalProxy;

        // Any thread. Creates and runs the request on io; the result is the caller's reference. Raises on bad
        // parameters (after releasing what was made); no delegate operation is called then.
        static RefObj::Ptr<HTTPRequest> start(const RequestParams& params, boost::asio::io_context& io,
                                              HTTPRequestDelegate* delegate);
        // A new request of the class the record asks for, configured and not yet started.
        RefObj::Ptr<HTTPRequest> createRequest(boost::asio::io_context& io, HTTPRequestDelegate* delegate);
        void configureHeaders();
        void configureLoader(ASIO::BaseHTTPLoader& loader);
    };

    HTTPRequest(boost::asio::io_context& io, const RequestParams& params, HTTPRequestDelegate* delegate,
                const std::string& auth);

    static void setProxy(const std::string& hostAndPort);
    // A new plug-in for the kind (compared exactly), or null for none and for an unknown kind.
    static ASIO::HTTPLoader::Plugin* createAuth(const std::string& kind, const std::string& user,
                                                const std::string& password, const std::string& token);

    // Any thread. No delegate operation runs once this returns; a second call does nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    virtual void execute();

    // The first conversion is kept and returned for every later format.
    boost::shared_ptr<Response> getResponse(Response::Format format);

    bool is_json_response() const;
    bool is_text_response() const;
    bool is_empty_content_type() const;
    bool is_convertable_to_string() const;
    std::pair<bool, std::string> getResponseAsString(bool force) const;
    boost::shared_ptr<Response> formatResponse(Response::Format format);

    // Io thread: the single failure report.
    void deliverError(const std::string& text);
    void deliverError(const std::string& text, unsigned code);
    unsigned responseErrorCode(unsigned state) const;

    const RequestParams& getParams() const { return m_params; }
    // The answer's HTTP status, 0 before one arrived.
    int32_t getStatus() const;
    // The URL with secret values masked, for log lines.
    std::string maskedUrl() const;

protected:
    ~HTTPRequest() override;

    using ASIO::HTTPLoader::onError;
    void generateRequestHdr(std::string& out, long long bodyLength) override;
    void doProcessNewData(unsigned count) override;
    void onStateChanged() override;
    void onError(const char* text) override;
    bool onFinalResponseReceived() override;

    // Calls the delegate unless the request is cancelled; cancel() waits for a call in progress.
    void notifyDelegate(const std::function<void(HTTPRequestDelegate&)>& call);

    RequestParams m_params;

private:
    // The media type of the answer, without parameters; empty when the answer has none.
    std::string mediaType() const;

    boost::shared_ptr<Response> m_response;
    HTTPRequestDelegate* m_delegate;  // Not owned; outlives the request's activity.
    std::atomic<bool> m_cancelled{false};
    bool m_errorDelivered = false;  // Io thread only.
    int32_t m_failureStatus = 0;    // Io thread only.
    uint64_t m_received = 0;        // Io thread only.
    // Held while a delegate operation runs and while cancelling, so that none starts after cancel returns.
    // Recursive: a delegate may cancel its request from inside a delivery.
    Utils::RecursiveMutex m_deliveryLock;
};

}  // namespace rz
