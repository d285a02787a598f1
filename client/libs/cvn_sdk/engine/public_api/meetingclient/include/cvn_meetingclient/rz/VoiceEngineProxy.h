#pragma once

#include "cvn_voe/VQEConfig.h"
#include "cvn_voe/VoETypes.h"

#include <boost/chrono/duration.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>
#include <vector>

namespace rz {

class MeetingClient;

// The voice engine of one meeting client, for the application's threads. Commands are queued to the SDK thread
// (run at once when called there) without waiting; the readings that must see every queued change, and the commands
// whose answer the caller needs, wait for the SDK thread at most the wait limit and answer their default after it;
// the other readings run on the caller's thread. Without an io context commands are dropped and waits answer their
// default at once. Always owned by a boost::shared_ptr: queued work keeps the proxy, and so the client, alive.
// Any thread.
class VoiceEngineProxy : public boost::enable_shared_from_this<VoiceEngineProxy> {
public:
    static constexpr boost::chrono::seconds kWaitLimit{3600};

    explicit VoiceEngineProxy(const boost::shared_ptr<MeetingClient>& client,
                              boost::chrono::seconds waitLimit = kWaitLimit);
    ~VoiceEngineProxy();
    VoiceEngineProxy(const VoiceEngineProxy&) = delete;
    VoiceEngineProxy& operator=(const VoiceEngineProxy&) = delete;

    void setVoiceEngineActivated(bool activated);
    bool getVoiceEngineActivated() const;

    // Volumes are percentages.
    int getPlayoutVolume() const;
    void setPlayoutVolume(int volume);
    int getRecordVolume() const;
    void setRecordVolume(int volume);

    // Device indexes are positions in the lists below; the waited readings answer 0 after the limit.
    int getPlayoutDevice() const;
    void setPlayoutDevice(int index);
    // The device with the GUID; else the last one with the fallback GUID, else the first, and then the audio
    // devices restart. GUIDs compare exactly.
    void setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid);
    // As by GUID, matching names trimmed of white space: a device matches when the request begins with its name.
    void setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName);
    int getDefaultPlayoutDevice() const;
    int getRecordDevice() const;
    void setRecordDevice(int index);
    void setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid);
    void setRecordDeviceByName(const std::string& name, const std::string& fallbackName);
    int getDefaultRecordDevice() const;
    std::vector<vz::VoE::Device> getAvailablePlayoutDevices() const;
    std::vector<vz::VoE::Device> getAvailableRecordDevices() const;

    // A negative device is the selected playout device.
    void playFile(const std::string& path, int device, bool loop, float volumeScaling);
    void stopPlayingFile();
    bool playoutEnabled() const;
    void enablePlayout(bool enable);
    bool recordingEnabled() const;
    void enableRecording(bool enable);

    void enableEchoCancellation(bool enabled, vz::VoE::VQEConfig::EcMode mode);
    // Always true.
    bool getEchoCancellationStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode);
    void enableAutomaticGainControl(bool enabled, vz::VoE::VQEConfig::AgcMode mode);
    void enableNoiseSuppression(bool enabled, vz::VoE::VQEConfig::NsLevel level);
    bool isAutomaticGainControlEnabled() const;
    // Answers the enabled flag.
    bool getAutomaticReceiveGainControlStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode) const;
    bool isNoiseSuppressionEnabled() const;
    // False, the outputs untouched, when the answer did not come within the limit.
    bool getNoiseSuppressionStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level) const;
    bool isStarted() const;

    // Device tests; the by-GUID and by-name forms choose as the selections do and never restart the devices.
    void checkPlayoutDevice(int index);
    void checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid);
    void checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName);
    void checkRecordDevice(int index);
    void checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid);
    void checkRecordDeviceByName(const std::string& name, const std::string& fallbackName);
    void stopPlayoutDevicesCheck();
    void stopRecordDevicesCheck();
    void restartAudioDevices();

    void setSoundSharingDeviceName(const std::string& name);
    bool setSoundSharingEnabled(bool enabled);
    bool isSoundSharingEnabled() const;
    bool setSoundSharingPaused(bool paused);
    bool isSoundSharingPaused() const;
    bool setSoftMuteMode(unsigned mode);
    unsigned getSoftMuteMode() const;

private:
    // Queues the work with the proxy held alive (at once on the SDK thread); dropped without an io context.
    void queue(std::function<void(MeetingClient&)> work);
    // The work's value from the SDK thread, or the fallback after the wait limit or without an io context.
    template <class T>
    T waited(std::function<T(MeetingClient&)> work, T fallback) const;

    const boost::shared_ptr<MeetingClient> m_pMeetingClient;  // Set once; may be null.
    const boost::chrono::seconds m_xWaitLimit;
};

}  // namespace rz
