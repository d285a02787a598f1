#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/enable_shared_from_this.hpp>

#include <mutex>
#include <string>

namespace rz {

// The call's presentation broadcast: the bridge opens a document and shows the pages it is told to. Requests and
// the bridge's notifications run on the SDK io thread; the getters may be read from any thread.
class PresentationBroadcastController : public MeetingControllerBase,
                                        public boost::enable_shared_from_this<PresentationBroadcastController> {
public:
    struct Params {
        std::string url;
        // Appended as the query parameter "id".
        std::string id;
        bool useOpen2 = false;
    };

    explicit PresentationBroadcastController(const boost::shared_ptr<MeetingClient>& client);
    ~PresentationBroadcastController() override;

    void start(const Params& params);
    void start(const std::string& url, const std::string& id);
    void stop();
    // The page text goes as given.
    void show(const std::string& page);

    types::BroadcasterState getState() const;
    std::string getPresentationUrl() const;
    std::string getPageUrl() const;
    types::SessionId getOwnerId() const;

    // The bridge's notifications.
    void handlePpCreatedRtMessage(const std::string& url);
    void handlePpReadyRtMessage();
    void handlePpShowRtMessage(const std::string& page);
    void handlePpFailedRtMessage(const std::string& text);
    void handlePpStoppedRtMessage();
    void handlePpOwnerRtMessage(types::SessionId owner);

    void onSendRtMessageResult(unsigned id, types::RTResponseCodes code, const std::string& text);

private:
    void sendRtMessage(const char* command, const std::string& arguments);
    void setState(types::BroadcasterState state);

    mutable Utils::Mutex m_xMutex;
    types::BroadcasterState state GUARDED_BY(m_xMutex) = types::BroadcasterState::Idle;
    std::string presentationUrl GUARDED_BY(m_xMutex);
    std::string pageUrl GUARDED_BY(m_xMutex);
    types::SessionId ownerId GUARDED_BY(m_xMutex);
};

}  // namespace rz
