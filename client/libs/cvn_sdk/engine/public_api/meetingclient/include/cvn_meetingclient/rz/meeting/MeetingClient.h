#pragma once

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

}  // namespace rz::meeting
