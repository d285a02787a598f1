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

}  // namespace cvn::windows
