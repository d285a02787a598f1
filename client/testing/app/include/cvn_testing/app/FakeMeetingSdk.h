/*
 * Gives the application a meeting SDK without a meeting: the objects here return fixed or preset
 * answers and keep the requests that tests want to inspect. The client, its configuration and the
 * screen capture hold a CallLog supplied by the test, whereas the video and voice features keep
 * their own string lists, each behind the feature's mutex. The test wires the parts together by
 * placing a session in the client and raw feature pointers in FakeMeetingSession. Recorded
 * requests do not feed back into the queries, so a state the application should observe has to be
 * set through the public fields.
 */
#pragma once

#include "cvn_meetingclient_testing/NullMeetingSession.h"

#include "cvn_testing/app/CallLog.h"

#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_vzcapture/SILConfig.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {

// Recording doubles of the meeting SDK's objects that the application drives.
class FakeMeetingConfiguration final : public rz::meeting::MeetingConfiguration {
public:
    explicit FakeMeetingConfiguration(CallLog& log) : m_log(log) {}
    void setAppVersion(const Utils::AppVersion&) override;
    void setAppName(const std::string& name) override;
    void setAppVersion(const std::string& version) override;
    void setOSName(const std::string& name) override;
    void setPromptsPath(const std::string& path) override;
    void setCustomPath(const std::string& path) override;
    void setProxyAddress(const std::string& address) override;
    // The default index of -1 and the count of 0 together describe a machine without playout
    // devices. A loop over the count never asks for a device, and a direct request gets an empty
    // one whatever the index. The record devices below follow the same scheme.
    int getDefaultPlayoutDevice() const override { return -1; }
    size_t getNumberOfPlayoutDevices() const override { return 0; }
    vz::VoE::Device getPlayoutDeviceAtIndex(size_t) const override { return {}; }
    int getDefaultRecordDevice() const override { return -1; }
    size_t getNumberOfRecordDevices() const override { return 0; }
    vz::VoE::Device getRecordDeviceAtIndex(size_t) const override { return {}; }

private:
    // A reference, so the log has to outlive the configuration, which callers may hold through a
    // shared pointer.
    CallLog& m_log;
};

// The client begins not started and with an empty session pointer. A test whose application code
// needs a session assigns one before that code asks for it.
class FakeMeetingClient final : public rz::meeting::MeetingClient {
public:
    explicit FakeMeetingClient(CallLog& log) : m_log(log) {}
    bool init(const Parameters& parameters) override;
    bool start() override;
    bool stop() override;
    bool release() override;
    bool isStarted() const override { return m_started; }
    boost::shared_ptr<rz::meeting::MeetingConfiguration> configuration() override;
    boost::shared_ptr<rz::meeting::MeetingSession> getSession() override;
    // Both providers are null, so code that reaches for the I/O service or the delegates through
    // this client must handle their absence.
    rz::IOServiceProvider* getIOServiceProvider() override { return nullptr; }
    rz::IDelegatesGetter* getDelegatesProvider() override { return nullptr; }

    Parameters parameters;
    bool startResult = true;
    // What getSession hands out; an object of any type stands in for the session.
    boost::shared_ptr<rz::meeting::MeetingSession> session;

private:
    CallLog& m_log;
    // Private, unlike startResult: a test reads it through isStarted and cannot set it directly.
    bool m_started = false;
};

// The monitors a fake capture lists; refresh reads nothing.
class FakeMonitorsList final : public MonitorsList {
public:
    // Deliberately empty of effect: a caller that refreshes before reading still finds the entries
    // the test placed in the list.
    void refresh() override {}
    void add(uint32_t id, const std::string& name);
};

// The SDK's screen capture over a real capture facade of a scripted desktop with four monitors, without a capture
// thread. Its selections are real ones.
class FakeScreenCapture final : public rz::capture::ScreenCapture {
public:
    explicit FakeScreenCapture(CallLog& log);
    ~FakeScreenCapture() override;

