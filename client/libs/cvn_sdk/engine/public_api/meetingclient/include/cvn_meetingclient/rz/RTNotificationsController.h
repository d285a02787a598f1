#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/NotificationHandler.h"
#include "cvn_meetingclient/rz/RTConstants.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>

namespace cvn::incall {
class CallLink;
}

namespace rz {

class ConferenceDescriptor;
class GroupDescriptor;
class MeetingClient;
struct BridgeDetails;

// The call's in-call protocol: numbers and sends commands, finds the callback of each response, dispatches every
// other received line by its keyword, and releases unanswered commands at the end of the call. SDK thread only.
class RTNotificationsController : public NotificationHandler, public MeetingControllerBase {
public:
    // (command id, code, description); bound by its sender together with a shared reference to the sender.
    using ResponseCallback = std::function<void(uint32_t, types::RTResponseCodes, const std::string&)>;

    struct ResponseHandlerContext {
        ResponseCallback callback;
        std::string command;  // the line as sent
    };

    RTNotificationsController(const boost::shared_ptr<MeetingClient>& client,
                              boost::shared_ptr<ConferenceDescriptor> conference,
                              boost::shared_ptr<GroupDescriptor> group);
    // Over a link that outlives the controller.
    RTNotificationsController(cvn::incall::CallLink& link, boost::shared_ptr<ConferenceDescriptor> conference,
                              boost::shared_ptr<GroupDescriptor> group);
    ~RTNotificationsController() override;

    // An id of 0 takes the call's next id. Returns the id used. The transport's error reaches the caller, and the
    // command then stays pending until its release.
    uint32_t sendRTCommand(const char* keyword, const std::string& arguments, const ResponseCallback& callback,
                           uint32_t id = 0);
    void onRTMessageReceived(const std::string& message);
    // Calls every pending callback with code 255 and its command line, in increasing id order.
    void cleanup();

    // The handler must stay alive while its keywords are in the table.
    void addHandler(const NotificationHandler* handler);
    void deleteHandler(const NotificationHandler* handler);
    // Keeps a handler for the call and enters its keywords.
    void addOwnedHandler(boost::shared_ptr<NotificationHandler> handler);

    boost::shared_ptr<BridgeDetails> getBridgeDetails() const { return m_bridgeDetails; }
    boost::shared_ptr<ConferenceDescriptor> getConferenceDescriptor() const { return m_conferenceDescriptor; }
    boost::shared_ptr<GroupDescriptor> getGroupDescriptor() const { return m_groupDescriptor; }

private:
    RTNotificationsController(const boost::shared_ptr<MeetingClient>& client, cvn::incall::CallLink& link,
                              boost::shared_ptr<ConferenceDescriptor> conference,
                              boost::shared_ptr<GroupDescriptor> group);

    void registerHandlers();
    void unregisterHandlers();
    void populatingHandler();
    void handleNotification(const Tokens& tokens);
    void handleResponse(const Tokens& tokens);
    void handleBridgeVersion(const Tokens& tokens);
    void releaseUnprocessedResponseHandlers();

    cvn::incall::CallLink& m_link;
    boost::shared_ptr<ConferenceDescriptor> m_conferenceDescriptor;
    boost::shared_ptr<GroupDescriptor> m_groupDescriptor;
    boost::shared_ptr<BridgeDetails> m_bridgeDetails;
    std::map<uint32_t, ResponseHandlerContext> m_pendingCommands;
    std::map<std::string, const NotificationHandler*> m_dispatch;
    std::list<boost::shared_ptr<NotificationHandler>> m_handlers;
};

}  // namespace rz
