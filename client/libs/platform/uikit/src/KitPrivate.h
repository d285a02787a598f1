#pragma once

#include "cvn_platform_uikit/Kit.h"

#include <map>
#include <string>
#include <utility>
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

// An element of a page with native behaviours attached, as every backend keeps it.
struct Element {
    virtual ~Element() = default;
    HWINDOW window = nullptr;
    // The element's and its document root's attributes when the page attached the last behaviour.
    std::map<std::string, std::u16string> attributes;
    std::map<std::string, std::u16string> rootAttributes;
    struct Behavior {
        std::string name;
        ElementEventProc proc;
        void* tag;
        unsigned subscription = HANDLE_ALL;
    };
    std::vector<Behavior> behaviors;
};

struct Request {
    virtual ~Request() = default;
    HWINDOW window = nullptr;
    std::u16string uri;
    bool done = false;
    // What the page sent.
    unsigned type = RRT_GET;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::u16string, std::u16string>> parameters;
    std::vector<uint8_t> body;
    // What the host set for the answer.
    std::string dataType;
    std::string dataEncoding;
    // RequestUse count: the backend frees a completed request only once it is 0.
    int uses = 0;
};

}  // namespace cvn::uikit
