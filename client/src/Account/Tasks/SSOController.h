#pragma once

#include "Account/Records/Credentials.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <functional>
#include <string>

namespace SSO {

// Opens an address in the user's default browser. Main thread only.
using BrowserOpener = std::function<void(const std::string& url)>;
// The composition root sets the platform's opener and the application's client id at the web API; an empty opener
// opens nothing.
void setBrowserOpener(BrowserOpener opener, std::string clientId);
// The opener set last; empty before and after a reset.
const BrowserOpener& getBrowserOpener();

// The browser sign-in of one provider: builds the provider's sign-in address and has the browser open it. Holds only
// the brand. Main thread only.
class Controller {
public:
    explicit Controller(SSOBrand brand) : m_brand(brand) {}

    // The provider's sign-in address for this build's web sites and client id.
    std::string target() const;
    // Opens the target after the current main-thread step; may be called again to open it once more.
    void startBrowserLoginSession();

    SSOBrand brand() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_brand;
    }

private:
    SSOBrand m_brand;
};

// The sign-in address of a brand for the given brand table and client id.
std::string browserTarget(SSOBrand brand, const BrandInfoMap& table, const std::string& clientId);

}  // namespace SSO
