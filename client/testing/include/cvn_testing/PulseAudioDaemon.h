#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace cvn::testing {

// A private PulseAudio server for one test: user mode, its own runtime folder, null sinks, a unix socket in a
// temporary folder, no idle exit. Stopped and its folder removed by the destructor.
class PulseAudioDaemon {
public:
    PulseAudioDaemon();
    ~PulseAudioDaemon();
    PulseAudioDaemon(const PulseAudioDaemon&) = delete;
    PulseAudioDaemon& operator=(const PulseAudioDaemon&) = delete;

    // Starts the server with a null sink per name (the first is the default) and waits, at most 10 s, until it
    // answers; false otherwise, with the reason on standard error.
    bool start(const std::vector<std::string>& sinks);
    // "unix:<socket>", for a client's server argument or PULSE_SERVER.
    const std::string& server() const { return m_server; }
    // Adds a null sink (whose monitor is a source) at run time; false when the server refused it.
    bool loadNullSink(const std::string& name);
    // Removes a sink added by start or loadNullSink.
    bool unload(const std::string& name);

private:
    bool launch(const std::vector<std::string>& sinks, std::string* error);
    bool pactl(const std::vector<std::string>& args, std::string* output);

    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_server;
    std::map<std::string, std::string> m_modules;  // sink name to module index
};

}  // namespace cvn::testing
