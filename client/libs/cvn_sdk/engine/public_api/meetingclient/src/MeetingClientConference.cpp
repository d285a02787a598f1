// The meeting client's conference commands: attributes, breakout rooms, timers, application data, bundles and
// retained calls.
#include "MeetingClient.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/ConferenceTimersController.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/TimerAction.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"

namespace rz {

namespace {

using ClientReadLock = Utils::ReadLock;
using ClientWriteLock = Utils::WriteLock;

constexpr const char kAttributeSet[] = "ATTRIBUTE-SET";
constexpr const char kSubConferenceRooms[] = "SUBCONFERENCE-ROOMS";
constexpr const char kAppData[] = "APPDATA";
constexpr const char kBundleSave[] = "BUNDLE-SAVE";
constexpr const char kBundleRestore[] = "BUNDLE-RESTORE";

// RT_RESPONSE_UNKNOWN passes as success here, so the commands that use this test report a failure
// only for some other code. The two bundle commands compare with RT_RESPONSE_OK instead, because
// an unknown outcome must not be announced as a saved or restored bundle.
bool isSuccess(types::RTResponseCodes code) {
    return code == types::RT_RESPONSE_OK || code == types::RT_RESPONSE_UNKNOWN;
}

// Shared reply handler of the three room commands. It captures nothing and so does not extend the
// client's life; a failure ends in the log and no delegate hears of it.
void logRoomsResult(uint32_t id, types::RTResponseCodes code, const std::string&) {
    if (!isSuccess(code)) LOGF(Log::FLT, "Invalid response %d result=%d", int(id), int(code));
}

}  // namespace

// Sends name and value joined by one space, so "A" and "1" travel as "A 1". With no notifications
// controller the command is dropped without a failure callback. The attribute cache is not touched
// here; cacheAttribute alone writes it.
void MeetingClient::conferenceAttributeSet(const std::string& name, const std::string& value) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto rt = getRTNotificationsController();
    if (!rt) return;
    // The raw pointer stays valid in the reply handler only because `keep`, captured beside it,
    // holds a shared reference. Removing `keep` as unused would leave it dangling if the client
    // went before the reply.
    MeetingClient* self = this;
    rt->sendRTCommand(kAttributeSet, name + " " + value,
                      [self, keep = shared_from_this()](uint32_t, types::RTResponseCodes code, const std::string&) {
                          if (!isSuccess(code))
                              self->getSessionNotificationsDelegate()->sessionAttributeSetFailed(code);
                      });
}

// Stores the latest attribute of each type and tells the delegate only of a real change: the first
// value of a type or one that differs. An equal repeat returns from inside the block and raises no
// callback.
void MeetingClient::cacheAttribute(const meeting::Attribute& attribute) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    {
        ClientWriteLock lock(m_xStateMutex);
        const auto it = m_xAttributesCache.find(attribute.type());
        if (it == m_xAttributesCache.end())
            m_xAttributesCache.emplace(attribute.type(), attribute);
        else if (it->second == attribute)
            return;
        else
            it->second = attribute;
    }
    // The inner block has already released the write lock, so a delegate that reads back through
    // getCachedAttribute does not wait on a lock its own thread holds.
    getSessionNotificationsDelegate()->sessionAttributeChanged(attribute);
}

// Has no IO-thread check, unlike the commands around it; the read lock is what protects the map
// from a concurrent cacheAttribute. A type that was never cached gives ATTRIBUTE_VALUE_UNREAD.
uint32_t MeetingClient::getCachedAttribute(types::ConferenceAttributeType type) const {
    ClientReadLock lock(m_xStateMutex);
    const auto it = m_xAttributesCache.find(type);
    return it == m_xAttributesCache.end() ? meeting::ATTRIBUTE_VALUE_UNREAD : it->second.numericValue();
}

void MeetingClient::createSubConferenceRooms(int count) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // The plus sign marks creation and the number is how many rooms: a count of 3 sends "+3".
    if (const auto rt = getRTNotificationsController())
        rt->sendRTCommand(kSubConferenceRooms, "+" + std::to_string(count), logRoomsResult);
}

void MeetingClient::closeSubConferenceRooms() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (const auto rt = getRTNotificationsController()) rt->sendRTCommand(kSubConferenceRooms, "-", logRoomsResult);
}

