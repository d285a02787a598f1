#include "cvn_meetingclient/rz/VoiceEngineProxy.h"

namespace rz {

VoiceEngineProxy::VoiceEngineProxy(const boost::shared_ptr<MeetingClient>& client) : m_pMeetingClient(client) {}

VoiceEngineProxy::~VoiceEngineProxy() = default;

}  // namespace rz
