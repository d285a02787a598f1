#include "cvn_platform_remoteinput/RemoteInput.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <gtk/gtk.h>

#include <atomic>
#include <mutex>

namespace cvn::remoteinput {
namespace {

// What the SDK's thread reads, kept apart from the GTK object, which only the main thread touches. The pending
// reads hold it weakly: they may finish after the clipboard object is gone.
struct Shared {
    mutable Utils::Mutex mutex;
    std::optional<std::string> text GUARDED_BY(mutex);
    std::atomic<uint64_t> count{0};
};

class GtkTextClipboard final : public Clipboard {
public:
    explicit GtkTextClipboard(GtkClipboard* clipboard) : m_clipboard(clipboard), m_shared(std::make_shared<Shared>()) {
        m_changed = g_signal_connect(m_clipboard, "owner-change", G_CALLBACK(&GtkTextClipboard::onOwnerChange), this);
        read(false);
    }
    ~GtkTextClipboard() override {
        CVN_DCHECK_MAIN_THREAD();
        g_signal_handler_disconnect(m_clipboard, m_changed);
    }

    std::optional<std::string> text() const override {
        Utils::LockGuard lock(m_shared->mutex);
        return m_shared->text;
    }

    void setText(std::string text) override {
        post_to_main_thread([weak = std::weak_ptr<Shared>(m_shared), clipboard = m_clipboard, text]() {
            // The GTK clipboard object lives as long as its display; only ours may be gone.
            if (weak.expired()) return;
            gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
        });
    }

    uint64_t changeCount() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_shared->count.load();
    }

private:
    static void onOwnerChange(GtkClipboard*, GdkEvent*, gpointer self) {
        try {
            static_cast<GtkTextClipboard*>(self)->read(true);
        } catch (...) {
            LOGF(Log::FLT, "[clipboard] reading the clipboard failed");
        }
    }

    struct Read {
        std::weak_ptr<Shared> shared;
        bool counted;
    };

    // Counted once the content is at hand, so whoever sees the count go up can read it at once. What the
    // clipboard held before we came is not a change.
    void read(bool counted) {
        auto pending = std::make_unique<Read>(Read{m_shared, counted});
        gtk_clipboard_request_text(m_clipboard, &GtkTextClipboard::onText, pending.release());
    }

    static void onText(GtkClipboard*, const gchar* text, gpointer data) {
        const std::unique_ptr<Read> pending(static_cast<Read*>(data));
        const auto shared = pending->shared.lock();
        if (!shared) return;
        {
            Utils::LockGuard lock(shared->mutex);
            shared->text = text ? std::optional<std::string>(text) : std::nullopt;
        }
        if (pending->counted) ++shared->count;
    }

    GtkClipboard* m_clipboard;  // Owned by GTK for the display's life.
    std::shared_ptr<Shared> m_shared;
    gulong m_changed = 0;
};

}  // namespace

std::unique_ptr<Clipboard> Clipboard::createGtk() {
    CVN_DCHECK_MAIN_THREAD();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return nullptr;
    return std::make_unique<GtkTextClipboard>(clipboard);
}

}  // namespace cvn::remoteinput