// Sends the rooms as a string of digits. The set gives them in ascending order without duplicates,
// so {5, 1, 3} becomes "135". One room out of range abandons the whole update, and an empty set
// still sends the command with an empty argument.
void MeetingClient::updateSubConferenceRooms(const std::set<int>& rooms) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    std::string list;
    for (const int room : rooms) {
        // The bridge reads one digit per room, so "12" would name rooms 1 and 2.
        if (room < 0 || room > 9) {
            LOGF(Log::WRN, "updateSubConferenceRooms - room %d is outside 0-9, nothing sent", room);
            return;
        }
        // The range check above makes this conversion valid: '0' + 7 is '7', while 10 would give a
        // character that is not a digit.
        list += static_cast<char>('0' + room);
    }
    if (const auto rt = getRTNotificationsController()) rt->sendRTCommand(kSubConferenceRooms, list, logRoomsResult);
}

// The flag chooses between the close and the stop action for the room; both then take the same
// path through setConferenceTimer.
void MeetingClient::setSubConferenceRoomTimeout(int room, unsigned int timeout, bool close) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (close)
        setConferenceTimer(boost::shared_ptr<TimerAction>(new SubconfCloseTimerAction(timeout, room)));
    else
        setConferenceTimer(boost::shared_ptr<TimerAction>(new SubconfStopTimerAction(timeout, room)));
}

void MeetingClient::setConferenceTimer(boost::shared_ptr<TimerAction> action) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // Without a timers controller no timer is set, and the action is released when this method
    // returns.
    if (const auto timers = getTimersController()) timers->setTimer(std::move(action));
}

void MeetingClient::deleteConferenceTimer(unsigned long long timerId) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (const auto timers = getTimersController()) timers->deleteTimer(timerId);
}

void MeetingClient::setAppData(const std::string& data) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto rt = getRTNotificationsController();
    if (!rt) return;
    // Only a failure is reported back; a successful set is silent. The captured shared pointer
    // keeps the client alive until the reply has been handled.
    rt->sendRTCommand(kAppData, data,
                      [self = shared_from_this()](uint32_t, types::RTResponseCodes code, const std::string&) {
                          if (!isSuccess(code)) self->getSessionNotificationsDelegate()->sessionAppDataSetFailed(code);
                      });
}

// The bundle comes back as the text of the reply, so the result reaches the application only
// through the VoIP delegate.
void MeetingClient::saveBundle() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto rt = getRTNotificationsController();
    if (!rt) return;
    rt->sendRTCommand(kBundleSave, "",
                      [self = shared_from_this()](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          IVoIPNotificationsDelegate* voip = self->getVoIPNotificationsDelegate();
                          // A command released at the end of the call carries its own line, not a bundle.
                          if (code == types::RT_RESPONSE_OK) {
                              voip->voipBundleSaved(text);
                              return;
                          }
                          LOGF(Log::FLT, "Invalid response %d result=%d", int(id), int(code));
                          voip->voipBundleSaveFailed(code);
                      });
}

void MeetingClient::restoreBundle(const std::string& bundle) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto rt = getRTNotificationsController();
    if (!rt) return;
    // The handler keeps its own copy of the bundle because the caller's string may be gone when
    // the reply arrives. On success the delegate gets that copy, not the reply's text.
    rt->sendRTCommand(
        kBundleRestore, bundle,
        [self = shared_from_this(), bundle](uint32_t id, types::RTResponseCodes code, const std::string&) {
            IVoIPNotificationsDelegate* voip = self->getVoIPNotificationsDelegate();
            if (code == types::RT_RESPONSE_OK) {
                voip->voipBundleRestored(bundle);
                return;
            }
            LOGF(Log::FLT, "Invalid response %d result=%d", int(id), int(code));
            voip->voipBundleRestoreFailed(code);
        });
}

// Returns true even when there is no VoIP client to pass the call to, so the result does not show
// that the call was retained.
bool MeetingClient::retainCall(types::CallId callId) {
    LOGS(Log::INF, "[rz][advanced] retainCall cid = " + std::to_string(callId));
    {
        // The lock covers only the stored id. It is released before ringing stops and the VoIP
        // client is called, so neither runs with m_xStateMutex held.
        ClientWriteLock lock(m_xStateMutex);
        m_iRetainedCallId = callId;
    }
    stopRinging();
    if (const auto client = voipClient()) client->retainCall(callId);
    return true;
}

}  // namespace rz
