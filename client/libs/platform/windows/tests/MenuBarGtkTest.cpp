/*
 * Runs a MenuBar in a real GTK window on a virtual X server and checks it the way a user meets it:
 * by the pixels on the screen and by simulated mouse and key input. The fixture is also the bar's
 * listener, so the bar's calls fill the menu, count openings and closings, and record the chosen
 * tags. The tests then wait on those fields. GTK delivers events only while its loop turns, so
 * each wait goes through pumpUntil, which drains the loop between checks. Positions are computed
 * from widget allocations, which works because the window sits at the screen's origin.
 */
#include "cvn_platform_windows/MenuBar.h"

#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>
// After gtest: X11 defines None as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace cvn::windows {
namespace {

// Channels run from 0 to 255; pixel() returns -1 in all three when the screen could not be read.
struct Rgb {
    int r, g, b;
};

// GTK opens its display once per process: one X server for the whole executable.
class MenuBarGtkTest : public ::testing::Test, public MenuBar::Listener {
protected:
    // The server lives until the process ends, as GTK's display does.
    static void SetUpTestSuite() {
        // Static locals make the start happen once, even if the suite is set up again in the same
        // process; a later call reuses the stored result and error text.
        static cvn::testing::XvfbServer server;
        static std::string error;
        static const bool started = server.start(&error);
        if (!started) {
            reason = "no X server: " + error;
            return;
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        // The environment has to be complete before this call, because GTK picks its backend and
        // display here. The _check form returns false without a display, where gtk_init would end
        // the process.
        if (!gtk_init_check(nullptr, nullptr)) reason = "GTK cannot open " + server.display();
    }
    // A fatal failure in SetUp keeps the test body from running, so no test touches GTK without a
    // display.
    void SetUp() override { ASSERT_TRUE(reason.empty()) << reason; }

    // The menu as its owner fills it: the hidden item only while Alt is held.
    void fill(int tag) {
        std::vector<MenuEntry> entries(3);
        entries[0].label = "Leave";
        entries[0].tag = 1;
        entries[0].key = "q";
        entries[0].modifiers = kMenuControl;
        entries[1].kind = MenuEntry::Kind::Separator;
        entries[2].label = "View";
        entries[2].tag = 2;
        entries[2].enabled = false;
        // Remembers which key state the entries were built for. The observer compares against it,
        // so the menu is refilled once per press or release and not on each turn.
        shownHidden = bar->hiddenItemsKeyDown();
        if (shownHidden) {
            MenuEntry hidden;
            hidden.label = "Statistics";
            hidden.tag = 3;
            entries.push_back(hidden);
        }
        bar->setItems(tag, entries);
    }
    void menuNeedsUpdate(int tag) override { fill(tag); }
    void menuWillOpen(int tag) override {
        ++opened;
        // The tag is captured by value, as it is a parameter that is gone when the observer runs.
        // The returned id is kept for menuDidClose, which ends the calls.
        observer = bar->addObserver([this, tag] {
            ++turns;
            if (bar->hiddenItemsKeyDown() != shownHidden) fill(tag);
        });
    }
    void menuDidClose(int) override {
        ++closed;
        bar->removeObserver(observer);
    }
    void menuItemChosen(int tag) override { chosen.push_back(tag); }

    // The condition is checked before the deadline, so one that already holds returns true without
    // handling an event, and one met in the last round still counts. Conditions run many times and
    // must bear repetition.
    static bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            // 5 ms between rounds leaves the X server time to answer without spinning the
            // processor.
            g_usleep(5000);
        }
        return true;
    }

