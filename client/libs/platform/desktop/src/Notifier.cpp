/*
 * Shows desktop notifications through libnotify, keeping at most one on screen. The constructor
 * checks that a session bus is reachable and otherwise turns the object into one whose show
 * returns false. show closes the current notification, builds the next and keeps it only if the
 * server took it. The click handler lives in a shared State that notifications reference weakly,
 * so a late click cannot reach a destroyed notifier.
 */
#include "cvn_platform_desktop/Notifier.h"

#include "BusAddress.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Glib.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace cvn::desktop {
namespace {

using NotificationPtr = cholders::GObjectPtr<NotifyNotification>;

// The sound theme's name for an arriving message.
constexpr char kMessageSound[] = "message-new-instant";

struct State {
    std::function<void()> onClick;
};

class LibnotifyNotifier final : public Notifier {
public:
    explicit LibnotifyNotifier(const std::string& application) : m_state(std::make_shared<State>()) {
        // Asked before GIO connects, because g_bus_get_sync could otherwise try to launch a bus by
        // itself.
        if (!busAddress(G_BUS_TYPE_SESSION)) {
            LOGS(Log::WRN, "[desktop] no session bus: notifications are not shown");
            m_unavailable = true;
            return;
        }
        // libnotify talks over the process's shared session connection; losing the bus must not end the process.
        GError* raw = nullptr;
        // A blocking call that returns the process-wide connection; the holder drops only our
        // reference to it.
        cholders::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        cholders::GErrorPtr error(raw);
        if (bus) {
            g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        } else {
            LOGF(Log::WRN, "[desktop] no session bus: %s", error ? error->message : "");
            m_unavailable = true;
            return;
        }
        // libnotify is initialised once per process, so a second notifier skips this and the first
        // application name stays.
        if (!notify_is_initted() && !notify_init(application.c_str())) {
            LOGS(Log::WRN, "[desktop] notifications unavailable: libnotify did not start");
            m_unavailable = true;
        }
    }

    ~LibnotifyNotifier() override { closeAll(); }

    bool show(const std::string& title, const std::string& text, bool sound) override {
        if (m_unavailable) return false;
        closeAll();
        // The summary is plain text to every server; only the body is read as markup.
        NotificationPtr notification(notify_notification_new(title.c_str(), escapeMarkup(text).c_str(), nullptr));
        // Owned by the notification's action, whose free function below deletes it. A strong
        // pointer would keep the handler alive for as long as the notification.
        auto* weak = new std::weak_ptr<State>(m_state);
        notify_notification_add_action(
            notification.get(), "default", "Open",
            [](NotifyNotification*, char*, gpointer data) {
                auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
                if (state && state->onClick) {
                    // Called through a copy, because the handler may call setClickHandler and
                    // replace the function while it runs.
                    auto onClick = state->onClick;
                    onClick();
                }
            },
            weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
        if (sound) {
            // The new variant is floating and the hint takes it over, so nothing is released here.
            notify_notification_set_hint(notification.get(), "sound-name", g_variant_new_string(kMessageSound));
        } else {
            notify_notification_set_hint(notification.get(), "suppress-sound", g_variant_new_boolean(TRUE));
        }
        GError* raw = nullptr;
        const bool shown = notify_notification_show(notification.get(), &raw);
        cholders::GErrorPtr error(raw);
        if (!shown) {
            // Only the first failure is logged; later ones just return false.
            if (!m_warned) {
                m_warned = true;
                LOGF(Log::WRN, "[desktop] notification not shown: %s", error ? error->message : "");
            }
            return false;
        }
        // Reached only on success. After a failure m_current stays empty and the local holder
        // releases the notification.
        m_current = std::move(notification);
        return true;
    }

    // Does nothing when none is held. The reference is dropped even if closing fails, for instance
    // because the server has gone, so the next show starts afresh.
    void closeAll() override {
        if (!m_current) return;
        GError* raw = nullptr;
        const bool closed = notify_notification_close(m_current.get(), &raw);
        cholders::GErrorPtr error(raw);
        if (!closed && error) LOGF(Log::DBG, "[desktop] closing the notification failed: %s", error->message);
        m_current.reset();
    }

    // Also applies to a notification already on screen, since its action looks up the handler at
    // the time of the click.
    void setClickHandler(std::function<void()> onClick) override { m_state->onClick = std::move(onClick); }

private:
    std::shared_ptr<State> m_state;
    NotificationPtr m_current;
    bool m_unavailable = false;
    bool m_warned = false;
};

}  // namespace

// Works in one pass over the input, so the ampersands it inserts are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Text that is already escaped would be escaped a second time.
std::string escapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::unique_ptr<Notifier> Notifier::create(const std::string& applicationName) {
    return std::make_unique<LibnotifyNotifier>(applicationName);
}

}  // namespace cvn::desktop
