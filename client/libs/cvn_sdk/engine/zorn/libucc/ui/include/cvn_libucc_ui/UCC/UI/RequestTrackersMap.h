#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"

#include <cstdint>
#include <unordered_map>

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

    size_t size() const { return m_trackers.size(); }

private:
    // A burst of sent messages keeps thousands in flight: found by hashing, ordered only at a disconnection.
    std::unordered_map<uint32_t, RefObj::Ptr<RequestTracker>> m_trackers;
};

}  // namespace UCC::UI
