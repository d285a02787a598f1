#pragma once

#include <boost/shared_ptr.hpp>

namespace rz {

class MeetingClient;

// The video engine of one meeting client, reached on the SDK thread through that client.
class VideoEngineProxy {
public:
    explicit VideoEngineProxy(const boost::shared_ptr<MeetingClient>& client);
    ~VideoEngineProxy();
    VideoEngineProxy(const VideoEngineProxy&) = delete;
    VideoEngineProxy& operator=(const VideoEngineProxy&) = delete;

private:
    boost::shared_ptr<MeetingClient> m_pMeetingClient;
};

}  // namespace rz
