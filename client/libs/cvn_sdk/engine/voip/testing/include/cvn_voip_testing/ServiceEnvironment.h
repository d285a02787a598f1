#pragma once

#include <string>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace cvn::testing {

// The process-wide VoIP service started afresh on a test's io context, over the voice test backend with one
// speaker and one microphone. stop (or the destructor) runs the io context a last moment so late work settles,
// stops the service and releases every engine, so the next test starts clean.
class VoIPServiceEnvironment {
public:
    // (name, GUID) of each device, the first being the system default.
    using Devices = std::vector<std::pair<std::string, std::string>>;

    explicit VoIPServiceEnvironment(boost::asio::io_context& io);
    // The same over the given speakers and microphones.
    VoIPServiceEnvironment(boost::asio::io_context& io, Devices playout, Devices record);
    ~VoIPServiceEnvironment();
    // Once; a fixture calls it where its own teardown needs the service gone (before its peers go).
    void stop();
    VoIPServiceEnvironment(const VoIPServiceEnvironment&) = delete;
    VoIPServiceEnvironment& operator=(const VoIPServiceEnvironment&) = delete;

private:
    boost::asio::io_context& m_io;
    bool m_stopped = false;
};

}  // namespace cvn::testing
