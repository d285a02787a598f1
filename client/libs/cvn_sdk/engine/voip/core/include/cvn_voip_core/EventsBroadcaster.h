#pragma once

#include <cstdint>

namespace vz {

// Tells a local listener about engine events, one datagram per event to "dazuzar.events" in the user's private
// runtime folder ($XDG_RUNTIME_DIR), or in the temporary folder when there is none. Nobody has to listen: every
// failure is logged and the event is lost. Any thread; each call uses its own socket.
class EventsBroadcaster {
public:
    enum Event : uint32_t { EV_CameraState = 1 };

    // Never throws and never blocks: a listener whose queue is full loses the event.
    static void send(Event event, const void* data, uint16_t length);
    static void onCameraStateChanged(bool on);
};

}  // namespace vz
