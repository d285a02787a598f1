#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <map>
#include <string>

namespace rz {

// The call's softphone-call recording: asks the bridge to record, and keeps which session of the call records.
// Requests and the bridge's notifications run on the SDK io thread; isRecordingActive may be read from any thread.
class SPCRecordingController : public MeetingControllerBase,
                               public boost::enable_shared_from_this<SPCRecordingController> {
public:
    // The code a recording refused by the storage quota is reported with.
    static constexpr unsigned kQuotaRejectedCode = 17;

    explicit SPCRecordingController(const boost::shared_ptr<MeetingClient>& client);
    ~SPCRecordingController() override;

    // The call id as it is, the number quoted, the name quoted with its double quotes escaped; each only when those
    // before it are given.
    void startRecording(const std::string& callId, const std::string& number, const std::string& name);
    void stopRecording();
    // Stops when the local session records, else starts.
    void toggleRecording();
    bool isRecordingActive(types::SessionId id) const;

    void handleRecordingStateChanged(types::SessionId id, bool recording);
    void handleRecordingWarning();
    void handleRecordingRejected();
    void onRecordingStateChangeResult(unsigned id, types::RTResponseCodes code, const std::string& text);

private:
    void send(const std::string& arguments);
    bool localSessionRecording() const;

    std::map<types::SessionId, bool> recordingStates;
    mutable boost::shared_mutex recordingStatesLock;
};

}  // namespace rz
