#include "cvn_meetingclient/rz/VideoEngineProxy.h"

namespace rz {

VideoEngineProxy::VideoEngineProxy(const boost::shared_ptr<MeetingClient>& client) : m_pMeetingClient(client) {}

VideoEngineProxy::~VideoEngineProxy() = default;

}  // namespace rz
