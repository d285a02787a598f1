#pragma once

#include <functional>

// Drives the application object through its life: configure, start, the loop and stop (only when start returned
// true), and cleanup in every case. runLoop runs the platform's main loop; its result is ignored. Returns 0.
int uimain(std::function<int()> runLoop);
