#include "cvn_meetingclient/rz/VoIPController.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace rz {

VoIPController::VoIPController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}

VoIPController::~VoIPController() = default;

namespace {

// The voice engine reports on its own thread; the store's changes and the delegates belong to the SDK io thread.
template <class F>
void onSdkThread(const boost::shared_ptr<MeetingClient>& client, F f) {
    boost::asio::io_context* io = client ? client->ioService() : nullptr;
    if (!io) return;
    boost::asio::post(*io, [client, f = std::move(f)] { f(*client); });
}

}  // namespace

// A level the bridge marked on a relayed packet: stored on the leg, told per leg, then for the participant.
void VoIPController::onActiveSpeakerUpdated(unsigned int speaker, unsigned int level) {
    onSdkThread(meetingClient, [speaker, level](MeetingClient& client) {
        const auto store = client.getAttendeesManager();
        const auto record = store ? store->getAttendee(types::SessionId(speaker)) : nullptr;
        if (!record) return;
        record->setSpeakerLevel(level);
        if (auto* d = client.getAttendeeNotificationsDelegate())
            d->onAttendeeActiveSpeakerUpdated(types::SessionId(speaker), level);
        store->onAttendeeActiveSpeakerUpdated(types::SessionId(speaker), level);
    });
}

void VoIPController::onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels) {
    std::map<uint32_t, int32_t> copy(levels.begin(), levels.end());
    onSdkThread(meetingClient, [copy = std::move(copy)](MeetingClient& client) {
        if (const auto store = client.getAttendeesManager()) store->onAttendeeActiveSpeakerUpdated(copy);
    });
}

void VoIPController::onAudioRingingTerminated(bool) {}
void VoIPController::onRecordDeviceInitError(int) {}
void VoIPController::onSpeechLevelsUpdated(unsigned int, unsigned int) {}
void VoIPController::onVolumeLevelsUpdated(int, int) {}
void VoIPController::onPlayoutDeviceChecked(int, unsigned int, bool) {}
void VoIPController::onRecordDeviceChecked(int, unsigned int) {}
void VoIPController::onNoiseSuppressionFeedback(bool, bool) {}

}  // namespace rz
