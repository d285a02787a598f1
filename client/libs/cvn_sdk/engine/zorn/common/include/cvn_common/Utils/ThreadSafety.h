#pragma once

// The annotated mutexes and locks live beneath the engine, where the platform's stand-ins use them too.
#include "cvn_platform_threadsafety/ThreadSafety.h"
