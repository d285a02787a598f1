// The screen-sharing controller's sending side: packets out through the engine, remote control, the whiteboard,
// the presenter's cursor, and the engine's screen, cursor and painter events handed to the application.
#include "MeetingClient.h"
#include "ScreenSharingThread.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VZPacket.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/weak_ptr.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace rz {

namespace screen_sharing_packets {
// Defined with the receiving side. Sender and receiver must use the same function, because both
// compare its result with m_clipboardHash.
uint64_t clipboardHash(const std::vector<unsigned char>& data);
}  // namespace screen_sharing_packets

namespace screen_sharing_remote_control {

// Keeps 1, 2 and 3 and turns the rest into 0, so 2 stays 2 while 4 and -1 become 0. Used when
// sending and when receiving, so an out-of-range number is not cast to the action type on either
// side.
int actionOrNone(int action) { return action >= 1 && action <= 3 ? action : 0; }

}  // namespace screen_sharing_remote_control

// Sends to one recipient as stream data. Without a client, a medium or an engine the packet is
// dropped without an error, and the caller is not told.
void ScreenSharingController::sendPacket(const VZPacket& packet, unsigned recipient) {
    RZ_SS_DCHECK_SDK_THREAD();
    // The medium is asked for first, since the engine cannot be made outside a call.
    vz::ScreenSharingEngine* engine = meetingClient && hasMedium() ? meetingClient->screenSharingEngine() : nullptr;
    if (!engine) return;
    Buffer bytes;
    packet.serialize(bytes);
    engine->sendVZData(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), recipient);
}

// Publishes the packet on the stream instead of sending it to one recipient. Receivers get it
// through onVZPropertyChanged, where no sender is known, so a packet whose origin matters has to
// carry the id itself.
void ScreenSharingController::setVZStreamProperty(const VZPacket& packet, unsigned type) {
    RZ_SS_DCHECK_SDK_THREAD();
    vz::ScreenSharingEngine* engine = meetingClient && hasMedium() ? meetingClient->screenSharingEngine() : nullptr;
    if (!engine) return;
    Buffer bytes;
    packet.serialize(bytes);
    // Type 0 files the property under the packet's own kind, so different kinds get different
    // property types.
    engine->setVZStreamProperty(type == 0 ? static_cast<unsigned>(packet.type()) : type,
                                reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// --- remote control ----------------------------------------------------------------------------------------------

void ScreenSharingController::directorRequest(types::SessionId presenter) {
    // Only asks for control: no state changes here, and the director is set later, when the
    // presenter's promotion arrives in onDirectorPromote.
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::INF, "ScreenSharingController::directorRequest toWhom = %u", unsigned(presenter.value()));
    VZDirectorRequestPkt packet;
    packet.setRcptID(presenter.value());
    packet.setSenderID(ownId().value());
    sendPacket(packet, presenter.value());
}

// Grants control on the presenter's side. The attendee becomes the stored director later, when its
// status 1 or 2 comes back and passes onDirectorStatusPacket.
void ScreenSharingController::directorPromote(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::INF, "ScreenSharingController::directorPromote toWhom = %u", unsigned(id.value()));
    {
        // Recorded before the packet leaves: a status from the attendee is accepted only if it
        // matches this grant, and it may arrive on another thread.
        Utils::WriteLock lock(m_xMutex);
        m_xGrantedDirectorId = id;
    }
    VZDirectorPromotePkt packet;
    // As a property this reaches more than the promoted attendee, so the recipient's id in the
    // packet is what lets the others ignore it.
    packet.setRcptID(id.value());
    packet.setSenderID(ownId().value());
    setVZStreamProperty(packet, 0);
}

