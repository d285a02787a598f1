#include "cvn_libucc_ui/UCC/UI/AcessTokenManager.h"

#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace UCC::UI {

namespace access_token_manager {

// The values of the token keys in an answer, read as text: the answer may not parse.
std::vector<std::string> tokenValues(const std::string& text) {
    std::vector<std::string> values;
    for (const char* key : {"\"access_token\"", "\"refresh_token\""}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            size_t pos = at + std::char_traits<char>::length(key);
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == ':' || text[pos] == '\t')) ++pos;
            if (pos >= text.size() || text[pos] != '"') continue;
            size_t end = pos + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            values.push_back(text.substr(pos + 1, std::min(end, text.size()) - pos - 1));
        }
    }
    return values;
}

// A parser's message quotes a piece of the answer, which may hold all or part of a token: every run of four or more
// characters of a token value is masked.
std::string maskTokenPieces(const std::string& what, const std::vector<std::string>& values) {
    constexpr size_t kShortest = 4;
    std::string out;
    for (size_t i = 0; i < what.size();) {
        size_t longest = 0;
        for (const std::string& value : values)
            for (size_t length = std::max(longest + 1, kShortest); i + length <= what.size(); ++length) {
                if (value.find(what.data() + i, 0, length) == std::string::npos) break;
                longest = length;
            }
        if (longest >= kShortest) {
            out += "***";
            i += longest;
        } else {
            out += what[i++];
        }
    }
    return out;
}

void logTokenException(const char* what, const Utils::EString& text) {
    const std::string masked = AcessTokenManager::maskTokens(text);
    const std::string reason =
        maskTokenPieces(what, tokenValues(std::string(text.data() ? text.data() : "", text.size())));
    LOGF(Log::PNC, "Exception in refresh token manager: %s, response:\r\n%.*s", reason.c_str(), int(masked.size()),
         masked.data());
}

}  // namespace access_token_manager

class AcessTokenManager::RefreshRequest final : public ASIO::BaseHTTPLoader {
public:
    RefreshRequest(AcessTokenManager* manager, boost::asio::io_context& io)
        : BaseHTTPLoader(io, 4096), m_manager(manager, true) {
        // The body carries the refresh token and the client secret: it goes nowhere else.
        followRedirects = false;
        maxBodySize = 64 * 1024;
    }

    void send() {
        AcessTokenManager& m = *m_manager;
        std::string url = m.m_tokenServiceUrl;
        Protocols::HTTP::appendPath(url, "token");
        Protocols::HTTP::ParamBuilder form;
        form.addParameter("client_id", m.m_clientId.c_str());
        form.addParameter("client_secret", m.m_clientSecret.c_str());
        form.addParameter("grant_type", "refresh_token");
        form.addParameter("refresh_token", m.m_refreshToken.c_str());
        if (!m.m_deviceId.empty()) form.addParameter("device_id", m.m_deviceId.c_str());
        if (!m.m_deviceName.empty()) form.addParameter("device_name", m.m_deviceName.c_str());
        body = form.getText();
        contentType = "application/x-www-form-urlencoded";
        requestType = Protocols::HTTP::POST;
        ioTimeout = 20;
        try {
            setURL(url);
            run();
        } catch (const std::exception& e) {
            LOGF(Log::PNC, "Exception in refresh token manager: %s", e.what());
            retry();
        }
    }

    void stopRetry() {
        if (m_retryTimer) m_retryTimer->stop();
    }

    // Waits, then sends (again) while the manager still has its network client.
    void sendLater(bool reset) {
        if (!m_retryTimer) m_retryTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(ioContext()));
        RefObj::Ptr<RefreshRequest> self(this, true);
        m_retryTimer->oneShot(kRetryMs, [self, reset] {
            if (!self->m_manager->m_netClient) return;
            if (reset) self->resetHTTPLoader();
            self->send();
        });
    }

