#pragma once

namespace Application {
struct WiringContext;
}

namespace Tools {

// The program's issue reporter over the preferences, the screen controller, the log and crash files and the build's
// issue server. It registers itself for its getter while it lives; compose installs no hook here.
void wireReportIssue(Application::WiringContext& context);

}  // namespace Tools