    void start() override;
    void stop() override {}
    void getCursorInfo(CursorInfo&) override {}
    void getCursorShape(CursorShapeInfo&) override {}
    void addListener(rz::capture::ScreenCaptureListener*) override {}
    void removeListener(rz::capture::ScreenCaptureListener*) override {}
    void setShareDesktop(bool) override {}
    void setShareNewWindows(bool) override {}
    // The selection is not kept. After selectMonitor(2) the selected index is still 0, so a test
    // cannot learn the chosen monitor from these two calls.
    unsigned selectMonitor(unsigned) override { return 0; }
    unsigned selectedMonitorIdx() override { return 0; }
    void setNormalizeDPI(bool) override {}
    SILConfig* createNewConfig() override;
    SILConfig* mainConfig() override;
    // Points into this object, so it is valid only while the capture lives. The call does not take
    // lock, and returning the pointer gives no protection to the reads that follow.
    MonitorsList* monitors() override { return &monitorList; }
    SharedItemsList* sharedItems() override;
    void addIgnoreWindow(unsigned) override {}
    void removeIgnoreWindow(unsigned) override {}
    void addForceCaptureWindow(unsigned) override {}
    void removeForceCaptureWindow(unsigned) override {}
    bool isActiveWindowShared() override { return false; }
    bool isWindowShared(unsigned) override { return false; }
    void setMainWindow(unsigned) override {}
    bool isDesktopPointShared(int, int) override { return false; }
    void selectEngine(unsigned) override {}
    // Constant, and selectEngine ignores its argument, so choosing an engine never changes what is
    // reported here.
    unsigned currentEngine() override { return 0x10000; }
    void refresh() override;

    // What monitors returns; refresh counts its calls. Guarded by lock: the devices monitor reads from its thread.
    std::mutex lock;
    FakeMonitorsList monitorList;
    int refreshes = 0;

    // Made by createNewConfig, in order; each handed out with its one reference.
    std::vector<SILConfig*> created;

private:
    CallLog& m_log;
    // Has no default initializer, so the constructor must set it before anything reads it.
    VZDesktopCapture* m_capture;
};

