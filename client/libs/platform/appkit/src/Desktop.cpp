#include "cvn_platform_appkit/Desktop.h"

#include "cvn_platform_cholders/Glib.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>

namespace cvn::appkit {

namespace {

// GTK is set up once per process, on the main thread; without a display it stays unusable.
GdkDisplay* display() {
    static const bool ready = gtk_init_check(nullptr, nullptr);
    return ready ? gdk_display_get_default() : nullptr;
}

}  // namespace

bool openURI(const std::string& uri, std::string* reason) {
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    cholders::GErrorPtr error(raw);
    if (!launched && reason) *reason = error ? error->message : "no handler";
    return launched;
}

std::string fileURI(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return {};
    cholders::GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

std::optional<std::string> decodeURIEscapes(const std::string& text) {
    GError* raw = nullptr;
    cholders::GBytesPtr decoded(g_uri_unescape_bytes(text.c_str(), static_cast<gssize>(text.size()), nullptr, &raw));
    cholders::GErrorPtr error(raw);
    if (!decoded) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(decoded.get(), &size));
    std::string bytes(data ? data : "", data ? size : 0);
    // A zero byte would end the text early wherever it is passed on as a C string.
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return std::nullopt;
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::nullopt;
    return bytes;
}

std::vector<std::string> languageNames() {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
    return names;
}

bool setClipboardText(const std::string& text) {
    GdkDisplay* d = display();
    if (!d) return false;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(d, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_clear(clipboard);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return true;
}

std::string clipboardTextForTesting() {
    GdkDisplay* d = display();
    if (!d) return {};
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(d, GDK_SELECTION_CLIPBOARD);
    cholders::GCharPtr text(gtk_clipboard_wait_for_text(clipboard));
    return text ? std::string(text.get()) : std::string();
}

int monitorCount() {
    GdkDisplay* d = display();
    return d ? gdk_display_get_n_monitors(d) : 0;
}

}  // namespace cvn::appkit
