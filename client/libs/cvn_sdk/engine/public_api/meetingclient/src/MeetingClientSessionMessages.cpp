// Messages, broadcasts and call recording of the session facade: actions go to the in-call controllers on the SDK
// thread, their state is read on the caller's thread.
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/ChatController.h"
#include "cvn_meetingclient/rz/PresentationBroadcastController.h"
#include "cvn_meetingclient/rz/RawRTMessagesController.h"
#include "cvn_meetingclient/rz/RecordingBroadcastController.h"
#include "cvn_meetingclient/rz/SPCRecordingController.h"

#include <functional>
#include <string>
#include <utility>

namespace rz {

namespace {

// Work for one of the call's controllers, skipped when the client has none of it when the work runs.
template <class Controller>
std::function<void(MeetingClient&)> onController(boost::shared_ptr<Controller> (MeetingClient::*get)() const,
                                                 std::function<void(Controller&)> work) {
    return [get, work = std::move(work)](MeetingClient& client) {
        if (const boost::shared_ptr<Controller> controller = (client.*get)()) work(*controller);
    };
}

}  // namespace

// --- chat ---------------------------------------------------------------------------------------------------------

// The id is taken here, on the caller's thread, so that the caller holds it before the result can arrive.
uint32_t MeetingClientSession::sendPrivateMessage(types::SessionId recipient, const std::string& text) {
    const boost::shared_ptr<MeetingClient> client = configuredClient("sendPrivateMessage");
    if (!client) return 0;
    const uint32_t id = client->nextRtCommandId();
    dispatchWithClient(onController<ChatController>(&MeetingClient::getChatController, [recipient, text, id](auto& c) {
        c.sendPrivateMessage(recipient, text, id);
    }));
    return id;
}

uint32_t MeetingClientSession::sendRoomMessage(int room, const std::string& text) {
    const boost::shared_ptr<MeetingClient> client = configuredClient("sendRoomMessage");
    if (!client) return 0;
    const uint32_t id = client->nextRtCommandId();
    dispatchWithClient(onController<ChatController>(&MeetingClient::getChatController,
                                                    [room, text, id](auto& c) { c.sendRoomMessage(room, text, id); }));
    return id;
}

uint32_t MeetingClientSession::sendBroadcastMessage(uint32_t groups, const std::string& text) {
    const boost::shared_ptr<MeetingClient> client = configuredClient("sendBroadcastMessage");
    if (!client) return 0;
    const uint32_t id = client->nextRtCommandId();
    dispatchWithClient(onController<ChatController>(
        &MeetingClient::getChatController, [groups, text, id](auto& c) { c.sendBroadcastMessage(groups, text, id); }));
    return id;
}

// --- recording broadcast --------------------------------------------------------------------------------------------

void MeetingClientSession::startRecordingBroadcast(const std::string& url, bool flag, const std::string& second,
                                                   const std::string& third) {
    if (!configuredClient("startRecordingBroadcast")) return;
    dispatchWithClient(onController<RecordingBroadcastController>(
        &MeetingClient::getRecordingBroadcastController,
        [url, flag, second, third](auto& c) { c.start(url, flag, second, third); }));
}

void MeetingClientSession::stopRecordingBroadcast() {
    if (!configuredClient("stopRecordingBroadcast")) return;
    dispatchWithClient(onController<RecordingBroadcastController>(&MeetingClient::getRecordingBroadcastController,
                                                                  [](auto& c) { c.stop(); }));
}

void MeetingClientSession::pauseRecordingBroadcast() {
    if (!configuredClient("pauseRecordingBroadcast")) return;
    dispatchWithClient(onController<RecordingBroadcastController>(&MeetingClient::getRecordingBroadcastController,
                                                                  [](auto& c) { c.pause(); }));
}

void MeetingClientSession::playRecordingBroadcast() {
    if (!configuredClient("playRecordingBroadcast")) return;
    dispatchWithClient(onController<RecordingBroadcastController>(&MeetingClient::getRecordingBroadcastController,
                                                                  [](auto& c) { c.play(); }));
}

void MeetingClientSession::seekRecordingBroadcast(uint32_t position) {
    if (!configuredClient("seekRecordingBroadcast")) return;
    dispatchWithClient(onController<RecordingBroadcastController>(&MeetingClient::getRecordingBroadcastController,
                                                                  [position](auto& c) { c.seek(position); }));
}

namespace {

boost::shared_ptr<RecordingBroadcastController> recordingOf(const boost::shared_ptr<MeetingClient>& client) {
    return client ? client->getRecordingBroadcastController() : boost::shared_ptr<RecordingBroadcastController>();
}

boost::shared_ptr<PresentationBroadcastController> presentationOf(const boost::shared_ptr<MeetingClient>& client) {
    return client ? client->getPresentationBroadcastController() : boost::shared_ptr<PresentationBroadcastController>();
}

}  // namespace

uint32_t MeetingClientSession::getRecordingBroadcastDuration() {
    const auto recording = recordingOf(configuredClient("getRecordingBroadcastDuration"));
    return recording ? recording->getDuration() : 0;
}

uint32_t MeetingClientSession::getRecordingBroadcastProgress() {
    const auto recording = recordingOf(configuredClient("getRecordingBroadcastProgress"));
    return recording ? recording->getProgress() : 0;
}

std::string MeetingClientSession::getBroadcastResourceAudioUrl() {
    const auto recording = recordingOf(configuredClient("getBroadcastResourceAudioUrl"));
    return recording ? recording->getResourceAudioUrl() : std::string();
}

std::string MeetingClientSession::getBroadcastResourceVizianoUrl() {
    const auto recording = recordingOf(configuredClient("getBroadcastResourceVizianoUrl"));
    return recording ? recording->getResourceVizianoUrl() : std::string();
}

// --- presentation broadcast -----------------------------------------------------------------------------------------

void MeetingClientSession::startPresentationBroadcast(const std::string& first, const std::string& second) {
    if (!configuredClient("startPresentationBroadcast")) return;
    dispatchWithClient(onController<PresentationBroadcastController>(
        &MeetingClient::getPresentationBroadcastController, [first, second](auto& c) { c.start(first, second); }));
}

void MeetingClientSession::stopPresentationBroadcast() {
    if (!configuredClient("stopPresentationBroadcast")) return;
    dispatchWithClient(onController<PresentationBroadcastController>(&MeetingClient::getPresentationBroadcastController,
                                                                     [](auto& c) { c.stop(); }));
}

void MeetingClientSession::showPresentationPage(const std::string& page) {
    if (!configuredClient("showPresentationPage")) return;
    dispatchWithClient(onController<PresentationBroadcastController>(&MeetingClient::getPresentationBroadcastController,
                                                                     [page](auto& c) { c.show(page); }));
}

std::string MeetingClientSession::getPresentationUrl() {
    const auto presentation = presentationOf(configuredClient("getPresentationUrl"));
    return presentation ? presentation->getPresentationUrl() : std::string();
}

std::string MeetingClientSession::getPresentationPageUrl() {
    const auto presentation = presentationOf(configuredClient("getPresentationPageUrl"));
    return presentation ? presentation->getPageUrl() : std::string();
}

// --- both broadcasts ------------------------------------------------------------------------------------------------

// A running recording broadcast hides the presentation's state.
types::BroadcasterState MeetingClientSession::getBroadcastingState() {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getBroadcastingState");
    const auto recording = recordingOf(client);
    const auto presentation = presentationOf(client);
    const types::BroadcasterState state = recording ? recording->getState() : types::BroadcasterState::Idle;
    if (state != types::BroadcasterState::Idle) return state;
    return presentation ? presentation->getState() : types::BroadcasterState::Idle;
}

types::SessionId MeetingClientSession::getBroadcasterOwnerId() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getBroadcasterOwnerId");
    const auto recording = recordingOf(client);
    const auto presentation = presentationOf(client);
    if (recording && recording->getState() != types::BroadcasterState::Idle) return recording->getOwnerId();
    if (presentation && presentation->getState() != types::BroadcasterState::Idle) return presentation->getOwnerId();
    return types::SessionId();
}

