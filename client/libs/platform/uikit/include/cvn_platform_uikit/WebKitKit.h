#pragma once

#include "cvn_platform_uikit/Backend.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::uikit {

// The kit on WebKitGTK: one GTK window with one web view per kit window, the archive served under the "this"
// scheme, and the native assets given to the pages by the web-process extension, whose calls block until the main
// thread has answered them. Events reach the pages as DOM CustomEvents named after the event, with the value as
// detail. Main thread only; the GLib default main context must be running (the mainloop stand-in).
class WebKitKit final : public Kit {
public:
    struct Options {
        // The folder holding the web-process extension (libcvn_uikit_webext.so).
        std::string extensionDir;
        // Software rendering without compositing: for machines without a GPU and for headless runs.
        bool softwareRendering = false;
        // How long a page's native call waits for the main thread before it fails in the page.
        int callTimeoutMs = 10000;
        // The folders the pages may name ("USER_APPDATA", "downloads", ...) and the only ones their file calls
        // may touch; beyond them a page learns only the details of the files it had the user pick in its open
        // dialogs.
        std::map<std::string, std::string> folders;
        // Opens a link with the system; null: the desktop's default handler. Only http, https and mailto links
        // get here.
        std::function<bool(const std::string& url)> launcher;
        // What a page asks of a file dialog: mode "open", "open-multiple", "save" or "folder"; filter as pairs
        // "Label|*.a;*.b|..."; a caption; a starting file or folder.
        struct FileRequest {
            std::string mode, filter, caption, path;
        };
        // Shows a file dialog over the window (a GtkWindow) and answers once, later, with the chosen paths (none:
        // cancelled). Null: the desktop's file dialog.
        std::function<void(void* window, const FileRequest&, std::function<void(std::vector<std::string>)> answer)>
            fileChooser;
        // The folder in which the bridge to the web processes gets a private folder of its own; empty: the system's
        // temporary folder.
        std::string bridgeFolderBase;
        // Called as the constructor's last step with the bridge's socket path: tests make the constructor fail there.
        std::function<void(const std::string& bridgePath)> startedForTesting;
    };

    // Initialises GTK; raises an Exception when no display can be opened.
    explicit WebKitKit(Options options);
    ~WebKitKit() override;

    // A folder the pages may name and touch from now on, as if it had been in the options (a name given before
    // now names this path). For folders that exist only after the kit has started.
    void addFolder(const std::string& name, const std::string& path);

    struct Capture {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;  // row after row, 4 bytes a pixel
    };
    // Reads the window's pixels back from the display server.
    Capture captureWindowForTesting(HWINDOW hwnd);
    // The X window id of the kit window (0 when it has none).
    unsigned long nativeWindowIdForTesting(HWINDOW hwnd);
    // Puts a picture of one colour (0xRRGGBB) on the clipboard, as another program's copy would; false without a
    // display.
    static bool setClipboardPictureForTesting(int width, int height, uint32_t rgb);
    // Runs the script in the page of every open window and hands the string results (in window order; a page
    // without one gives none) to done, once, later, on the main thread.
    void evaluateInWindowsForTesting(const std::string& script, std::function<void(std::vector<std::string>)> done);
    // The socket the web processes connect to.
    std::string bridgePathForTesting() const;
    // Whether the desktop composites windows, as the kit sees it now (windows made from now on may be see-through).
    static bool desktopCompositesForTesting();
    // Whether a view prepared for the first window waits for it.
    bool preparedForTesting() const;
    // How many times a view's own menu was asked for and refused.
    unsigned refusedMenusForTesting() const;
    // Whether the window's view always draws through the graphics processor.
    bool acceleratedForTesting(HWINDOW hwnd) const;

    // Starts the web process of the first window's page now, so that it comes up while the application is still
    // putting itself together; the next window made without an opener takes its view. Call it once the graphics
    // layer is chosen.
    void prepareFirstWindow();

    void closeWindows() override;
    HWINDOW createWindow(unsigned flags, const SciterRect* frame, void* delegateParam) override;
    bool loadFile(HWINDOW hwnd, std::u16string_view url) override;
    bool dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) override;
    bool completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                         std::string_view reason) override;
    void releaseRequest(HREQUEST rq) override;
    uintptr_t windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) override;
    bool fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) override;
    HELEMENT rootElement(HWINDOW hwnd) override;
    void* nativeWindow(HWINDOW hwnd) override;
    bool renderElement(HELEMENT he, ElementPictureCallback done, void* param) override;
    bool setTimer(HELEMENT he, unsigned milliseconds, uintptr_t timerId) override;
    bool setCapture(HELEMENT he, bool capture) override;
    bool setFocus(HELEMENT he) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::uikit
