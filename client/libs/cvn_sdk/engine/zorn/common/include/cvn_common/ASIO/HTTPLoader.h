#pragma once

#include "cvn_common/ASIO/BaseHTTPLoader.h"

#include <string>

namespace ASIO {

// A loader with one exchangeable plug-in that watches the response header and may take over parts of the
// request (the authentication schemes). The plug-in is not consulted once a redirect has left the host the
// request was made for.
class HTTPLoader : public BaseHTTPLoader {
public:
    // Runs only inside the loader's hooks, on its io thread.
    class Plugin {
    public:
        virtual ~Plugin();
        virtual void hlpAssignLoader(HTTPLoader* loader);
        virtual void hlpDestroy();
        virtual void hlpResponseStatusLine(const Utils::EString& line, unsigned status, const Utils::EString& reason);
        virtual void hlpResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value);
        // False: the plug-in restarted the request and the loader drops this response.
        virtual bool hlpResponseHeaderParsed();
        virtual void hlpRedirectReceived();
        // True: the plug-in wrote the whole header part; false: the loader writes it with bodyLength.
        virtual bool hlpGenerateRequestHdr(std::string& out, long long& bodyLength);
        // True: the request is complete; false: the loader appends its Connection line, the empty line and the body.
        virtual bool hlpCompleteRequestBuf(std::string& out);
        // True: the plug-in sent the request itself.
        virtual bool hlpSendRequest(HTTPLoader* loader, IOStream* stream);
        // False: the header is not parsed and the response is dropped.
        virtual bool hlpCheckResponse(HTTPLoader* loader, const void* header, unsigned length);

        HTTPLoader* loader() const { return m_loader; }

    protected:
        HTTPLoader* m_loader = nullptr;  // The loader owns the plug-in and outlives it.
    };

    // Takes ownership of a non-null plug-in.
    HTTPLoader(boost::asio::io_context& io, Plugin* plugin, unsigned bufferSize);

    // Io thread. With destroyOld the old plug-in is destroyed by a call posted to the io thread (it may be the
    // caller) and null is returned; otherwise the caller gets it back.
    Plugin* replacePlugin(Plugin* newPlugin, bool destroyOld);
    Plugin* plugin() const { return m_plugin; }

protected:
    ~HTTPLoader() override;

    void generateRequestHdr(std::string& out, long long bodyLength) override;
    void completeRequestBuf(std::string& out) override;
    void onResponseHeaderCreated() override;
    void onResponseStatusLine(const Utils::EString& line, unsigned status, const Utils::EString& reason) override;
    void onResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value) override;
    bool onResponseHeaderParsed() override;
    void sendRequest() override;
    bool parseResponse(const void* header, unsigned length) override;
    bool onRedirectReceived() override;

private:
    // The plug-in while credentials may go to the current host; null otherwise.
    Plugin* activePlugin() const;

    Plugin* m_plugin = nullptr;  // Owned.
};

}  // namespace ASIO
