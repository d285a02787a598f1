#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// A private sound server (pulseaudio -n) with null sinks, on a unix socket in a temporary folder, that never
// exits while idle. start points PULSE_SERVER at it. The control calls speak to it as an ordinary client and
// wait (bounded) for its answer. The server is stopped and its folder removed by the destructor.
class PulseAudioDaemon {
public:
    PulseAudioDaemon();
    ~PulseAudioDaemon();
    PulseAudioDaemon(const PulseAudioDaemon&) = delete;
    PulseAudioDaemon& operator=(const PulseAudioDaemon&) = delete;

    // Starts it with the given null sinks ("name:description,..."), waits at most 20 s for its socket; false with
    // a reason when it did not come up.
    bool start(const std::string& sinks, std::string* error);
    // The same with one null sink per name (the first is the default); the reason goes to standard error.
    bool start(const std::vector<std::string>& sinks);
    // Loads a module ("name arguments") now and again on every restart; false when the server refused it.
    bool loadModule(const std::string& module);
    // A microphone named `name` that records a steady sine at `hz`, described as "Sine source at <hz> Hz", whose
    // samples come at the pace of a real one; false when the server refused a part of it.
    bool loadToneSource(const std::string& name, int hz);
    // Kills the server at once (SIGKILL), as a crash would; clients see their connection fail.
    void crash();
    // After crash: a new server on the same socket with the sinks given to start; false when it did not come up.
    bool restart();
    // "unix:<socket>", once started.
    const std::string& server() const { return m_server; }

    // Adds a null sink; returns its module index, or -1.
    int addNullSink(const std::string& name, const std::string& description);
    bool removeModule(int module);
    // Adds a null sink described by its name; false when the server refused it.
    bool loadNullSink(const std::string& name);
    // Removes a null sink by name, whether start or loadNullSink added it.
    bool unload(const std::string& name);
    bool setDefaultSink(const std::string& name);
    // Adds a null source (a microphone that records silence); returns its module index, or -1.
    int addNullSource(const std::string& name, const std::string& description);
    bool setDefaultSource(const std::string& name);
    // Sets every channel of the sink to the scalar (1.0 is full volume).
    bool setSinkVolume(const std::string& name, double scalar);
    // The sink's average channel volume as a scalar, or -1.
    double sinkVolume(const std::string& name);
    // The sink names that the playing streams go to, in the server's order.
    std::vector<std::string> streamSinks();
    // What the sink plays for about the span, from its monitor: mono 16-bit samples at rate; empty when the server
    // refused the recording. `started`, when given, is called once the recording runs (a sound asked for after it is
    // heard from its start).
    std::vector<int16_t> record(const std::string& sink, std::chrono::milliseconds span, int rate = 16000,
                                const std::function<void()>& started = {});

private:
    bool launch(std::string* error);
    struct Client;
    std::unique_ptr<Client> m_client;
    pid_t m_pid = -1;
    std::string m_dir;
    std::string m_server;
    std::map<std::string, int> m_added;  // sinks loaded at run time, by name
};

}  // namespace cvn::testing
