#include "Account/Tasks/SSOController.h"

#include "Utils/Text/Util.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <utility>

namespace SSO {
namespace {

struct Browser {
    BrowserOpener opener;
    std::string clientId;
};

Browser& browser() {
    static Browser b;
    return b;
}

}  // namespace

void setBrowserOpener(BrowserOpener opener, std::string clientId) {
    browser() = Browser{std::move(opener), std::move(clientId)};
}

const BrowserOpener& getBrowserOpener() { return browser().opener; }

std::string browserTarget(SSOBrand brand, const BrandInfoMap& table, const std::string& clientId) {
    const std::string base = infoForBrand(brand, table).webBase;
    const std::string callback = base + "/auth/callback";
    const std::string authorize = base + "/api/v4/authorize?client_id=" + clientId +
                                  "&redirect_uri=" + URL::encode(callback) + "&response_type=code&nc_web=true";
    switch (static_cast<int32_t>(brand)) {
        case 1:
        case 2:
        case 3:
            return base + "/auth/" + brandToString(brand) + "?auth_origin=" + URL::encode(authorize);
        case 4:
            return base + "/logout?redirect_uri=" + URL::encode(authorize);
        default:
            return base;
    }
}

std::string Controller::target() const {
    CVN_DCHECK_MAIN_THREAD();
    return browserTarget(m_brand, brandInfoMap(), browser().clientId);
}

void Controller::startBrowserLoginSession() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string url = target();
    // The address carries no secret: the client id is public and the tokens come back by deep link.
    LOGF(Log::EVT, "[SSO] Open browser: %s", url.c_str());
    post_to_main_thread([url] {
        if (browser().opener) browser().opener(url);
    });
}

}  // namespace SSO
