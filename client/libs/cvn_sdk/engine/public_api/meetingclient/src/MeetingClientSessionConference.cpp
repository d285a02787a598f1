// Conference control of the session facade: recording, lock, hold, dial-out, names, groups, Q&A, lobby,
// screen-sharing switches, attributes and external capture.
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include "GroupDescriptor.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/capture/CaptureHandler.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include <functional>
#include <string>
#include <utility>

namespace rz {

namespace {

// Work for the call's attendees controller, skipped when the client has none when it runs.
std::function<void(MeetingClient&)> onAttendees(std::function<void(AttendeesController&)> work) {
    return [work = std::move(work)](MeetingClient& client) {
        if (const boost::shared_ptr<AttendeesController> attendees = client.getAttendeesController()) work(*attendees);
    };
}

std::function<void(MeetingClient&)> onSharing(std::function<void(ScreenSharingController&)> work) {
    return [work = std::move(work)](MeetingClient& client) {
        if (const boost::shared_ptr<ScreenSharingController> sharing = client.getScreenSharingController())
            work(*sharing);
    };
}

}  // namespace

// --- recording, lock, local mute and hold -------------------------------------------------------------------------

bool MeetingClientSession::toggleRecording() {
    dispatchWithClient([](MeetingClient& client) { client.toggleRecording(); });
    return m_pIOService != nullptr;
}

bool MeetingClientSession::isRecordingActive() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isRecordingActive();
}

bool MeetingClientSession::isRecordingAllowed() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client) return false;
    if (const boost::shared_ptr<AttendeesManager> attendees = client->getAttendeesManager())
        for (const MeetingAttendee& attendee : attendees->getAttendeesSnapshot(-2))
            if (attendee.getMediaFlags() != 0) return true;
    return client->isRecordingActive();
}

bool MeetingClientSession::toggleLock() {
    dispatchWithClient([](MeetingClient& client) { client.toggleLock(); });
    return m_pIOService != nullptr;
}

bool MeetingClientSession::isLocked() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isLocked();
}

bool MeetingClientSession::isClientMuted() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isClientMuted");
    return client && client->isClientMuted();
}

bool MeetingClientSession::toggleClientHold() {
    dispatchWithClient([](MeetingClient& client) { client.toggleHold(); });
    return m_pIOService != nullptr;
}

bool MeetingClientSession::isClientOnHold() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isClientOnHold();
}

bool MeetingClientSession::holdSelfAttendee(bool hold, bool noVoice) {
    if (!meetingClient()) return false;
    dispatchWithClient([hold, noVoice](MeetingClient& client) {
        // The own id as it is now: it may have been learnt since the request.
        if (const boost::shared_ptr<AttendeesController> attendees = client.getAttendeesController())
            attendees->holdSelfAttendee(client.getClientId(), hold, noVoice);
    });
    return m_pIOService != nullptr;
}

// --- dial-out and attendee names ----------------------------------------------------------------------------------

void MeetingClientSession::dialout(const std::string& first, const std::string& second, const std::string& third,
                                   const std::string& fourth) {
    dispatchWork([this, first, second, third, fourth] { onDialout(first, second, third, fourth); });
}

void MeetingClientSession::onDialout(const std::string& first, const std::string& second, const std::string& third,
                                     const std::string& fourth) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->dialout(first, second, third, fourth);
}

void MeetingClientSession::dialoutDrop(types::SessionId id) {
    dispatchWork([this, id] { onDialoutDrop(id); });
}

void MeetingClientSession::onDialoutDrop(types::SessionId id) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->dialoutDrop(id);
}

void MeetingClientSession::setAttendeeCustomName(types::SessionId id, const std::string& name,
                                                 const std::string& sipAddress, bool withSipAddress) {
    dispatchWork([this, id, name, sipAddress, withSipAddress] {
        onSetAttendeeCustomName(id, name, sipAddress, withSipAddress);
    });
}

void MeetingClientSession::onSetAttendeeCustomName(types::SessionId id, const std::string& name,
                                                   const std::string& sipAddress, bool withSipAddress) {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    const boost::shared_ptr<AttendeesController> attendees =
        client ? client->getAttendeesController() : boost::shared_ptr<AttendeesController>();
    if (attendees) attendees->setAttendeeCustomName(id, name, sipAddress, withSipAddress);
}

// --- groups, Q&A, lobby, application data and moderator -----------------------------------------------------------

