#pragma once

#include "cvn_platform_uikit/Kit.h"

// Carries out the pages' own HTTP(S) requests. Main thread only.
class SciterHTTPRequestContainer {
public:
    SciterHTTPRequestContainer() = default;
    SciterHTTPRequestContainer(const SciterHTTPRequestContainer&) = delete;
    SciterHTTPRequestContainer& operator=(const SciterHTTPRequestContainer&) = delete;

    // Page HTTP requests are not carried out yet: each one fails at once with status 501 and a clear reason.
    void add(HREQUEST request);
};
