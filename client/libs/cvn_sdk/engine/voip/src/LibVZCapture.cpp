/*
 * Defines one version constant, built from the numbers 0, 97 and 2.
 */
#include "cvn_voip/LibVZCapture.h"

const Utils::Version LibVZCaptureVersion(0, 97, 2);
