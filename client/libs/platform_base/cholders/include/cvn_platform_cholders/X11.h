#pragma once

// Holders for Xlib's handles.

#include "cvn_platform_cholders/Handle.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace cvn::cholders {

using XDisplayPtr = Unique<Display, XCloseDisplay>;

// Whatever Xlib hands over to be released with XFree (property data, lists, cursor images).
template <class T>
using XFreePtr = Unique<T, XFree>;

// XDestroyImage is a macro: the image's own destroy function.
struct XImageRelease {
    void operator()(XImage* image) const noexcept { XDestroyImage(image); }
};
using XImagePtr = std::unique_ptr<XImage, XImageRelease>;

}  // namespace cvn::cholders