    // Reads from the root window, so the result is what the screen shows there, whichever window
    // drew it, popups included.
    static Rgb pixel(int x, int y) {
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
        if (!shot) return {-1, -1, -1};
        const guchar* p = gdk_pixbuf_get_pixels(shot);
        const Rgb rgb{p[0], p[1], p[2]};
        // The grab returns a new reference; the channels are copied out before it is dropped,
        // since p points into the pixbuf.
        g_object_unref(shot);
        return rgb;
    }
    // Matches the painted colour, 0/128/255, with some tolerance: green may be 101 to 159. A
    // failed grab of -1s is not blue.
    static bool blue(Rgb c) { return c.r < 30 && c.g > 100 && c.g < 160 && c.b > 220; }
    // An undecorated 400x300 window at the screen's corner, shown, whose content paints itself blue.
    static GtkWidget* showBlueWindow(GtkWidget** content) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        // At the origin and without decorations, an allocation inside the window is also a screen
        // position, which the tests rely on when they probe pixels and click.
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        *content = gtk_drawing_area_new();
        g_signal_connect(*content, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
            // The .0 matters: 128 / 255 in integers would be 0 and the green channel would vanish.
            cairo_set_source_rgb(cr, 0, 128 / 255.0, 1);
            cairo_paint(cr);
            return TRUE;
        }),
                         nullptr);
        gtk_container_add(GTK_CONTAINER(window), *content);
        gtk_widget_show_all(window);
        return window;
    }

    Display* xdisplay() const { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
    // Goes through the XTest extension, so the server's own modifier state changes as with a real
    // keyboard. A key sent down stays down until the matching call with false.
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(xdisplay(), XKeysymToKeycode(xdisplay(), sym), down ? True : False, 0);
        // Xlib buffers requests; without the flush the event could sit in the client while the
        // test waits for its effect.
        XFlush(xdisplay());
    }

    static std::string reason;
    // Both tests reset it before they destroy the window it was made for.
    std::unique_ptr<MenuBar> bar;
    int observer = 0;
    int opened = 0, closed = 0, turns = 0;
    bool shownHidden = false;
    std::vector<int> chosen;
};

std::string MenuBarGtkTest::reason;

// The bar sits above the window's content; its menu opens filled, grows by the hidden item while Alt is held and
// shrinks when it is released, and a click on an item reaches the owner.
TEST_F(MenuBarGtkTest, MenuOpensFilledAndShowsTheHiddenItemWhileAltIsHeld) {
    GtkWidget* content = nullptr;
    GtkWidget* window = showBlueWindow(&content);
    EXPECT_EQ(MenuBar::createForWindow(content, *this), nullptr) << "a widget that is no window";

    bar = MenuBar::createForWindow(window, *this);
    ASSERT_NE(bar, nullptr);
    bar->setMenus({{"Meeting", 13}, {"Help", 14}});
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(content); }));

    // With the bar made, the window's single child is expected to be a container with the bar as
    // its first child.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* menubar = GTK_WIDGET(rows->data);
    // The list nodes belong to the caller, the widgets in them do not, so just the list is freed.
    g_list_free(rows);
    GList* items = gtk_container_get_children(GTK_CONTAINER(menubar));
    GtkWidget* meeting = GTK_WIDGET(items->data);
    g_list_free(items);
    GtkAllocation barBox, contentBox, itemBox;
    // Waits for painting as well as layout. With a bar 25 high, the content is probed at y = 45
    // and, further down, the bar at y = 12.
    ASSERT_TRUE(pumpUntil([&] {
        gtk_widget_get_allocation(menubar, &barBox);
        gtk_widget_get_allocation(content, &contentBox);
        return barBox.height > 10 && blue(pixel(200, barBox.height + 20));
    }));
    EXPECT_EQ(contentBox.y, barBox.height) << "the content starts below the bar";
    EXPECT_FALSE(blue(pixel(200, barBox.height / 2))) << "the bar is drawn over the top strip";

    // A user's click on "Meeting".
    gtk_widget_get_allocation(meeting, &itemBox);
    // The pointer must be over the item before the button goes down, as a button event carries no
    // position of its own.
    XTestFakeMotionEvent(xdisplay(), -1, itemBox.x + itemBox.width / 2, itemBox.y + itemBox.height / 2, 0);
    XTestFakeButtonEvent(xdisplay(), 1, True, 0);
    XTestFakeButtonEvent(xdisplay(), 1, False, 0);
    XFlush(xdisplay());
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(meeting));
    ASSERT_TRUE(pumpUntil([&] { return opened == 1 && gtk_widget_get_mapped(menu); }));
    // The open menu lives in a toplevel of its own, so its place on the screen is asked from that
    // window and not from the main one.
    GtkWidget* popup = gtk_widget_get_toplevel(menu);
    int px = 0, py = 0;
    GtkAllocation before;
    ASSERT_TRUE(pumpUntil([&] {
        gtk_widget_get_allocation(menu, &before);
        gdk_window_get_origin(gtk_widget_get_window(popup), &px, &py);
        return before.height > 20 && !blue(pixel(px + 10, py + before.height / 2));
    }));
    // A point 12 pixels under the menu as first opened. With py = 25 and a height of 80 it is y =
    // 117: blue now, covered once a further entry makes the menu grow past it, blue again when it
    // shrinks.
    const int below = py + before.height + 12;
    EXPECT_TRUE(blue(pixel(px + 10, below))) << "the content shows below the open menu";
    // No input is sent between the two readings, so a rise shows that the observer runs by itself.
    const int quietTurns = turns;
    EXPECT_TRUE(pumpUntil([&] { return turns > quietTurns; })) << "the observer runs while the menu is open";

    key(XK_Alt_L, true);
    // Three things must agree: the refill happened, the menu was laid out taller, and the new part
    // reached the screen.
    ASSERT_TRUE(pumpUntil([&] {
        GtkAllocation now;
        gtk_widget_get_allocation(menu, &now);
        return shownHidden && now.height > before.height && !blue(pixel(px + 10, below));
    })) << "the hidden item is drawn while Alt is held: key="
        << bar->hiddenItemsKeyDown();
    key(XK_Alt_L, false);
    ASSERT_TRUE(pumpUntil([&] {
        GtkAllocation now;
        gtk_widget_get_allocation(menu, &now);
        return !shownHidden && now.height == before.height && blue(pixel(px + 10, below));
    })) << "and gone once it is released";
    EXPECT_EQ(closed, 0) << "the menu stayed open";

    // The first item: a click on it chooses it and closes the menu.
    GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkAllocation leave;
    gtk_widget_get_allocation(GTK_WIDGET(entries->data), &leave);
    g_list_free(entries);
    // The item's allocation is relative to the menu, so the popup's origin is added to get a
    // screen position.
    XTestFakeMotionEvent(xdisplay(), -1, px + leave.x + leave.width / 2, py + leave.y + leave.height / 2, 0);
    XTestFakeButtonEvent(xdisplay(), 1, True, 0);
    XTestFakeButtonEvent(xdisplay(), 1, False, 0);
    XFlush(xdisplay());
    ASSERT_TRUE(pumpUntil([&] { return closed == 1; }));
    // Exactly one choice, with the tag that fill() gave to "Leave".
    EXPECT_EQ(chosen, std::vector<int>{1});

    bar.reset();
    gtk_widget_destroy(window);
}

