#pragma once

// The video engine's own view layout.
#include "cvn_vie/ViETypes.h"