// Reports a status about the current director. The presenter also applies it locally at once;
// anyone else keeps their state until the presenter's relay returns.
void ScreenSharingController::directorPromoteStatus(types::SessionId recipient, unsigned status) {
    RZ_SS_DCHECK_SDK_THREAD();
    // Read once, up front, because applying a status 3 or 4 clears the stored director.
    const types::SessionId director = getDirectorId();
    promoteDirectorStatus(recipient, director, status);
    if (isPresenter()) onDirectorPromoteStatus(recipient, director, status);
}

// Can be called from any thread, unlike sendPacket, which needs the SDK thread.
void ScreenSharingController::promoteDirectorStatus(types::SessionId recipient, types::SessionId director,
                                                    unsigned status) {
    LOGF(Log::INF, "ScreenSharingController::promoteDirectorStatus toWhom = %u uStatus = %u directorId = %u",
         unsigned(recipient.value()), status, unsigned(director.value()));
    boost::asio::io_context* io = meetingClient ? meetingClient->ioService() : nullptr;
    if (!io) return;
    // The engine is driven from the SDK thread only; a status re-sent from a packet handler on an engine thread
    // is queued there, never waited for.
    boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    // Runs at once if the caller is already on the SDK thread, otherwise it is queued. The ids are
    // captured by value, so the packet carries the director as it was at the call, even if the
    // stored one has been cleared since.
    boost::asio::dispatch(*io, [weak, recipient, director, status] {
        const auto self = weak.lock();
        if (!self) return;
        VZDirectorPromoteStatusPkt packet;
        packet.setRcptID(recipient.value());
        packet.setStatus(VZDirectorPromoteStatusPkt::DirectorPromoteStatus(status));
        packet.setDirectorID(director.value());
        self->sendPacket(packet, recipient.value());
        // Makes the presenter's next cursor tick a full one, after the status has been handed to
        // the engine.
        self->m_bForceCursorCapture = true;
    });
}

// Ends remote control from either end. With presenter 3 and director 7, the presenter passing 7
// sends status 4 to everybody, and the director passing 3 sends it to 3 alone, who then relays it.
// Any other id does nothing.
void ScreenSharingController::directorCancelRemoteControl(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId director = getDirectorId();
    if (isPresenter() && director != types::SessionId() && id == director) {
        directorPromoteStatus(types::SessionId(), 4);
    } else if (isDirector() && id != types::SessionId() && id == getPresenterId()) {
        directorPromoteStatus(id, 4);
    }
}

// Sends without looking at the local role; the receiving handlePacket refuses the event if its
// sender is not the director.
void ScreenSharingController::directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode,
                                                   bool keyDown, bool autorepeat, unsigned modifiers) {
    RZ_SS_DCHECK_SDK_THREAD();
    VZDirectorKeyboardEventPkt packet;
    packet.setCharacters(characters);
    // Sent unsigned and turned back into an int by onDirectorKeyboardData, so a code of -1 travels
    // as 4294967295 and is -1 again at the other end.
    packet.setKeyCode(static_cast<uint32_t>(keyCode));
    packet.setKeyDown(keyDown);
    packet.setAutorepeat(autorepeat);
    packet.setModifiers(modifiers);
    sendPacket(packet, id.value());
    LOGF(Log::INF, "directorKeyboardData sent");
}

// Coordinates and click count go out as given; neither end of this controller converts them, so
// both applications must mean the same coordinate space.
void ScreenSharingController::directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                                                unsigned modifiers) {
    RZ_SS_DCHECK_SDK_THREAD();
    VZDirectorMouseEventPkt packet;
    packet.setType(type);
    packet.setButton(button);
    packet.setClicks(clicks);
    packet.setX(x);
    packet.setY(y);
    packet.setModifiers(modifiers);
    sendPacket(packet, id.value());
    LOGF(Log::INF, "directorMouseData sent");
}

// The deltas are signed and sent as given, one packet for each call, with no adding up of small
// steps.
void ScreenSharingController::directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) {
    RZ_SS_DCHECK_SDK_THREAD();
    VZDirectorScrollWheelEventPkt packet;
    packet.setDeltaX(deltaX);
    packet.setDeltaY(deltaY);
    packet.setModifiers(modifiers);
    sendPacket(packet, id.value());
    LOGF(Log::INF, "directorScrollWheelData sent");
}

