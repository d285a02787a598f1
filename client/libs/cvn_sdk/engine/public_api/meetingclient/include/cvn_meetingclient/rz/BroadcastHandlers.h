#pragma once

#include "cvn_meetingclient/rz/NotificationHandler.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace rz {

class MeetingClient;
struct BridgeDetails;

// An unsigned decimal protocol number; anything else (a sign included) raises boost::bad_lexical_cast, which ends
// the reading of that line.
uint32_t strictUnsignedToken(const std::string& token);

// The bridge's recording player notifications, handed to the call's recording broadcaster.
class RTRecordingBroadcastHandler : public NotificationHandler {
public:
    RTRecordingBroadcastHandler(const boost::shared_ptr<MeetingClient>& client,
                                const boost::shared_ptr<BridgeDetails>& bridge);
    virtual ~RTRecordingBroadcastHandler();

    void handleNotifyRpCreated(const Tokens& tokens);
    void handleNotifyRpReady(const Tokens& tokens);
    void handleNotifyRpProgress(const Tokens& tokens);
    void handleNotifyRpFailed(const Tokens& tokens);
    void handleNotifyRpFinished(const Tokens& tokens);
    void handleNotifyRpStopped(const Tokens& tokens);
    void handleNotifyRpOwner(const Tokens& tokens);

private:
    boost::shared_ptr<MeetingClient> m_client;
    boost::shared_ptr<BridgeDetails> m_bridge;
};

// The bridge's presentation notifications, handed to the call's presentation broadcaster.
class RTPresentationBroadcastHandler : public NotificationHandler {
public:
    RTPresentationBroadcastHandler(const boost::shared_ptr<MeetingClient>& client,
                                   const boost::shared_ptr<BridgeDetails>& bridge);
    virtual ~RTPresentationBroadcastHandler();

    void handleNotifyPpCreated(const Tokens& tokens);
    void handleNotifyPpReady(const Tokens& tokens);
    void handleNotifyPpShow(const Tokens& tokens);
    void handleNotifyPpFailed(const Tokens& tokens);
    void handleNotifyPpStopped(const Tokens& tokens);
    void handleNotifyPpOwner(const Tokens& tokens);

private:
    boost::shared_ptr<MeetingClient> m_client;
    boost::shared_ptr<BridgeDetails> m_bridge;
};

// The bridge's softphone-call recording notifications, handed to the call's recording controller.
class RTSPCRecordingHandler : public NotificationHandler {
public:
    RTSPCRecordingHandler(const boost::shared_ptr<MeetingClient>& client,
                          const boost::shared_ptr<BridgeDetails>& bridge);
    virtual ~RTSPCRecordingHandler();

    void handleNotifyRecording(const Tokens& tokens);
    void handleNotifyRecordingQuota(const Tokens& tokens);

private:
    boost::shared_ptr<MeetingClient> m_client;
    boost::shared_ptr<BridgeDetails> m_bridge;
};

}  // namespace rz