// The session's video feature: the cameras the video engine would list. Any thread.
class FakeVideoFeature final : public rz::meeting::MeetingVideoFeature {
public:
    // With null here and in configuration, the feature stands alone: code cannot navigate from it
    // back to a session, even when a FakeMeetingSession hands it out.
    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    std::vector<vz::ViE::Device> getCaptureDevices() const override;
    void onCaptureDevicesNumberChanged() override;
    // The video call's start and stop are recorded apart: "start <transmission> <flag>", "stop".
    bool start(rz::meeting::VideoTransmission transmission, bool flag) override {
        // Locks and appends directly, because record writes to calls and would mix these entries
        // with the capture calls.
        std::lock_guard<std::mutex> guard(lock);
        // Both values are written as numbers: a transmission whose enumerator is 1 with flag true
        // gives "start 1 1". Renumbering the enum therefore changes the text that tests compare.
        transmissions.push_back("start " + std::to_string(static_cast<int>(transmission)) + " " + std::to_string(flag));
        return true;
    }
    // Succeeds without an earlier start, in which case "stop" is simply the first entry. Repeated
    // stops each add another one, so a test can detect duplicates.
    bool stop() override {
        std::lock_guard<std::mutex> guard(lock);
        transmissions.push_back("stop");
        return true;
    }
    // The rest answer as after the meeting.
    void enableAutoReceive(bool) override {}
    bool isAutoReceiveEnabled() const override { return false; }
    // The layout calls are recorded: "setConferenceMode <layout> <streams> <discard>", "setViewLayoutFlags <flags>",
    // "setViewLayoutFormat <w>,<h> <w>,<h>", "rewindSecondaryStreams <steps>".
    void setConferenceMode(const rz::types::ConferenceMode& mode) override {
        // The layout appears as its enumerator's number. A layout of value 2 with 4 received
        // streams and the primary discarded is recorded as "setConferenceMode 2 4 1".
        record("setConferenceMode " + std::to_string(static_cast<int>(mode.layout)) + " " +
               std::to_string(mode.recvStreams) + " " + (mode.discardPrimaryStream ? "1" : "0"));
    }
    // Does not return the mode last set: a caller that reads back after setConferenceMode gets a
    // default one.
    rz::types::ConferenceMode getConferenceMode() override { return {}; }
    void setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary) override {
        record("setViewLayoutFormat " + primary.toString() + " " + secondary.toString());
    }
    void setViewLayoutFlags(int flags) override { record("setViewLayoutFlags " + std::to_string(flags)); }
    // Answers stackSize and stackLayout (guarded by lock).
    unsigned presentersStackSize(vz::ViE::ViewLayout& layout) override {
        // Layout and size are read under one lock, so a test that changes both while holding it
        // never exposes a new size with an old layout.
        std::lock_guard<std::mutex> guard(lock);
        layout = stackLayout;
        return stackSize;
    }
    // Independent of stackSize: with stackSize at 3 the size query answers 3 while this list is
    // still empty.
    std::vector<unsigned> presentersStack(int, unsigned) override { return {}; }
    void rewindSecondaryStreams(int steps) override { record("rewindSecondaryStreams " + std::to_string(steps)); }
    // Stays false after start, since that call is recorded and changes no call state.
    bool isVideoCallActive() const override { return false; }
    bool isVideoEnabled() const override { return false; }
    void enableVideo() override {}
    void disableVideo(bool) override {}
    bool isVideoAllowed() const override {
        std::lock_guard<std::mutex> guard(lock);
        return videoAllowed;
    }
    void rejectVideo() override {}
    bool isVideoPresenter() const override { return false; }
    // The answer is a default id for every slot, whatever selectVideoPresenter was given.
    rz::types::SessionId getVideoPresenter(unsigned) const override { return {}; }
    unsigned getVideoSource(rz::types::SessionId) const override { return 0; }
    vz::ViE::Device getCaptureDevice() const override { return {}; }
    void startVideoCapturing(const vz::ViE::Device&, const vz::ViE::DevCapability&, bool) override {}
    // This overload is recorded, while the one taking a DevCapability leaves no trace. Device id
    // "cam" at 1280 by 720 with update set gives "startVideoCapturing cam 1280x720 update";
    // without update the text ends after the height, with no trailing space.
    void startVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height, bool update) override {
        record("startVideoCapturing " + device.id + " " + std::to_string(width) + "x" + std::to_string(height) +
               (update ? " update" : ""));
    }
    void stopVideoCapturing(bool update) override {
        record(update ? "stopVideoCapturing update" : "stopVideoCapturing");
    }
    // Remains false after a recorded startVideoCapturing, so application code that guards on it
    // will issue the start again.
    bool isVideoCapturingStarted() const override { return false; }
    vz::ViE::DevCapability getCaptureCapability() const override { return {}; }
    std::vector<vz::ViE::DevCapability> getCaptureCapabilities(const vz::ViE::Device&) const override { return {}; }
    // The renderer is dereferenced for its stream id, so it must not be null. The pointer is not
    // kept, and the renderer need only live for the duration of the call.
    void startVideoRenderer(rz::VideoRenderer* renderer) override {
        record("startVideoRenderer " + std::to_string(renderer->streamId()));
    }
    void stopVideoRenderer(rz::VideoRenderer* renderer) override {
        record("stopVideoRenderer " + std::to_string(renderer->streamId()));
    }
    // Stopping by number is not recorded; only the overload that takes a renderer adds an entry.
    void stopVideoRenderer(unsigned) override {}
    // Returns a copy made under the lock, so the test can replace statistics while another thread
    // is polling.
    vz::VideoEngine::Statistics getVideoStatistics() const override {
        std::lock_guard<std::mutex> guard(lock);
        return statistics;
    }
    void forceCaptureOveruse(bool force) override { record("forceCaptureOveruse " + std::to_string(force)); }
    void enableRenderOveruse(bool) override {}
    ScreenSharingStats getScreenSharingStatistics() const override {
        std::lock_guard<std::mutex> guard(lock);
        return screenSharingStatistics;
    }
    // The slot comes first, then the numeric value of the id: slot 1 and id 42 give
    // "selectVideoPresenter 1 42".
    void selectVideoPresenter(unsigned slot, rz::types::SessionId id) override {
        record("selectVideoPresenter " + std::to_string(slot) + " " + std::to_string(id.value()));
    }
    void lockVideoPresenter(unsigned) override {}
    void unlockVideoPresenter(unsigned) override {}
    void enableSelfView(bool enable) override { record("enableSelfView " + std::to_string(enable)); }
    void enableSelfMirroring(bool enable) override { record("enableSelfMirroring " + std::to_string(enable)); }
    void selectSourceQuality(unsigned, vz::VideoEngine::SourceQuality) override {}
    void selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>&) override {}
    void resetSourcesQuality() override {}
    void enableExternalCapture(bool) override {}
    void setExternalDevCapability(const vz::ViE::DevCapability&) override {}
    vz::ViE::DevCapability externalDevCapability() const override { return {}; }
    void setRenderFormat(vz::ViE::RawFormat::Type) override {}
    // Refuses every frame without reading the buffer, so the arguments may be anything.
    bool handleExternalCaptureFrame(unsigned char*, unsigned int, vz::ViE::RawFormat::Type, unsigned int,
                                    unsigned int) override {
        return false;
    }
    void promoteVideoGroup(rz::types::CallRole, bool) override {}
    void enableBlackFrames(bool enable) override { record("enableBlackFrames " + std::to_string(enable)); }
    // True regardless of the last enableBlackFrames call. A test checks the requested value
    // through calls instead.
    bool blackFramesEnabled() const override { return true; }
    bool isVideoEngineStarted() const override { return false; }
    // An unknown stream and a stream whose stored frame is null both give nullptr and leave the
    // count alone, so the caller owes an unlock only for a non-null result. Using find rather than
    // indexing keeps a lookup from adding an entry to the map. Locking stream 5 twice returns the
    // same frame both times and raises lockedFrames by 2.
    std::shared_ptr<vz::ViE::Frame> lockRenderFrame(unsigned id) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = renderFrames.find(id);
        if (it == renderFrames.end() || !it->second) return nullptr;
        ++lockedFrames;
        return it->second;
    }
    // Counts without looking at which frame comes back. Two locks and one unlock leave 1; an
    // unlock with no lock before it leaves -1, so the signed count shows an imbalance in either
    // direction.
    void unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>&) override {
        std::lock_guard<std::mutex> guard(lock);
        --lockedFrames;
    }
    void suspendFeed(bool) override {}
    void setCaptureHandler(rz::VideoProcessing::CaptureHandlerAbstract*) override {}
    void configureVideoDump(const DumpWriter::Parameters&) override {}
    void setVideoDumpLocation(const std::string&) override {}
    void setVideoDumpMetadata(const std::string&) override {}
    void startVideoDump() const override {}
    void stopVideoDump() const override {}

    // Mutable so that const queries such as isVideoAllowed can take it. It is public because tests
    // must hold it when they touch the fields below while other threads use the feature.
    mutable std::mutex lock;
    std::vector<vz::ViE::Device> devices;  // Guarded by lock.
    int numberChanges = 0;                 // Guarded by lock.
    // The newest frame of each render stream; lockRenderFrame answers it, counting the frames still locked.
    std::map<unsigned, std::shared_ptr<vz::ViE::Frame>> renderFrames;  // Guarded by lock.
    // Back at 0 once each successful lockRenderFrame has been matched by one unlockRenderFrame.
    int lockedFrames = 0;                                              // Guarded by lock.
    // The capture calls, in order ("startVideoCapturing <id> 1280x720 update", "enableSelfView 1", ...).
    std::vector<std::string> calls;                         // Guarded by lock.
    // Kept apart from calls, so the relative order of a call start and, say, a capture start
    // cannot be recovered from the two lists.
    std::vector<std::string> transmissions;                 // Guarded by lock.
    // Off by default: a test of code that needs permission for video has to turn it on first.
    bool videoAllowed = false;                              // Guarded by lock.
    unsigned stackSize = 0;                                 // Guarded by lock.
    vz::ViE::ViewLayout stackLayout = vz::ViE::VL_Default;  // Guarded by lock.
    // What the statistics calls answer.
    vz::VideoEngine::Statistics statistics;      // Guarded by lock.
    ScreenSharingStats screenSharingStatistics;  // Guarded by lock.

