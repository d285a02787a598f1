#pragma once

// The video engine's own capture device record.
#include "cvn_vie/ViETypes.h"
