#pragma once

#include "cvn_common/Protocols/HTTP/EContentType.h"
#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/Protocols/HTTP/RequestType.h"
#include "cvn_common/Protocols/IProtocol.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/EString.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Protocols::HTTP {
class URL;
}

namespace ASIO {

class ClientConnection;
class IOStream;

// HTTP/1.1 client for one request at a time: connects (directly, through a proxy, with TLS for https and wss),
// writes the request, follows 301/302 redirects and receives the body into its buffer. Owners derive from it,
// set the request fields and learn the outcome through onStateChanged and onExError.
// Everything after run() happens on the io thread of the loader's io context; run() and close() may be called
// from any thread.
class BaseHTTPLoader : public RefObj, public Protocols::IProtocol {
public:
    enum State : unsigned {
        StateIdle = 0,
        StateConnecting = 1,
        StateConnected = 2,
        StateRequestSent = 3,
        StateBody = 4,
        StateFailed = 101,
        StateDone = 102,
        StateClosed = 103,
    };

    // Redirects followed for one load; one more fails it.
    static constexpr unsigned kMaxRedirects = 10;
    // A response header block may not be larger.
    static constexpr unsigned kMaxHeaderSize = 64 * 1024;
    // Default of maxBodySize.
    static constexpr uint64_t kDefaultMaxBodySize = 256ull * 1024 * 1024;

    struct ProxyInfo {
        std::string host;
        unsigned port = 0;
    };

    class ResponseHdr : public Protocols::HTTP::Response {
    public:
        ResponseHdr();
        ~ResponseHdr() override;

        // Raises on a malformed status line.
        void applyFirstLine(const Utils::EString& line) override;
        // Tells the owner of the entry, then keeps Content-Length, Transfer-Encoding, Content-Type and Location.
        // Raises on a length that is not a decimal number, two different lengths and a transfer coding other
        // than chunked.
        void addParam(const Utils::EString& name, const Utils::EString& value) override;
        void reset() override;

        // Told of the status line and of every entry; set only by HTTPLoader.
        BaseHTTPLoader* owner = nullptr;
        std::string statusText;
        uint64_t contentLength = 0;
        bool chunked = false;
        bool hasContentLength = false;
        std::string location;
        std::string contentTypeText;
        // Slices into contentTypeText.
        Protocols::HTTP::EContentType contentType;
    };

    BaseHTTPLoader(boost::asio::io_context& io, unsigned bufferSize);

    // Owner's thread, before run(). Raises "Malformed URL '%s'".
    void setURL(const std::string& url);
    // "host:port"; raises on anything else.
    void setProxyAddr(const std::string& hostAndPort);
    static ProxyInfo DefaultProxy();
    static void setDefaultProxy(const ProxyInfo& proxy);

    // Any thread. Raises when no URL is set or the loader ran already.
    void run();
    // Any thread; the loader ends in state 103 unless it already finished.
    void close();
    // Io thread.
    void iosClose();
    // Io thread (or before run): back to state 0, ready for another run.
    virtual void resetHTTPLoader();
    // Io thread: starts the request again, on a new connection or (after a response whose body is skipped) on
    // the current one. For owners and authentication plug-ins.
    virtual void doRestart(bool reconnect);

    // Request fields, set by the owner before run().
    ProxyInfo proxy;
    unsigned ioTimeout = 0;  // Seconds without received data before the load fails; 0 is none.
    bool verifyPeerName = true;
    Protocols::HTTP::RequestType requestType = Protocols::HTTP::GET;
    std::string body;
    std::string contentType;
    const char* connectionValue = "close";  // Null writes no Connection line.
    bool processData = false;               // Pass every piece of body data to doProcessNewData.
    bool logBodyData = true;
    // Announced lengths and bodies kept in the buffer may not exceed this; the load fails instead.
    uint64_t maxBodySize = kDefaultMaxBodySize;
    // Off for requests that carry credentials in their body (sign-in, tokens): any redirect fails the load.
    bool followRedirects = true;

