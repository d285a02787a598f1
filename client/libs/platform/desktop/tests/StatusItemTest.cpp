/*
 * These tests drive a StatusItem from the host's side: a fake watcher on a private session bus
 * takes the registration, reads properties and the menu, and sends clicks, while the fixture's
 * handlers record what reaches the owner. Bus traffic moves when the main context is pumped, so
 * each exchange is started first and then waited for. The drawing tests need no bus; they call
 * drawTrayIcon directly and look at single pixels of the returned ARGB bytes.
 */
#include "cvn_platform_desktop/StatusItem.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace cvn::desktop {
namespace {

using cvn::testing::FakeStatusNotifierWatcher;
using cvn::testing::pumpMainContextUntil;
using cvn::testing::TrayReply;

// The ok flag is read after done has been seen, so false covers both a reply that did not finish
// and one that finished with an error.
bool wait(const std::shared_ptr<TrayReply>& reply) {
    return pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok;
}

// Counts matching lines, not occurrences: a warning that holds the text twice still adds one.
size_t warnings(const cvn::testing::LogCapture& log, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines()) count += line.level == Log::WRN && line.text.find(text) != std::string::npos;
    return count;
}

// One ARGB pixel of an image at (x, y).
struct Pixel {
    // The member order follows the byte order in TrayImage::argb, which lets at() fill the struct
    // from four consecutive bytes.
    int a, r, g, b;
};
// Rows are stored without padding, so (104, 106) in a 128 px wide image starts at byte (106 * 128
// + 104) * 4 = 54688. There is no range check; x and y must lie inside the image.
Pixel at(const TrayImage& image, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.argb[i], image.argb[i + 1], image.argb[i + 2], image.argb[i + 3]};
}

class StatusItemTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without the
    // private buses.
    void SetUp() override { ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok()); }

    // The handlers capture the fixture, and menuAboutToShow goes through the item member. The
    // result therefore has to be stored in item before a host opens the menu.
    std::unique_ptr<StatusItem> make() {
        StatusItem::Handlers handlers;
        handlers.menuItem = [this](int32_t tag) { clicks.push_back(tag); };
        handlers.activate = [this] { ++activations; };
        handlers.menuAboutToShow = [this] {
            // An empty nextMenu means the owner has nothing new, and the published menu stays as
            // it is.
            if (nextMenu.empty()) return;
            item->setMenu(nextMenu);
        };
        return StatusItem::create("corvana", "Corvana", std::move(handlers));
    }

    std::vector<int32_t> clicks;
    int activations = 0;
    std::vector<TrayMenuEntry> nextMenu;
    // Declared last so that it is destroyed first, while the members its handlers write to still
    // exist.
    std::unique_ptr<StatusItem> item;
};

TEST_F(StatusItemTest, RegistersAndPublishesItsState) {
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ready());
    item = make();
    // Registration is a bus exchange, so it has not happened yet when make() returns.
    ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));
    EXPECT_EQ(watcher.registrations()[0].rfind("org.kde.StatusNotifierItem-", 0), 0u);

    // Two pixels in one row, 2 * 1 * 4 = 8 bytes: an opaque one and one with alpha 128, which
    // shows below that the colour bytes are passed on unscaled by alpha.
    item->setIcon(TrayImage{2, 1, {255, 1, 2, 3, 128, 4, 5, 6}});
    item->setToolTip("Corvana", "12");
    item->setNeedsAttention(true);
    struct Case {
        const char* property;
        const char* text;
    };
    // The expected texts are printed variants, hence the inner quotes. The tooltip is a tuple of
    // icon name, icon pixmaps, title and text, the first two being empty here.
    const Case cases[] = {{"Id", "'corvana'"},
                          {"Title", "'Corvana'"},
                          {"Category", "'ApplicationStatus'"},
                          {"Status", "'NeedsAttention'"},
                          {"Menu", "'/MenuBar'"},
                          {"ToolTip", "('', [], 'Corvana', '12')"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        auto reply = watcher.readProperty(c.property);
        ASSERT_TRUE(wait(reply)) << reply->error;
        EXPECT_EQ(reply->text, c.text);
    }
    auto pixmap = watcher.readProperty("IconPixmap");
    ASSERT_TRUE(wait(pixmap)) << pixmap->error;
    ASSERT_EQ(pixmap->pixmaps.size(), 1u);
    EXPECT_EQ(pixmap->pixmaps[0].width, 2);
    EXPECT_EQ(pixmap->pixmaps[0].height, 1);
    EXPECT_EQ(pixmap->pixmaps[0].argb, (std::vector<uint8_t>{255, 1, 2, 3, 128, 4, 5, 6}));

    auto activated = watcher.activate();
    ASSERT_TRUE(wait(activated)) << activated->error;
    EXPECT_EQ(activations, 1);
}

