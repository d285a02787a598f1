/*
 * Loads one HTTP resource over a direct or proxied connection, with or without TLS, as a state
 * machine on the io context. run leads to iosRun, which builds the protocol stack; onConnected
 * sends the request, and onDataReceived passes the bytes to the header parser and then to a body
 * reader until completeLoad. Redirects and plug-ins go back through doRestart. States from 100 up
 * are final and are tested after hooks, which may close the loader. m_buffer holds the header,
 * later the body, and m_bodyMark ends the part already handled.
 */
#include "cvn_common/ASIO/BaseHTTPLoader.h"

#include "HTTPLogFilter.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <strings.h>
#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>

namespace ASIO {
namespace {

Utils::Mutex l_dpMutex;
// Each loader copies this when constructed; a later change does not reach loaders that already
// exist.
BaseHTTPLoader::ProxyInfo l_defaultProxy GUARDED_BY(l_dpMutex);

// A chunk-size line (with its extensions) may not be longer.
constexpr unsigned kMaxChunkHeader = 256;

bool equalsNoCase(const Utils::EString& a, const char* b) {
    // The lengths are compared first, since a comparison of n characters alone would take "https2"
    // for "https".
    size_t n = std::strlen(b);
    return a.size() == n && (n == 0 || strncasecmp(a.data(), b, n) == 0);
}

bool isSecureScheme(const Utils::EString& scheme) {
    return equalsNoCase(scheme, "https") || equalsNoCase(scheme, "wss");
}

// Callbacks of the connection and posted starts run inside the loader's io context.
#define ASSERT_IO_THREAD() assert(m_io.get_executor().running_in_this_thread())

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "Content-Length" values: decimal digits only, at most 64 bits.
uint64_t parseLength(const Utils::EString& value) {
    // Nineteen digits give at most 9999999999999999999, which is below 2^64, so the loop cannot
    // overflow.
    if (value.empty() || value.size() > 19)
        Exception::raisef("Bad content length [%.*s]", int(value.size()), value.data());
    uint64_t out = 0;
    for (uint32_t i = 0; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            Exception::raisef("Bad content length [%.*s]", int(value.size()), value.data());
        out = out * 10 + uint64_t(value[i] - '0');
    }
    return out;
}

// 307 and 308 repeat the request as it was; 301 and 302 turn it into a GET.
bool isFollowedRedirect(unsigned status) { return status == 301 || status == 302 || status == 307 || status == 308; }

// For these types a length is announced even when the body is empty.
bool hasBody(Protocols::HTTP::RequestType type) {
    return type == Protocols::HTTP::POST || type == Protocols::HTTP::PUT || type == Protocols::HTTP::PATCH;
}

std::string portOf(const Protocols::HTTP::URL& url) { return std::to_string(url.connectPort()); }

// Removes "Authorization:" lines from the header part of a request.
void stripAuthorization(std::string& request) {
    size_t headerEnd = request.find("\r\n\r\n");
    // pos stays on the line break in front of the line being examined; the first one ends the
    // request line, which is thus left alone.
    size_t pos = request.find("\r\n");
    while (pos != std::string::npos && pos < headerEnd) {
        size_t start = pos + 2;
        size_t end = request.find("\r\n", start);
        if (end == std::string::npos) return;
        if (end - start >= 14 && strncasecmp(request.c_str() + start, "Authorization:", 14) == 0) {
            // pos does not move after an erase, because the next line has slid into the same
            // place; two such lines in a row both go. headerEnd shrinks by the same amount to keep
            // the scan out of the body.
            request.erase(start, end + 2 - start);
            headerEnd -= end + 2 - start;
            continue;
        }
        pos = end;
    }
}

}  // namespace

// ---- ResponseHdr

BaseHTTPLoader::ResponseHdr::ResponseHdr() = default;
BaseHTTPLoader::ResponseHdr::~ResponseHdr() = default;

void BaseHTTPLoader::ResponseHdr::applyFirstLine(const Utils::EString& line) {
    // Has to come first: the status code and reason passed to the hook are parsed by it.
    Response::applyFirstLine(line);
    statusText = getReasonText().toString();
    if (owner) owner->onResponseStatusLine(line, getStatusCode(), getReasonText());
}

void BaseHTTPLoader::ResponseHdr::addParam(const Utils::EString& name, const Utils::EString& value) {
    // The hook sees an entry before the loader interprets it, even one that is then refused.
    if (owner) owner->onResponseHeaderEntry(name, value);
    if (equalsNoCase(name, "content-length")) {
        uint64_t length = parseLength(value);
        // The length decides where the body ends, so repeated entries are accepted only if they
        // agree.
        if (hasContentLength && length != contentLength)
            Exception::raisef("Conflicting content lengths %llu and %llu", (unsigned long long)contentLength,
                              (unsigned long long)length);
        contentLength = length;
        hasContentLength = true;
    } else if (equalsNoCase(name, "transfer-encoding")) {
        // The whole value has to be "chunked"; a list such as "gzip, chunked" is refused.
        if (!equalsNoCase(value, "chunked"))
            Exception::raisef("Unsuported transfer encoding [%.*s]", int(value.size()), value.data());
        chunked = true;
    } else if (equalsNoCase(name, "content-type")) {
        contentTypeText = value.toString();
        contentType.parse(Utils::EString(contentTypeText));
    } else if (equalsNoCase(name, "location")) {
        location = value.toString();
    }
}

// Prepares the same object for the next response after a restart; owner is left alone, so the
// hooks go on working.
void BaseHTTPLoader::ResponseHdr::reset() {
    Response::reset();
    statusText.clear();
    contentLength = 0;
    chunked = false;
    hasContentLength = false;
    location.clear();
    contentTypeText.clear();
    contentType = Protocols::HTTP::EContentType();
}

// ---- construction and owner calls

BaseHTTPLoader::BaseHTTPLoader(boost::asio::io_context& io, unsigned bufferSize)
    : m_io(io), m_bufferSize(bufferSize ? bufferSize : 4096) {
    {
        Utils::LockGuard guard(l_dpMutex);
        proxy = l_defaultProxy;
    }
    LOGF(Log::MA1, "BaseHTTPLoader::BaseHTTPLoader(%p)", static_cast<void*>(this));
}

BaseHTTPLoader::~BaseHTTPLoader() { LOGF(Log::MA1, "BaseHTTPLoader::~BaseHTTPLoader(%p)", static_cast<void*>(this)); }

void BaseHTTPLoader::setURL(const std::string& url) {
    // Parsed into a local first, so that a URL that throws leaves the old pair in place. Redirects
    // later replace m_url, while m_originURL keeps the first address for credentialsAllowed.
    auto parsed = std::make_unique<Protocols::HTTP::URL>(url);
    m_originURL = std::make_unique<Protocols::HTTP::URL>(*parsed);
    m_url = std::move(parsed);
}

void BaseHTTPLoader::setProxyAddr(const std::string& hostAndPort) {
    std::vector<Utils::EString> parts;
    Utils::EString(hostAndPort).split(':', parts, true, 2);
    if (parts.size() != 2)
        Exception::raisef("BaseHTTPLoader[%p] - malformend proxy address [%s]", static_cast<void*>(this),
                          hostAndPort.c_str());
    proxy.host = parts[0].toString();
    proxy.port = parts[1].toUnsigned();
}

BaseHTTPLoader::ProxyInfo BaseHTTPLoader::DefaultProxy() {
    Utils::LockGuard guard(l_dpMutex);
    return l_defaultProxy;
}

void BaseHTTPLoader::setDefaultProxy(const ProxyInfo& info) {
    Utils::LockGuard guard(l_dpMutex);
    l_defaultProxy = info;
}

void BaseHTTPLoader::setResolvedAddressesForTesting(std::vector<std::string> addresses) {
    m_resolvedForTesting = std::move(addresses);
}

void BaseHTTPLoader::run() {
    if (!m_url) Exception::raisef("Can't run BaseHTTPLoader[%p] without a URL", static_cast<void*>(this));
    if (m_state != StateIdle) Exception::raisef("Can't run BaseHTTPLoader[%p] twice", static_cast<void*>(this));
    // Set before the dispatch, so that a second call fails even while the start is pending.
    // resetHTTPLoader makes a new run possible.
    m_state = StateConnecting;
    RefObj::Ptr<BaseHTTPLoader> self(this, true);
    // On the io thread dispatch runs the start at once, so hooks may be called before run returns.
    // The captured pointer keeps the loader alive until then.
    boost::asio::dispatch(m_io, [self] { self->iosRun(); });
}

void BaseHTTPLoader::close() {
    RefObj::Ptr<BaseHTTPLoader> self(this, true);
    boost::asio::dispatch(m_io, [self] { self->iosClose(); });
}

void BaseHTTPLoader::iosClose() {
    // Comes before the closing, so that callbacks caused by it find a finished loader and report
    // no error.
    if (m_state < 100) setState(StateClosed);
    if (!m_connection) return;
    LOGF(Log::WRN, "Close HTTP loader %p with active connection", static_cast<void*>(this));
    // Held in a local because closing may call onClose, which resets m_connection.
    auto connection = std::move(m_connection);
    IOStream* top = std::exchange(m_top, nullptr);
    // Closes the uppermost stream, the TLS layer where there is one, and not the connection
    // beneath it.
    doCloseConnection(top ? top : connection.get());
}

bool BaseHTTPLoader::credentialsAllowed() const {
    if (!m_url || !m_originURL) return true;
    const auto& from = *m_originURL;
    const auto& to = *m_url;
    if (!equalsNoCase(to.getHost(), from.getHost().toString().c_str())) return false;
    if (portOf(to) != portOf(from)) return false;
    return !(isSecureScheme(from.getScheme()) && !isSecureScheme(to.getScheme()));
}

void BaseHTTPLoader::setState(unsigned state) {
    m_state = state;
    // An override may close or restart the loader here, so callers test m_state again afterwards.
    onStateChanged();
}

// ---- starting and connecting

void BaseHTTPLoader::iosRun() {
    ASSERT_IO_THREAD();
    if (m_state != StateConnecting) return;  // Closed by the owner before the posted start ran.
    if (Log::enabled(Log::EVT)) {
        std::string url = filterURL(m_url->getText());
        Log::Logger::_sPrintf(Log::EVT, __FILE__, __LINE__, "BaseHTTPLoader[%p] - load URL: %s [proxy: %s:%u]",
                              static_cast<void*>(this), url.c_str(), proxy.host.c_str(), proxy.port);
    }
    // Created once per load and reused over restarts, so the creation hook does not run again for
    // a redirect.
    if (!m_responseHdr) {
        m_responseHdr.reset(createResponseHeader());
        onResponseHeaderCreated();
    }
    addRef();  // The connection's reference, released in destroyProtocol.
    try {
        doStartConnection(this);
    } catch (const std::exception& e) {
        if (!m_connection) releaseRef();  // No stream took the loader.
        raiseLoadError(1, -1, e.what());
        return;
    }
    // run changed the state without a notification; it is made up for here unless connecting has
    // already moved on.
    if (m_state == StateConnecting) onStateChanged();
}

// Builds the stack from the loader downwards: TLS for a secure URL, a tunnel below it if a proxy
// is used, and the connection at the bottom. Plain http through a proxy needs no tunnel, since its
// request line carries the full URL.
void BaseHTTPLoader::doStartConnection(Protocols::IProtocol* protocol) {
    const auto& url = *m_url;
    const bool useProxy = !proxy.host.empty() && proxy.port != 0;
    IOStream* top = nullptr;
    if (isSecureScheme(url.getScheme())) {
        // Without verification a null name is passed on instead of an empty one.
        const std::string peerName = verifyPeerName ? url.getHost().toString() : std::string();
        SSLTransport* tls =
            SSLEngine::instance()->createClientTransport(m_io, protocol, verifyPeerName ? peerName.c_str() : nullptr);
        protocol = tls;
        top = tls;
        if (useProxy) {
            // The tunnel owns itself until the connection takes it as protocol.
            auto* tunnel = new HTTPProxyTransport(m_io, protocol);
            tunnel->targetHost = url.getHost().toString();
            tunnel->targetPort = url.connectPort();
            protocol = tunnel;
        }
    }
    auto connection = boost::make_shared<ClientConnection>(m_io, protocol, "ClientConnection");
    if (!top) top = connection.get();
    if (!m_resolvedForTesting.empty()) connection->setResolvedAddressesForTesting(m_resolvedForTesting);
    // Both members are set before connect, so that a callback from it finds them.
    m_connection = connection;
    m_top = top;
    connection->setNoDelay(true);
    if (ioTimeout) connection->setIOTimeOut(ioTimeout, 4);
    if (useProxy)
        connection->connect(proxy.host, int(proxy.port), 0);
    else
        connection->connect(url.getHost().toString(), int(url.connectPort()), 0);
}

void BaseHTTPLoader::doCloseConnection(IOStream* stream) {
    if (stream) stream->close();
}

void BaseHTTPLoader::onConnected(IOStream* stream) {
    ASSERT_IO_THREAD();
    Protocols::IProtocol::onConnected(stream);
    setState(StateConnected);
    sendRequestGuarded();
    // A failed send or a hook may have ended or restarted the load, and reading must then not
    // begin.
    if (m_state != StateConnected) return;
    if (m_buffer.capacity() < m_bufferSize) m_buffer.doPreAlloc(m_bufferSize);
    stream->setReadMode(IOStream::ReadSome);
    // Reads go straight into the free tail of m_buffer; onDataReceived later just raises the
    // length.
    stream->requestData(m_buffer.mutableBufferData() + m_buffer.bufferSize(),
                        m_buffer.capacity() - m_buffer.bufferSize());
    if (m_state == StateConnected) setState(StateRequestSent);
}

// ---- the request

void BaseHTTPLoader::sendRequestGuarded() {
    // An exception from a hook or plug-in, such as a malformed NTLM challenge, becomes a load
    // error instead of leaving the io callback.
    try {
        sendRequest();
    } catch (const std::exception& e) {
        raiseLoadError(2, m_responseHdr ? int(m_responseHdr->getStatusCode()) : 0, e.what());
    }
}

void BaseHTTPLoader::sendRequest() {
    auto request = std::make_unique<Utils::StrBuffer>();
    generateRequestHdr(request->str(), (long long)body.size());
    completeRequestBuf(request->str());
    // Has to follow completeRequestBuf, where plug-ins add their Authorization lines. It also
    // catches lines added by a subclass, wherever a redirect has led.
    if (!credentialsAllowed()) stripAuthorization(request->str());
    if (Log::enabled(Log::IO2)) {
        std::string text = filterMessage(Utils::EString(request->str()));
        Log::Logger::_sPrintf(Log::IO2, __FILE__, __LINE__, "BaseHTTPLoader [%p] send request:\n%s",
                              static_cast<void*>(this), text.c_str());
    }
    // Tested before release gives up the buffer, which would otherwise have no owner.
    if (!m_stream) Exception::raise("No stream to send the request on");
    m_stream->sendBuffer(request.release());
}

void BaseHTTPLoader::generateRequestHdr(std::string& out, long long bodyLength) {
    const auto& url = *m_url;
    const bool direct = proxy.host.empty() && proxy.port == 0;
    if (isSecureScheme(url.getScheme()) || direct) {
        std::string line;
        url.generateRequestLine(requestType, line);
        out += line;
    } else {
        std::string prefix;
        Protocols::HTTP::URL::getRequestPrefix(requestType, prefix);
        out += prefix;
        out.append(url.getText().data(), url.getText().size());
        out += " HTTP/1.1\r\n";
    }
    url.generateHostLine(out);
    out += "Pragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: Zorn HTTP loader\r\n";
    // An empty GET sends neither line, an empty POST sends "Content-Length: 0", and a negative
    // length suppresses both.
    if (bodyLength >= 0 && (bodyLength > 0 || hasBody(requestType))) {
        if (!contentType.empty())
            Utils::strcatf(out, "Content-Type: %s\r\nContent-Length: %lld\r\n", contentType.c_str(), bodyLength);
        else
            Utils::strcatf(out, "Content-Length: %lld\r\n", bodyLength);
    }
}

void BaseHTTPLoader::completeRequestBuf(std::string& out) {
    if (connectionValue) Utils::strcatf(out, "Connection: %s\r\n", connectionValue);
    // The blank line ends the header, so an override has to add its own lines before calling this.
    out += "\r\n";
    if (!body.empty()) out += body;
}

BaseHTTPLoader::ResponseHdr* BaseHTTPLoader::createResponseHeader() { return new ResponseHdr(); }

void BaseHTTPLoader::onResponseHeaderCreated() {}
void BaseHTTPLoader::onResponseStatusLine(const Utils::EString&, unsigned, const Utils::EString&) {}
void BaseHTTPLoader::onResponseHeaderEntry(const Utils::EString&, const Utils::EString&) {}
// False means that the response is dropped; parseResponse then skips the redirect and status
// checks.
bool BaseHTTPLoader::onResponseHeaderParsed() { return true; }

// ---- receiving

bool BaseHTTPLoader::growBuffer(uint32_t wanted) {
    if (wanted <= m_buffer.capacity()) return true;
    // Whatever the process-data flag says: a subclass that keeps the body in the buffer is bounded too. The
    // header has a bound of its own.
    const uint64_t limit = m_state == StateBody ? maxBodySize + kMaxChunkHeader : uint64_t(kMaxHeaderSize);
    if (m_state == StateBody && m_buffer.bufferSize() >= limit)
        Exception::raisef("Response body exceeds the limit of %llu bytes", (unsigned long long)maxBodySize);
    // Doubling keeps a body of unknown length linear in its size; the bound caps the last step.
    const uint64_t doubled = std::min<uint64_t>(uint64_t(m_buffer.capacity()) * 2, std::max<uint64_t>(limit, wanted));
    // Takes the doubled capacity cut to the limit, but at least what is wanted. With a limit of
    // 100000, a capacity of 65536 and 69632 wanted, doubling gives 131072 and the result is
    // 100000.
    m_buffer.doPreAlloc(uint32_t(std::min<uint64_t>(std::max<uint64_t>(wanted, doubled), 0xFFFFFFFFull)));
    return true;
}

// Takes size new bytes that already lie in m_buffer. True asks for another read into the space
// that data and size then describe; false ends reading on this stream.
bool BaseHTTPLoader::onDataReceived(IOStream* stream, void*& data, size_t& size) {
    ASSERT_IO_THREAD();
    const unsigned count = unsigned(size);
    if (m_state == StateBody ? logBodyData : true)
        LOGF(m_state == StateBody ? Log::DG2 : Log::DBG, "BaseHTTPLoader[%p] received %u bytes",
             static_cast<void*>(this), count);
    // Data of a connection that was dropped by a restart is ignored.
    if (m_state >= 100 || stream != m_stream) return false;
    // A hook may let go of the owner's last reference.
    RefObj::Ptr<BaseHTTPLoader> keep(this, true);
    try {
        m_buffer.resizeMutableBuffer(m_buffer.bufferSize() + count);
        bool changed = true;
        // One read may hold the rest of a skipped body, a header and body data, so the passes go
        // on until one changes nothing. The counter bounds the loop.
        for (unsigned guard = 0; changed && guard < 1000 && m_buffer.bufferSize() > 0; ++guard) {
            changed = false;
            if (m_state >= 100) return false;
            if (m_skip > 0) {
                // Removes what has arrived of a body that doRestart told to ignore. With 100 bytes
                // to skip and 60 present, all 60 go and 40 are left for the next read.
                unsigned n = std::min(m_skip, m_buffer.bufferSize() - m_bodyMark);
                if (n == 0) break;
                std::memmove(m_buffer.mutableBufferData() + m_bodyMark, m_buffer.mutableBufferData() + m_bodyMark + n,
                             m_buffer.bufferSize() - m_bodyMark - n);
                m_buffer.resizeMutableBuffer(m_buffer.bufferSize() - n);
                m_skip -= n;
                LOGF(Log::DBG, "BaseHTTPLoader[%p] skip %u bytes", static_cast<void*>(this), n);
                changed = true;
            } else if (m_state == StateRequestSent) {
                unsigned before = m_buffer.bufferSize();
                unsigned stateBefore = m_state;
                if (!checkResponseHeader()) return false;
                // An incomplete header changes neither size nor state, which ends the loop until
                // more data comes.
                changed = m_buffer.bufferSize() != before || m_state != stateBefore;
            } else if (m_state == StateBody) {
                unsigned fresh = m_buffer.bufferSize() - m_bodyMark;
                if (fresh == 0) break;
                bool go = m_responseHdr->chunked ? onNewData_chunked(fresh) : onNewData_plain(fresh);
                if (!go || m_state >= 100) return false;
                // Taken from the buffer afterwards, because the chunked reader and the hook may
                // have shortened it.
                m_bodyMark = m_buffer.bufferSize();
                changed = true;
            }
        }
        // StateConnecting means that a restart has chosen a new connection, so this one must not
        // read on.
        if (m_state >= 100 || m_state == StateConnecting) return false;
        // A full buffer would leave a read of zero bytes.
        if (m_buffer.bufferSize() >= m_buffer.capacity()) growBuffer(m_buffer.capacity() + m_bufferSize);
        data = m_buffer.mutableBufferData() + m_buffer.bufferSize();
        size = m_buffer.capacity() - m_buffer.bufferSize();
        // A restart on the same connection ends up here: the next request goes out now, and bytes
        // still to be skipped are removed ahead of its response.
        if (m_state == StateConnected) {
            sendRequestGuarded();
            if (m_state == StateConnected) setState(StateRequestSent);
        }
        return m_state < 100;
    } catch (const std::exception& e) {
        raiseLoadError(2, m_responseHdr ? int(m_responseHdr->getStatusCode()) : 0, e.what());
    } catch (...) {
        raiseLoadError(2, m_responseHdr ? int(m_responseHdr->getStatusCode()) : 0, "UNKNOWN");
    }
    return false;
}

// Returns false when this stream is to stop reading, and true both for an incomplete header and
// when the loop should go on.
bool BaseHTTPLoader::checkResponseHeader() {
    const uint8_t* data = m_buffer.bufferData();
    unsigned length = Protocols::HTTP::Header::getHeaderSize(data, m_buffer.bufferSize());
    if (length == 0) {
        if (m_buffer.bufferSize() > kMaxHeaderSize)
            Exception::raisef("Response header exceeds %u bytes", kMaxHeaderSize);
        return true;
    }
    LOGF(Log::DG2, "BaseHTTPLoader[%p] HTTP response header received (%u bytes):\n%s", static_cast<void*>(this), length,
         filterMessage(Utils::EString(reinterpret_cast<const char*>(data), length)).c_str());
    if (parseResponse(data, length)) {
        LOGF(Log::EVT, "BaseHTTPLoader[%p] response received (content length: %llu, is chunked: %s)",
             static_cast<void*>(this), (unsigned long long)m_responseHdr->contentLength,
             m_responseHdr->chunked ? "YES" : "NO");
        // The body now starts at the front of the buffer; with the mark at 0, bytes that came with
        // the header count as new in the next pass.
        m_buffer.lshift(length);
        m_bodyMark = 0;
        const unsigned status = m_responseHdr->getStatusCode();
        // These responses have no body to wait for, so the load ends at once and stray bytes are
        // discarded.
        if (status == 204 || status == 304 || requestType == Protocols::HTTP::HEAD ||
            (m_responseHdr->hasContentLength && m_responseHdr->contentLength == 0)) {
            m_buffer.resizeMutableBuffer(0);
            completeLoad();
            return false;
        }
        m_received = 0;
        setState(StateBody);
        return m_state < 100;
    }
    // Dropped: a redirect or a plug-in restarted the request.
    if (m_state == StateConnecting || m_state >= 100) return false;
    // Reached after a restart that keeps the connection. For a header of 300 bytes, a body of 120
    // and a buffer of 350, the header and 50 body bytes go now and 70 stay in m_skip.
    if (m_buffer.bufferSize() > 0) {
        m_buffer.lshift(std::min(length, m_buffer.bufferSize()));
        m_bodyMark = 0;
        unsigned n = std::min(m_skip, m_buffer.bufferSize());
        m_buffer.lshift(n);
        m_skip -= n;
        if (m_buffer.bufferSize() > 0)
            LOGF(Log::PNC, "Remain %u bytes in read buffer after ignored header", m_buffer.bufferSize());
    }
    LOGF(Log::DG2, "Skip bytes is %u", m_skip);
    return true;
}

// Returns true if the response is to be loaded and false if it was dropped for a restart; a status
// that is not accepted throws.
bool BaseHTTPLoader::parseResponse(const void* header, unsigned length) {
    auto& hdr = *m_responseHdr;
    // Loading the header drives applyFirstLine and addParam, so the hooks for the status line and
    // the entries run inside this call.
    hdr.loadData(static_cast<const char*>(header), length);
    if (hdr.chunked) {
        // A chunked body ends with its last chunk, whatever length was announced beside it.
        hdr.hasContentLength = false;
        hdr.contentLength = 0;
    }
    const unsigned status = hdr.getStatusCode();
    LOGF(Log::DBG, "BaseHTTPLoader[%p] received HTTP response %u [%s]", static_cast<void*>(this), status,
         hdr.statusText.c_str());
    // Plug-ins come before the status check, which would otherwise fail a 401 before they could
    // answer it.
    if (hdr.owner && !onResponseHeaderParsed()) return false;
    if (isFollowedRedirect(status)) {
        if (!followRedirects || !onRedirectReceived())
            Exception::raisef("Bad HTTP response status %u [%s]", status, hdr.statusText.c_str());
        followRedirect();
        return false;
    }
    if (!onFinalResponseReceived())
        Exception::raisef("Bad HTTP response status %u [%s]", status, hdr.statusText.c_str());
    if (status == 204 || status == 304 || requestType == Protocols::HTTP::HEAD ||
        (hdr.hasContentLength && hdr.contentLength == 0))
        return true;
    prepareDataBuffer();
    if (!hdr.hasContentLength && !hdr.chunked)
        LOGF(Log::WRN, "Content length not found in response, and transfer encoding not chunked");
    return true;
}

void BaseHTTPLoader::followRedirect() {
    auto& hdr = *m_responseHdr;
    // Counts over the whole load, since restarts do not clear it: kMaxRedirects are followed and
    // the next one throws.
    if (++m_redirects > kMaxRedirects) Exception::raisef("Too many redirects (more than %u)", kMaxRedirects);
    // An empty Location names no target.
    std::string location =
        hdr.location.empty() ? hdr.location : Protocols::HTTP::resolveReference(*m_url, hdr.location);
    // A fragment stays with the client; it is never sent.
    location.resize(std::min(location.find('#'), location.size()));
    auto next = std::make_unique<Protocols::HTTP::URL>(location);
    const unsigned status = hdr.getStatusCode();
    // A redirect never leaves TLS, and a request body goes to no origin but the one it was written for.
    if (isSecureScheme(m_url->getScheme()) && !isSecureScheme(next->getScheme()))
        Exception::raise("Refused redirect from https to http");
    // Compared with the URL that sent the redirect, not with the first one as in
    // credentialsAllowed, and the scheme has to match as well.
    const bool sameOrigin = equalsNoCase(next->getScheme(), m_url->getScheme().toString().c_str()) &&
                            equalsNoCase(next->getHost(), m_url->getHost().toString().c_str()) &&
                            portOf(*next) == portOf(*m_url);
    if ((status == 307 || status == 308) && (hasBody(requestType) || !body.empty()) && !sameOrigin)
        Exception::raisef("Refused redirect %u of a request with a body to another origin", status);
    // The body is gone before the next request, which is why these two may lead to another origin.
    if (status == 301 || status == 302) {
        requestType = Protocols::HTTP::GET;
        body.clear();
        contentType.clear();
    }
    if (Log::enabled(Log::INF)) {
        std::string text = filterURL(Utils::EString(location));
        Log::Logger::_sPrintf(Log::INF, __FILE__, __LINE__, "BaseHTTPLoader[%p] redirected to: %s",
                              static_cast<void*>(this), text.c_str());
    }
    // Replaced only after the checks, so an error raised by them still names the URL that sent the
    // redirect.
    m_url = std::move(next);
    doRestart(true);
}

void BaseHTTPLoader::prepareDataBuffer() {
    const auto& hdr = *m_responseHdr;
    if (!hdr.hasContentLength) return;
    if (hdr.contentLength > maxBodySize) {
        if (!processData)
            Exception::raisef("Content length %llu exceeds the limit of %llu bytes",
                              (unsigned long long)hdr.contentLength, (unsigned long long)maxBodySize);
        return;  // Processed as it arrives; the buffer grows by steps.
    }
    // A known length is reserved in one step, which spares the repeated growth while the body
    // arrives.
    if (hdr.contentLength > m_buffer.capacity()) m_buffer.doPreAlloc(uint32_t(hdr.contentLength));
}

// Called with the number of new bytes if processData is set. They are the last ones in the buffer
// except for m_pendingChunkHeader bytes of an unfinished size line; an override that removes data
// has to leave that line at the end.
void BaseHTTPLoader::doProcessNewData(unsigned) {}

bool BaseHTTPLoader::onNewData_plain(unsigned count) {
    const auto& hdr = *m_responseHdr;
    m_received += count;
    if (processData) doProcessNewData(count);
    // Without a length this is not reached; such a body ends in onError with the end of the
    // stream.
    if (hdr.hasContentLength && m_received >= hdr.contentLength) {
        if (m_received > hdr.contentLength) {
            LOGF(Log::WRN, "BaseHTTPLoader[%p] truncate data from %llu to %llu", static_cast<void*>(this),
                 (unsigned long long)m_received, (unsigned long long)hdr.contentLength);
            // Bytes beyond the announced length do not belong to the body: 130 received of 100
            // cuts 30 from the end.
            uint64_t extra = m_received - hdr.contentLength;
            m_buffer.resizeMutableBuffer(m_buffer.bufferSize() -
                                         uint32_t(std::min<uint64_t>(extra, m_buffer.bufferSize())));
            m_received = hdr.contentLength;
        }
        LOGF(Log::EVT, "BaseHTTPLoader[%p] load finished (%llu of %llu bytes)", static_cast<void*>(this),
             (unsigned long long)m_received, (unsigned long long)hdr.contentLength);
        completeLoad();
        return false;
    }
    // Limits what is kept, not what was received, so a subclass that removes data as it comes may
    // load more.
    if (m_buffer.bufferSize() > maxBodySize)
        Exception::raisef("Response body exceeds the limit of %llu bytes", (unsigned long long)maxBodySize);
    return true;
}

// Strips the size lines in place. For "5 CRLF hello CRLF 3 CRLF abc" the first line moves pos to
// 3, five bytes are kept, the next line moves pos from 8 to 13, and three more are kept, leaving
// "helloabc".
bool BaseHTTPLoader::onNewData_chunked(unsigned count) {
    // Chunk data move down over the chunk-size lines before them as the lines are met, so that each byte of a read
    // moves once at most: shifting the whole rest of the read at every line costs about k·R/2 for k chunks.
    uint8_t* data = m_buffer.mutableBufferData();
    const uint32_t end = m_buffer.bufferSize();
    // Steps back over the unfinished size line of the last read as well: an end of 1000 with 200
    // new bytes and 3 pending starts at 797.
    uint32_t pos = end - count - m_pendingChunkHeader;
    uint32_t out = pos;  // Where the next kept byte goes; everything before it is body (or the buffer's start).
    m_pendingChunkHeader = 0;
    unsigned newData = 0;
    auto keep = [&](uint32_t n) {
        // Until a size line has been passed the bytes are already in place; afterwards the ranges
        // may overlap, hence memmove.
        if (out != pos) std::memmove(data + out, data + pos, n);
        out += n;
        pos += n;
    };
    while (pos < end) {
        const uint8_t* p = data + pos;
        const uint32_t avail = end - pos;
        if (m_chunkRest > 0) {
            uint32_t n = uint32_t(std::min<uint64_t>(m_chunkRest, avail));
            keep(n);
            m_chunkRest -= n;
            m_received += n;
            newData += n;
            continue;
        }
        // The line break that closes the previous chunk is still in front and is passed over as
        // blank; it does not count towards the limit.
        uint32_t lead = 0;
        while (lead < avail && isBlank(p[lead])) ++lead;
        const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(p + lead, '\n', avail - lead));
        if (!lf) {
            if (avail - lead > kMaxChunkHeader) Exception::raisef("Too large chunk header %u bytes", avail - lead);
            // The incomplete line stays last, right behind the body, for the next read to finish.
            m_pendingChunkHeader = avail;
            keep(avail);
            break;
        }
        const uint32_t lineLength = uint32_t(lf - p) + 1;
        if (lineLength - lead > kMaxChunkHeader)
            Exception::raisef("Too large chunk header %u bytes", lineLength - lead);
        uint64_t chunkSize = 0;
        unsigned digits = 0;
        // Stops at the first character that is no hex digit, so extensions are ignored: "1A;x"
        // gives 26. Sixteen digits fill 64 bits exactly.
        for (uint32_t i = lead; i < lineLength && hexValue(p[i]) >= 0; ++i, ++digits) {
            if (digits >= 16) Exception::raisef("Chunk size too large in chunk header of %u bytes", lineLength - lead);
            chunkSize = chunkSize * 16 + uint64_t(hexValue(p[i]));
        }
        if (digits == 0) Exception::raisef("Malformed chunk header of %u bytes", lineLength - lead);
        if (chunkSize == 0) {
            LOGF(Log::EVT, "BaseHTTPLoader[%p] load finished (%llu bytes)", static_cast<void*>(this),
                 (unsigned long long)m_received);
            // Trailer lines are not read.
            m_buffer.resizeMutableBuffer(out);
            // The last data are handed over before completeLoad reports the load as done.
            if (processData && newData) doProcessNewData(newData);
            completeLoad();
            return false;
        }
        if (!processData && m_received + chunkSize > maxBodySize)
            Exception::raisef("Chunk size %llu exceeds the limit of %llu bytes", (unsigned long long)chunkSize,
                              (unsigned long long)maxBodySize);
        LOGF(Log::DG2, "HTTPLoader[%p] new chunk started %llu bytes", static_cast<void*>(this),
             (unsigned long long)chunkSize);
        // Only pos moves on; the gap to out is the size line, which the next kept bytes overwrite.
        pos += lineLength;
        m_chunkRest = chunkSize;
    }
    m_buffer.resizeMutableBuffer(out);
    if (processData && newData) doProcessNewData(newData);
    return true;
}