protected:
    ~RefreshRequest() override {
        if (m_retryTimer) m_retryTimer->stop();
    }

    bool onFinalResponseReceived() override { return true; }

    void onStateChanged() override {
        AcessTokenManager& m = *m_manager;
        if (!m.m_netClient) {
            LOGF(Log::PNC, "UCC::UI ignore response for not alive access token manager %p", static_cast<void*>(&m));
            return;
        }
        const unsigned state = getState();
        if (state < 100) return;
        // Only the current request speaks for the manager.
        if (m.m_request.get() != this) return;
        const Utils::Buffer& buffer = getBuffer();
        const Utils::EString text(reinterpret_cast<const char*>(buffer.bufferData()), buffer.bufferSize());
        if (state != StateDone) {
            retry();
            return;
        }
        if (Log::enabled(Log::DBG)) {
            const std::string masked = maskTokens(text);
            LOGF(Log::DBG, "UCC::UI refresh token response: %.*s", int(masked.size()), masked.data());
        }
        const ResponseHdr* hdr = getResponseHeader();
        if (!hdr) {
            retry();
            return;
        }
        const unsigned status = hdr->getStatusCode();
        if (status >= 200 && status <= 299) {
            std::string access;
            std::string refresh;
            uint32_t ttl = 0;
            if (!readTokenAnswer(text, access, refresh, ttl)) {
                retry();
                return;
            }
            m.onNewToken(access, refresh, ttl);
            return;
        }
        if (status >= 400 && status <= 499) {
            JSON::Object object;
            try {
                object.parse(text);
            } catch (const std::exception& e) {
                access_token_manager::logTokenException(e.what(), text);
                retry();
                return;
            }
            if (object.string("error", "") == "invalid_grant") {
                LOGF(Log::FLT, "UCC::UI noken revoked");
                m.revoke();
                return;
            }
            const std::string masked = maskTokens(text);
            LOGF(Log::PNC, "UCC::UI unknown error on token refresh: %.*s", int(masked.size()), masked.data());
        }
        retry();
    }

private:
    void retry() {
        const Utils::Buffer& buffer = getBuffer();
        const std::string masked =
            maskTokens(Utils::EString(reinterpret_cast<const char*>(buffer.bufferData()), buffer.bufferSize()));
        LOGF(Log::PNC, "UCC::UI failed update access token, in data buffer: %.*s", int(masked.size()), masked.data());
        LOGF(Log::DBG, "UCC::UI retry update toke in 10 seconds");
        sendLater(true);
    }

    RefObj::Ptr<AcessTokenManager> m_manager;
    RefObj::Ptr<ASIO::Timer> m_retryTimer;
};

bool AcessTokenManager::readTokenAnswer(const Utils::EString& text, std::string& access, std::string& refresh,
                                        uint32_t& ttl) {
    try {
        JSON::Object object;
        object.parse(text);
        access = object.string("access_token", "");
        refresh = object.string("refresh_token", "");
        ttl = object.u32("expires_in", 0);
        if (access.empty()) Exception::raise("Access token not found");
        if (refresh.empty()) Exception::raise("Refresh token not found");
        return true;
    } catch (const std::exception& e) {
        access_token_manager::logTokenException(e.what(), text);
    } catch (...) {
        LOGF(Log::PNC, "Unknown exception in refresh token manager");
    }
    return false;
}

AcessTokenManager::AcessTokenManager(NetClient* netClient) : m_netClient(netClient) {
    LOGF(Log::DG2, "UCC::UI::AcessTokenManager[%p]::AcessTokenManager()", static_cast<void*>(this));
}

AcessTokenManager::~AcessTokenManager() {
    LOGF(Log::DG2, "UCC::UI::AcessTokenManager[%p]::~AcessTokenManager()", static_cast<void*>(this));
}

void AcessTokenManager::init(const UCC::ConnectionInfo& info) {
    if (info.accessToken.empty() || info.refreshToken.empty() || info.tokenUrl.empty()) {
        LOGF(Log::EVT, "UCC::UI AcessTokenManager ignore connection info, no necessary information provided");
        return;
    }
    if (!m_tokenServiceUrl.empty()) {
        if (info.accessToken == m_accessToken && info.refreshToken == m_refreshToken &&
            info.tokenUrl == m_tokenServiceUrl)
            return;
        LOGF(Log::PNC, "UCC::UI AcessTokenManager information changed but ignored");
        return;
    }
    if (!m_netClient) return;
    CVN_DCHECK_IO_THREAD(m_netClient->io());
    m_accessToken = info.accessToken;
    m_refreshToken = info.refreshToken;
    m_tokenServiceUrl = info.tokenUrl;
    m_clientId = info.clientId;
    m_clientSecret = info.clientSecret;
    m_expiry = info.tokenExpiresAt;
    m_deviceId = info.deviceInfo.deviceId;
    m_deviceName = info.deviceInfo.deviceName;
    LOGF(Log::EVT, "UCC::UI AcessTokenManager inited");
    if (m_checkTimer) m_checkTimer->stop();
    m_checkTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_netClient->io()));
    RefObj::Ptr<AcessTokenManager> self(this, true);
    m_checkTimer->oneShot(kFirstCheckMs, [self] { self->check(); });
}

