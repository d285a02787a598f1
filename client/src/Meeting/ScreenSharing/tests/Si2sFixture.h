/*
 * Test doubles for the three sides of the share selection's controller. The capture module passes
 * the share flags, monitor choice, lists and refresh on to a desktop capture and answers its other
 * calls with nothing or a fixed value, so a selection made through it lands in the capture's main
 * config. The owner turns requests into short strings in one list, which lets a test compare their
 * order as well as their content. The sound device answers from plain fields, and the test plays
 * the device by setting them and firing its signal.
 */
#pragma once

#include "Meeting/ScreenSharing/Si2sController.h"

#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_vzcapture/SILConfig.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <boost/signals2/signal.hpp>

#include <functional>
#include <string>
#include <vector>

// What the share selection's tests put around the controller: the capture module over the capture test backend,
// its owner and the sound device.
namespace si2s_fixture {

// The capture module's calls over the capture thread's desktop facade, as the SDK's module makes them.
class CaptureModule final : public rz::capture::ScreenCapture {
public:
    // The capture is borrowed, not owned: it must outlive the module, and it must not be null,
    // since the forwarding calls dereference it unchecked.
    explicit CaptureModule(VZDesktopCapture* capture) : m_capture(capture) {}
    void start() override {}
    void stop() override {}
    void getCursorInfo(CursorInfo&) override {}
    void getCursorShape(CursorShapeInfo&) override {}
    void addListener(rz::capture::ScreenCaptureListener*) override {}
    void removeListener(rz::capture::ScreenCaptureListener*) override {}
    // Only the flag in the main config changes here; refresh() stays a separate call.
    void setShareDesktop(bool share) override { m_capture->mainConfig()->desktopShared = share; }
    void setShareNewWindows(bool share) override { m_capture->mainConfig()->newItemsSelected = share; }
    unsigned selectMonitor(unsigned index) override { return m_capture->mainConfig()->selectMonitor(index); }
    unsigned selectedMonitorIdx() override { return m_capture->mainConfig()->selectedMonitorIdx(); }
    void setNormalizeDPI(bool) override {}
    SILConfig* createNewConfig() override { return m_capture->createNewConfig(); }
    SILConfig* mainConfig() override { return m_capture->mainConfig(); }
    MonitorsList* monitors() override { return m_capture->monitors(); }
    SharedItemsList* sharedItems() override { return m_capture->items(); }
    void addIgnoreWindow(unsigned) override {}
    void removeIgnoreWindow(unsigned) override {}
    void addForceCaptureWindow(unsigned) override {}
    void removeForceCaptureWindow(unsigned) override {}
    bool isActiveWindowShared() override { return false; }
    bool isWindowShared(unsigned) override { return false; }
    void setMainWindow(unsigned) override {}
    bool isDesktopPointShared(int, int) override { return false; }
    void selectEngine(unsigned) override {}
    unsigned currentEngine() override { return 0; }
    void refresh() override { m_capture->refresh(); }

private:
    VZDesktopCapture* m_capture;
};

// The screen-sharing controller's side: what it was asked, in order.
class Owner final : public Meeting::Si2sOwner {
public:
    // Read from a field that the start, stop and cancel requests below leave untouched, so a test
    // sets presenting itself to move the owner into or out of a presentation.
    bool isPresenting() const override { return presenting; }
    bool mayStartPresenting() const override { return mayStart; }
    void showPreviewWindow(bool show) override { calls.push_back(show ? "preview on" : "preview off"); }
    void showSi2sWindow(bool show) override { calls.push_back(show ? "window on" : "window off"); }
    void cancelPresenting() override { calls.push_back("cancel"); }
    void stopPresenting() override { calls.push_back("stop"); }
    void startPresenting(int mode, bool sound) override {
        // Mode 2 with sound is recorded as "start 2 sound", without it as "start 2".
        calls.push_back("start " + std::to_string(mode) + (sound ? " sound" : ""));
    }
    void pausePresenting() override { calls.push_back("pause"); }
    void resumePresenting() override { calls.push_back("resume"); }
    void selectDirectorScreen(int index) override { calls.push_back("director " + std::to_string(index)); }

    bool presenting = false;
    bool mayStart = true;
    std::vector<std::string> calls;
};

class SoundDevice final : public Meeting::Si2sSoundSharing {
public:
    bool supported() const override { return true; }
    bool installationInProgress() const override { return installing; }
    bool isInstalled() const override { return installed; }
    void install() override {
        // An installation begins but does not end here: installed stays false until the test sets
        // it. Each request counts, a repeated one included.
        ++installs;
        installing = true;
    }
    boost::signals2::connection connectDeviceState(std::function<void(int)> slot) override {
        return deviceState.connect(slot);
    }

    bool installing = false;
    bool installed = false;
    int installs = 0;
    // Firing this leaves installing and installed as they are, so a test that plays a finished
    // installation sets the fields before the signal; slots that query the device then see the new
    // state.
    boost::signals2::signal<void(int)> deviceState;
};

}  // namespace si2s_fixture
