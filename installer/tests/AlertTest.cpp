// What a user sees when an update fails: the installer program (its test build) meets a package it must refuse; on
// a display it shows its alert and waits for "Ok", without one the text goes to standard error.
#include "InstallerTesting.h"

#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>
// After gtest: X11 defines None as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace alert_test {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The refused update: a package signed by a key other than the one the installer trusts.
class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-installer-alert-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* sub : {"scratch/var/lib/dpkg/info", "scratch/var/lib/dpkg/updates", "home", "run"})
            fs::create_directories(root_ / sub);
        put(root_ / "scratch/var/lib/dpkg/status", "");
        put(root_ / "VZ-alerts/Viziano", "not really a package");
        put(root_ / "VZ-alerts/Viziano.sig", installer_testing::Signer().sign("not really a package"));
    }
    void TearDown() override { fs::remove_all(root_); }

    // Starts the installer in the working folder, its standard error into a file; its pid.
    pid_t start(const std::string& display) {
        std::vector<std::string> env{"HOME=" + (root_ / "home").string(),
                                     "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                     "TZ=UTC",
                                     "NO_AT_BRIDGE=1",
                                     "GDK_BACKEND=x11",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                     "LSAN_OPTIONS=suppressions=" CVN_LSAN_SUPPRESSIONS,
                                     "CVN_INSTALLER_SCRATCH_ROOT=" + (root_ / "scratch").string(),
                                     "CVN_INSTALLER_SCRATCH_KEY=" + signer_.publicPem()};
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
        std::string program = CVN_INSTALLER_PROGRAM, skip = "-skip_launch";
        std::vector<char*> argv{program.data(), skip.data(), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, (root_ / "VZ-alerts").c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // The exit status, or -1 when it did not end within the bound (it is then killed); -2 while it runs and the
    // bound is zero.
    static int finish(pid_t pid, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                if (bound.count() == 0) return -2;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string stderrText() const { return cvn::testing::readFile((root_ / "stderr").string()); }

    fs::path root_;
    installer_testing::Signer signer_;
};

constexpr const char* kDescription = "Failed to install application. Please, conta\u0441t customer support.";

// The shown top-level window titled "Corvana", or 0.
Window findAlert(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* name = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Corvana") found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

TEST_F(AlertTest, OnADisplayTheAlertWaitsForOkWithTheDescriptionDrawn) {
    cvn::testing::XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);

    const pid_t pid = start(server.display());
    ASSERT_GT(pid, 0);
    Window alert = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!alert && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        alert = findAlert(display);
    }
    ASSERT_NE(alert, 0u) << stderrText();
    // The installer waits for the user: nothing ends it while the alert stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(finish(pid, std::chrono::milliseconds(0)), -2);

    // A light dialog with dark text on it: the description and the button's label.
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, alert, &attributes));
    XImage* shot = nullptr;
    int dark = 0, light = 0;
    for (int attempt = 0; attempt < 50 && dark < 300; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (shot) XDestroyImage(shot);
        shot = XGetImage(display, alert, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        ASSERT_NE(shot, nullptr);
        dark = light = 0;
        for (int y = 0; y < shot->height; ++y) {
            for (int x = 0; x < shot->width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                const int sum = static_cast<int>(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff));
                dark += sum < 200;
                light += sum > 600;
            }
        }
    }
    if (shot) XDestroyImage(shot);
    EXPECT_GT(dark, 300) << "the alert shows no text";
    EXPECT_GT(light, attributes.width * attributes.height / 2) << "the alert is not a light dialog";
    EXPECT_GT(attributes.width, 200);

    // "Ok" is the default: Return closes the alert, and the installer ends as a failed update.
    XSetInputFocus(display, alert, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, enter, True, CurrentTime);
    XTestFakeKeyEvent(display, enter, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(finish(pid, std::chrono::seconds(20)), 1);
    EXPECT_EQ(stderrText().find(kDescription), std::string::npos) << "shown on the display, not on standard error";
    XCloseDisplay(display);
}

TEST_F(AlertTest, WithoutADisplayTheDescriptionGoesToStandardError) {
    const pid_t pid = start("");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finish(pid, std::chrono::seconds(20)), 1);
    EXPECT_NE(stderrText().find(std::string(kDescription) + "\n"), std::string::npos) << stderrText();
}

}  // namespace alert_test