void AcessTokenManager::check() {
    if (!m_netClient || m_revoked) return;
    if (!m_request) {
        const int32_t left = int32_t(m_expiry - m_netClient->io_serverTimeSec());
        if (left < kRefreshAhead) {
            LOGF(Log::EVT, "UCC::UI access token expired in %i seconds (at %u), start refresh now", left, m_expiry);
            start(true);
        } else {
            LOGF(Log::DBG, "UCC::UI access token expired in %i seconds", left);
        }
    }
    if (!m_netClient || !m_checkTimer) return;
    RefObj::Ptr<AcessTokenManager> self(this, true);
    m_checkTimer->oneShot(kCheckPeriodMs, [self] { self->check(); });
}

void AcessTokenManager::forceRefresh() {
    if (m_netClient) CVN_DCHECK_IO_THREAD(m_netClient->io());
    if (m_request) {
        LOGF(Log::DBG, "UCC::UI AcessTokenManager force refresh ignored, refresh in progress");
        return;
    }
    start(false);
}

void AcessTokenManager::start(bool delayed) {
    if (!m_netClient) return;
    if (m_revoked || m_tokenServiceUrl.empty()) {
        LOGF(Log::DBG, "UCC::UI access token manager ignore start (%i, %i)", m_revoked ? 1 : 0,
             m_tokenServiceUrl.empty() ? 1 : 0);
        // A refresh that cannot run ends the sign-in for good: its owner hears so instead of waiting for ever.
        post([](AClient& client) { client.notifyTokenRevoked(); });
        return;
    }
    post([](AClient& client) { client.notifyTokenRefreshStarted(); });
    m_netClient->io_incIO();
    m_request = RefObj::Ptr<RefreshRequest>(new RefreshRequest(this, m_netClient->io()));
    if (delayed)
        m_request->sendLater(false);
    else
        m_request->send();
}

void AcessTokenManager::onNewToken(const std::string& accessToken, const std::string& refreshToken,
                                   uint32_t secondsToLive) {
    m_request = RefObj::Ptr<RefreshRequest>();
    m_netClient->io_decIO();
    m_expiry = m_netClient->io_serverTimeSec() + secondsToLive;
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    const uint32_t expiry = m_expiry;
    post([accessToken, refreshToken, expiry](AClient& client) {
        client.notifyTokenUpdated(accessToken, refreshToken, expiry);
    });
}

void AcessTokenManager::revoke() {
    m_revoked = true;
    m_request = RefObj::Ptr<RefreshRequest>();
    m_netClient->io_decIO();
    post([](AClient& client) { client.notifyTokenRevoked(); });
}

void AcessTokenManager::post(std::function<void(AClient&)> call) {
    NetClient* net = m_netClient;
    if (!net || !net->isClientAlive(0)) return;
    RefObj::Ptr<NetClient> keep(net, true);
    net->io_post2ui(0, [keep, call = std::move(call)] {
        if (AClient* client = keep->uiClient()) call(*client);
    });
}

void AcessTokenManager::stop() {
    m_netClient = nullptr;
    if (m_checkTimer) m_checkTimer->stop();
    m_checkTimer = RefObj::Ptr<ASIO::Timer>();
    if (RefObj::Ptr<RefreshRequest> request = std::move(m_request)) {
        request->stopRetry();
        request->close();
    }
}

std::string AcessTokenManager::maskTokens(const Utils::EString& text) {
    std::string out(text.data() ? text.data() : "", text.size());
    for (const char* key : {"\"access_token\"", "\"refresh_token\""}) {
        size_t from = 0;
        for (int guard = 0; guard < 64; ++guard) {
            const size_t at = out.find(key, from);
            if (at == std::string::npos) break;
            size_t pos = at + std::char_traits<char>::length(key);
            while (pos < out.size() && (out[pos] == ' ' || out[pos] == ':' || out[pos] == '\t')) ++pos;
            if (pos >= out.size() || out[pos] != '"') {
                from = pos;
                continue;
            }
            size_t end = pos + 1;
            while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
            out.replace(pos + 1, std::min(end, out.size()) - pos - 1, "***");
            from = pos + 5;
        }
    }
    return out;
}

}  // namespace UCC::UI