private:
    // The text is complete before the lock is taken, so the lock covers just the append. Never
    // call this with lock already held: std::mutex is not recursive, and locking it again on the
    // same thread is undefined behavior, typically a deadlock.
    void record(std::string call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(call));
    }
};

// The session's voice feature: records the device, check and voice-processing calls with their arguments
// ("setPlayoutDeviceByName 'Headset' 'Speakers'", "enableNoiseSuppression 1 4", ...); the rest answer as after the
// meeting. Any thread.
class FakeVoIPFeature final : public rz::meeting::MeetingVoIPFeature {
public:
    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    // The quotes keep names containing spaces apart and make an empty one visible: "Headset" with
    // an empty fallback is recorded as "setPlayoutDeviceByName 'Headset' ''". The text is the only
    // effect, as getPlayoutDevice goes on answering -1.
    void setPlayoutDeviceByName(const std::string& name, const std::string& fallback) override {
        record("setPlayoutDeviceByName '" + name + "' '" + fallback + "'");
    }
    void setRecordDeviceByName(const std::string& name, const std::string& fallback) override {
        record("setRecordDeviceByName '" + name + "' '" + fallback + "'");
    }
    // No check runs and no outcome is produced. The distinct prefix lets a test tell trying a
    // device from selecting it.
    void checkPlayoutDeviceByName(const std::string& name, const std::string& fallback) override {
        record("checkPlayoutDeviceByName '" + name + "' '" + fallback + "'");
    }
    void checkRecordDeviceByName(const std::string& name, const std::string& fallback) override {
        record("checkRecordDeviceByName '" + name + "' '" + fallback + "'");
    }
    void stopPlayoutDevicesCheck() override { record("stopPlayoutDevicesCheck"); }
    void stopRecordDevicesCheck() override { record("stopRecordDevicesCheck"); }
    // The mode is recorded even when the control is being switched off, so expected texts need
    // both numbers: disabling with a mode of value 2 gives "enableAutomaticGainControl 0 2".
    void enableAutomaticGainControl(bool enabled, vz::VoE::VQEConfig::AgcMode mode) override {
        record("enableAutomaticGainControl " + std::to_string(enabled) + " " + std::to_string(int(mode)));
    }
    void enableNoiseSuppression(bool enabled, vz::VoE::VQEConfig::NsLevel level) override {
        record("enableNoiseSuppression " + std::to_string(enabled) + " " + std::to_string(int(level)));
    }

