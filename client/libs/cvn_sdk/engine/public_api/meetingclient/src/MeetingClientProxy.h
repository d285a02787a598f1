#pragma once

#include "cvn_apigate/rz/SdkModule.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"

#include <boost/shared_ptr.hpp>

namespace rz {
class MeetingLobby;
}

namespace rz::meeting {

// The configuration over the client's lobby; valid while the client keeps that lobby.
class MeetingConfigurationImpl final : public MeetingConfiguration {
public:
    // The client keeps the lobby while the application may use this object.
    explicit MeetingConfigurationImpl(MeetingLobby* lobby) : m_pLobby(lobby) {}

    void setAppVersion(const Utils::AppVersion& version) override;
    void setAppName(const std::string& name) override;
    void setAppVersion(const std::string& version) override;
    void setOSName(const std::string& name) override;
    void setPromptsPath(const std::string& path) override;
    void setCustomPath(const std::string& path) override;
    void setProxyAddress(const std::string& address) override;
    int getDefaultPlayoutDevice() const override;
    size_t getNumberOfPlayoutDevices() const override;
    vz::VoE::Device getPlayoutDeviceAtIndex(size_t index) const override;
    int getDefaultRecordDevice() const override;
    size_t getNumberOfRecordDevices() const override;
    vz::VoE::Device getRecordDeviceAtIndex(size_t index) const override;

private:
    MeetingLobby* const m_pLobby;
};

// The meeting client of the process: the lobby's owner and the maker of the session object. Main thread; it takes
// no lock.
class MeetingClientProxy final : public MeetingClient, public SdkModule {
public:
    MeetingClientProxy();
    ~MeetingClientProxy() override;

    bool init(const Parameters& parameters) override;
    bool start() override;
    bool stop() override;
    bool release() override;
    bool isStarted() const override;
    boost::shared_ptr<MeetingConfiguration> configuration() override;
    boost::shared_ptr<MeetingSession> getSession() override;
    IOServiceProvider* getIOServiceProvider() override;
    IDelegatesGetter* getDelegatesProvider() override;

    const char* moduleName() const override { return "meeting_client"; }
    void onSdkTerminate() override;
    void onDeclare(ModuleVersion* version) override;

private:
    boost::shared_ptr<MeetingConfiguration> m_pConfiguration;
    boost::shared_ptr<IDelegatesConfiguration> m_pDelegates;
    MeetingLobby* m_pLobby = nullptr;  // Owned: made by init, destroyed by release.
    boost::shared_ptr<MeetingSession> m_pSession;
};

}  // namespace rz::meeting