// Asks the application for the clipboard and sends it if it differs from the content last sent or
// received.
void ScreenSharingController::directorClipboardData(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    // Type 0 means there is nothing to send. It stays 0 if there is no delegate or the delegate
    // leaves it alone.
    int type = 0;
    std::vector<unsigned char> data;
    std::vector<unsigned char> contentType;
    if (auto* d = delegate()) d->screenSharingClipboardContentRequest(type, data, contentType);
    // For type 0 the stored hash stands in for the content's own, so the comparison below sees no
    // change and no packet is made.
    const uint64_t hash = type != 0 ? screen_sharing_packets::clipboardHash(data) : m_clipboardHash.load();
    // The new hash is stored in the same step. It is the field onDirectorClipboardData updates, so
    // content that just came from the other side is not returned to it.
    if (m_clipboardHash.exchange(hash) != hash) {
        VZDirectorClipboardContentPkt packet;
        packet.setType(VZDirectorClipboardContentPkt::ContentType(type));
        packet.setData(data);
        packet.setContentType(contentType);
        sendPacket(packet, id.value());
    }
    LOGF(Log::INF, "directorClipboardContent sent");
}

// Tells the director first, then the local application. The director's client makes the same
// delegate call from onPresenterControl, so both ends are notified alike.
void ScreenSharingController::presenterTakeControl(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    sendPacket(VZPresenterTakeControlPkt(), id.value());
    LOGF(Log::INF, "presenterTakeControl sent");
    if (auto* d = delegate()) d->screenSharingPresenterTakeControl();
}

// The counterpart of presenterTakeControl, with the same order of packet and callback.
void ScreenSharingController::presenterReleaseControl(types::SessionId id) {
    RZ_SS_DCHECK_SDK_THREAD();
    sendPacket(VZPresenterReleaseControlPkt(), id.value());
    LOGF(Log::INF, "presenterReleaseControl sent");
    if (auto* d = delegate()) d->screenSharingPresenterReleaseControl();
}

void ScreenSharingController::onDirectorRequest(types::SessionId who, types::SessionId toWhom) {
    const types::SessionId own = ownId();
    LOGF(Log::INF, "ScreenSharingController::onDirectorRequest clientId = %u who = %u toWhom = %u",
         unsigned(own.value()), unsigned(who.value()), unsigned(toWhom.value()));
    // Requests meant for others are ignored. The test for an empty own id keeps a client that has
    // no id yet from matching a request that names nobody.
    if (own == types::SessionId() || toWhom != own) return;
    if (auto* d = delegate()) d->screenSharingDirectorRequest(who, toWhom);
}

// The promotion is published on the stream, so clients it does not name get it too and stop at the
// comparison below.
void ScreenSharingController::onDirectorPromote(types::SessionId who, types::SessionId toWhom) {
    const types::SessionId own = ownId();
    LOGF(Log::INF, "ScreenSharingController::onDirectorPromote clientId = %u who = %u toWhom = %u",
         unsigned(own.value()), unsigned(who.value()), unsigned(toWhom.value()));
    if (own == types::SessionId() || toWhom != own) return;
    // Set before the delegate is called, so the application finds itself stored as director during
    // the callback.
    setDirectorId(own);
    if (auto* d = delegate()) d->screenSharingDirectorPromote(who, toWhom);
}

void ScreenSharingController::onPresenterControl(bool take) {
    // Of interest to the director alone; other clients, and a paused director, drop it.
    if (m_bPaused || !isDirector()) return;
    if (auto* d = delegate()) {
        if (take) {
            d->screenSharingPresenterTakeControl();
        } else {
            d->screenSharingPresenterReleaseControl();
        }
    }
}

// --- whiteboard --------------------------------------------------------------------------------------------------

