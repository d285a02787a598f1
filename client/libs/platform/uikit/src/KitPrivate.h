#pragma once

#include "cvn_platform_uikit/Kit.h"

#include <string>
#include <vector>

namespace cvn::uikit {

// A kit window as every backend keeps it; backends derive their own.
struct Window {
    virtual ~Window() = default;

    struct Handler {
        ElementEventProc proc;
        void* tag;
        unsigned subscription;
    };

    unsigned flags = 0;
    void* delegateParam = nullptr;
    SciterHostCallback callback = nullptr;
    void* callbackParam = nullptr;
    std::vector<Handler> handlers;
    std::u16string url;
    unsigned state = SCITER_WINDOW_STATE_HIDDEN;
    bool alive = true;
    // Set while the load-data callback runs for a resource: SciterDataReady for that URI answers it.
    const std::u16string* loadingUri = nullptr;
    std::vector<uint8_t>* loadingData = nullptr;
    bool loadingAnswered = false;
};

struct Request {
    virtual ~Request() = default;
    HWINDOW window = nullptr;
    std::u16string uri;
    bool done = false;
};

}  // namespace cvn::uikit
