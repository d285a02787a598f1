#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UCC::UI {

class RequestTracker;
struct MessageInfo;

// The trackers of the requests the UI model awaits, by cookie; the map holds the only reference to each. A
// tracker leaves on its final status (done or failed), at a disconnection, or with the map. UI thread only.
class RequestTrackersMap {
public:
    RequestTrackersMap();
    // Releases every tracker without calling it.
    ~RequestTrackersMap();
    RequestTrackersMap(const RequestTrackersMap&) = delete;
    RequestTrackersMap& operator=(const RequestTrackersMap&) = delete;

    // Takes over the caller's reference; a tracker already under the cookie is dropped uncalled.
    void putRequestTracker(RequestTracker* tracker);
    void onStatus(uint32_t cookie, const UCC::ProgressStatus& status);
    bool onMessage(uint32_t cookie, const MessageInfo& info);
    // Every pending tracker hears of it and is dropped.
    void onClientDisconnected();

    size_t size() const { return m_count; }

private:
    // A burst of sent messages keeps thousands in flight. Cookies count up, so a cookie's own low bits place it: a
    // burst fills neighbouring slots of one array, with no node to allocate or free per tracker. Ordered only at a
    // disconnection.
    struct Slot {
        uint32_t cookie = 0;
        RefObj::Ptr<RequestTracker> tracker;  // empty in a free slot
    };
    static constexpr size_t kNone = ~size_t(0);
    size_t find(uint32_t cookie) const;
    // How far the entry at `index` sits past its home slot.
    size_t distance(size_t index) const;
    void place(Slot entry);
    void eraseAt(size_t index);
    void grow();

    std::vector<Slot> m_slots;  // a power of two long, at most three quarters used
    size_t m_count = 0;
};

}  // namespace UCC::UI