void ScreenSharingController::setBroadcastSource() {
    // Mode and size go to the engine together, so changing either one sends both again.
    // getWhiteboardSize takes the lock itself, so callers must not hold it.
    const auto [width, height] = getWhiteboardSize();
    vz::ScreenSharingEngine* engine = meetingClient ? meetingClient->screenSharingEngine() : nullptr;
    // Source 2 is the whiteboard and 1 the screen. Without an engine nothing is sent, and both
    // values stay in their fields.
    if (engine)
        engine->setBroadcastSource(m_sharingMode == SharingModeWhiteboard ? 2 : 1, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height));
}

// Changes what this client shares, not what getWhiteboardMode returns. The watchers are not told
// here; sendWhiteboardMode does that when a stream starts.
void ScreenSharingController::setWhiteboardMode(SharingMode mode) {
    RZ_SS_DCHECK_SDK_THREAD();
    m_sharingMode = mode;
    setBroadcastSource();
}

// Returns the mode last announced by packet, kept apart from m_sharingMode, which is the local
// choice.
ScreenSharingController::SharingMode ScreenSharingController::getWhiteboardMode() const {
    Utils::ReadLock lock(m_xMutex);
    return m_announcedSharingMode == 1 ? SharingModeWhiteboard : SharingModeScreen;
}

void ScreenSharingController::setWhiteboardSize(int width, int height) {
    RZ_SS_DCHECK_SDK_THREAD();
    {
        // The block ends before setBroadcastSource, which reads the size under the same mutex;
        // holding the write lock across that call would block this thread on itself.
        Utils::WriteLock lock(m_xMutex);
        m_xWhiteboardSize = {width, height};
    }
    setBroadcastSource();
}

// Returned as a copy of the pair, so width and height belong to the same call of
// setWhiteboardSize.
std::pair<int, int> ScreenSharingController::getWhiteboardSize() const {
    Utils::ReadLock lock(m_xMutex);
    return m_xWhiteboardSize;
}

void ScreenSharingController::setRemoteWhiteboardAllowed(bool allowed) {
    RZ_SS_DCHECK_SDK_THREAD();
    {
        // Released before the send, which takes the lock again to read the flag. The value is
        // stored even without a medium and goes out when a stream starts.
        Utils::WriteLock lock(m_xMutex);
        m_bRemoteWhiteboardAllowed = allowed;
    }
    sendRemoteWhiteboardAllowed();
}

void ScreenSharingController::sendRemoteWhiteboardAllowed() {
    // Also called from streamStartedWork, where a missing medium is no error: the packet is just
    // left out.
    if (!hasMedium()) return;
    VZRemoteWhiteBoardAllowedPkt packet;
    {
        Utils::ReadLock lock(m_xMutex);
        packet.setAllowed(m_bRemoteWhiteboardAllowed);
    }
    setVZStreamProperty(packet, 0);
}

void ScreenSharingController::sendWhiteboardMode() {
    if (!hasMedium()) return;
    VZWhiteBoardModePkt packet;
    // The packet carries 1 for the whiteboard and 0 for the screen, the values onWhiteBoardMode
    // expects.
    packet.setMode(VZWhiteBoardModePkt::WhiteBoardMode(m_sharingMode == SharingModeWhiteboard ? 1 : 0));
    setVZStreamProperty(packet, 0);
}

// The permission received from the sharing side, not the one set with setRemoteWhiteboardAllowed,
// which has its own field.
bool ScreenSharingController::isWhiteboardAllowed() const {
    Utils::ReadLock lock(m_xMutex);
    return m_bWhiteboardAllowed;
}

// An action outside 1 to 3 is still sent, as 0.
void ScreenSharingController::requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) {
    RZ_SS_DCHECK_SDK_THREAD();
    VZWhiteBoardActionPkt packet;
    packet.setAction(
        VZWhiteBoardActionPkt::WhiteBoardAction(screen_sharing_remote_control::actionOrNone(static_cast<int>(action))));
    sendPacket(packet, id.value());
}