void BaseHTTPLoader::completeLoad() {
    // Set before the connection closes, so that onClose does not take it for a loss. The hook may
    // itself have closed the connection, hence the test that follows.
    setState(StateDone);
    if (!m_connection) return;
    auto connection = std::move(m_connection);
    IOStream* top = std::exchange(m_top, nullptr);
    doCloseConnection(top ? top : connection.get());
}

// ---- restart, reset and failures

void BaseHTTPLoader::doRestart(bool reconnect) {
    if (!reconnect) {
        // Keeps the connection and remembers how much of the dropped body is still to be passed
        // over. The request itself is sent later by onDataReceived, which reacts to
        // StateConnected.
        m_skip = m_responseHdr && m_responseHdr->hasContentLength ? unsigned(m_responseHdr->contentLength) : 0;
        setState(StateConnected);
        if (m_responseHdr) m_responseHdr->reset();
        return;
    }
    setState(StateConnecting);
    if (m_responseHdr) m_responseHdr->reset();
    m_buffer.resizeMutableBuffer(0);
    m_bodyMark = 0;
    m_skip = 0;
    m_received = 0;
    m_chunkRest = 0;
    m_pendingChunkHeader = 0;
    RefObj::Ptr<BaseHTTPLoader> self(this, true);
    // Posted rather than run, because this is usually reached from a callback of the connection
    // being dropped. The captured reference also keeps the loader alive through the release in
    // dropConnection.
    boost::asio::post(m_io, [self] { self->iosRun(); });
    dropConnection(false);
}