bool MeetingClientSession::muteGroup(types::MutePolicy policy, types::CallRole role) {
    if (!configuredClient("muteGroup")) return false;
    dispatchWithClient(onAttendees([policy, role](AttendeesController& a) { a.muteGroup(policy, role); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::holdGroup(bool hold, types::CallRole role) {
    if (!configuredClient("holdGroup")) return false;
    dispatchWithClient(onAttendees([hold, role](AttendeesController& a) { a.holdGroup(hold, role); }));
    return m_pIOService != nullptr;
}

GroupState MeetingClientSession::getGroupState(types::CallRole role) const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getGroupState");
    return client ? client->getGroupState(role) : GroupState();
}

bool MeetingClientSession::qaMode(bool on) {
    if (!configuredClient("qaMode")) return false;
    dispatchWithClient(onAttendees([on](AttendeesController& a) { a.setQAMode(on); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::isQAMode() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isQASession();
}

bool MeetingClientSession::qaTalkNext() {
    if (!configuredClient("qaTalkNext")) return false;
    dispatchWithClient(onAttendees([](AttendeesController& a) { a.qaTalkNext(); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::qaClearQueue() {
    if (!configuredClient("qaClearQueue")) return false;
    dispatchWithClient(onAttendees([](AttendeesController& a) { a.qaClearQueue(); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::qaRequest(types::SessionId id, bool request) {
    if (!configuredClient("qaRequest")) return false;
    dispatchWithClient(onAttendees([id, request](AttendeesController& a) { a.qaRequestAttendee(id, request); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::muteAttendee(types::SessionId id, types::MutePolicy policy) {
    if (!configuredClient("muteAttendee")) return false;
    dispatchWithClient(onAttendees([id, policy](AttendeesController& a) { a.muteAttendee(id, policy); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::muteSelf(types::SessionId id, types::MutePolicy policy, bool noVoice) {
    if (!configuredClient("muteSelf")) return false;
    dispatchWithClient(onAttendees([id, policy, noVoice](AttendeesController& a) { a.muteSelf(id, policy, noVoice); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::qaAllowTalk(types::SessionId id, bool allow) {
    if (!configuredClient("qaAllowTalk")) return false;
    dispatchWithClient(onAttendees([id, allow](AttendeesController& a) { a.qaTalkAttendee(id, allow); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::lobbyMode(types::LobbyMode mode) {
    if (!configuredClient("lobbyMode")) return false;
    dispatchWithClient(onAttendees([mode](AttendeesController& a) { a.setLobbyMode(mode); }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::lobbyDecision(types::SessionId id, bool admit) {
    if (!configuredClient("lobbyDecision")) return false;
    dispatchWithClient(onAttendees([id, admit](AttendeesController& a) {
        if (admit)
            a.lobbyAdmitAttendee(id);
        else
            a.lobbyRejectAttendee(id);
    }));
    return m_pIOService != nullptr;
}

bool MeetingClientSession::setAppData(const std::string& data) {
    if (!configuredClient("setAppData")) return false;
    dispatchWithClient([data](MeetingClient& client) { client.setAppData(data); });
    return m_pIOService != nullptr;
}

void MeetingClientSession::setModerator(const std::string& text) {
    if (!configuredClient("setModerator")) return;
    dispatchWithClient([text](MeetingClient& client) { client.setModerator(text); });
}

// --- screen-sharing switches, welcome prompt, attributes, external capture ----------------------------------------

void MeetingClientSession::setCapturingEnable(bool enable) {
    if (!configuredClient("setCapturingEnable")) return;
    dispatchWithClient(onSharing([enable](ScreenSharingController& s) { s.setCaptureAllowed(enable); }));
}

bool MeetingClientSession::getCapturingEnable() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getCapturingEnable");
    const auto sharing = client ? client->getScreenSharingController() : nullptr;
    return sharing && sharing->getCaptureAllowed();
}

void MeetingClientSession::enableDesktopSharing(bool enable) {
    if (!configuredClient("enableDesktopSharing")) return;
    dispatchWithClient(onSharing([enable](ScreenSharingController& s) { s.enableDesktopSharing(enable); }));
}

bool MeetingClientSession::isDesktopSharingEnabled() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isDesktopSharingEnabled");
    const auto sharing = client ? client->getScreenSharingController() : nullptr;
    return sharing && sharing->isDesktopSharingEnabled();
}

void MeetingClientSession::updateDisplayConfiguration() {
    if (!configuredClient("updateDisplayConfiguration")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& s) { s.requestDisplayConfigurationUpdate(true); }));
}

void MeetingClientSession::setWelcomePromtEnabled(bool enable) {
    if (!configuredClient("setWelcomePromtEnabled")) return;
    dispatchWithClient([enable](MeetingClient& client) { client.setWelcomePromptEnable(enable); });
}

void MeetingClientSession::conferenceAttributeSet(const std::string& name, const std::string& value) {
    if (!configuredClient("conferenceAttributeSet")) return;
    dispatchWithClient([name, value](MeetingClient& client) { client.conferenceAttributeSet(name, value); });
}

void MeetingClientSession::setConferenceAttribute(const meeting::Attribute& attribute) {
    conferenceAttributeSet(attribute.getName(), attribute.getValue());
}

uint32_t MeetingClientSession::getConferenceAttribute(types::ConferenceAttributeType type) const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client ? client->getCachedAttribute(type) : 0xFFFFFFFFu;
}

void MeetingClientSession::enableExternalCapture(bool enable) {
    if (!configuredClient("enableExternalCapture")) return;
    dispatchWithClient([enable](MeetingClient& client) { client.enableExternalCapture(enable); });
}

vz::ViE::DevCapability MeetingClientSession::externalDevCapability() const {
    if (!configuredClient("externalDevCapability")) return vz::ViE::DevCapability();
    return waitFor<vz::ViE::DevCapability>(
        clientWork<vz::ViE::DevCapability>([](MeetingClient& client) { return client.externalDevCapability(); }));
}

void MeetingClientSession::setExternalDevCapability(const vz::ViE::DevCapability& capability) {
    if (!configuredClient("setExternalDevCapability")) return;
    dispatchWithClient([capability](MeetingClient& client) { client.setExternalDevCapability(capability); });
}

bool MeetingClientSession::onExternalCaptureFrame(unsigned char* data, unsigned int size,
                                                  vz::ViE::RawFormat::Type format, unsigned int width,
                                                  unsigned int height) {
    const boost::shared_ptr<MeetingClient> client = configuredClient("onExternalCaptureFrame");
    return client && client->onExternalCaptureFrame(data, size, format, width, height);
}

void MeetingClientSession::setCaptureHandler(VideoProcessing::CaptureHandlerAbstract* handler) {
    if (!configuredClient("setCaptureHandler")) return;
    auto* callback = handler ? handler->enableInternalCapturing(true) : nullptr;
    // The video facade belongs to the SDK's thread; the application hands the handler over from its own.
    dispatchWithClient([callback](MeetingClient& client) { client.setCaptureCallback(callback); });
}

}  // namespace rz