// Stored before the delegate is called and with the lock already released, so the callback can
// read the new value through isWhiteboardAllowed.
void ScreenSharingController::onRemoteWhiteBoardAllowed(bool allowed) {
    {
        Utils::WriteLock lock(m_xMutex);
        m_bWhiteboardAllowed = allowed;
    }
    if (auto* d = delegate()) d->screenSharingWhiteboardAllowed(allowed);
}

void ScreenSharingController::onWhiteBoardMode(int mode) {
    {
        Utils::WriteLock lock(m_xMutex);
        // Any mode other than 1 counts as the screen, so a received 5 is stored as 0.
        m_announcedSharingMode = mode == 1 ? 1 : 0;
    }
    if (auto* d = delegate()) d->screenSharingWhiteboardModeChanged();
}

// Keeps no state; an unknown number reaches the application as action 0.
void ScreenSharingController::onWhiteBoardAction(int action) {
    if (auto* d = delegate())
        d->screenSharingWhiteboardAction(types::WhiteboardAction(screen_sharing_remote_control::actionOrNone(action)));
}

// --- cursor --------------------------------------------------------------------------------------------------------

void ScreenSharingController::startCursorCapturingTimer() {
    // Arms a single tick. captureCursor calls this again when it is done, so the ticks go on as
    // long as these conditions hold and end by themselves when the user stops presenting.
    if (!hasMedium() || !isPresenter() || !meetingClient->ioService()) return;
    // Made on first use and kept for later starts, bound to the SDK's io_context so that its ticks
    // run on the SDK thread.
    if (!m_cursorTimer) m_cursorTimer = new ASIO::Timer(*meetingClient->ioService());
    // Weak: the timer is the controller's own.
    boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    m_cursorTimer->oneShot(kCursorTimerPeriodMs, [weak] {
        if (const auto self = weak.lock()) self->onCursorCapturingTimer();
    });
}

// Cancels the pending tick but keeps the timer object for the next start. Does nothing if no timer
// was ever made.
void ScreenSharingController::stopCursorCapturingTimer() {
    if (m_cursorTimer) m_cursorTimer->stop();
}

void ScreenSharingController::onCursorCapturingTimer() {
    RZ_SS_DCHECK_SDK_THREAD();
    // Taking and clearing the flag in one step gives one full capture for a request and does not
    // lose a request set by another thread at that moment.
    captureCursor(m_bForceCursorCapture.exchange(false));
}

// Takes one cursor position per tick and sends them in groups of five, together with the image
// when it has changed. force sends a group and the image right away.
void ScreenSharingController::captureCursor(bool force) {
    // Returning here skips the re-arming at the end, which is what stops the ticks.
    if (!hasMedium() || !isPresenter() || meetingClient->isScreenSharingMediaTerminating()) return;
    if (!m_bPaused) {
        int x = 0;
        int y = 0;
        bool changed = false;
        auto* d = delegate();
        // The delegate fills in the position and says whether the image changed. Without one the
        // position stays 0, 0 and no image is sent.
        if (d) d->screenSharingCursorCaptureRequest(x, y, changed);
        m_cursorSamples[m_cursorSampleIndex] = {x, y};
        bool send = false;
        if (force) {
            // Fills the rest of the group with the current position so it can go out early. At
            // index 2, entries 0 and 1 keep the older positions and 2, 3 and 4 get the current
            // one.
            for (int i = m_cursorSampleIndex + 1; i < 5; ++i) m_cursorSamples[i] = {x, y};
            m_cursorSampleIndex = 0;
            bool still = true;
            for (int i = 1; i < 5; ++i) still = still && m_cursorSamples[i] == m_cursorSamples[0];
            // A cursor resting at 10, 20 would give five equal entries; the first is replaced, so
            // the group sent is 65535, 65535 followed by four times 10, 20.
            if (still) m_cursorSamples[0] = {65535, 65535};
            send = true;
        } else if (++m_cursorSampleIndex == 5) {
            // Reached on the fifth unforced tick: the index goes from 4 to 5, wraps to 0 and the
            // full group is sent.
            m_cursorSampleIndex = 0;
            send = true;
        }
        if (send)
            if (vz::ScreenSharingEngine* engine = meetingClient->screenSharingEngine())
                engine->setCursor(std::vector<std::pair<int, int>>(m_cursorSamples, m_cursorSamples + 5));
        // The image is asked for just when it is needed, as it is far larger than a position. A
        // forced tick sends it even if unchanged.
        if ((force || changed) && d) {
            std::vector<unsigned char> image;
            int hotSpotX = 0;
            int hotSpotY = 0;
            d->screenSharingCursorImageCaptureRequest(image, hotSpotX, hotSpotY);
            presenterCursor(image, hotSpotX, hotSpotY);
        }
    }
    // Also reached while paused, so capture picks up on the first tick after the pause. Arming
    // after the work puts a full period between the end of one tick and the start of the next.
    startCursorCapturingTimer();
}

