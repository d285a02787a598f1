/*
 * Carries one page request from the kit to the HTTP loader and the outcome back. On the main
 * thread the constructor copies what the kit knows into a PageHttpRequest, translatePageRequest
 * reduces that to a GET or a POST, and the base loader is set up from the result. Once the
 * loader's state reaches 100, onStateChanged queues onMainThread, which answers the kit, gives
 * back the use of its request and then tells the owner.
 */
#include "UI/Requests/SciterHTTPRequest.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Value.h"

std::string SciterHTTPRequest::global_proxy;

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Receiver through which the kit hands over a text; param must point to a std::string. A null text
// gives an empty string, whatever the length says.
void lpcstr2str(const char* str, unsigned length, void* param) {
    static_cast<std::string*>(param)->assign(str ? str : "", str ? length : 0);
}

void lpcbytes2str(const uint8_t* bytes, unsigned length, void* param) {
    static_cast<std::string*>(param)->assign(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
}

void lpcwstr2str(const char16_t* str, unsigned length, void* param) {
    *static_cast<std::string*>(param) = str ? sciter::utf16_to_utf8(std::u16string_view(str, length)) : "";
}

template <class Builder>
void addAll(Builder& builder, const std::vector<std::pair<std::string, std::string>>& parameters) {
    for (const auto& [name, value] : parameters) builder.addParameter(name.c_str(), value.c_str());
}

}  // namespace

namespace UI {

LoaderHttpRequest translatePageRequest(const PageHttpRequest& page) {
    LoaderHttpRequest out;
    if (page.type == RRT_GET) {
        Protocols::HTTP::URLBuilder builder(page.url);
        addAll(builder, page.parameters);
        out.url = builder.getText();
        return out;
    }
    out.url = page.url;
    if (page.type != RRT_POST) return out;  // other methods are fetched with GET and no body
    // Parameters win over data: a POST that has both sends only the form.
    if (!page.parameters.empty()) {
        Protocols::HTTP::ParamBuilder builder;
        addAll(builder, page.parameters);
        out.post = true;
        out.body = builder.getText();
        out.contentType = kFormType;
        return out;
    }
    // post is still false here, so a POST with nothing to send goes out as a GET.
    if (page.data.empty()) return out;
    out.post = true;
    out.body = page.data;
    out.contentType = kFormType;
    // The first header of this name decides; if its value is empty, the form type set above stays.
    for (const auto& [name, value] : page.headers) {
        if (name == "Content-Type") {
            if (!value.empty()) out.contentType = value;
            break;
        }
    }
    return out;
}

}  // namespace UI

SciterHTTPRequest::SciterHTTPRequest(SciterHTTPRequestEvents& owner, boost::asio::io_context& io,
                                     const SciterRequestAPI* api, HREQUEST request)
    : BaseHTTPLoader(io, 4096), m_owner(owner), m_api(api), m_request(request) {
    UI::PageHttpRequest page;
    m_api->RequestUrl(m_request, &lpcstr2str, &page.url);
    m_api->RequestGetRequestType(m_request, &page.type);
    unsigned count = 0;
    m_api->RequestGetNumberOfParameters(m_request, &count);
    for (unsigned i = 0; i < count; ++i) {
        std::string name, value;
        m_api->RequestGetNthParameterName(m_request, i, &lpcwstr2str, &name);
        m_api->RequestGetNthParameterValue(m_request, i, &lpcwstr2str, &value);
        page.parameters.emplace_back(std::move(name), std::move(value));
    }
    // translatePageRequest looks at data and headers only in this case, so they are not fetched
    // otherwise.
    if (page.type == RRT_POST && page.parameters.empty()) {
        m_api->RequestGetData(m_request, &lpcbytes2str, &page.data);
        count = 0;
        m_api->RequestGetNumberOfRqHeaders(m_request, &count);
        for (unsigned i = 0; i < count; ++i) {
            std::string name, value;
            m_api->RequestGetNthRqHeaderName(m_request, i, &lpcwstr2str, &name);
            m_api->RequestGetNthRqHeaderValue(m_request, i, &lpcwstr2str, &value);
            page.headers.emplace_back(std::move(name), std::move(value));
        }
    }

    UI::LoaderHttpRequest loader = UI::translatePageRequest(page);
    setURL(loader.url);
    if (loader.post) {
        requestType = Protocols::HTTP::POST;
        body = std::move(loader.body);
        contentType = std::move(loader.contentType);
    }
    try {
        setProxyAddr(global_proxy);
    } catch (const std::exception&) {
        // Not "host:port": the loader keeps the process-wide default it took when it was built.
    }
    // Last, so that a request whose URL the loader refused holds no use of the kit's request.
    m_used = m_api->RequestUse(m_request);
}

SciterHTTPRequest::~SciterHTTPRequest() = default;

// Reaches only requests built later: the constructor reads the value once, while it sets up the
// loader.
void SciterHTTPRequest::setGlobalProxy(const std::string& proxy) { global_proxy = proxy; }

void SciterHTTPRequest::onStateChanged() {
    if (getState() < 100) return;
    // The reference captured by the posted task keeps this request alive until the main thread has
    // dealt with it, even if the owner drops its own meanwhile.
    RefObj::Ptr<SciterHTTPRequest> self(this, true);
    post_to_main_thread([self] { self->onMainThread(); });
    close();
}

void SciterHTTPRequest::onMainThread() {
    CVN_DCHECK_MAIN_THREAD();
    // Must come before any use of m_owner: the container resets its token first thing in its
    // destructor, and a delivery that runs later would reach a destroyed owner. The container
    // gives back the kit's request itself, through abandon.
    if (ownerAlive.expired()) return;
    const ResponseHdr* header = getResponseHeader();
    // With no response header the status is 0, and the kit is told of a failure with 0; a 404 is
    // passed on as a failure with 404.
    const unsigned status = header ? header->getStatusCode() : 0;
    if (status == 200) {
        const std::string type = header->contentType.getMediaType().toString();
        const std::string charset = header->contentType.getCharset().toString();
        if (!type.empty()) m_api->RequestSetReceivedDataType(m_request, type.c_str());
        if (!charset.empty()) m_api->RequestSetReceivedDataEncoding(m_request, charset.c_str());
        Utils::Buffer& buffer = getBuffer();
        m_api->RequestSetSucceeded(m_request, 200, buffer.bufferData(), buffer.bufferSize());
    } else {
        m_api->RequestSetFailed(m_request, status, "");
    }
    abandon();
    m_owner.completed(RefObj::Ptr<SciterHTTPRequest>(this, true));
}

// The flag lets the use be given back at most once, however often this is called.
void SciterHTTPRequest::abandon() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_used) m_api->RequestUnUse(m_request);
    m_used = false;
}
