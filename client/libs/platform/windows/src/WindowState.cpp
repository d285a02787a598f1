#include "cvn_platform_windows/WindowState.h"

#include <gtk/gtk.h>

namespace cvn::windows {

void setOnAllWorkspaces(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    GtkWindow* window = GTK_WINDOW(gtkWindow);
    if (on) {
        gtk_window_stick(window);
    } else {
        gtk_window_unstick(window);
    }
}

void setFloating(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    GtkWindow* window = GTK_WINDOW(gtkWindow);
    gtk_window_set_keep_above(window, on);
    // A floating window comes up without taking the focus from the window the user works in.
    gtk_window_set_focus_on_map(window, !on);
    if (on) gtk_window_present(window);
}

void setUrgent(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    gtk_window_set_urgency_hint(GTK_WINDOW(gtkWindow), on);
}

void* windowOf(void* gtkWidget) {
    if (!gtkWidget || !GTK_IS_WIDGET(gtkWidget)) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(gtkWidget));
    return top && GTK_IS_WINDOW(top) ? top : nullptr;
}

}  // namespace cvn::windows
