// Kept apart from the tests' other sources: Xlib's names (Screen, Window, Status...) clash with the client's.
#include "cvn_app_ui_testing/XDesktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cvn::testing {

bool xTileDesktop(const std::string& name, int square, uint32_t a, uint32_t b) {
    Display* display = XOpenDisplay(name.c_str());
    // One branch covers both failures, so a connection that did open is closed again when only the
    // square size is bad.
    if (display == nullptr || square <= 0) {
        if (display) XCloseDisplay(display);
        return false;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    // The smallest piece that repeats as a checkerboard is two squares wide: square 10 gives a 20
    // by 20 tile.
    const auto side = static_cast<unsigned>(2 * square);
    const Pixmap tile = XCreatePixmap(display, root, side, side, DefaultDepth(display, screen));
    GC gc = XCreateGC(display, tile, 0, nullptr);
    // The four squares come out as a, b, b, a: (0,0) and (1,1) have an even sum and take a, the
    // other two take b.
    for (int i = 0; i < 4; ++i) {
        const int col = i % 2;
        const int row = i / 2;
        XSetForeground(display, gc, (col + row) % 2 == 0 ? a : b);
        XFillRectangle(display, tile, gc, col * square, row * square, static_cast<unsigned>(square),
                       static_cast<unsigned>(square));
    }
    XSetWindowBackgroundPixmap(display, root, tile);
    // Setting a background does not repaint what is already shown; clearing the window does.
    XClearWindow(display, root);
    XFreeGC(display, gc);
    // The root keeps the picture after the pixmap's name is gone.
    XFreePixmap(display, tile);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

ScreenPicture xScreenPicture(const std::string& name) {
    ScreenPicture picture;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return picture;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // Without an image the picture stays 0 by 0 with no pixels, the same result as without a
    // display.
    if (image != nullptr) {
        picture.width = attributes.width;
        picture.height = attributes.height;
        // The cast comes first so that the product is computed in size_t rather than int.
        picture.pixels.resize(size_t(picture.width) * picture.height);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x)
                picture.pixels[size_t(y) * picture.width + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff);
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return picture;
}

}  // namespace cvn::testing
