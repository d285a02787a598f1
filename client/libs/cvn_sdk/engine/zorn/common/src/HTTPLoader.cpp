/*
 * Lets a plug-in take part in an HTTP exchange run by the base loader. Request and response steps
 * first ask activePlugin(), which hands the plug-in out only while credentials are allowed. Where
 * the plug-in declines, or none is available, the base class does the work. The loader destroys
 * the plug-in it still holds at its own end, so ownership passes to it through the constructor or
 * replacePlugin().
 */
#include "cvn_common/ASIO/HTTPLoader.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <memory>

namespace ASIO {
namespace {

// Destroys a replaced plug-in when the posted call runs, or when the io context drops the call unrun.
struct PluginDisposal {
    explicit PluginDisposal(HTTPLoader::Plugin* p) : plugin(p) {}
    PluginDisposal(const PluginDisposal&) = delete;
    PluginDisposal& operator=(const PluginDisposal&) = delete;
    ~PluginDisposal() {
        if (plugin) plugin->hlpDestroy();
    }
    HTTPLoader::Plugin* plugin;
};

}  // namespace

HTTPLoader::Plugin::~Plugin() = default;
void HTTPLoader::Plugin::hlpAssignLoader(HTTPLoader* loader) { m_loader = loader; }
// A plug-in that keeps this default must have been created with new; one with another lifetime
// overrides it.
void HTTPLoader::Plugin::hlpDestroy() { delete this; }
// The defaults from here on answer as if no plug-in were set: false from a request hook sends the
// loader on to the base class, and true from a response hook raises no objection.
void HTTPLoader::Plugin::hlpResponseStatusLine(const Utils::EString&, unsigned, const Utils::EString&) {}
void HTTPLoader::Plugin::hlpResponseHeaderEntry(const Utils::EString&, const Utils::EString&) {}
bool HTTPLoader::Plugin::hlpResponseHeaderParsed() { return true; }
void HTTPLoader::Plugin::hlpRedirectReceived() {}
bool HTTPLoader::Plugin::hlpGenerateRequestHdr(std::string&, long long&) { return false; }
bool HTTPLoader::Plugin::hlpCompleteRequestBuf(std::string&) { return false; }
bool HTTPLoader::Plugin::hlpSendRequest(HTTPLoader*, IOStream*) { return false; }
bool HTTPLoader::Plugin::hlpCheckResponse(HTTPLoader*, const void*, unsigned) { return true; }

HTTPLoader::HTTPLoader(boost::asio::io_context& io, Plugin* plugin, unsigned bufferSize)
    : BaseHTTPLoader(io, bufferSize), m_plugin(plugin) {
    if (m_plugin) m_plugin->hlpAssignLoader(this);
}

HTTPLoader::~HTTPLoader() {
    if (m_plugin) m_plugin->hlpDestroy();
}

// Returns the old plug-in, now owned by the caller, when destroyOld is false; otherwise returns
// null and disposes of it later. The old one loses its loader pointer before the new one is
// installed.
HTTPLoader::Plugin* HTTPLoader::replacePlugin(Plugin* newPlugin, bool destroyOld) {
    Plugin* old = m_plugin;
    if (old) old->hlpAssignLoader(nullptr);
    m_plugin = newPlugin;
    if (m_plugin) m_plugin->hlpAssignLoader(this);
    if (!destroyOld || !old) return old;
    auto disposal = std::make_shared<PluginDisposal>(old);
    // post() never runs the call inline, so a plug-in replaced from within one of its own hooks is
    // not deleted while that hook is still on the stack.
    boost::asio::post(ioContext(), [disposal] {});
    return nullptr;
}

HTTPLoader::Plugin* HTTPLoader::activePlugin() const { return credentialsAllowed() ? m_plugin : nullptr; }

void HTTPLoader::generateRequestHdr(std::string& out, long long bodyLength) {
    if (Plugin* p = activePlugin())
        if (p->hlpGenerateRequestHdr(out, bodyLength)) return;
    BaseHTTPLoader::generateRequestHdr(out, bodyLength);
}

void HTTPLoader::completeRequestBuf(std::string& out) {
    if (Plugin* p = activePlugin())
        if (p->hlpCompleteRequestBuf(out)) return;
    BaseHTTPLoader::completeRequestBuf(out);
}

void HTTPLoader::onResponseHeaderCreated() { responseHdr()->owner = this; }

void HTTPLoader::onResponseStatusLine(const Utils::EString& line, unsigned status, const Utils::EString& reason) {
    if (Plugin* p = activePlugin()) p->hlpResponseStatusLine(line, status, reason);
}

void HTTPLoader::onResponseHeaderEntry(const Utils::EString& name, const Utils::EString& value) {
    if (Plugin* p = activePlugin()) p->hlpResponseHeaderEntry(name, value);
}

bool HTTPLoader::onResponseHeaderParsed() {
    Plugin* p = activePlugin();
    return p ? p->hlpResponseHeaderParsed() : true;
}

void HTTPLoader::sendRequest() {
    if (Plugin* p = activePlugin())
        if (p->hlpSendRequest(this, m_stream)) return;
    BaseHTTPLoader::sendRequest();
}

bool HTTPLoader::parseResponse(const void* header, unsigned length) {
    if (Plugin* p = activePlugin())
        if (!p->hlpCheckResponse(this, header, length)) return false;
    return BaseHTTPLoader::parseResponse(header, length);
}

// Goes to m_plugin directly, not through activePlugin(), so the plug-in hears of a redirect even
// when credentials are not allowed.
bool HTTPLoader::onRedirectReceived() {
    if (m_plugin) m_plugin->hlpRedirectReceived();
    return true;
}

}  // namespace ASIO