// --- raw messages, call recording, reactions ------------------------------------------------------------------------

void MeetingClientSession::sendRawRTMessage(const std::string& message) {
    if (!configuredClient("sendRawRTMessage")) return;
    dispatchWithClient(onController<RawRTMessagesController>(&MeetingClient::getRawRTMessagesController,
                                                             [message](auto& c) { c.sendRawRTMessage(message); }));
}

void MeetingClientSession::toggleSpcRecording() {
    if (!configuredClient("toggleSpcRecording")) return;
    dispatchWithClient(onController<SPCRecordingController>(&MeetingClient::getSPCRecordingController,
                                                            [](auto& c) { c.toggleRecording(); }));
}

void MeetingClientSession::startSpcRecording(const std::string& first, const std::string& second,
                                             const std::string& third) {
    if (!configuredClient("startSpcRecording")) return;
    dispatchWithClient(onController<SPCRecordingController>(
        &MeetingClient::getSPCRecordingController,
        [first, second, third](auto& c) { c.startRecording(first, second, third); }));
}

void MeetingClientSession::stopSpcRecording() {
    if (!configuredClient("stopSpcRecording")) return;
    dispatchWithClient(onController<SPCRecordingController>(&MeetingClient::getSPCRecordingController,
                                                            [](auto& c) { c.stopRecording(); }));
}

bool MeetingClientSession::isSpcRecordingActive(types::SessionId id) {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isSpcRecordingActive");
    const auto spc = client ? client->getSPCRecordingController() : boost::shared_ptr<SPCRecordingController>();
    return spc && spc->isRecordingActive(id);
}

void MeetingClientSession::reactWithEmoji(types::ReactionType reaction) {
    if (!configuredClient("reactWithEmoji")) return;
    dispatchWithClient([reaction](MeetingClient& client) {
        // The own id as it is when the work runs, 0 before the session is established.
        if (const boost::shared_ptr<AttendeesController> attendees = client.getAttendeesController())
            attendees->setAttendeeEmoji(client.getClientId(), static_cast<uint32_t>(reaction));
    });
}

}  // namespace rz