// Leaves the connection without a report to the loader. A direct release needs another reference
// to be held, as doRestart does with its posted start; resetHTTPLoader goes on using its members
// and has the release deferred.
void BaseHTTPLoader::dropConnection(bool postRelease) {
    if (!m_connection) return;
    auto connection = std::move(m_connection);
    IOStream* top = std::exchange(m_top, nullptr);
    if (top) {
        // Detached before the closing, so that late callbacks of the old stream do not reach the
        // loader.
        top->setProtocol(nullptr);
        onStreamDetached(top);
    }
    m_stream = nullptr;
    connection->postClose(true);
    // The stream no longer owns the loader: its reference goes here.
    if (postRelease)
        postDestroyProtocol(m_io);
    else
        releaseRef();
}

// Makes the object ready for another setURL and run. Settings such as the proxy, the time-out and
// followRedirects stay, and the state changes without a notification.
void BaseHTTPLoader::resetHTTPLoader() {
    requestType = Protocols::HTTP::GET;
    m_state = StateIdle;
    m_skip = 0;
    m_received = 0;
    m_chunkRest = 0;
    m_pendingChunkHeader = 0;
    m_bodyMark = 0;
    m_redirects = 0;
    if (m_connection) {
        LOGF(Log::WRN, "Reset HTTP loader %p with active connection", static_cast<void*>(this));
        dropConnection(true);
    }
    body.clear();
    contentType.clear();
    m_buffer.resizeMutableBuffer(0);
    m_url.reset();
    m_originURL.reset();
    // The next start creates a new header object and calls the creation hook again.
    m_responseHdr.reset();
}

