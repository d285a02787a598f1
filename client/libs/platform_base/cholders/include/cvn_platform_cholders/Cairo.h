#pragma once

// Holders for cairo's handles.

#include "cvn_platform_cholders/Handle.h"

#include <cairo.h>

namespace cvn::cholders {

using CairoPtr = Unique<cairo_t, cairo_destroy>;
using CairoSurfacePtr = Unique<cairo_surface_t, cairo_surface_destroy>;
using CairoPatternPtr = Unique<cairo_pattern_t, cairo_pattern_destroy>;

}  // namespace cvn::cholders
