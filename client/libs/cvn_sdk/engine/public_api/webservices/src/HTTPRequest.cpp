#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_webservices/rz/HTTPMultipartUploadRequest.h"
#include "cvn_webservices/rz/HTTPUploadRequest.h"
#include "cvn_webservices/rz/SecretMask.h"

#include "cvn_common/Auth/AutoHTTP.h"
#include "cvn_common/Auth/BaseHTTP.h"
#include "cvn_common/Auth/BearerHTTP.h"
#include "cvn_common/Auth/NTLM4HTTPLoader.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Hash.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cctype>
#include <exception>
#include <fstream>
#include <string_view>

namespace rz {

namespace {

constexpr unsigned kReceiveBufferSize = 4096;
constexpr size_t kLoggedBodyBytes = 256;

bool equalsNoCase(const std::string& a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isContentType(const std::string& key) { return equalsNoCase(key, "Content-Type"); }

// A header line built from data must not be able to add lines of its own.
bool isSafeHeaderText(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

std::string queryUrl(const std::string& url, const std::map<std::string, std::string>& params) {
    Protocols::HTTP::URLBuilder builder(url);
    for (const auto& [key, value] : params) builder.addParameter(key.c_str(), value.c_str());
    return builder.getText();
}

std::string formBody(const std::map<std::string, std::string>& params) {
    Protocols::HTTP::ParamBuilder builder;
    for (const auto& [key, value] : params) builder.addParameter(key.c_str(), value.c_str());
    return builder.getText();
}

std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// A body fit for a log line: secrets masked, then cut.
std::string loggableBody(const std::string& body) {
    std::string masked = maskSecrets(body);
    if (masked.size() > kLoggedBodyBytes) {
        masked.resize(kLoggedBodyBytes);
        masked += "...";
    }
    return masked;
}

}  // namespace

std::string HTTPRequest::RequestParams::globalProxy;

HTTPRequest::Response::~Response() = default;

HTTPRequest::HTTPRequestDelegate::~HTTPRequestDelegate() = default;

RefObj::Ptr<HTTPRequest> HTTPRequest::RequestParams::start(const RequestParams& params, boost::asio::io_context& io,
                                                           HTTPRequestDelegate* delegate) {
    RequestParams copy(params);
    RefObj::Ptr<HTTPRequest> request = copy.createRequest(io, delegate);
    request->ioTimeout = copy.timeout;
    try {
        request->execute();
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "Error starting HTTP request: %s", e.what());
        throw;
    }
    return request;
}

RefObj::Ptr<HTTPRequest> HTTPRequest::RequestParams::createRequest(boost::asio::io_context& io,
                                                                   HTTPRequestDelegate* delegate) {
    if (!auth.empty() && token.empty() && (user.empty() || password.empty()))
        LOGF(Log::WRN, "Missing credentials for auth: %s", auth.c_str());
    configureHeaders();
    RefObj::Ptr<HTTPRequest> request;
    if (!upload)
        request = RefObj::Ptr<HTTPRequest>(new HTTPRequest(io, *this, delegate, auth));
    else if (multipart)
        request = RefObj::Ptr<HTTPRequest>(new HTTPMultipartUploadRequest(io, *this, delegate, auth));
    else
        request = RefObj::Ptr<HTTPRequest>(new HTTPUploadRequest(io, *this, delegate, auth));
    configureLoader(*request);
    // The loader's own configuration decides the body's type; the request keeps the derived fields.
    request->m_params.headerBlock = headerBlock;
    request->m_params.contentType = contentType;
    return request;
}

void HTTPRequest::RequestParams::configureHeaders() {
    const bool bodyTyped = (method == "post" && !upload && !body.empty()) || (method == "patch" && !body.empty());
    contentType.clear();
    headerBlock.clear();
    bool typeWritten = false;
    for (auto it = headers.begin(); it != headers.end();) {
        if (!isContentType(it->first)) {
            ++it;
            continue;
        }
        // One Content-Type per request: the body's, or else the first entry's.
        if (bodyTyped) {
            if (contentType.empty()) contentType = it->second;
            it = headers.erase(it);
            continue;
        }
        if (typeWritten) {
            it = headers.erase(it);
            continue;
        }
        typeWritten = true;
        ++it;
    }
    for (const auto& [key, value] : headers) {
        if (!isSafeHeaderText(key) || !isSafeHeaderText(value) || key.empty()) {
            LOGF(Log::WRN, "Dropped header with a line break: %s", isSafeHeaderText(key) ? key.c_str() : "?");
            continue;
        }
        headerBlock += key;
        headerBlock += ": ";
        headerBlock += value;
        headerBlock += "\r\n";
    }
}

void HTTPRequest::RequestParams::configureLoader(ASIO::BaseHTTPLoader& loader) {
    using namespace Protocols::HTTP;
    std::string target = url;
    loader.body.clear();
    loader.contentType.clear();
    if (method == "get") {
        loader.requestType = GET;
        target = queryUrl(url, params);
    } else if (method == "post") {
        loader.requestType = POST;
        if (params.empty()) {
            if (!body.empty()) {
                loader.body = body;
                loader.contentType = contentType;
                if (contentType.empty()) {
                    loader.contentType = "application/x-www-form-urlencoded";
                    LOGS(Log::WRN, "Set POST body with the default content type.");
                }
            }
        } else if (!body.empty()) {
            target = queryUrl(url, params);
            loader.body = body;
            loader.contentType = contentType.empty() ? "application/x-www-form-urlencoded" : contentType;
        } else if (upload) {
            // The file is the body: the parameters cannot go into it.
            target = queryUrl(url, params);
        } else {
            loader.body = formBody(params);
            loader.contentType = "application/x-www-form-urlencoded";
        }
    } else if (method == "patch") {
        loader.requestType = PATCH;
        target = queryUrl(url, params);
        if (!body.empty()) {
            loader.body = body;
            loader.contentType = contentType;
            if (contentType.empty()) {
                loader.contentType = "application/json";
                LOGS(Log::WRN, "Set PATCH body with the default content type.");
            }
        }
    } else if (method == "delete") {
        loader.requestType = DELETE;
    } else {
        loader.requestType = GET;
    }
    // The loader types the body itself: a Content-Type line of the header block would be a second one.
    if (!loader.contentType.empty()) {
        std::string block;
        for (const auto& [key, value] : headers) {
            if (isContentType(key) || key.empty() || !isSafeHeaderText(key) || !isSafeHeaderText(value)) continue;
            block += key + ": " + value + "\r\n";
        }
        headerBlock = block;
    }
    loader.setURL(target);
    loader.followRedirects = followRedirects;
    if (!proxyHost.empty() && proxyPort != 0) {
        loader.proxy.host = proxyHost;
        loader.proxy.port = proxyPort;
    } else if (!globalProxy.empty()) {
        loader.setProxyAddr(globalProxy);
    }
}

HTTPRequest::HTTPRequest(boost::asio::io_context& io, const RequestParams& params, HTTPRequestDelegate* delegate,
                         const std::string& auth)
    : ASIO::HTTPLoader(io, createAuth(auth, params.user, params.password, params.token), kReceiveBufferSize),
      m_params(params),
      m_delegate(delegate) {
    processData = m_params.reportDownloadProgress;
}

HTTPRequest::~HTTPRequest() { LOGF(Log::EVT, "Deleting HTTP request to %s", maskSecrets(m_params.url).c_str()); }

void HTTPRequest::setProxy(const std::string& hostAndPort) { RequestParams::globalProxy = hostAndPort; }

ASIO::HTTPLoader::Plugin* HTTPRequest::createAuth(const std::string& kind, const std::string& user,
                                                  const std::string& password, const std::string& token) {
    if (kind.empty()) return nullptr;
    if (kind == "auto") return new Auth::AutoHTTP(user, password);
    if (kind == "ntlm") return new Auth::NTLM4HTTPLoader(user, password);
    if (kind == "basic") return new Auth::BaseHTTP(user, password);
    if (kind == "bearer") return new Auth::BearerHTTP(token);
    LOGF(Log::WRN, "Unknown AUTH: %s", kind.c_str());
    return nullptr;
}

void HTTPRequest::cancel() {
    {
        Utils::RecursiveLockGuard guard(m_deliveryLock);
        if (m_cancelled.exchange(true)) return;
    }
    close();
}

void HTTPRequest::execute() { run(); }

void HTTPRequest::notifyDelegate(const std::function<void(HTTPRequestDelegate&)>& call) {
    // Keeps the request alive while its delegate runs, whatever the delegate drops.
    RefObj::Ptr<HTTPRequest> self(this, true);
    Utils::RecursiveLockGuard guard(m_deliveryLock);
    if (m_cancelled.load() || !m_delegate) return;
    call(*m_delegate);
}

int32_t HTTPRequest::getStatus() const {
    const ResponseHdr* header = getResponseHeader();
    return header ? static_cast<int32_t>(header->getStatusCode()) : 0;
}

std::string HTTPRequest::maskedUrl() const {
    const Protocols::HTTP::URL* url = getURL();
    return maskSecrets(url ? url->getText().view() : std::string_view(m_params.url));
}

void HTTPRequest::generateRequestHdr(std::string& out, long long bodyLength) {
    ASIO::HTTPLoader::generateRequestHdr(out, bodyLength);
    out += m_params.headerBlock;
}

void HTTPRequest::doProcessNewData(unsigned count) {
    m_received += count;
    if (!m_params.reportDownloadProgress) return;
    const ResponseHdr* header = getResponseHeader();
    const uint64_t total = header && header->hasContentLength ? header->contentLength : 0;
    const uint64_t done = m_received;
    notifyDelegate([&](HTTPRequestDelegate& delegate) {
        delegate.onRequestProgress(RefObj::Ptr<HTTPRequest>(this, true), done, total);
    });
}

void HTTPRequest::onStateChanged() {
    const unsigned state = getState();
    if (state == StateDone) {
        LOGS(Log::DG2, "Finished State");
        const int32_t status = getStatus();
        if (status >= 200 && status <= 299)
            notifyDelegate([this](HTTPRequestDelegate& delegate) {
                delegate.onRequestSuccess(RefObj::Ptr<HTTPRequest>(this, true));
            });
        return;
    }
    if ((state == StateFailed || state == StateClosed) && getURL())
        LOGF(Log::FLT, "MyHTTPLoader[%p] data not received for URL [%s]", static_cast<void*>(this),
             maskedUrl().c_str());
}

void HTTPRequest::onError(const char* text) {
    // The loader's line, with the URL's secrets masked.
    LOGF(Log::FLT, "BaseHTTPLoader[%p] can't load URL [%s]: %s", static_cast<void*>(this), maskedUrl().c_str(),
         text ? text : "");
    deliverError(text ? text : "");
}

bool HTTPRequest::onFinalResponseReceived() {
    const int32_t status = getStatus();
    const bool success = ASIO::HTTPLoader::onFinalResponseReceived();
    if (!success) m_failureStatus = status;
    return success;
}

void HTTPRequest::deliverError(const std::string& text) {
    if (m_cancelled.load()) return;
    deliverError(text, responseErrorCode(getState()));
}

void HTTPRequest::deliverError(const std::string& text, unsigned code) {
    if (m_errorDelivered) return;
    if (code == 0) code = static_cast<unsigned>(getStatus());
    m_errorDelivered = true;
    notifyDelegate([&](HTTPRequestDelegate& delegate) {
        delegate.onRequestError(RefObj::Ptr<HTTPRequest>(this, true), text, code);
    });
}

unsigned HTTPRequest::responseErrorCode(unsigned state) const {
    const int32_t status = m_failureStatus != 0 ? m_failureStatus : getStatus();
    LOGF(Log::EVT, "Status code: httpStatus=%d", status);
    if (status > 200) return static_cast<unsigned>(status);
    return 600 + state;
}

std::string HTTPRequest::mediaType() const {
    const ResponseHdr* header = getResponseHeader();
    if (!header) return {};
    const std::string& raw = header->contentTypeText;
    return trimmed(std::string_view(raw).substr(0, raw.find(';')));
}

bool HTTPRequest::is_json_response() const {
    const std::string type = mediaType();
    return type == "application/json" || type == "text/json";
}

bool HTTPRequest::is_text_response() const {
    const std::string type = mediaType();
    if (type.empty()) return const_cast<HTTPRequest*>(this)->getBuffer().bufferSize() == 0;
    return type.rfind("text/", 0) == 0 || type.find("+xml") != std::string::npos;
}

bool HTTPRequest::is_empty_content_type() const { return mediaType().empty(); }

bool HTTPRequest::is_convertable_to_string() const {
    const std::string type = mediaType();
    return type.empty() || type == "application/octet-stream";
}

std::pair<bool, std::string> HTTPRequest::getResponseAsString(bool force) const {
    Utils::Buffer& buffer = const_cast<HTTPRequest*>(this)->getBuffer();
    std::string body(reinterpret_cast<const char*>(buffer.bufferData()), buffer.bufferSize());
    if (is_json_response() || is_text_response()) return {true, std::move(body)};
    if (force && is_convertable_to_string()) {
        LOGF(Log::EVT, "Forcing responce to be a string, size=%zu", body.size());
        return {true, std::move(body)};
    }
    const ResponseHdr* header = getResponseHeader();
    LOGF(Log::WRN, "Response is not string: Content-Type=%s", header ? header->contentTypeText.c_str() : "");
    return {false, std::string()};
}

boost::shared_ptr<HTTPRequest::Response> HTTPRequest::getResponse(Response::Format format) {
    if (!m_response) m_response = formatResponse(format);
    return m_response;
}

boost::shared_ptr<HTTPRequest::Response> HTTPRequest::formatResponse(Response::Format format) {
    auto detect = [this] {
        return is_json_response() ? Response::Json : is_text_response() ? Response::Text : Response::File;
    };
    Response::Format effective;
    if (format == Response::Text || format == Response::Json || format == Response::File)
        effective = format;
    else if (format == Response::Auto)
        effective = m_params.responseFormat == Response::Auto ? detect() : m_params.responseFormat;
    else
        effective = detect();

    auto response = boost::shared_ptr<Response>(new Response);
    response->status = getStatus();

    auto convertText = [&] {
        auto [ok, text] = getResponseAsString(true);
        if (!ok) {
            response->text = "cannot convert to text";
            response->format = Response::Error;
            return;
        }
        if (Log::enabled(Log::DBG)) LOGF(Log::DBG, "Response body:%s", loggableBody(text).c_str());
        response->text = std::move(text);
        response->format = Response::Text;
    };

    switch (effective) {
        case Response::Text:
            convertText();
            break;
        case Response::File: {
            if (m_params.outputFile.empty()) break;
            std::ofstream out;
            if (!Utils::ofOpenUTF8(out, m_params.outputFile.c_str(),
                                   std::ios_base::out | std::ios_base::binary | std::ios_base::trunc)) {
                response->text = "Cannot open output file for writing: " + m_params.outputFile;
                response->format = Response::Error;
                break;
            }
            LOGF(Log::EVT, "Opened %s", m_params.outputFile.c_str());
            Utils::Buffer& buffer = getBuffer();
            out.write(reinterpret_cast<const char*>(buffer.bufferData()), buffer.bufferSize());
            out.flush();
            const bool written = out.good();
            out.close();
            if (!written) {
                response->text = "Cannot write data to file: " + m_params.outputFile;
                response->format = Response::Error;
                break;
            }
            std::string md5;
            NCrypt::Hash<NCrypt::MD5Hash>::appendHex(
                Utils::EString(reinterpret_cast<const char*>(buffer.bufferData()), buffer.bufferSize()), md5);
            response->text = std::move(md5);
            response->format = Response::File;
            break;
        }
        case Response::Json: {
            auto [ok, text] = getResponseAsString(false);
            if (!ok) break;
            if (Log::enabled(Log::EVT)) LOGF(Log::EVT, "Loaded data: %s", maskSecrets(text).c_str());
            if (m_params.responseFormat == Response::Text) {
                convertText();
            } else {
                response->text = "not suppored: JSON expected";
                response->format = Response::Error;
            }
            break;
        }
        default:
            // A responseFormat outside Text, Json and File converts nothing.
            break;
    }
    return response;
}

}  // namespace rz
