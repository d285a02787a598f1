#pragma once

// The desktop's file dialog, modal over a window. Main thread only.

#include "cvn_platform_uikit/WebKitKit.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace cvn::uikit {

// Shows the dialog and returns at once; answer is called once, from the dialog's response, with the chosen paths
// (none: cancelled).
void runFileChooser(GtkWindow* parent, const WebKitKit::Options::FileRequest& rq,
                    std::function<void(std::vector<std::string>)> answer);

}  // namespace cvn::uikit
