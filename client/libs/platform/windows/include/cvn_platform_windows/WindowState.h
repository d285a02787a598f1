#pragma once

#include <cstdint>

namespace cvn::windows {

// How a page's top-level window behaves towards workspaces and focus. gtkWindow is the GtkWindow (opaque here); a
// null window does nothing. A mapped window asks the window manager; an unmapped one carries the state into its
// mapping. Main thread only.

// Shown on every workspace (sticky) or only on its own.
void setOnAllWorkspaces(void* gtkWindow, bool on);
// Kept above other windows without taking the focus when it is mapped; on also brings it forward.
void setFloating(void* gtkWindow, bool on);
// Asks the window manager to draw the user's attention to the window (on), or withdraws the request.
void setUrgent(void* gtkWindow, bool on);

// Window levels: 0 is the normal level; above it the window is kept above other applications' windows, and among
// ours a higher level lies above a lower one. Setting 0 returns the window to the normal level.
void setLevel(void* gtkWindow, int level);
// Mouse events pass through the window to whatever lies beneath it while on.
void setClickThrough(void* gtkWindow, bool on);
// Screen captures of this client leave the window out while on (a frame drawn around what is shared); it carries
// the mark as its X property kCaptureHiddenProperty. Needs a shown window.
inline constexpr const char* kCaptureHiddenProperty = "_CVN_CAPTURE_HIDDEN";
void setCaptureHidden(void* gtkWindow, bool on);
// Brings the window forward with the keyboard focus.
void present(void* gtkWindow);
// Whether the window is on the desktop the user sees: its desktop is the current one or all of them. Always true
// without a window manager that keeps desktops; false for a null window.
bool isOnCurrentDesktop(void* gtkWindow);

// The display server's number of a shown window (what screen capture names windows by); 0 for a null window or one
// not shown yet.
uint32_t windowNumber(void* gtkWindow);

// Whether this application is the active one: one of its shown top-level windows has the keyboard focus and is not
// minimised.
bool applicationActive();

// The top-level GtkWindow that holds a widget (a page's view), the window itself for a window; null for null or a
// widget not in a window.
void* windowOf(void* gtkWidget);

}  // namespace cvn::windows

namespace cvn::windows {

// The application menu's Hide, Hide Others and Show All. Main thread only.
// Hides every shown top-level window of this process until showApplications; the tray icon stays.
void hideApplication();
// Asks the window manager to minimise every other client's top-level window that is shown.
void hideOtherApplications();
// Shows again what the two above hid, this process's windows last, brought forward.
void showApplications();

}  // namespace cvn::windows
