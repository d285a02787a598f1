#pragma once

#include "UI/IUINotifications.h"

#include "cvn_platform_uikit/Value.h"

#include <memory>
#include <string>
#include <vector>

class SciterHTTPRequestContainer;

namespace Controllers {

// The UI host: the kit's one owner, its windows and the events sent to the pages. Main thread only.
class UIHost : public Phone::IUINotifications {
public:
    virtual ~UIHost() = default;

    virtual void initialize() = 0;
    virtual void cleanup() = 0;
    // Posts a named event with one value to every page.
    virtual void sendDataChangedEvent(const std::string& name, const sciter::value& data) = 0;

    virtual void showMainWindow() = 0;
    virtual void closeMainWindow() = 0;
    virtual bool isMainWindowOnActiveSpace() = 0;
    virtual void notifyMainWindowClosed() = 0;
    virtual void toggleFullScreenMainWindow() = 0;
    virtual void showProxyWindow() = 0;
    virtual void closeProxyWindow() = 0;
    virtual void showReportIssueWindow() = 0;
    virtual void closeReportIssueWindow() = 0;
    virtual void notifyReportIssueWindowClosed() = 0;
    virtual void showIncomingCallWindow() = 0;
    virtual void closeIncomingCallWindow() = 0;
    virtual void notifyIncomingCallWindowClosed() = 0;
    virtual void showDialpadWindow() = 0;
    virtual void closeDialpadWindow() = 0;
    virtual void notifyDialpadWindowClosed() = 0;
    virtual void showLobbyWindow() = 0;
    virtual void closeLobbyWindow() = 0;

    // The process arguments, UTF-8, program path first.
    virtual std::vector<std::string> command_line() const = 0;
    virtual SciterHTTPRequestContainer* getHTTPContainer() = 0;
};

// The application's host; empty before configure and after clean-up. Defined by the application object.
std::shared_ptr<UIHost> getUIHost();

}  // namespace Controllers
