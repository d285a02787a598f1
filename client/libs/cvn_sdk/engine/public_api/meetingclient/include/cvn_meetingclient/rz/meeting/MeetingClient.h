#pragma once

#include "cvn_apigate/rz/ComponentCache.h"
#include "cvn_meetingclient/vz/VoE/CodecType.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace rz {
class IDelegatesConfiguration;
class IDelegatesGetter;
class IOServiceProvider;
}  // namespace rz

namespace rz::meeting {

class MeetingConfiguration;
class MeetingSession;

// The application's entry into the meeting SDK: init, start, configuration, then the session on demand.
class MeetingClient {
public:
    struct Parameters {
        boost::shared_ptr<IDelegatesConfiguration> delegates;
        std::string resourcesPath;
        std::string krispPath;
        std::string ringtonePath;
        bool advancedLogging = false;
        vz::VoE::CodecType preferredAudioCodec{};
    };

    virtual ~MeetingClient() = default;
    virtual bool init(const Parameters& parameters) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool release() = 0;
    virtual bool isStarted() const = 0;
    virtual boost::shared_ptr<MeetingConfiguration> configuration() = 0;
    virtual boost::shared_ptr<MeetingSession> getSession() = 0;
    virtual IOServiceProvider* getIOServiceProvider() = 0;
    virtual IDelegatesGetter* getDelegatesProvider() = 0;
};

// The process's one meeting client, made and declared as the SDK module "meeting_client" on first use.
boost::shared_ptr<MeetingClient> getMeetingClient();

}  // namespace rz::meeting

namespace rz {

template <>
boost::shared_ptr<meeting::MeetingClient> Builder<meeting::MeetingClient>::create();

}  // namespace rz