// Published as a property, not sent to one recipient, so the image concerns all watchers of the
// stream.
void ScreenSharingController::presenterCursor(const std::vector<unsigned char>& image, int hotSpotX, int hotSpotY) {
    VZPresenterCursorPkt packet;
    packet.setImage(image);
    packet.setHotSpotX(hotSpotX);
    packet.setHotSpotY(hotSpotY);
    setVZStreamProperty(packet, 0);
    LOGF(Log::INF, "presenterCursor sent");
}

void ScreenSharingController::onPresenterCursor(const VZPresenterCursorPkt& packet) {
    if (m_bPaused) return;
    LOGF(Log::INF, "onPresenterCursor");
    // An empty image leaves the cursor shown by the application as it is.
    if (packet.image().empty()) return;
    if (auto* d = delegate()) d->screenSharingCursorImageUpdated(packet.image(), packet.hotSpotX(), packet.hotSpotY());
}

// --- the engine's events -------------------------------------------------------------------------------------------

// The proposed director is the SDK thread's: the line is written there, with the work.
void ScreenSharingController::onVZStreamStarted(unsigned presenterSessionId) {
    // Comes from the engine, so the work is moved to the SDK thread, which the calls in
    // streamStartedWork require. Without an io_context the event is dropped.
    boost::asio::io_context* io = meetingClient ? meetingClient->ioService() : nullptr;
    if (!io) return;
    boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    boost::asio::dispatch(*io, [weak, presenter = types::SessionId(presenterSessionId)] {
        if (const auto self = weak.lock()) self->streamStartedWork(presenter);
    });
}

// Brings director, pause and whiteboard state in line with the new stream, and tells the
// application of the start last, when that is done.
void ScreenSharingController::streamStartedWork(types::SessionId presenter) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::INF, "ScreenSharingController::onVZStreamStarted ProposedDirectorId = %u presenterSessionId = %u",
         unsigned(m_proposedDirectorId.value()), unsigned(presenter.value()));
    m_bForceCursorCapture = true;
    enableDesktopSharing(isDesktopSharingEnabled());
    // A director proposed before the stream existed is promoted now. The old director is cleared
    // first, and the proposal is used up so that the next stream does not promote again.
    if (m_proposedDirectorId != types::SessionId()) {
        setDirectorId(types::SessionId());
        directorPromote(m_proposedDirectorId);
        m_proposedDirectorId = types::SessionId();
    }
    // A new stream starts unpaused. exchange() tells whether a pause was in force, so the status,
    // the engine call and the callback are left out if there was none.
    if (m_bPaused.exchange(false)) {
        sendSessionStatus(VZSessionStatusPkt::Running);
        if (vz::ScreenSharingEngine* engine = hasMedium() ? meetingClient->screenSharingEngine() : nullptr)
            engine->resumeCapture();
        if (auto* d = delegate()) d->screenSharingUnpaused();
    }
    // Sent at every start, so that watchers of the new stream get the current permission and mode
    // without a change having to happen.
    sendRemoteWhiteboardAllowed();
    sendWhiteboardMode();
    if (auto* d = delegate()) d->screenSharingStreamStarted(presenter);
}