    // Unlike the video feature, start and stop report failure here and are not recorded. Neither
    // touches callActive, so the test sets that field to simulate a running call.
    bool start() override { return false; }
    bool stop() override { return false; }
    void setVoiceEngineActivated(bool) override {}
    bool getVoiceEngineActivated() const override { return false; }
    // Volumes are not stored: both getters answer 0 whatever the setters were given.
    int getPlayoutVolume() const override { return 0; }
    void setPlayoutVolume(int) override {}
    int getRecordVolume() const override { return 0; }
    void setRecordVolume(int) override {}
    // Again a machine without devices. The by-name setters record all the same, because nothing
    // compares the names with this empty list.
    int getDefaultPlayoutDevice() const override { return -1; }
    size_t getNumberOfPlayoutDevices() const override { return 0; }
    vz::VoE::Device getPlayoutDeviceAtIndex(size_t) const override { return {}; }
    int getDefaultRecordDevice() const override { return -1; }
    size_t getNumberOfRecordDevices() const override { return 0; }
    vz::VoE::Device getRecordDeviceAtIndex(size_t) const override { return {}; }
    int getPlayoutDevice() const override { return -1; }
    // Selecting by index or by GUID leaves no entry. If the application moves from names to one of
    // these, tests waiting for a by-name entry will find nothing.
    void setPlayoutDevice(size_t) override {}
    void setPlayoutDeviceByGuid(const std::string&, const std::string&) override {}
    int getRecordDevice() const override { return -1; }
    void setRecordDevice(size_t) override {}
    void setRecordDeviceByGuid(const std::string&, const std::string&) override {}
    void checkPlayoutDevice(int) override {}
    void checkPlayoutDeviceByGuid(const std::string&, const std::string&) override {}
    void checkRecordDevice(int) override {}
    void checkRecordDeviceByGuid(const std::string&, const std::string&) override {}
    void stopDevicesCheck() override {}
    void restartAudioDevices() override {}
    void setSoundSharingDeviceName(const std::string&) override {}
    // Reports success for switching both on and off, yet isSoundSharingEnabled keeps answering
    // false. Code that decides by the return value proceeds, while code that queries the state
    // sees sharing as off.
    bool setSoundSharingEnabled(bool enabled) override {
        record(std::string("setSoundSharingEnabled ") + (enabled ? "1" : "0"));
        return true;
    }
    bool isSoundSharingEnabled() override { return false; }
    // Accepted even if sharing was never enabled; the order of the two requests can be checked in
    // calls.
    bool setSoundSharingPaused(bool paused) override {
        record(std::string("setSoundSharingPaused ") + (paused ? "1" : "0"));
        return true;
    }
    bool isSoundSharingPaused() override { return false; }
    // Answers false and records nothing. FakeAudioSession is the double that logs a soft mute
    // mode.
    bool setSoftMuteMode(unsigned) override { return false; }
    unsigned getSoftMuteMode() override { return 0; }
    void playFile(const std::string&, int, bool, float) override {}
    void stopPlayingFile() override {}
    bool playoutEnabled() const override { return false; }
    void enablePlayout(bool) override {}
    bool recordingEnabled() const override { return false; }
    void enableRecording(bool) override {}
    void enableEchoCancellation(bool, vz::VoE::VQEConfig::EcMode) override {}
    bool isAutomaticGainControlEnabled() const override { return false; }
    bool isNoiseSuppressionEnabled() const override { return false; }
    // The three status queries return false without writing their out parameters, so a caller must
    // not rely on those values unless it initialized them itself.
    bool getAutomaticGainControlStatus(bool&, vz::VoE::VQEConfig::AgcMode&) const override { return false; }
    bool getNoiseSuppressionStatus(bool&, vz::VoE::VQEConfig::NsLevel&) const override { return false; }
    bool getEchoCancellationStatus(bool&, vz::VoE::VQEConfig::EcMode&) const override { return false; }
    bool isVoIPCallActive() const override { return callActive; }
    bool isVoIPCallMuted() const override { return false; }
    void toggleClientMute() override {}
    bool isClientMuted() const override { return false; }
    void toggleClientHold() override {}
    bool isClientOnHold() override { return false; }
    // The digits are taken verbatim, without validation: "12#" gives "sendDTMFCommand 12#", and an
    // empty string leaves the prefix with its trailing space.
    void sendDTMFCommand(const std::string& digits) override { record("sendDTMFCommand " + digits); }
    void setWelcomePromptEnabled(bool) override {}
    bool isAudioEngineStarted() const override { return false; }
    void saveBundle() override {}
    void restoreBundle(const std::string&) override {}

