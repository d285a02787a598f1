#include "cvn_installer/Alert.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace Installer {

bool showAlertDialog(const std::string& message) {
    // GTK would complain on standard error about a display that is not there; the text goes there anyway.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    if (!gtk_init_check(nullptr, nullptr)) return false;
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

}  // namespace Installer