// On the engine's thread: only reported, the sequences keep their state.
void ScreenSharingController::onVZStreamStopped(unsigned presenterSessionId) {
    LOGF(Log::INF, "ScreenSharingController::onVZStreamStopped presenterSessionId = %u", presenterSessionId);
    // Called directly on the engine's thread, unlike the start, because no controller state is
    // touched.
    if (auto* d = delegate()) d->screenSharingStreamStopped(types::SessionId(presenterSessionId));
}

void ScreenSharingController::onRemotePainterID(unsigned painterId) {
    if (auto* d = delegate()) d->screenSharingRemotePainterReady(painterId);
}

// Passes the whole group on in its order, in one call; spreading the positions over time is left
// to the application.
void ScreenSharingController::onCursor(const std::vector<std::pair<int, int>>& positions) {
    if (auto* d = delegate()) d->screenSharingCursorPositionUpdated(positions);
}

// Translates the codec's rectangles into the SDK's type and hands the picture to the application
// on the calling thread. The pixels are passed on without a copy being made here.
void ScreenSharingController::onNewScreenDecoded(Viziano::Decoder::Image& image) {
    std::vector<types::Rect> changed;
    changed.reserve(image.changed.size());
    for (const vz::Rect& r : image.changed) changed.push_back({r.x, r.y, r.w, r.h});
    // The shared part of the screen is the codec's first opaque rectangle; without one, the whole image.
    types::Rect area{0, 0, image.width, image.height};
    // For a 1920 by 1080 image with a first opaque rectangle at 100, 50 of 800 by 600, the area is
    // that rectangle; with none it is 0, 0, 1920, 1080.
    if (!image.opaque.empty()) {
        const vz::Rect& r = image.opaque.front();
        area = {r.x, r.y, r.w, r.h};
    }
    const uint8_t flags = getScreenStateFlags();
    if (auto* d = delegate())
        d->screenSharingDisplaySnapshotReady(image.pixels, image.width, image.height, area, flags, changed);
}

// Replaces the stored painter, which onWhiteBoardImageChanged will use from then on.
void ScreenSharingController::onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) {
    RefObj::Ptr<WhiteBoard::Painter> current;
    {
        Utils::WriteLock lock(m_xMutex);
        m_pPainter = painter;
        // A second reference taken under the lock, so the callback works with this painter even if
        // another one is stored meanwhile.
        current = m_pPainter;
    }
    if (auto* d = delegate()) d->screenSharingRequestedPainterReady(current);
}

// Does nothing without a painter or a delegate; both are checked before the image is locked.
void ScreenSharingController::onWhiteBoardImageChanged() {
    const RefObj::Ptr<WhiteBoard::Painter> painter = currentPainter();
    if (!painter) return;
    auto* d = delegate();
    if (!d) return;
    // Held during the callback so that the pixels stay unchanged while the application reads them.
    // The pointer is covered by the lock only until the callback returns, so the application has
    // to copy what it wants to keep, and a slow callback holds up whoever needs this lock.
    Utils::UniqueLock lock(painter->image.lock);
    const auto& pixels = painter->image.pixels;
    d->screenSharingWhiteboardSnapshotReady(reinterpret_cast<const unsigned char*>(pixels.pixels), pixels.width,
                                            pixels.height);
}

// Passed straight through on the calling thread; the controller keeps nothing of it.
void ScreenSharingController::onDrawInfoReceived(const WhiteBoard::Painter::DrawInfo& info) {
    if (auto* d = delegate()) d->screenSharingWhiteboardDrawInfoReceived(info);
}

}  // namespace rz