// Hidden, the bar gives its strip to the content, which is drawn from the window's top; shown again, it is back
// above the content with its menus.
TEST_F(MenuBarGtkTest, HiddenBarLeavesTheWholeWindowToTheContentAndComesBack) {
    GtkWidget* content = nullptr;
    GtkWidget* window = showBlueWindow(&content);
    bar = MenuBar::createForWindow(window, *this);
    ASSERT_NE(bar, nullptr);
    bar->setMenus({{"Meeting", 13}, {"Help", 14}});
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(content); }));
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* menubar = GTK_WIDGET(rows->data);
    g_list_free(rows);
    GtkAllocation barBox{}, contentBox{};
    ASSERT_TRUE(pumpUntil([&] {
        gtk_widget_get_allocation(menubar, &barBox);
        return barBox.height > 10 && blue(pixel(200, barBox.height + 20)) && !blue(pixel(200, barBox.height / 2));
    }));
    // Kept as a number, so the same strip can be probed while the bar is hidden and compared once
    // it is back.
    const int barHeight = barBox.height;

    // The visible flag is expected to change within the call, so it is checked at once; layout and
    // painting follow in the loop and are waited for.
    bar->setShown(false);
    EXPECT_FALSE(gtk_widget_get_visible(menubar));
    ASSERT_TRUE(pumpUntil([&] {
        gtk_widget_get_allocation(content, &contentBox);
        return contentBox.y == 0 && blue(pixel(200, barHeight / 2));
    })) << "the content is drawn where the bar was";

    bar->setShown(true);
    EXPECT_TRUE(gtk_widget_get_visible(menubar));
    ASSERT_TRUE(pumpUntil([&] {
        gtk_widget_get_allocation(content, &contentBox);
        return contentBox.y == barHeight && !blue(pixel(200, barHeight / 2));
    })) << "the bar is drawn over the top strip again";
    GList* items = gtk_container_get_children(GTK_CONTAINER(menubar));
    EXPECT_EQ(g_list_length(items), 2u) << "its menus stay";
    g_list_free(items);

    bar.reset();
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace cvn::windows
