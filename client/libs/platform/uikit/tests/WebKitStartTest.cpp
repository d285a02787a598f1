// A kit whose start fails at any step after it made the bridge's folder leaves neither that folder nor the socket in
// it behind; a kit that draws in software opens GTK's display without GDK's own GL.

#include "cvn_platform_uikit/WebKitKit.h"

#include "cvn_common/Exception.h"
#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using cvn::uikit::WebKitKit;

class WebKitStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(xvfb.start(&error)) << error;
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        loop = cvn::mainloop::createGLibMainLoop();
        base = fs::temp_directory_path() / ("cvn-uikit-start-test-" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override {
        loop.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    WebKitKit::Options options(const fs::path& folderBase) const {
        WebKitKit::Options o;
        o.extensionDir = CVN_UIKIT_WEBEXT_DIR;
        o.softwareRendering = true;
        o.bridgeFolderBase = folderBase.string();
        return o;
    }

    cvn::testing::XvfbServer xvfb;
    std::unique_ptr<cvn::mainloop::MainLoop> loop;
    fs::path base;
};

// Whether GDK offers its GL for a realized window of the kit's display; `error` says why not.
bool gdkOffersGl(std::string* error) {
    cvn::cholders::GObjectPtr<GtkWidget> window(cvn::cholders::GObjectPtr<GtkWidget>::refSink,
                                                gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_realize(window.get());
    GError* raw = nullptr;
    cvn::cholders::GObjectPtr<GdkGLContext> context(
        gdk_window_create_gl_context(gtk_widget_get_window(window.get()), &raw));
    const cvn::cholders::GErrorPtr failure(raw);
    if (failure) *error = failure->message;
    gtk_widget_destroy(window.get());
    return bool(context);
}

// One start a process: GDK reads its GL setting once, when the process first opens a display.
TEST_F(WebKitStartTest, AKitDrawingInSoftwareOpensTheDisplayWithoutGdksGl) {
    ASSERT_EQ(std::getenv("GDK_GL"), nullptr);
    WebKitKit kit(options(base));
    std::string error;
    EXPECT_FALSE(gdkOffersGl(&error));
    EXPECT_NE(error.find("disabled"), std::string::npos) << error;
    // The web and network processes the kit starts get the environment as the program got it.
    EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
}

TEST_F(WebKitStartTest, AKitDrawingWithTheGpuKeepsGdksGl) {
    auto o = options(base);
    o.softwareRendering = false;
    WebKitKit kit(o);
    std::string error;
    EXPECT_TRUE(gdkOffersGl(&error)) << error;
}

TEST_F(WebKitStartTest, AFailedStartLeavesNoBridgeSocketOrFolder) {
    // The kit that starts is the reference: its socket is there while it lives and goes with it.
    {
        std::string path;
        auto o = options(base);
        o.startedForTesting = [&](const std::string& p) { path = p; };
        auto kit = std::make_unique<WebKitKit>(o);
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(fs::is_socket(path));
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), base);
        kit.reset();
        EXPECT_TRUE(fs::is_empty(base));
    }

    // A base whose path leaves no room for the socket's name: the folder is made, the socket cannot be.
    const fs::path longBase = base / std::string(100, 'l');
    fs::create_directories(longBase);
    // A file where the base folder should be: nothing can be made.
    const fs::path fileBase = base / "file";
    std::ofstream(fileBase) << "not a folder";

    struct Case {
        const char* name;
        fs::path folderBase;
        bool failLast;  // the last step fails, after the socket listens and the web context is made
        const char* message;
    };
    const Case cases[] = {
        {"last step", base, true, "injected"},
        {"socket path too long", longBase, false, "bridge path too long"},
        {"base is a file", fileBase, false, "cannot make the bridge folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        auto o = options(c.folderBase);
        if (c.failLast) {
            o.startedForTesting = [&](const std::string& p) {
                path = p;
                // The step fails while the socket is there.
                if (fs::is_socket(p)) throw std::runtime_error("injected");
            };
        }
        std::string what;
        try {
            WebKitKit kit(o);
        } catch (const std::exception& e) {
            what = e.what();
        }
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        if (c.failLast) {
            ASSERT_FALSE(path.empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
            EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
        }
    }
    // Nothing but the two bases of the cases is left beside them.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(base)) {
        ++entries;
        EXPECT_TRUE(e.path() == longBase || e.path() == fileBase) << e.path();
    }
    EXPECT_EQ(entries, 2u);
    EXPECT_TRUE(fs::is_empty(longBase));
}

}  // namespace