    unsigned getState() const { return m_state; }
    const Protocols::HTTP::URL* getURL() const { return m_url.get(); }
    // Null before the first run.
    const ResponseHdr* getResponseHeader() const { return m_responseHdr.get(); }
    Utils::Buffer& getBuffer() { return m_buffer; }
    uint64_t getReceived() const { return m_received; }

    // Connections of this loader resolve every name to these addresses.
    void setResolvedAddressesForTesting(std::vector<std::string> addresses);

    // Protocol of the connection; io thread.
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    void onConnected(IOStream* stream) override;
    bool onDataReceived(IOStream* stream, void*& data, size_t& size) override;
    void onError(IOStream* stream, unsigned op, const Error& error) override;
    void onClose(IOStream* stream) override;
    void destroyProtocol(IOStream* stream) override;

protected:
    ~BaseHTTPLoader() override;

    virtual void generateRequestHdr(std::string& out, long long bodyLength);
    virtual void completeRequestBuf(std::string& out);
    virtual ResponseHdr* createResponseHeader();
    virtual void onResponseHeaderCreated();
    virtual void onResponseStatusLine(const Utils::EString& line, unsigned status, const Utils::EString& reason);
    virtual void onResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value);
    virtual bool onResponseHeaderParsed();
    virtual void doStartConnection(Protocols::IProtocol* protocol);
    virtual void doCloseConnection(IOStream* stream);
    virtual void sendRequest();
    virtual bool parseResponse(const void* header, unsigned length);
    virtual void prepareDataBuffer();
    // The newest count body bytes are the last ones of the buffer (before an incomplete chunk-size line).
    virtual void doProcessNewData(unsigned count);
    virtual void onStateChanged();
    virtual void onError(const char* text);
    virtual void onExError(unsigned operation, int code, const char* text);
    virtual bool onRedirectReceived();
    virtual bool onFinalResponseReceived();

    void iosRun();
    void setState(unsigned state);
    // One failure report per load: the first call while the state is below 100 wins.
    void raiseLoadError(unsigned operation, int code, const char* text);
    // False when credentials must stay back: the request left the host (or port) it was given for, or went
    // from https to http.
    bool credentialsAllowed() const;

    ResponseHdr* responseHdr() { return m_responseHdr.get(); }
    boost::asio::io_context& ioContext() { return m_io; }

private:
    friend class ResponseHdr;

    bool checkResponseHeader();
    bool onNewData_plain(unsigned count);
    bool onNewData_chunked(unsigned count);
    void completeLoad();
    void sendRequestGuarded();
    void followRedirect();
    // Detaches the loader from its connection and closes it; the connection's reference is released now or,
    // when posted, on the io thread.
    void dropConnection(bool postRelease);
    bool growBuffer(uint32_t wanted);

    boost::asio::io_context& m_io;
    const unsigned m_bufferSize;
    std::unique_ptr<Protocols::HTTP::URL> m_url;
    std::unique_ptr<Protocols::HTTP::URL> m_originURL;  // The URL the owner gave; credentials belong to it.
    unsigned m_state = StateIdle;
    boost::shared_ptr<ClientConnection> m_connection;
    IOStream* m_top = nullptr;  // The stream that owns the loader as protocol; lives while m_connection does.
    Utils::Buffer m_buffer;
    uint32_t m_bodyMark = 0;  // Bytes at the front of the buffer already handed to the body handlers.
    unsigned m_skip = 0;
    std::unique_ptr<ResponseHdr> m_responseHdr;
    uint64_t m_received = 0;
    uint64_t m_chunkRest = 0;
    unsigned m_pendingChunkHeader = 0;
    unsigned m_redirects = 0;
    std::vector<std::string> m_resolvedForTesting;
};

}  // namespace ASIO