    // Atomic because isVoIPCallActive reads it without the mutex, so a test may flip it while
    // another thread polls.
    std::atomic<bool> callActive{false};
    mutable std::mutex lock;
    // Entries follow the order in which callers obtained the lock; for calls from different
    // threads that order may vary between runs.
    std::vector<std::string> calls;  // Guarded by lock.

private:
    // Takes lock itself, so it must not be called by code that already holds it.
    void record(std::string call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(std::move(call));
    }
};

// A session that hands out the video and voice features it is given and answers every other call with its default.
class FakeMeetingSession final : public NullMeetingSession {
public:
    // Hands out the pointer as set. All three features are null by default, which lets a test
    // present a session that lacks one. Access is unsynchronized, so set the pointers before other
    // threads use the session.
    rz::meeting::MeetingVideoFeature* video() override { return videoFeature; }
    rz::meeting::MeetingVoIPFeature* voip() override { return voipFeature; }
    rz::meeting::MeetingScreenSharingFeature* screen() override { return screenFeature; }
    bool isActive() const override { return active; }
    // Starts inactive, unlike FakeAudioSession, so a test of behavior during a meeting must set
    // it. It is a plain bool and must not be changed while another thread reads it.
    bool active = false;
    // Typed as the interface, so a test can plug in FakeVideoFeature or another implementation.
    // Whoever sets it must keep the feature alive for as long as the session may hand it out.
    rz::meeting::MeetingVideoFeature* videoFeature = nullptr;           // Not owned.
    rz::meeting::MeetingVoIPFeature* voipFeature = nullptr;             // Not owned.
    rz::meeting::MeetingScreenSharingFeature* screenFeature = nullptr;  // Not owned.
};

}  // namespace cvn::testing