// Reports a load's first failure; later ones find a final state and return. The operation is 1 for
// connecting and the stream, 2 for sending the request and handling the response.
void BaseHTTPLoader::raiseLoadError(unsigned operation, int code, const char* text) {
    if (m_state >= 100) return;
    onExError(operation, code, text);
    // The hook may have closed the loader, and that state is kept.
    if (m_state >= 100) return;
    // Precedes iosClose, which would otherwise record StateClosed.
    setState(StateFailed);
    iosClose();
}

void BaseHTTPLoader::onStateChanged() {
    LOGF(Log::INF, "BaseHTTPLoader[%p] state changed to %u", static_cast<void*>(this), m_state);
}

void BaseHTTPLoader::onError(const char* text) {
    if (!Log::enabled(Log::FLT)) return;
    std::string url = m_url ? filterURL(m_url->getText()) : std::string();
    Log::Logger::_sPrintf(Log::FLT, __FILE__, __LINE__, "BaseHTTPLoader[%p] can't load URL [%s]: %s",
                          static_cast<void*>(this), url.c_str(), text);
}

void BaseHTTPLoader::onExError(unsigned, int, const char* text) { onError(text); }

bool BaseHTTPLoader::onRedirectReceived() { return true; }

// Accepts 2xx. An override may let other statuses through; false makes parseResponse throw.
bool BaseHTTPLoader::onFinalResponseReceived() {
    unsigned status = m_responseHdr->getStatusCode();
    return status >= 200 && status <= 299;
}

