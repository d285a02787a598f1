/*
 * Gives the application one object through which it sets up, starts and stops the meeting client,
 * and forwards that work to a lobby. The order is init, which makes the lobby, then start, then
 * getSession, which wraps the lobby's current session; configuration needs only init. Settings go
 * straight to the lobby, while device queries travel from the lobby through its session to the
 * voice engine and so have answers only while a session exists. Teardown runs the other way: the
 * session reference goes first, then the lobby stops, and the configuration is dropped before the
 * lobby is destroyed.
 */
#include "MeetingClientProxy.h"

#include "LibMeetingClient.h"
#include "MeetingSessionProxy.h"

#include "cvn_apigate/rz/ComponentCache.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/MeetingLobby.h"
#include "cvn_meetingclient/rz/VoiceEngineProxy.h"

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace rz::meeting {

namespace {

constexpr char kNotInitialised[] = "[SDK] MeetingClient is not initialized properly, use 'init' method first";
constexpr char kNoSession[] =
    "[SDK] MeetingSession is not initialized properly, use 'MeetingClient.start' method first";

// Follows the chain from lobby to session to voice engine and gives an empty pointer at the first
// missing link. The device getters turn that into their own neutral answers: -1, 0 or an empty
// device.
boost::shared_ptr<VoiceEngineProxy> voiceEngineOf(MeetingLobby* lobby) {
    if (!lobby) return {};
    const boost::shared_ptr<MeetingClientSession> session = lobby->getSession();
    return session ? session->voiceEngineProxy() : boost::shared_ptr<VoiceEngineProxy>();
}

// The list is fetched afresh and the index checked against it.
vz::VoE::Device deviceAt(const std::vector<vz::VoE::Device>& devices, size_t index, const char* what) {
    // The bounds-checked at() matters because the device list can shrink between the caller's
    // count and this call. With two devices left, index 2 throws, is logged and yields an empty
    // device.
    try {
        return devices.at(index);
    } catch (const std::out_of_range& e) {
        LOGS(Log::FLT, std::string(what) + e.what());
        return {};
    }
}

}  // namespace

void MeetingConfigurationImpl::setAppVersion(const Utils::AppVersion& version) { m_pLobby->setAppVersion(version); }
void MeetingConfigurationImpl::setAppName(const std::string& name) { m_pLobby->setAppName(name); }
void MeetingConfigurationImpl::setAppVersion(const std::string& version) { m_pLobby->setAppVersion(version); }
void MeetingConfigurationImpl::setOSName(const std::string& name) { m_pLobby->setOSName(name); }
void MeetingConfigurationImpl::setPromptsPath(const std::string& path) { m_pLobby->setPromptsPath(path); }
void MeetingConfigurationImpl::setCustomPath(const std::string& path) { m_pLobby->setCustomPath(path); }
void MeetingConfigurationImpl::setProxyAddress(const std::string& address) { m_pLobby->setProxyAddress(address); }

int MeetingConfigurationImpl::getDefaultPlayoutDevice() const {
    const boost::shared_ptr<VoiceEngineProxy> voice = voiceEngineOf(m_pLobby);
    return voice ? voice->getDefaultPlayoutDevice() : -1;
}

// Zero means either that there are no devices or that there is no voice engine yet; the caller
// cannot tell the two apart.
size_t MeetingConfigurationImpl::getNumberOfPlayoutDevices() const {
    const boost::shared_ptr<VoiceEngineProxy> voice = voiceEngineOf(m_pLobby);
    return voice ? voice->getAvailablePlayoutDevices().size() : 0;
}

// An absent voice engine and a bad index both give an empty device, but only the bad index is
// logged.
vz::VoE::Device MeetingConfigurationImpl::getPlayoutDeviceAtIndex(size_t index) const {
    const boost::shared_ptr<VoiceEngineProxy> voice = voiceEngineOf(m_pLobby);
    if (!voice) return {};
    return deviceAt(voice->getAvailablePlayoutDevices(), index,
                    "MeetingConfigurationImpl::getPlayoutDeviceAtIndex(size_t idx) error=");
}

int MeetingConfigurationImpl::getDefaultRecordDevice() const {
    const boost::shared_ptr<VoiceEngineProxy> voice = voiceEngineOf(m_pLobby);
    return voice ? voice->getDefaultRecordDevice() : -1;
}

size_t MeetingConfigurationImpl::getNumberOfRecordDevices() const {
    const boost::shared_ptr<VoiceEngineProxy> voice = voiceEngineOf(m_pLobby);
    return voice ? voice->getAvailableRecordDevices().size() : 0;
}

vz::VoE::Device MeetingConfigurationImpl::getRecordDeviceAtIndex(size_t index) const {
    const boost::shared_ptr<VoiceEngineProxy> voice = voiceEngineOf(m_pLobby);
    if (!voice) return {};
    return deviceAt(voice->getAvailableRecordDevices(), index,
                    "MeetingConfigurationImpl::getRecordDeviceAtIndex(size_t idx) error=");
}

MeetingClientProxy::MeetingClientProxy() = default;

MeetingClientProxy::~MeetingClientProxy() {
    // The session object closes its call before the lobby goes.
    m_pSession.reset();
    destroyLobby(m_pLobby);
}

// A repeated call replaces the delegates and nothing else: paths, codec and logging stay as the
// first call set them until release destroys the lobby. The new delegates are handed over at the
// next start.
bool MeetingClientProxy::init(const Parameters& parameters) {
    m_pDelegates = parameters.delegates;
    if (m_pLobby) return true;
    m_pLobby = createLobby();
    m_pLobby->setResourcesPath(parameters.resourcesPath);
    m_pLobby->setKrispPath(parameters.krispPath);
    m_pLobby->setRingtonePath(parameters.ringtonePath);
    m_pLobby->setAdvancedLogging(parameters.advancedLogging);
    m_pLobby->setPreferredAudioCodec(parameters.preferredAudioCodec);
    return true;
}

bool MeetingClientProxy::start() {
    if (!m_pLobby) {
        LOGS(Log::FLT, kNotInitialised);
        return false;
    }
    // The lobby receives a plain pointer; m_pDelegates is what keeps the object behind it alive.
    return m_pLobby->start(getDelegatesProvider());
}

// The lobby and its settings survive a stop; release is the call that discards them.
bool MeetingClientProxy::stop() {
    if (!m_pLobby) {
        LOGS(Log::FLT, kNotInitialised);
        return false;
    }
    // The last reference closes the session's call before the lobby stops.
    m_pSession.reset();
    return m_pLobby->stop();
}

// A second call finds no lobby and simply returns true. The result of stop is ignored, so the
// lobby is destroyed even when stopping reports failure.
bool MeetingClientProxy::release() {
    if (m_pLobby) {
        stop();
        // The configuration holds a plain pointer to the lobby, so the cached one must go first. A
        // copy kept by the application is not cleared by this and must not be used afterwards.
        m_pConfiguration.reset();
        destroyLobby(m_pLobby);
        // The null sends later calls down their "not initialised" branches and lets init build a
        // new lobby.
        m_pLobby = nullptr;
    }
    return true;
}

bool MeetingClientProxy::isStarted() const { return m_pLobby && m_pLobby->is_started(); }

// Built on first request and then shared: callers get the same object until release.
boost::shared_ptr<MeetingConfiguration> MeetingClientProxy::configuration() {
    if (!m_pLobby) {
        LOGS(Log::FLT, kNotInitialised);
        return {};
    }
    if (!m_pConfiguration) m_pConfiguration = boost::make_shared<MeetingConfigurationImpl>(m_pLobby);
    return m_pConfiguration;
}

boost::shared_ptr<MeetingSession> MeetingClientProxy::getSession() {
    if (!m_pLobby) {
        LOGS(Log::FLT, kNotInitialised);
        return {};
    }
    // The cached proxy is returned without asking the lobby again; stop clears it, so the next
    // request looks up the session afresh.
    if (m_pSession) return m_pSession;
    const boost::shared_ptr<MeetingClientSession> session = m_pLobby->getSession();
    if (!session) {
        LOGS(Log::FLT, kNoSession);
        return {};
    }
    // The proxy gets a weak pointer, so an application holding it does not by that alone keep the
    // underlying session alive.
    m_pSession = boost::make_shared<MeetingSessionProxy>(boost::weak_ptr<MeetingClientSession>(session), this);
    return m_pSession;
}

// Null before init and after release, since the lobby itself is the provider.
IOServiceProvider* MeetingClientProxy::getIOServiceProvider() { return m_pLobby; }

IDelegatesGetter* MeetingClientProxy::getDelegatesProvider() { return m_pDelegates.get(); }

void MeetingClientProxy::onSdkTerminate() {
    // The lobby is torn down before the base class handles the termination.
    release();
    SdkModule::onSdkTerminate();
}

void MeetingClientProxy::onDeclare(ModuleVersion* version) { LibMeetingClient_DeclareModule(version); }

boost::shared_ptr<MeetingClient> getMeetingClient() { return ComponentCache<MeetingClient>::getComponent(); }

}  // namespace rz::meeting

namespace rz {

// Makes MeetingClientProxy the concrete type behind this builder. C++ requires such a
// specialization to be declared before any use that would instantiate the general template.
template <>
boost::shared_ptr<meeting::MeetingClient> Builder<meeting::MeetingClient>::create() {
    auto proxy = boost::make_shared<meeting::MeetingClientProxy>();
    // A failed declaration drops the only reference, and the object with it.
    proxy->declare();
    return proxy;
}

}  // namespace rz
