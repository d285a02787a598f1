#pragma once

#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <map>
#include <vector>

inline constexpr uint32_t kLinuxEngineId = 4;

// The window list over the facade's desktop. Everything here runs under the facade's main mutex, but for
// isWindowCaptured and isWindowOnMonitor, which callers may use without it.
class SharedItemsListLinux final : public SharedItemsList {
public:
    explicit SharedItemsListLinux(VZDesktopCapture* owner);

    void doEnumWindows() override;
    void acceptPopUpWindow(SharedItemInfo* process, SharedItemInfo* entry) override;
    bool isWindowSharedUnder(int x, int y) override;
    bool isActiveWindowShared(MonitorInfo const& monitor) override;
    bool isWindowShared(unsigned windowId) override;

    void addWindow(cvn::screencapture::WindowInfo const& window);
    bool isWindowCaptured(SILConfig* config, unsigned windowId, unsigned pid, int32_t layer, std::string const& owner,
                          bool* drawTool);
    // The windows of one capture (front to back) from the windows now on screen; returns the bounds of the shared
    // content, empty when none, in global coordinates.
    cvn::screencapture::Rect refreshWindows4capture(SILConfig* config, cvn::screencapture::Rect const& monitor);

    std::vector<uint32_t> const& captured() const { return m_captured; }
    std::vector<uint32_t> const& hidden() const { return m_hidden; }
    std::vector<cvn::screencapture::WindowInfo> const& onScreen() const { return m_onScreen; }

private:
    cvn::screencapture::ScreenSource* source() const { return owner()->screenSource(); }
    bool isMainWindow(uint32_t id) const { return m_mainWindow != 0 && id == m_mainWindow; }

    std::map<uint32_t, SharedItemInfo*> m_windowMap;
    // The windows of the last enumeration or capture, front to back.
    std::vector<cvn::screencapture::WindowInfo> m_onScreen;
    std::vector<uint32_t> m_captured;  // front to back
    std::vector<uint32_t> m_hidden;
};

class MonitorsListLinux final : public MonitorsList {
public:
    explicit MonitorsListLinux(VZDesktopCapture* owner);
    void refresh() override;

private:
    VZDesktopCapture* m_owner;
};

// The one engine: composes the selected windows of the selected monitor and checks the result for holes.
class LinuxVZCapture final : public IVZCapture {
public:
    explicit LinuxVZCapture(cvn::screencapture::ScreenSource* source);
    ~LinuxVZCapture() override;
    VZScreenImage const* captureScreen(SharedItemsList* items, SILConfig* config) override;
    bool resizeImage(int w, int h);

private:
    cvn::screencapture::ScreenSource* m_source;  // owned by the facade, which outlives its engines
    VZScreenImage m_image;
    std::vector<uint8_t> m_buffer;
    int32_t m_badBudget = 2;
};
