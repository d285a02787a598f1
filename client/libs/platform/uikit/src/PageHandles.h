#pragma once

// The native objects that pages hold, by page and by the page's own handle for them: a page sees each object under
// one handle, and the table keeps one reference to it while the page holds that handle. Each hand-over of a handle
// to the page is counted; the page lets hand-overs go once its scripts no longer reach the object, and the object
// goes when every hand-over has been let go (one still on its way to the page keeps it).

#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/Wire.h"

#include <cstdint>
#include <map>

namespace cvn::uikit {

class PageHandles {
public:
    PageHandles() = default;
    ~PageHandles() { releaseAll(); }
    PageHandles(const PageHandles&) = delete;
    PageHandles& operator=(const PageHandles&) = delete;

    // The class and handle of an object for the page, which holds it from now on: one hand-over. False when it has
    // no class.
    bool describe(uint64_t pageId, som_asset_t* asset, wire::AssetInfo* info);
    // The page lets that many hand-overs of the handle go.
    void letGo(uint64_t pageId, uint64_t handle, uint64_t handOvers);
    // The object the page holds under a handle, or null.
    som_asset_t* resolve(uint64_t pageId, uint64_t handle) const;
    // Lets every object the page holds go.
    void release(uint64_t pageId);
    void releaseAll();

private:
    struct Held {
        som_asset_t* asset = nullptr;
        uint64_t handOvers = 0;
    };
    struct Page {
        std::map<uint64_t, Held> byId;
        std::map<som_asset_t*, uint64_t> byAsset;
    };
    std::map<uint64_t, Page> m_pages;
    // A page's next handle, kept across its documents: a handle an event gave the old document never names an
    // object of the next one.
    std::map<uint64_t, uint64_t> m_next;
};

}  // namespace cvn::uikit
