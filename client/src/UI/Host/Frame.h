#pragma once

#include "cvn_platform_uikit/Host.h"

#include <string>

namespace Controllers {

// A kit window that loads one page of the archive. Main thread only.
class Frame : public sciter::window {
public:
    // Creates the window (title bar and window controls; main-application, tool-window and topmost flags as
    // given), binds it and loads the page.
    Frame(const char16_t* url, bool mainApp, bool toolWindow, bool topmost);

    // Sets the state to maximised when it was, otherwise to shown.
    void show();
    void showAndActivate();
    bool isOnActiveSpace() const;
    bool hasFullscreenState() const;
    unsigned getState() const;
    // Sets a state; for closed, outright true closes without asking the page.
    void setState(unsigned state, bool outright = false);

    // Page HTTP(S) requests go to the host's request container; everything else gets the kit's standard answer.
    unsigned on_load_data(SCN_LOAD_DATA* pnmld) override;

    // Fires a named event with no target to every page; post true delivers it later on the main thread.
    static void sendDataChangedEvent(const std::string& name, const sciter::value& data, bool post);
};

class MainWindow final : public Frame {
public:
    MainWindow();
    ~MainWindow() override;
};

class ProxyWindow final : public Frame {
public:
    ProxyWindow();
    ~ProxyWindow() override;
};

class ReportIssueWindow final : public Frame {
public:
    ReportIssueWindow();
    ~ReportIssueWindow() override;
};

class IncomingCallWindow final : public Frame {
public:
    IncomingCallWindow();
    ~IncomingCallWindow() override;
};

class DialpadWindow final : public Frame {
public:
    DialpadWindow();
    ~DialpadWindow() override;
};

class LobbyWindow final : public Frame {
public:
    LobbyWindow();
    ~LobbyWindow() override;
};

}  // namespace Controllers
