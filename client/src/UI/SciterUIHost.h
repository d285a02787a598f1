#pragma once

#include "UI/Host/Frame.h"
#include "UI/Requests/SciterHTTPRequestContainer.h"
#include "UI/UIHost.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Om.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SciterConfig;

namespace sciter {
class debug_output;
}

namespace Controllers {

// The one owner of the UI kit: configures it, serves the archive, owns the top-level windows, the root script object
// while a window needs it, and the events sent to the pages. Main thread only.
class SciterUIHost final : public UIHost {
public:
    // The pages' root script object (the composition makes the script objects' root, ScriptOM): the asset, of which
    // the host holds one reference, and what tells it that the meeting ended (before the pages hear it).
    struct RootObject {
        sciter::om::iasset* asset = nullptr;
        std::function<void()> meetingEnded;
    };
    // Called each time a window needs the root and none is registered.
    using RootObjectFactory = std::function<RootObject()>;

    // Request container, configuration, kit set-up, blur patterns.
    explicit SciterUIHost(RootObjectFactory makeRootObject);
    ~SciterUIHost() override;

    void notifyResourcesChange() override;
    void notifyResourceItemChange(const std::string& id) override;
    void notifyCountersChange() override;
    void notifyPhoneStateChange() override;
    void notifyIncomingCallChange() override;
    void notifyCallStarted() override;
    void notifyCallStartError(const std::string& errorId) override;
    void notifyDialerChange(const std::string& number) override;

    void initialize() override;
    void cleanup() override;
    void sendDataChangedEvent(const std::string& name, const sciter::value& data) override;

    void showMainWindow() override;
    void closeMainWindow() override;
    bool isMainWindowOnActiveSpace() override;
    void notifyMainWindowClosed() override;
    void toggleFullScreenMainWindow() override;
    void showProxyWindow() override;
    void closeProxyWindow() override;
    void showReportIssueWindow() override;
    void closeReportIssueWindow() override;
    void notifyReportIssueWindowClosed() override;
    void showIncomingCallWindow() override;
    void closeIncomingCallWindow() override;
    void notifyIncomingCallWindowClosed() override;
    void showDialpadWindow() override;
    void closeDialpadWindow() override;
    void notifyDialpadWindowClosed() override;
    void showLobbyWindow() override;
    void closeLobbyWindow() override;

    std::vector<std::string> command_line() const override;
    SciterHTTPRequestContainer* getHTTPContainer() override;

    void setupSciter();
    void loadSSBlurPatterns();
    void setupOM();
    void cleanupOM();
    void reopenMainWindow();
    void onMeetingChanged(bool started);
    void onLangChanged();

    sciter::om::iasset* rootObject() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_om;
    }
    Frame* mainWindow() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_mainWindow.ptr();
    }
    Frame* proxyWindow() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_proxyWindow.ptr();
    }
    Frame* reportIssueWindow() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_reportIssueWindow.ptr();
    }
    Frame* incomingCallWindow() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_incomingCallWindow.ptr();
    }
    Frame* dialpadWindow() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_dialpadWindow.ptr();
    }
    Frame* lobbyWindow() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_lobbyWindow.ptr();
    }

private:
    std::unique_ptr<sciter::debug_output> m_debugOutput;
    std::shared_ptr<SciterConfig> m_config;
    sciter::om::hasset<Frame> m_mainWindow;
    sciter::om::hasset<Frame> m_proxyWindow;
    sciter::om::hasset<Frame> m_reportIssueWindow;
    sciter::om::hasset<Frame> m_incomingCallWindow;
    sciter::om::hasset<Frame> m_dialpadWindow;
    sciter::om::hasset<Frame> m_lobbyWindow;
    std::vector<boost::signals2::scoped_connection> m_connections;
    bool m_reopening = false;
    const RootObjectFactory m_makeRootObject;
    sciter::om::iasset* m_om = nullptr;
    std::function<void()> m_meetingEnded;
    SciterHTTPRequestContainer m_httpContainer;
    // Steps the host queued on the scheduler check it first: they may run after the host is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Controllers
