#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>

#include <cstdint>
#include <string>

namespace rz {

// The call's recording playback broadcast: the bridge fetches the media from the URLs it is given and plays it into
// the conference. Requests and the bridge's notifications run on the SDK io thread; the getters may be read from any
// thread and each returns a whole value.
class RecordingBroadcastController : public MeetingControllerBase,
                                     public boost::enable_shared_from_this<RecordingBroadcastController> {
public:
    struct Params {
        std::string url;
        // Appended as the query parameter "id".
        std::string id;
        // Appended Base64-encoded as the query parameter "pswd"; never logged.
        std::string password;
        // Also open the recording's video-service stream.
        bool withViziano = false;
        bool useOpen2 = false;
    };

    explicit RecordingBroadcastController(const boost::shared_ptr<MeetingClient>& client);
    ~RecordingBroadcastController() override;

    void start(const Params& params);
    // The password comes before the id.
    void start(const std::string& url, bool withViziano, const std::string& password, const std::string& id);
    void stop();
    void pause();
    void play();
    void seek(unsigned position);

    types::BroadcasterState getState() const;
    std::string getResourceAudioUrl() const;
    std::string getResourceVizianoUrl() const;
    unsigned getDuration() const;
    unsigned getProgress() const;
    types::SessionId getOwnerId() const;

    // The bridge's notifications.
    void handleRpCreatedRtMessage(const std::string& audioUrl, const std::string& vizianoUrl);
    void handleRpReadyRtMessage(unsigned duration, unsigned position);
    void handleRpProgressRtMessage(unsigned position);
    void handleRpFailedRtMessage();
    void handleRpFinishedRtMessage();
    void handleRpStoppedRtMessage();
    void handleRpOwnerRtMessage(types::SessionId owner);

    void onSendRtMessageResult(unsigned id, types::RTResponseCodes code, const std::string& text);

private:
    void sendRtMessage(const char* command, const std::string& arguments);
    void setState(types::BroadcasterState state);
    void setPlaybackParams(unsigned duration, unsigned position);
    void setPlaybackResource(const std::string& audioUrl, const std::string& vizianoUrl);

    // SDK io thread only.
    uint32_t seekTime = 0;
    uint32_t seekElapsed = 0;

    mutable Utils::Mutex m_xMutex;
    types::BroadcasterState state GUARDED_BY(m_xMutex) = types::BroadcasterState::Idle;
    std::string resourceAudioUrl GUARDED_BY(m_xMutex);
    std::string resourceVizianoUrl GUARDED_BY(m_xMutex);
    unsigned duration GUARDED_BY(m_xMutex) = 0;
    unsigned progress GUARDED_BY(m_xMutex) = 0;
    types::SessionId ownerId GUARDED_BY(m_xMutex);
};

}  // namespace rz
