#pragma once

#include "cvn_common/Utils/Version.h"

#include <memory>
#include <string>

// The application's one object for operating-system services: the stored preferences document, the application's
// folders and file names, the start of logging and of the crash handler, the proxy address, links, the clipboard,
// the user's language, versions, and the end of the main event loop. Main thread only, except the two text
// conversions, which keep no state.
class Platform {
public:
    enum WRA_MODE { WRA_CANCEL = 0, WRA_INFORMATIONAL = 1, WRA_CRITICAL = 2 };

    // The system services behind the operations; each environment (the program, a test) supplies its own.
    struct Backend;

    virtual ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    virtual bool setUnreadCounter(int count);
    virtual void requestAttention(WRA_MODE mode);
    // The window holding the view is on the desktop the user sees; false for a null handle or a view outside a
    // window.
    virtual bool isWindowOnActiveSpace(void* window) const;

    // The client's own windows while the screen is shared, each given by a view of the UI kit; a null handle, or a
    // view outside a window, does nothing. Click-through windows let mouse events pass to what lies beneath; a
    // topmost window floats above the others (and returns to the normal level, not its earlier one, when unset);
    // focusing presents the window.
    void setWindowClickThrough(void* window, bool on);
    void setWindowFocus(void* window);
    void setWindowTopmost(void* window, bool on);
    // The same for the window registered under the identifier in the application's window registry; an identifier
    // not registered, or without a window, does nothing.
    void setWindowClickThrough(const std::string& windowId, bool on);
    void setWindowTopmost(const std::string& windowId, bool on);
    // The desktop's number (the X window) of the registered window; 0 when it is not open.
    uint32_t windowNumber(const std::string& windowId);
    // On the next scheduler beat, sets the levels of the main (or proxy), share and highlight windows so that they
    // stack as the video mode and the share want. reset is true only when the share windows shut down.
    void updateWindowsLevel(bool reset);
    // The highlight frame is drawn only with the default capture method of the preferences.
    bool isHighlightWindowAllowed();
    // The view's window is always captured when the screen is shared; nothing without the SDK's screen capture.
    void addForceCaptureWindow(void* window);
    // The view's window is left out of screen captures while on (the highlight frame around the shared area).
    void setWindowCaptureHidden(void* window, bool on);

    // Identity and versions.
    const Utils::Version& getAppVersion() const { return m_appVersion; }
    const Utils::Version& version() const { return m_systemVersion; }
    std::string tag() const;
    std::string name() const;

    // The preferences document as one opaque text: empty when none is stored. Saving reports false when the text
    // could not be stored.
    std::string loadPreferences();
    bool savePreferences(const std::string& text);

    // Folders and files; a folder is created when missing, and an empty text means it is unavailable.
    std::string getLogFilePath();
    std::string getLogFileName();
    std::string getLogFilePathAndName();
    std::string getInstallationPath();
    std::string urlFromPath(const std::string& path);

    // Start-up services, in this order after the preferences are loaded.
    void startLoggingSystem();
    void startCrashHandler();
    bool isEnvLogExtended() const;

    // "address:port" of the proxy that connections use, or empty for a direct connection.
    std::string getProxyURL();
    // The dotted IPv4 address of a host, or empty when it has none.
    std::string GetHostInfo(const std::string& host);

    // Desktop integration.
    void openURL(const std::string& url);
    void openFileURL(const std::string& path);
    bool copyToClipboard(const std::string& text);
    std::string getUserLanguage();
    bool isApplicationActive();
    void hideApp();
    void hideOtherApps();
    void showAllApps();
    void setupMenu();
    void quitMessageLoop();
    void restartApp();

    // UTF-8 and wide text of UTF-16 code units (one per wide character; surrogate pairs beyond U+FFFF). Malformed
    // input raises std::range_error.
    static std::wstring utf8_to_wchar(const std::string& text);
    static std::string wchar_to_utf8(const std::wstring& text);

protected:
    explicit Platform(std::unique_ptr<Backend> backend);

    Backend& backend() { return *m_backend; }

private:
    void applyWindowsLevel(bool reset);
    void* registeredWindow(const std::string& windowId);

    std::unique_ptr<Backend> m_backend;
    // Level updates queued for a later beat run only while the object lives.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    Utils::Version m_appVersion;
    Utils::Version m_systemVersion;
};

// The process's platform object, made on first use.
Platform& platform();
