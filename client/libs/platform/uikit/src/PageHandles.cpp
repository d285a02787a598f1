/*
 * Keeps native objects alive for pages through two mirrored maps per page, handle to object and
 * object to handle, which must change together. describe adds an object or counts another
 * hand-over, resolve looks one up, and letGo and release give the references back. The maps have
 * no lock of their own, so calls must not overlap.
 */
#include "PageHandles.h"

#include "cvn_platform_uikit/Backend.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace cvn::uikit {

bool PageHandles::describe(uint64_t pageId, som_asset_t* asset, wire::AssetInfo* info) {
    Kit::ClassInfo ci;
    if (!Kit::describe(asset, &ci)) return false;
    auto& page = m_pages[pageId];
    auto found = page.byAsset.find(asset);
    if (found == page.byAsset.end()) {
        asset->isa->asset_add_ref(asset);
        // Handles start at 1 and the counter outlives release: after handles 1 and 2, a reloaded
        // page's first object gets 3.
        auto& next = m_next.try_emplace(pageId, 1).first->second;
        const uint64_t id = next++;
        page.byId[id] = Held{asset, 0};
        found = page.byAsset.emplace(asset, id).first;
    }
    ++page.byId[found->second].handOvers;
    info->handle = found->second;
    info->className = ci.name;
    info->methods = ci.methods;
    info->properties = ci.properties;
    return true;
}

som_asset_t* PageHandles::resolve(uint64_t pageId, uint64_t handle) const {
    auto page = m_pages.find(pageId);
    if (page == m_pages.end()) return nullptr;
    auto it = page->second.byId.find(handle);
    return it == page->second.byId.end() ? nullptr : it->second.asset;
}

void PageHandles::letGo(uint64_t pageId, uint64_t handle, uint64_t handOvers) {
    auto page = m_pages.find(pageId);
    if (page == m_pages.end()) return;
    auto it = page->second.byId.find(handle);
    if (it == page->second.byId.end()) return;
    Held& held = it->second;
    // Letting go of more than was handed over stops at 0 instead of wrapping: 5 off a count of 3
    // leaves 0.
    held.handOvers -= std::min(handOvers, held.handOvers);
    if (held.handOvers > 0) return;
    som_asset_t* asset = held.asset;
    // Off the table first: a release may reach back into it.
    page->second.byAsset.erase(asset);
    page->second.byId.erase(it);
    asset->isa->asset_release(asset);
}

void PageHandles::release(uint64_t pageId) {
    auto it = m_pages.find(pageId);
    if (it == m_pages.end()) return;
    // Off the table first: a release may reach back into it.
    auto byId = std::move(it->second.byId);
    m_pages.erase(it);
    for (auto& [_, held] : byId) held.asset->isa->asset_release(held.asset);
}

void PageHandles::releaseAll() {
    // The ids are copied first because release erases from m_pages, which would invalidate the
    // iterator of a loop over it.
    std::vector<uint64_t> pages;
    for (const auto& [page, _] : m_pages) pages.push_back(page);
    for (uint64_t page : pages) release(page);
}

}  // namespace cvn::uikit
