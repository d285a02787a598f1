#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCC/ConnectionInfo.h"

#include <cstdint>
#include <functional>
#include <string>

namespace UCC::UI {

class AClient;
class NetClient;

// Keeps the chat's access token fresh: watches its expiry and trades the refresh token for a new pair before
// it runs out or when the login fails for authentication. Io thread only; the outcome reaches the UI client.
// The tokens and the client secret never reach a log line.
class AcessTokenManager : public RefObj {
public:
    explicit AcessTokenManager(NetClient* netClient);
    ~AcessTokenManager() override;

    // Takes the token settings once.
    void init(const UCC::ConnectionInfo& info);
    // Starts a refresh now unless one is under way.
    void forceRefresh();
    // Detaches from the network client and cancels everything.
    void stop();

    // The periods of the checks and retries, in milliseconds.
    static constexpr uint32_t kFirstCheckMs = 20000;
    static constexpr uint32_t kCheckPeriodMs = 600000;
    static constexpr uint32_t kRetryMs = 10000;
    // Seconds before expiry from which a refresh starts.
    static constexpr int32_t kRefreshAhead = 43200;

    // Copies the text with the values of "access_token" and "refresh_token" masked.
    static std::string maskTokens(const Utils::EString& text);
    // Reads a successful answer of the token service; false (logged, tokens masked) when it is unusable.
    static bool readTokenAnswer(const Utils::EString& text, std::string& accessToken, std::string& refreshToken,
                                uint32_t& secondsToLive);

private:
    class RefreshRequest;
    friend class RefreshRequest;

    void check();
    void start(bool delayed);
    void onNewToken(const std::string& accessToken, const std::string& refreshToken, uint32_t secondsToLive);
    void revoke();
    void post(std::function<void(AClient&)> call);

    // Not counted; cleared by stop.
    NetClient* m_netClient;
    std::string m_accessToken;
    std::string m_refreshToken;
    // Empty: not initialised.
    std::string m_tokenServiceUrl;
    std::string m_clientId;
    std::string m_clientSecret;
    // Server Unix seconds.
    uint32_t m_expiry = 0;
    bool m_revoked = false;
    std::string m_deviceId;
    std::string m_deviceName;
    RefObj::Ptr<ASIO::Timer> m_checkTimer;
    RefObj::Ptr<RefreshRequest> m_request;
};

}  // namespace UCC::UI
