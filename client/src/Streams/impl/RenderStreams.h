#pragma once

#include "Streams/IStreamsController.h"

#include "Streams/IScreenSharingView.h"

#include "cvn_meetingclient/rz/VideoRenderer.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace rz::meeting {
class MeetingSession;
class MeetingVideoFeature;
}  // namespace rz::meeting

namespace Streams {

// What the streams read outside themselves.
struct StreamServices {
    // The current meeting session; null without one. Any thread.
    std::function<boost::shared_ptr<rz::meeting::MeetingSession>()> session;
    // Milliseconds of a monotonic clock. Any thread.
    std::function<uint64_t()> nowMs;
};

// One decoded video of the meeting SDK: a video slot (0-24) or the self view (256). The SDK calls
// onFrameAvailable on its video delivery thread; the frame is converted once into the stream's buffer and handed
// to every live destination.
class PeerVideoStream final : public Stream, public rz::VideoRenderer {
public:
    static constexpr uint32_t kSelfView = 256;

    PeerVideoStream(uint32_t id, StreamEvents* events, StreamServices services);
    ~PeerVideoStream() override;

    bool start() override;
    bool stop() override;
    void addDestination(RenderDestination* destination) override;
    void removeDestination(RenderDestination* destination) override;
    void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>& frame) override;

    uint32_t bufferCapacityForTesting() const;

private:
    // The self view's feature whenever a session exists, a slot's only while the session is active.
    rz::meeting::MeetingVideoFeature* sdkVideo() const;

    const StreamServices m_services;
    mutable Utils::Mutex m_destinationsLock;
    std::set<RenderDestination*> m_destinations GUARDED_BY(m_destinationsLock);
    std::vector<uint8_t> m_buffer GUARDED_BY(m_destinationsLock);
    uint32_t m_capacity GUARDED_BY(m_destinationsLock) = 0;
    // A frame shown smaller than it comes: its planes halved toward that size, then its pixels at the last halved
    // size, before the final step.
    std::vector<uint8_t> m_scaled GUARDED_BY(m_destinationsLock);
    std::vector<uint8_t> m_between GUARDED_BY(m_destinationsLock);
};

// The received screen share (300) with the presenter's cursor. The SDK's screen-share thread calls the view
// operations; the picture goes to the last attached destination without a copy.
class ScreenSharingStream final : public Stream, public IScreenSharingView {
public:
    static constexpr uint32_t kId = 300;

    struct Cursor {
        std::vector<uint8_t> image;
        int32_t hotSpotX = 0;
        int32_t hotSpotY = 0;
        int32_t x = 0;
        int32_t y = 0;
    };

    // Makes the meeting's screen-share view (null: none); clearing it waits for a picture being delivered.
    using AttachView = std::function<void(IScreenSharingView* view)>;

    // Is the meeting's screen-share view until it is destroyed, which waits for a delivery in progress; an empty
    // attach leaves it unattached.
    ScreenSharingStream(StreamEvents* events, AttachView attach);
    ~ScreenSharingStream() override;

    bool start() override;
    bool stop() override;
    void addDestination(RenderDestination* destination) override;
    void removeDestination(RenderDestination* destination) override;

    void updateSnapshot(const unsigned char* pixels, int width, int height, const rz::types::Rect& area,
                        unsigned char format, const std::vector<rz::types::Rect>& dirty) override;
    void updateCursorPosition(const std::vector<std::pair<int, int>>& positions) override;
    void updateCursorImage(const std::vector<unsigned char>& image, int x, int y) override;

private:
    // A picture nothing showed yet, kept whole.
    struct Kept {
        std::vector<uint8_t> pixels;
        int width = 0;
        int height = 0;
        rz::types::Rect area;
    };
    void postCursorPosition(RenderDestination& destination);
    // Reports the picture and draws it into the destination, or keeps it until there is one alive.
    void show(const unsigned char* pixels, int width, int height, const rz::types::Rect& area) REQUIRES(m_streamLock);
    void showKept() REQUIRES(m_streamLock);

    const AttachView m_attach;
    Cursor m_cursor;  // Written by the screen-share thread only.
    Utils::Mutex m_streamLock;
    RenderDestination* m_destination GUARDED_BY(m_streamLock) = nullptr;
    // A share's first picture can come before its stream starts or its element attaches, and a still desktop sends
    // no other for a while: the last picture that nothing showed, shown once something can. A stop forgets it.
    std::optional<Kept> m_kept GUARDED_BY(m_streamLock);
};

}  // namespace Streams