// ---- the rest of the protocol

bool BaseHTTPLoader::onIOIdle(int readTicksLeft, int writeTicksLeft) { return readTicksLeft != writeTicksLeft; }

void BaseHTTPLoader::onError(IOStream* stream, unsigned op, const Error& error) {
    ASSERT_IO_THREAD();
    if (stream != m_stream && m_stream) return;  // A connection the loader has left.
    // Reporting an error may release the remaining references while this method still runs.
    RefObj::Ptr<BaseHTTPLoader> keep(this, true);
    const bool undelimited =
        m_state == StateBody && m_responseHdr && !m_responseHdr->hasContentLength && !m_responseHdr->chunked;
    const bool endOfStream = error.isSystem() && error.code() == boost::asio::error::eof;
    // A secure stream closed without its close notification may have been cut anywhere.
    const bool cut = SSLTransport::isTruncation(error);
    // Only an orderly end of the stream ends an undelimited body; a reset or a time-out loses data.
    if (undelimited && endOfStream) {
        LOGF(Log::EVT, "BaseHTTPLoader[%p] load finished (%llu bytes by close connection)", static_cast<void*>(this),
             (unsigned long long)m_received);
        // With a final state the tests below do not apply and raiseLoadError returns at once; the
        // connection is left for onClose.
        setState(StateDone);
    }
    if (m_state < 100) {
        const auto* hdr = m_responseHdr.get();
        LOGF(Log::FLT, "BaseHTTPLoader[%p] eror on state %u, received %llu of %llu bytes, oc: %u, code: %i, msg: %s",
             static_cast<void*>(this), m_state, (unsigned long long)m_received,
             (unsigned long long)(hdr ? hdr->contentLength : 0), op, error.code(), error.message().c_str());
    }
    // Both cases get code 0 and a fixed text, so the owner sees a lost connection and not a code
    // of the stream layer.
    if ((endOfStream || cut) && m_state < 100) {
        // The server closed early: reported as a lost connection.
        raiseLoadError(1, 0, m_state == StateBody ? "Connection with server lost" : "Server not respond");
        return;
    }
    raiseLoadError(1, error.code(), error.message().c_str());
}

void BaseHTTPLoader::onClose(IOStream* stream) {
    ASSERT_IO_THREAD();
    LOGF(Log::DBG, "BaseHTTPLoader[%p] - closed (in buffer %u bytes)", static_cast<void*>(this), m_buffer.bufferSize());
    if (stream != m_stream && m_stream) return;
    RefObj::Ptr<BaseHTTPLoader> keep(this, true);
    // Cleared before the error is raised, so that iosClose finds nothing left to close.
    m_connection.reset();
    m_top = nullptr;
    if (m_state >= 100) return;
    // An undelimited body ends only with an orderly end of the stream, reported before the close (end of file,
    // or a secure stream's close notification); a close without it loses data.
    raiseLoadError(1, 0, m_state == StateBody ? "Connection with server lost" : "Server not respond");
}

void BaseHTTPLoader::destroyProtocol(IOStream* stream) {
    if (stream && stream == m_stream) m_stream = nullptr;
    // Gives back the reference taken in iosRun. It has to be the last statement, since the loader
    // may be destroyed by it.
    releaseRef();
}

}  // namespace ASIO
