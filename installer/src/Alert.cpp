#include "cvn_installer/Alert.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace Installer {

namespace {

// GTK would complain on standard error about a display that is not there; the text goes there anyway.
bool displayAnswers() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace

bool showAlertDialog(const std::string& message) {
    if (!displayAnswers()) return false;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Corvana");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Ok", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return true;
}

void showAlert(const std::string& message) {
    if (!showAlertDialog(message)) std::fprintf(stderr, "%s\n", message.c_str());
}

bool askAlert(const std::string& message, const std::string& informative, const std::string& defaultButton,
              const std::string& alternateButton) {
    if (!displayAnswers()) {
        std::fprintf(stderr, "%s\n%s\n", message.c_str(), informative.c_str());
        return false;
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Corvana");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), alternateButton.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), defaultButton.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const bool chosen = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return chosen;
}

bool openInBrowser(const std::string& url) {
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) {
        std::fprintf(stderr, "cvn-installer: cannot open %s: %s\n", url.c_str(), error->message);
        g_error_free(error);
    }
    return opened;
}

}  // namespace Installer
