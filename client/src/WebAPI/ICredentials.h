#pragma once

#include <memory>
#include <string>

namespace WebAPI {

// The signed-in account's tokens as the web service uses them: the access token its own calls carry, and where a
// renewed pair goes. The account controller is one.
class ICredentials {
public:
    // The signed-in account's access token; empty while no one is signed in.
    virtual std::string signedInAccessToken() = 0;
    // A renewed token pair, kept for the signed-in account.
    virtual void updateTokens(const std::string& accessToken, const std::string& refreshToken) = 0;

protected:
    ICredentials() = default;
    ~ICredentials() = default;
};

// The signed-in account's credentials, the application's account controller; empty while there is none. Any thread.
// Defined by the composition root.
std::shared_ptr<ICredentials> getCredentials();

}  // namespace WebAPI
