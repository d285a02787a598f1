#pragma once

#include <boost/shared_ptr.hpp>

namespace rz {

class MeetingClient;

// The voice engine of one meeting client, reached on the SDK thread through that client.
class VoiceEngineProxy {
public:
    explicit VoiceEngineProxy(const boost::shared_ptr<MeetingClient>& client);
    ~VoiceEngineProxy();
    VoiceEngineProxy(const VoiceEngineProxy&) = delete;
    VoiceEngineProxy& operator=(const VoiceEngineProxy&) = delete;

private:
    boost::shared_ptr<MeetingClient> m_pMeetingClient;
};

}  // namespace rz
