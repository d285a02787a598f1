#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/ConnectionInfo.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

class NetClient;

// Keeps the chat's access token fresh: watches its expiry and trades the refresh token for a new pair before
// it runs out or when the login fails for authentication. Io thread only; the outcome reaches the UI client.
// Declared for the token refresh; not built yet.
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

private:
    class RefreshRequest;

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
