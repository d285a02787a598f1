// The screen-sharing controller's packet entry point: control packets from the other clients, decoded and
// dispatched on the engine's thread that delivered them.
#include "MeetingClient.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VZPacket.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

namespace rz {

namespace screen_sharing_packets {

// Folds the bytes in order into a 64-bit value, wrapping on overflow, so the same bytes in another
// order generally give another hash. Empty data gives 0, while a single zero byte gives
// 0x9e3779b9, because the added constant makes zero bytes count too. The clipboard's kind and
// content type are not part of the hash.
uint64_t clipboardHash(const std::vector<unsigned char>& data) {
    uint64_t h = 0;
    for (const unsigned char b : data) h ^= uint64_t(b) + 0x9e3779b9u + (h << 6) + (h >> 2);
    return h;
}

}  // namespace screen_sharing_packets

// Taken under the shared lock because handlePacket writes the flags while onNewScreenDecoded reads
// them to pass along with a decoded picture.
uint8_t ScreenSharingController::getScreenStateFlags() const {
    Utils::ReadLock lock(m_xMutex);
    return m_screenStateFlags;
}

// Replaces the whole set: a bit missing from the newest screen-blocks packet is cleared, not kept
// from the one before.
void ScreenSharingController::setScreenStateFlags(uint8_t flags) {
    LOGF(Log::EVT, "ScreenSharingController::setScreenStateFlags %u", unsigned(flags));
    Utils::WriteLock lock(m_xMutex);
    m_screenStateFlags = flags;
}

// What the presenter sends to every node comes on its stream without a sending node: it is the presenter's.
void ScreenSharingController::onVZDataAvailable(const char* data, int length, unsigned sender) {
    // Resolved before handlePacket, so the clipboard and director-status checks there compare
    // against the presenter's id. Properties skip this step and keep 0, which those checks treat
    // differently.
    if (sender == 0) sender = static_cast<unsigned>(getPresenterId().value());
    handlePacket(data, length, sender);
}

// A property carries its own kind inside the packet; its sender is the stream's presenter, named 0 here.
void ScreenSharingController::onVZPropertyChanged(unsigned, const char* data, int length) {
    // With 0 the director promote and request cases fall back to the sender id written inside the
    // packet, and onDirectorStatusPacket refuses the packet.
    handlePacket(data, length, 0);
}

// Decodes one packet and runs its handler before returning, on the calling thread. The try block
// covers the handlers as well as the decoding, so an Exception from either costs this one packet
// and does not reach the engine's callback.
void ScreenSharingController::handlePacket(const char* data, int length, unsigned sender) {
    try {
        Buffer buffer;
        // A null pointer or a length of zero or less leaves the buffer empty. Without the check a
        // length of -1 would turn into 4294967295 in the cast.
        if (data && length > 0) buffer.assign(data, static_cast<uint32_t>(length), true);
        const VZPacket::Ptr packet = VZPacket::deserialize(buffer);
        // Remote input only from the director the presenter named; the clipboard also from the presenter.
        const auto fromDirector = [&] {
            // Read when a director packet asks, not up front, since the director can change
            // between packets. The test for an empty id comes first: while no director is named,
            // no sender passes, whatever its number.
            const types::SessionId director = getDirectorId();
            return director != types::SessionId() && director == types::SessionId(sender);
        };
        // The type picks the static_cast below it, so each case must cast to the class whose Type
        // it names; nothing checks the cast at run time.
        switch (packet->type()) {
            case VZInfoBlockPkt::Type: {
                // Info blocks are only logged; no state of the controller changes here.
                LOGF(Log::EVT, "Got onInfoBlock notification. %p", static_cast<const void*>(packet.get()));
                const bool presenting = isPresenter();
                const bool processing = isActive() && !presenting;
                LOGF(Log::EVT, "onInfoBlock: isSharingProcessingAllowed - %d", int(processing));
                if (!presenting) LOGF(Log::EVT, "ENTERED onInfoBlock!");
                break;
            }
            case VZSessionStatusPkt::Type:
                onSessionStatus(static_cast<const VZSessionStatusPkt&>(*packet));
                break;
            case VZScreenBlocksPkt::Type:
                // Only the flags are used from this packet; the picture itself arrives through
                // onNewScreenDecoded.
                setScreenStateFlags(static_cast<const VZScreenBlocksPkt&>(*packet).flags());
                break;
            case VZDirectorKeyboardEventPkt::Type:
                // Tested before the handler, because onDirectorKeyboardData looks at the pause and
                // the client but not at who sent the event. The mouse and wheel cases below follow
                // the same order.
                if (!fromDirector()) Exception::raise("Director events from unauthorized source");
                onDirectorKeyboardData(static_cast<const VZDirectorKeyboardEventPkt&>(*packet));
                break;
            case VZDirectorMouseEventPkt::Type:
                if (!fromDirector()) Exception::raise("Director events from unauthorized source");
                onDirectorMouseData(static_cast<const VZDirectorMouseEventPkt&>(*packet));
                break;
            case VZDirectorScrollWheelEventPkt::Type:
                if (!fromDirector()) Exception::raise("Director events from unauthorized source");
                onDirectorScrollWheelData(static_cast<const VZDirectorScrollWheelEventPkt&>(*packet));
                break;
            case VZDirectorClipboardContentPkt::Type: {
                // The clipboard travels both ways, so the presenter may send it too, but just
                // while a director is named. With presenter 3 and director 7, packets from 3 and 7
                // pass and one from 9 is refused; with no director, 3 is refused as well.
                const types::SessionId presenter = getPresenterId();
                const bool fromPresenter = presenter != types::SessionId() && presenter == types::SessionId(sender);
                if (getDirectorId() == types::SessionId() || (!fromDirector() && !fromPresenter))
                    Exception::raise("Director events from unauthorized source");
                onDirectorClipboardData(static_cast<const VZDirectorClipboardContentPkt&>(*packet));
                break;
            }
            case VZDirectorPromoteStatusPkt::Type:
                // Passed on with its sender and no check here: whether the status counts depends
                // on the local role, which onDirectorStatusPacket works out.
                onDirectorStatusPacket(static_cast<const VZDirectorPromoteStatusPkt&>(*packet), sender);
                break;
            case VZDirectorPromotePkt::Type: {
                const auto& promote = static_cast<const VZDirectorPromotePkt&>(*packet);
                // The sender the engine reports wins over the id in the packet. With sender 12 and
                // a packet naming 5, the promotion counts as coming from 12; the 5 is used when
                // the sender is 0, as it is for a property, which is how directorPromote sends it.
                onDirectorPromote(types::SessionId(sender != 0 ? sender : promote.senderID()),
                                  types::SessionId(promote.rcptID()));
                break;
            }
            case VZDirectorRequestPkt::Type: {
                const auto& request = static_cast<const VZDirectorRequestPkt&>(*packet);
                // Same choice of sender as for a promotion. directorRequest sends its packet as
                // data, so the sender is normally known here.
                onDirectorRequest(types::SessionId(sender != 0 ? sender : request.senderID()),
                                  types::SessionId(request.rcptID()));
                break;
            }
            case VZPresenterCursorPkt::Type:
                onPresenterCursor(static_cast<const VZPresenterCursorPkt&>(*packet));
                break;
            case VZPresenterTakeControlPkt::Type:
                onPresenterControl(true);
                break;
            case VZPresenterReleaseControlPkt::Type:
                onPresenterControl(false);
                break;
            case VZRemoteWhiteBoardAllowedPkt::Type:
                onRemoteWhiteBoardAllowed(static_cast<const VZRemoteWhiteBoardAllowedPkt&>(*packet).allowed());
                break;
            case VZWhiteBoardModePkt::Type:
                onWhiteBoardMode(static_cast<int>(static_cast<const VZWhiteBoardModePkt&>(*packet).mode()));
                break;
            case VZWhiteBoardActionPkt::Type:
                onWhiteBoardAction(static_cast<int>(static_cast<const VZWhiteBoardActionPkt&>(*packet).action()));
                break;
            // Known kinds with nothing to do here. They end like an unknown kind in the default
            // case: no log line and no error.
            case VZEndOfFramePkt::Type:
            case VZDropPkt::Type:
            case VZCompoundMsgPkt::Type:
            case VZParticipantClickPkt::Type:
            case VZCapabilitiesPkt::Type:
                break;
            default:
                break;
        }
    } catch (const Exception& e) {
        // Refused director events and errors thrown by the handlers are logged by this line too,
        // so the text from e.what() is what tells them from a decoding error.
        LOGF(Log::FLT, "Failed to deserialize VZPacket: %s", e.what());
    }
}

// Applies the presenter's pause or resume in three steps: the flag at once, the engine through the
// SDK thread, the delegate directly on this thread. The delegate can therefore hear of the pause
// before the engine has suspended its capture.
void ScreenSharingController::onSessionStatus(const VZSessionStatusPkt& packet) {
    // Any status other than Paused counts as running.
    const bool paused = packet.status() == VZSessionStatusPkt::Paused;
    {
        // Held for the assignment alone, so the delegate below is called without the lock.
        Utils::WriteLock lock(m_xMutex);
        m_bPaused = paused;
    }
    // Without the medium there is no capture to hold, and the engine cannot be made outside a call. The engine is
    // driven from the SDK thread: the packet's thread queues the call there.
    boost::asio::io_context* io = meetingClient ? meetingClient->ioService() : nullptr;
    // Asks whether screen sharing exists before queuing anything, so a status packet alone does
    // not bring an engine into being.
    if (io && meetingClient->hasScreenSharing()) {
        // The queued call may run after the controller is gone, so it holds a weak pointer and
        // does nothing if lock() fails. It also asks for the medium again, which may have ended
        // while the call waited.
        boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
        boost::asio::dispatch(*io, [weak, paused] {
            const auto self = weak.lock();
            vz::ScreenSharingEngine* engine =
                self && self->hasMedium() ? self->meetingClient->screenSharingEngine() : nullptr;
            if (!engine) return;
            if (paused) {
                engine->suspendCapture();
            } else {
                engine->resumeCapture();
            }
        });
    }
    // Reached whether or not an engine call was queued: the application hears of the change
    // without an engine too.
    if (!meetingClient) return;
    IScreenSharingNotificationsDelegate* delegate = meetingClient->getScreenSharingNotificationsDelegate();
    if (!delegate) return;
    if (paused)
        delegate->screenSharingPaused();
    else
        delegate->screenSharingUnpaused();
}

// Hands new clipboard content to the application. While paused, content is dropped before its hash
// is stored, so the same content sent again after the pause still gets through.
void ScreenSharingController::onDirectorClipboardData(const VZDirectorClipboardContentPkt& packet) {
    if (m_bPaused || !meetingClient) return;
    LOGF(Log::INF, "onDirectorClipboardData");
    const uint64_t hash = screen_sharing_packets::clipboardHash(packet.data());
    // exchange() stores the new hash and returns the old one in a single step, so a repeat of the
    // last content stops here. directorClipboardData compares against the same field, which keeps
    // content just received from being sent straight back.
    if (m_clipboardHash.exchange(hash) == hash) return;
    if (auto* delegate = meetingClient->getScreenSharingNotificationsDelegate())
        delegate->screenSharingDirectorClipboardContent(static_cast<int>(packet.contentKind()), packet.data(),
                                                        packet.contentType());
}

// The presenter takes a status only from the attendee its user granted control, and a status 1 or 2 only when
// that attendee names itself; a watcher takes them only from the presenter. Status packets travel as data, so a
// stream property (sender 0) never carries one.
void ScreenSharingController::onDirectorStatusPacket(const VZDirectorPromoteStatusPkt& packet, unsigned sender) {
    // Decides first whether the sender may report a status, then applies it, then, on the
    // presenter, passes it on. A refused packet changes nothing and is not relayed.
    const unsigned status = packet.status();
    const types::SessionId from(sender);
    const types::SessionId director(packet.directorID());
    const bool presenting = isPresenter();
    bool accepted = false;
    if (sender != 0 && presenting) {
        types::SessionId granted;
        {
            // directorPromote writes the grant on the SDK thread, so it is copied under the lock
            // and compared outside it.
            Utils::ReadLock lock(m_xMutex);
            granted = m_xGrantedDirectorId;
        }
        // With control granted to 12, a status 1 from 12 naming 12 is accepted and one naming 15
        // is refused. A status 3 from 12 is accepted whatever id it names.
        const bool naming = status == 1 || status == 2;
        accepted = granted != types::SessionId() && from == granted && (!naming || director == from);
    } else if (sender != 0) {
        // With no presenter known, a watcher refuses every status.
        const types::SessionId presenter = getPresenterId();
        accepted = presenter != types::SessionId() && from == presenter;
    }
    if (!accepted) {
        LOGF(Log::WRN, "ScreenSharingController: director status %u from %u naming %u refused", status, sender,
             packet.directorID());
        return;
    }
    // Applied before the relay. For status 3 or 4 this clears the stored director, but the relay
    // still carries the id from the packet, held in the local variable.
    onDirectorPromoteStatus(from, director, status);
    // Every watcher learns the director from the presenter.
    if (presenting) promoteDirectorStatus(types::SessionId(), director, status);
}

// Runs on the packet's thread for a received status and on the SDK thread when
// directorPromoteStatus calls it on the presenter.
void ScreenSharingController::onDirectorPromoteStatus(types::SessionId who, types::SessionId director,
                                                      unsigned status) {
    const types::SessionId own = meetingClient ? meetingClient->getClientId() : types::SessionId();
    LOGF(Log::INF, "ScreenSharingController::onDirectorPromoteStatus clientId = %u who = %u toWhom = %u uStatus = %u",
         unsigned(own.value()), unsigned(who.value()), unsigned(director.value()), status);
    // The presenter's next cursor tick sends the whole group and the cursor image.
    m_bForceCursorCapture = true;
    // The delegate is told before the ids below change, and without the lock: during the callback
    // the previous director is still stored, and the application can call a locking getter such as
    // isWhiteboardAllowed without waiting on itself.
    if (meetingClient) {
        if (auto* delegate = meetingClient->getScreenSharingNotificationsDelegate())
            delegate->screenSharingDirectorPromoteStatus(who, director, status);
    }
    Utils::WriteLock lock(m_xMutex);
    // Statuses 3 and 4 end control, 1 and 2 name the director. Any other value, such as 0 or 5, is
    // reported to the delegate but leaves the ids as they were.
    if (status == 3 || status == 4) {
        m_xDirectorId = types::SessionId();
        // Control ended: taking it again needs the user's consent again.
        m_xGrantedDirectorId = types::SessionId();
    } else if (status == 1 || status == 2) {
        m_xDirectorId = director;
    }
}

// The sender was checked in handlePacket. Events that arrive during a pause are dropped, not kept
// for later, so a key press made then is not replayed on resume.
void ScreenSharingController::onDirectorKeyboardData(const VZDirectorKeyboardEventPkt& packet) {
    if (m_bPaused || !meetingClient) return;
    LOGF(Log::INF, "onDirectorKeyboardData received");
    if (auto* delegate = meetingClient->getScreenSharingNotificationsDelegate())
        delegate->screenSharingDirectorKeyboardEvent(packet.characters(), static_cast<int>(packet.keyCode()),
                                                     packet.keyDown(), packet.autorepeat(), packet.modifiers());
}

// The position, button and click values go to the application as received, with no scaling or
// range check, on the packet's thread.
void ScreenSharingController::onDirectorMouseData(const VZDirectorMouseEventPkt& packet) {
    if (m_bPaused || !meetingClient) return;
    LOGF(Log::INF, "onDirectorMouseData received");
    if (auto* delegate = meetingClient->getScreenSharingNotificationsDelegate())
        delegate->screenSharingDirectorMouseEvent(packet.mouseType(), packet.button(), packet.clicks(), packet.x(),
                                                  packet.y(), packet.modifiers());
}

// Follows the mouse events: dropped during a pause, otherwise both deltas are passed on unchanged,
// sign included.
void ScreenSharingController::onDirectorScrollWheelData(const VZDirectorScrollWheelEventPkt& packet) {
    if (m_bPaused || !meetingClient) return;
    LOGF(Log::INF, "onDirectorScrollWheelData received");
    if (auto* delegate = meetingClient->getScreenSharingNotificationsDelegate())
        delegate->screenSharingDirectorScrollWheelEvent(packet.deltaX(), packet.deltaY(), packet.modifiers());
}

}  // namespace rz
