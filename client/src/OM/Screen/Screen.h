#pragma once

#include "OM/Meeting/PostMeetingPopup.h"
#include "OM/Screen/Home.h"
#include "OM/Values/ControllerAdaptor.h"
#include "Screen/ScreenController.h"

#include <memory>
#include <string>

namespace OM {

// The screen controller as the pages see it: ScriptOM's `screen`. Main thread only.
class Screen : public ControllerAdaptor<Screen, ::Screen::ScreenController> {
public:
    explicit Screen(std::shared_ptr<::Screen::ScreenController> controller);
    ~Screen() override;

    // The home screen's object, made on first read and kept; undefined when the screen has no home screen.
    sciter::value home();

    sciter::value getState();
    sciter::value getProfile();
    void modalBoxResponse(std::string response);
    void showModalBox(std::string title, std::string message);
    void showMainWindow();
    void goToScreen(sciter::value screen);
    void backToCall();
    void showSettings(sciter::value panel, std::string source);
    void closeSettings();
    void notAvailable(std::string name);
    void notifyMainWindowClosed();
    void notifyReportIssueWindowClosed();
    void notifyIncomingCallWindowClosed();
    void notifyDialpadWindowClosed();
    void closeDialpadWindow();
    void setFrontendModalState(bool shown);
    void setWindowOnMonitor(int monitor);
    bool closeMainWindowRequest();
    void notifyMainWindowActivate(int reason);
    void testShowModal(int kind);
    bool setCounterIcon(int count);
    void switchToProxyWindow();
    sciter::value getCurrentBanner();
    void closeUpdateBanner();
    // The post-meeting popups' object, made on first read and kept.
    sciter::value postMeetingPopup();
    sciter::value updateProgress();

    som_passport_t* asset_get_passport() const override;

private:
    sciter::om::hasset<Home> m_home;
    sciter::om::hasset<PostMeetingPopup> m_postMeetingPopup;
};

// The published forms of the controller's state, of a modal box and of the update progress.
sciter::value screenStateValue(const ::Screen::ScreenController::State& state);
sciter::value modalBoxValue(const ::Screen::ModalBox& box);
sciter::value updateProgressValue(const ::Screen::ScreenServices::UpdateProgress& progress);
// Settings panel names: "general" 1 ... "updates" 10; anything else 0.
int settingsPanelOf(const std::string& name);

}  // namespace OM