TEST_F(StatusItemTest, MenuLayoutClicksAndRefreshBeforeShowing) {
    FakeStatusNotifierWatcher watcher;
    item = make();
    ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));
    // Each entry is tag, label, enabled, separator. The tags are the owner's numbers; the host
    // works with the ids it reads from the menu.
    item->setMenu(
        {{1, "Host_it", true, false}, {12, "", true, true}, {7, "Report", false, false}, {11, "Quit", true, false}});

    auto menu = watcher.readMenu();
    ASSERT_TRUE(wait(menu)) << menu->error;
    // nextMenu is still empty, so the about-to-show handler published nothing and the host is told
    // of no change.
    EXPECT_FALSE(menu->changed);
    ASSERT_EQ(menu->menu.size(), 4u);
    // A single underscore marks a mnemonic in the menu protocol, so a literal one has to be sent
    // doubled.
    EXPECT_EQ(menu->menu[0].label, "Host__it");  // no mnemonic
    EXPECT_EQ(menu->menu[1].type, "separator");
    EXPECT_FALSE(menu->menu[2].enabled);

    // A click reaches the owner with the entry's tag; disabled entries, separators and unknown ids do nothing.
    struct Case {
        int32_t id;
        std::vector<int32_t> clicks;
    };
    const Case cases[] = {
        {menu->menu[0].id, {1}}, {menu->menu[2].id, {}}, {menu->menu[1].id, {}}, {menu->menu[3].id, {11}}, {99999, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Emptied per case, so an expected empty list proves that this click reached nobody.
        clicks.clear();
        auto click = watcher.clickMenu(c.id);
        // Waits for done alone rather than through wait(), because whether the reply to such a
        // click is a success is not part of this check.
        ASSERT_TRUE(pumpMainContextUntil([&] { return click->done.load(); }));
        EXPECT_EQ(clicks, c.clicks);
    }

    // The owner publishes a new list when the host is about to show the menu; ids of kept items stay.
    nextMenu = {{0, "Leave", true, false}, {12, "", true, true}, {11, "Quit", true, false}};
    // Signals from the first setMenu are dropped, so the LayoutUpdated found below belongs to the
    // new list.
    watcher.clearItemSignals();
    auto fresh = watcher.readMenu();
    ASSERT_TRUE(wait(fresh)) << fresh->error;
    EXPECT_TRUE(fresh->changed);
    ASSERT_EQ(fresh->menu.size(), 3u);
    EXPECT_EQ(fresh->menu[0].label, "Leave");
    // Quit moved from position 3 to position 2 and keeps its id, which a host may still hold from
    // the first read.
    EXPECT_EQ(fresh->menu[2].id, menu->menu[3].id);
    // The signal travels apart from the reply to readMenu and may arrive after it, so the context
    // is pumped until it shows up.
    EXPECT_TRUE(pumpMainContextUntil([&] {
        for (const auto& s : watcher.itemSignals()) {
            if (s == "LayoutUpdated") return true;
        }
        return false;
    }));
}

TEST_F(StatusItemTest, WaitsForALateWatcherAfterOneWarning) {
    cvn::testing::LogCapture log;
    item = make();
    ASSERT_TRUE(pumpMainContextUntil([&] { return warnings(log, "no status notifier watcher") == 1; }));
    EXPECT_FALSE(item->shown()) << "nothing shows an item no watcher took";
    // Set while no watcher exists; the value has to be kept and be readable once one registers the
    // item.
    item->setToolTip("Corvana", "3");
    {
        // The block bounds the watcher's life: its end plays the panel leaving the bus.
        FakeStatusNotifierWatcher watcher;
        ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));
        // The watcher can know of the registration before the item has learned of its success, so
        // shown() is waited for separately.
        EXPECT_TRUE(pumpMainContextUntil([&] { return item->shown(); }));
        auto tip = watcher.readProperty("ToolTip");
        ASSERT_TRUE(wait(tip)) << tip->error;
        EXPECT_EQ(tip->text, "('', [], 'Corvana', '3')");
    }
    // The watcher (the desktop's panel) went: the item shows nowhere until another takes it.
    EXPECT_TRUE(pumpMainContextUntil([&] { return !item->shown(); }));
    // Losing the watcher adds no second warning to the one from the start.
    EXPECT_EQ(warnings(log, "no status notifier watcher"), 1u);
}

TEST_F(StatusItemTest, NoSessionBusIsOneWarning) {
    cvn::testing::LogCapture log;
    {
        // Both variables have to go: without the address, a D-Bus client can still find the user's
        // bus in the runtime directory.
        cvn::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        cvn::testing::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
        item = make();
    }
    // An item without a bus still has to accept updates, and these must not add to the single
    // warning.
    item->setMenu({{1, "Host", true, false}});
    item->setIcon(TrayImage{1, 1, {255, 0, 0, 0}});
    EXPECT_EQ(warnings(log, "no session bus"), 1u);
    EXPECT_FALSE(item->shown());
    // Destroyed while log still exists; as a fixture member it would otherwise outlive it.
    item.reset();
}

