/*
 * Carries the voice engine's callbacks over to the SDK io thread. Speaker levels go to the
 * attendee store, and a single level also to the attendee delegate; ringing, device, volume and
 * speech-level notices go to the VoIP delegate. Both paths meet in onSdkThread, which posts a
 * closure holding the arguments by value. Nothing is reported back to the engine, so a notice that
 * cannot be delivered is dropped silently.
 */
#include "cvn_meetingclient/rz/VoIPController.h"

#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace rz {

VoIPController::VoIPController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}

VoIPController::~VoIPController() { LOGF(Log::EVT, "VoIPController::~VoIPController - %p", static_cast<void*>(this)); }

namespace {

// The voice engine reports on its own thread; the store's changes and the delegates belong to the SDK io thread.
template <class F>
void onSdkThread(const boost::shared_ptr<MeetingClient>& client, F f) {
    // Without a client or an io_context there is no thread to run f on, so the notice ends here.
    boost::asio::io_context* io = client ? client->ioService() : nullptr;
    if (!io) return;
    // The closure shares ownership of the client, so f has a live client even if this controller
    // is destroyed first. For the same reason f must capture values and not this. post never runs
    // f inline, even when called from the io thread.
    boost::asio::post(*io, [client, f = std::move(f)] { f(*client); });
}

}  // namespace

// A level the bridge marked on a relayed packet: stored on the leg, told per leg, then for the participant.
void VoIPController::onActiveSpeakerUpdated(unsigned int speaker, unsigned int level) {
    onSdkThread(meetingClient, [speaker, level](MeetingClient& client) {
        const auto store = client.getAttendeesManager();
        const auto record = store ? store->getAttendee(types::SessionId(speaker)) : nullptr;
        // The lookup happens when the task runs, not when the level arrived; a speaker without a
        // record by then is skipped and nobody is told.
        if (!record) return;
        // Stored before the two notifications, so a listener that reads the record back finds the
        // new level.
        record->setSpeakerLevel(level);
        if (auto* d = client.getAttendeeNotificationsDelegate())
            d->onAttendeeActiveSpeakerUpdated(types::SessionId(speaker), level);
        store->onAttendeeActiveSpeakerUpdated(types::SessionId(speaker), level);
    });
}

void VoIPController::onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels) {
    // The task outlives the caller's map, so the levels are copied, which also converts them to
    // the fixed-width types the store is given.
    std::map<uint32_t, int32_t> copy(levels.begin(), levels.end());
    onSdkThread(meetingClient, [copy = std::move(copy)](MeetingClient& client) {
        if (const auto store = client.getAttendeesManager()) store->onAttendeeActiveSpeakerUpdated(copy);
    });
}

// The voice engine's own notices go to the application's VoIP delegate unchanged, fetched anew for each.
template <class F>
void VoIPController::toVoIPDelegate(F f) {
    // Reading the delegate inside the task means that one set or cleared after the callback was
    // posted is what counts.
    onSdkThread(meetingClient, [f = std::move(f)](MeetingClient& client) {
        if (auto* d = client.getVoIPNotificationsDelegate()) f(*d);
    });
}

void VoIPController::onAudioRingingTerminated(bool answered) {
    toVoIPDelegate([answered](IVoIPNotificationsDelegate& d) { d.voipAudioRingingTerminated(answered); });
}

void VoIPController::onRecordDeviceInitError(int code) {
    toVoIPDelegate([code](IVoIPNotificationsDelegate& d) { d.voipRecordDeviceInitError(code); });
}

void VoIPController::onSpeechLevelsUpdated(unsigned int input, unsigned int output) {
    toVoIPDelegate([input, output](IVoIPNotificationsDelegate& d) { d.voipSpeechLevelsUpdated(input, output); });
}

void VoIPController::onVolumeLevelsUpdated(int input, int output) {
    toVoIPDelegate([input, output](IVoIPNotificationsDelegate& d) { d.voipVolumeLevelsUpdated(input, output); });
}

void VoIPController::onPlayoutDeviceChecked(int device, unsigned int level, bool ok) {
    toVoIPDelegate(
        [device, level, ok](IVoIPNotificationsDelegate& d) { d.voipPlayoutDeviceChecked(device, level, ok); });
}

void VoIPController::onRecordDeviceChecked(int device, unsigned int level) {
    toVoIPDelegate([device, level](IVoIPNotificationsDelegate& d) { d.voipRecordDeviceChecked(device, level); });
}

void VoIPController::onNoiseSuppressionFeedback(bool, bool) {}

}  // namespace rz
