/*
 * Turns two event sources of the GLib main loop into plain callbacks: the file descriptor of a
 * udev monitor for cameras and two GdkDisplay signals for monitors. Both are set up in the
 * constructor, and each can be missing without affecting the other. The C callbacks receive the
 * object as a raw pointer, so the destructor detaches them before anything they use goes away.
 */
#include "cvn_platform_devices/HotplugWatch.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Udev.h"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <libudev.h>

#include <vector>

namespace cvn::devices {
namespace {

class LinuxHotplugWatch final : public HotplugWatch {
public:
    LinuxHotplugWatch(std::function<void()> camerasChanged, std::function<void()> monitorsChanged)
        : m_cameras(std::move(camerasChanged)), m_monitors(std::move(monitorsChanged)) {
        watchCameras();
        watchMonitors();
    }

    ~LinuxHotplugWatch() override {
        // An id of 0 means the source was not added. It is removed here because the descriptor
        // belongs to m_monitor, which is released after this body.
        if (m_sourceId != 0) g_source_remove(m_sourceId);
        for (gulong id : m_displayHandlers) g_signal_handler_disconnect(m_display, id);
        if (m_display) g_object_unref(m_display);
    }

private:
    void watchCameras() {
        m_udev.reset(udev_new());
        // The "udev" group delivers events after the udev daemon has processed them, so the device
        // node is set up by then.
        if (m_udev) m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
        // The filter is added before receiving starts, so no event of another subsystem is queued.
        // If a step fails, the later ones are skipped and m_monitor ends up empty.
        if (!m_monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor.get()) < 0) {
            LOGF(Log::INF, "[devices] no device events: cameras are read at start only");
            m_monitor.reset();
            return;
        }
        m_sourceId = g_unix_fd_add(udev_monitor_get_fd(m_monitor.get()), G_IO_IN, &LinuxHotplugWatch::onUdev, this);
    }

    void watchMonitors() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) {
            LOGF(Log::INF, "[devices] no display: monitor changes are not heard");
            return;
        }
        // The reference keeps the display alive until the destructor has disconnected the handlers
        // from it.
        m_display = GDK_DISPLAY(g_object_ref(display));
        m_displayHandlers.push_back(
            g_signal_connect(m_display, "monitor-added", G_CALLBACK(&LinuxHotplugWatch::onMonitor), this));
        m_displayHandlers.push_back(
            g_signal_connect(m_display, "monitor-removed", G_CALLBACK(&LinuxHotplugWatch::onMonitor), this));
    }

    static gboolean onUdev(gint, GIOCondition, gpointer user) {
        auto* self = static_cast<LinuxHotplugWatch*>(user);
        // An exception must not unwind through GLib's C frames, so it ends here with a log line.
        // An event left unread would keep the descriptor readable and fire the source again at
        // once.
        try {
            // Drain the event; its kind does not matter, every camera event means a new look.
            if (udev_device* device = udev_monitor_receive_device(self->m_monitor.get())) udev_device_unref(device);
            if (self->m_cameras) self->m_cameras();
        } catch (...) {
            LOGF(Log::FLT, "[devices] exception in a camera event");
        }
        // Removing the source here would leave a stale id in m_sourceId for the destructor.
        return G_SOURCE_CONTINUE;
    }

    static void onMonitor(GdkDisplay*, GdkMonitor*, gpointer user) {
        auto* self = static_cast<LinuxHotplugWatch*>(user);
        try {
            if (self->m_monitors) self->m_monitors();
        } catch (...) {
            LOGF(Log::FLT, "[devices] exception in a monitor event");
        }
    }

    const std::function<void()> m_cameras;
    const std::function<void()> m_monitors;
    // Declared before m_monitor, so the monitor is released before the context it came from.
    cholders::UdevPtr m_udev;
    cholders::UdevMonitorPtr m_monitor;
    guint m_sourceId = 0;
    GdkDisplay* m_display = nullptr;  // A reference of ours.
    std::vector<gulong> m_displayHandlers;
};

}  // namespace

std::unique_ptr<HotplugWatch> HotplugWatch::create(std::function<void()> camerasChanged,
                                                   std::function<void()> monitorsChanged) {
    return std::make_unique<LinuxHotplugWatch>(std::move(camerasChanged), std::move(monitorsChanged));
}

}  // namespace cvn::devices
