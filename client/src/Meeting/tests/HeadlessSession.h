#pragma once

// The meeting tests include the headless session helpers by this name; they live with the shared test doubles, so
// that the benchmarks start the meeting client the same way.
#include "cvn_testing/app/HeadlessSession.h"