TEST(TrayIconDrawingTest, StatesPaintTheirBadgeAndTheUnreadDisc) {
    // The badge sits near the lower right corner of the 128 px tile, the unread disc at the top right.
    const auto plain = drawTrayIcon("", 0, "");
    const auto red = drawTrayIcon("", 1, "");
    const auto green = drawTrayIcon("", 2, "");
    ASSERT_EQ(plain.width, 128);
    ASSERT_EQ(plain.argb.size(), 128u * 128u * 4u);
    const Pixel centre = at(plain, 64, 64);
    EXPECT_EQ(centre.a, 255);  // the fallback badge fills the tile

    // The same pixel inside the badge is taken from all three states, so the differences come from
    // the state alone.
    const Pixel p = at(plain, 104, 106), r = at(red, 104, 106), g = at(green, 104, 106);
    // The margin of 100 asks for a clearly dominant channel without fixing the exact shade.
    EXPECT_GT(r.r, r.g + 100);
    EXPECT_GT(g.g, g.r + 100);
    EXPECT_NE(p.r, r.r);
    EXPECT_EQ(at(red, 64, 64).b, centre.b);  // nothing outside the badge changes

    const auto unread = drawTrayIcon("", 0, "999+");
    const Pixel corner = at(unread, 126, 20);
    EXPECT_EQ(corner.a, 255);
    EXPECT_GT(corner.r, corner.b + 100);
    // Without the disc this pixel is transparent, so the opaque red seen above can come from
    // nothing but the disc.
    EXPECT_EQ(at(plain, 126, 20).a, 0);

    // An unreadable icon file falls back to the plain badge; a bad size draws nothing.
    const std::string junk = ::testing::TempDir() + "tray-icon-junk.png";
    if (FILE* f = std::fopen(junk.c_str(), "wb")) {
        std::fputs("not a png", f);
        std::fclose(f);
    }
    EXPECT_EQ(drawTrayIcon(junk, 0, ""), plain);
    std::remove(junk.c_str());
    EXPECT_TRUE(drawTrayIcon("", 0, "", 0).argb.empty());
    EXPECT_TRUE(drawTrayIcon("", 0, "", 100000).argb.empty());
}

// A PNG of one opaque colour, as an application icon of that colour.
std::vector<uint8_t> solidPng(int size, double r, double g, double b) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // The lambda captures nothing so that it converts to cairo's C callback; the vector
            // arrives as the closure. Cairo may deliver the PNG in several pieces, so each one is
            // appended.
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

TEST(TrayIconDrawingTest, ApplicationIconFillsTheTileUnderEachState) {
    // A small blue icon is scaled to the whole tile; the states only touch the badge's corner.
    const auto icon = solidPng(32, 0.2, 0.3, 0.9);
    ASSERT_FALSE(icon.empty());
    struct Case {
        int state;
        bool redBadge, greenBadge;
    };
    // State 7 lies beyond the states used elsewhere and is expected to look like state 2.
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{7, false, true}}) {
        SCOPED_TRACE(c.state);
        const auto image = drawTrayIcon(std::span<const uint8_t>(icon), c.state, "");
        ASSERT_EQ(image.argb.size(), 128u * 128u * 4u);
        // The centre and three corners; the lower right corner is left out because the badge sits
        // there.
        for (auto [x, y] : {std::pair{1, 1}, std::pair{64, 64}, std::pair{126, 1}, std::pair{1, 126}}) {
            const Pixel p = at(image, x, y);
            EXPECT_EQ(p.a, 255) << x << "," << y;
            // 0.2 * 255 = 51, and for blue 0.9 * 255 = 229.5, so about 230. The tolerance of 2
            // leaves room for rounding while scaling.
            EXPECT_NEAR(p.r, 51, 2) << x << "," << y;
            EXPECT_NEAR(p.b, 230, 2) << x << "," << y;
        }
        const Pixel badge = at(image, 104, 106);
        // The comparison with blue keeps the bare icon, whose blue is its strongest channel, from
        // passing as a badge.
        EXPECT_EQ(badge.r > badge.b && badge.r > badge.g + 100, c.redBadge);
        EXPECT_EQ(badge.g > badge.b && badge.g > badge.r + 100, c.greenBadge);
        if (!c.redBadge && !c.greenBadge) {
            EXPECT_GT(badge.b, 200);
        }
    }
    // The path form reads the same bytes; bytes that are no PNG, or a PNG cut short, give the plain badge.
    const std::string path = ::testing::TempDir() + "tray-icon-blue.png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(icon.data(), 1, icon.size(), f);
        std::fclose(f);
    }
    // State 1 and a text make both forms draw the badge and the disc as well, so the whole images
    // are compared.
    EXPECT_EQ(drawTrayIcon(path, 1, "12"), drawTrayIcon(std::span<const uint8_t>(icon), 1, "12"));
    std::remove(path.c_str());
    const auto plain = drawTrayIcon("", 0, "");
    // The first half keeps the beginning of a real PNG, so this is a different failure from bytes
    // that are not PNG at all.
    const std::vector<uint8_t> cut(icon.begin(), icon.begin() + static_cast<ptrdiff_t>(icon.size() / 2));
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    EXPECT_EQ(drawTrayIcon(std::span<const uint8_t>(cut), 0, ""), plain);
    EXPECT_EQ(drawTrayIcon(std::span<const uint8_t>(junk), 0, ""), plain);
}

}  // namespace
}  // namespace cvn::desktop
