/*
 * Runs a private PulseAudio server in a temporary folder and controls it as a client. start writes
 * the server's script, then launch spawns the process, waits for its socket and connects m_client.
 * The methods that change or read the server send a request and turn the client's loop until the
 * answer is there, so they need a successful start first; two of them go through pactl instead.
 * crash kills the server but keeps the folder, and restart launches a new one from the same
 * script.
 */
#include "cvn_testing/PulseAudioDaemon.h"

#include <pulse/pulseaudio.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace cvn::testing {

namespace {

// Limits the wait for the server's socket and, counted anew each time, every wait of the client.
constexpr auto kWait = std::chrono::seconds(20);

// Tries a real connection, because a socket file proves nothing: one left by a killed server still
// exists but refuses connections.
bool canConnect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte less than the field holds: the struct is zeroed, so the path stays terminated even
    // when it is cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

// A blocking client on a plain loop that the calling thread iterates until each answer or the deadline.
struct PulseAudioDaemon::Client {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // The context goes first, since it works through the loop's API. Both are null until connect
    // has made them.
    ~Client() {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) pa_mainloop_free(loop);
    }

    // Returns false when the deadline passes or the context fails or ends. The condition is tested
    // first, so an answer that has arrived counts even if the connection broke right after it. The
    // context must exist already.
    bool iterateUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
            // One turn of the loop is prepare, poll and dispatch, in this order. The timeout is in
            // microseconds: poll returns after 100 ms at the latest, so the deadline is also
            // checked while the server is silent.
            pa_mainloop_prepare(loop, 100 * 1000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        return true;
    }

    bool connect(const std::string& server) {
        loop = pa_mainloop_new();
        context = pa_context_new(pa_mainloop_get_api(loop), "test control");
        // NOAUTOSPAWN keeps libpulse from starting a server of its own when this one does not
        // answer.
        if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        return iterateUntil([this] { return pa_context_get_state(context) == PA_CONTEXT_READY; });
    }

    // Takes over the caller's reference to the operation; null means that the request could not be
    // made. DONE says that the reply has come, while the server's verdict goes to the request's
    // callback, which is why load reads the index from there.
    bool finish(pa_operation* op) {
        if (!op) return false;
        const bool ok = iterateUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        const bool done = ok && pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    // The loaded module's index, or -1 when the server refused it.
    int load(const std::string& name, const std::string& arguments) {
        struct Result {
            int index = -1;
        } result;
        auto done = [](pa_context*, uint32_t index, void* user) {
            static_cast<Result*>(user)->index = index == PA_INVALID_INDEX ? -1 : int(index);
        };
        if (!finish(pa_context_load_module(context, name.c_str(), arguments.c_str(), done, &result))) return -1;
        return result.index;
    }
};

PulseAudioDaemon::PulseAudioDaemon() = default;

// The list is comma-separated, each item a name or name:description. "a:Desk,b" makes sink a,
// described as Desk, and sink b, described as b. Empty items are skipped.
bool PulseAudioDaemon::start(const std::string& sinks, std::string* error) {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char dirTemplate[] = "/tmp/cvn-pulse-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        *error = "mkdtemp failed";
        return false;
    }
    m_dir = dirTemplate;
    const std::string socketPath = m_dir + "/native";
    {
        // The enclosing block closes the script, so that it is complete on disk before launch has
        // the server read it.
        std::ofstream script(m_dir + "/daemon.pa");
        script << "load-module module-native-protocol-unix socket=" << socketPath << " auth-anonymous=1\n";
        std::stringstream list(sinks);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (item.empty()) continue;
            const auto colon = item.find(':');
            // Without a colon the position is npos, and substr then takes the whole item.
            const std::string name = item.substr(0, colon);
            const std::string description = colon == std::string::npos ? name : item.substr(colon + 1);
            script << "load-module module-null-sink sink_name=" << name << " sink_properties=\"device.description='"
                   << description << "'\"\n";
        }
    }
    if (geteuid() == 0) std::fprintf(stderr, "[pulse fixture] running the sound server as root\n");
    return launch(error);
}

bool PulseAudioDaemon::launch(std::string* error) {
    const std::string socketPath = m_dir + "/native";
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--log-target=stderr",
                                     "--log-level=error",
                                     "--file=" + m_dir + "/daemon.pa"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must neither change nor go away before the
    // spawn. The same holds for env and envp below.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server keeps its runtime and state files in our folder, away from any user session.
    std::vector<std::string> env = {"HOME=" + m_dir, "XDG_RUNTIME_DIR=" + m_dir, "PULSE_RUNTIME_PATH=" + m_dir,
                                    "PULSE_STATE_PATH=" + m_dir, "XDG_CONFIG_HOME=" + m_dir};
    // Nothing but PATH and LANG is passed on from our environment. The PULSE_SERVER that an
    // earlier launch set here does not reach the new server.
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("PATH=", 0) == 0 || s.rfind("LANG=", 0) == 0) env.push_back(s);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null. Standard error stays shared with the test, so the server's
    // log shows up in the test's output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno, and m_pid has no defined
    // value after a failure.
    if (rc != 0) {
        m_pid = -1;
        *error = "pulseaudio could not be started (is the pulseaudio package installed?)";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!canConnect(socketPath)) {
        // With WNOHANG the pid comes back once the child has ended, and that call also reaps it.
        // The number may then belong to another process, so it is forgotten at once.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            *error = "pulseaudio exited at start";
            return false;
        }
        // The process is still running in this case. m_pid keeps its value so that the destructor
        // can end it.
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "pulseaudio did not open its socket";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_server = "unix:" + socketPath;
    // Changes the test process itself: code in it that connects without naming a server reaches
    // this one, and so do children that inherit the environment.
    setenv("PULSE_SERVER", m_server.c_str(), 1);
    // A context cannot be connected a second time, so each launch gets a new client.
    m_client = std::make_unique<Client>();
    if (!m_client->connect(m_server)) {
        *error = "cannot connect to the test sound server";
        return false;
    }
    return true;
}

// Returns the module index that removeModule takes, or -1. The sink is not added to the script, so
// a restart does not bring it back.
int PulseAudioDaemon::addNullSink(const std::string& name, const std::string& description) {
    return m_client->load("module-null-sink",
                          "sink_name=" + name + " sink_properties=\"device.description='" + description + "'\"");
}

bool PulseAudioDaemon::removeModule(int module) {
    auto done = [](pa_context*, int, void*) {};
    return m_client->finish(pa_context_unload_module(m_client->context, uint32_t(module), done, nullptr));
}

int PulseAudioDaemon::addNullSource(const std::string& name, const std::string& description) {
    // This module takes its description as an argument of its own, not as a property.
    return m_client->load("module-null-source", "source_name=" + name + " description=\"" + description + "\"");
}

bool PulseAudioDaemon::setDefaultSource(const std::string& name) {
    auto done = [](pa_context*, int, void*) {};
    return m_client->finish(pa_context_set_default_source(m_client->context, name.c_str(), done, nullptr));
}

bool PulseAudioDaemon::setDefaultSink(const std::string& name) {
    auto done = [](pa_context*, int, void*) {};
    return m_client->finish(pa_context_set_default_sink(m_client->context, name.c_str(), done, nullptr));
}

// A scalar of 1.0 stands for PA_VOLUME_NORM, which is 65536, so 0.5 sets each channel to 32768.
// The sink is read first to learn its channel count, and an unknown sink leaves that at 0.
bool PulseAudioDaemon::setSinkVolume(const std::string& name, double scalar) {
    struct Read {
        int channels = 0;
    } read;
    auto info = [](pa_context*, const pa_sink_info* i, int eol, void* user) {
        // An info callback runs with eol 0 for each entry and once more with another value at the
        // end or on an error. The pointer is valid for eol 0 alone.
        if (eol == 0) static_cast<Read*>(user)->channels = i->channel_map.channels;
    };
    if (!m_client->finish(pa_context_get_sink_info_by_name(m_client->context, name.c_str(), info, &read)) ||
        read.channels == 0)
        return false;
    pa_cvolume v;
    pa_cvolume_set(&v, uint8_t(read.channels), pa_volume_t(std::lround(scalar * PA_VOLUME_NORM)));
    auto done = [](pa_context*, int, void*) {};
    return m_client->finish(pa_context_set_sink_volume_by_name(m_client->context, name.c_str(), &v, done, nullptr));
}

// The mean over the sink's channels, on the scale of setSinkVolume. -1 means that there was no
// such sink or no answer.
double PulseAudioDaemon::sinkVolume(const std::string& name) {
    struct Read {
        double scalar = -1;
    } read;
    auto info = [](pa_context*, const pa_sink_info* i, int eol, void* user) {
        if (eol == 0) static_cast<Read*>(user)->scalar = double(pa_cvolume_avg(&i->volume)) / PA_VOLUME_NORM;
    };
    if (!m_client->finish(pa_context_get_sink_info_by_name(m_client->context, name.c_str(), info, &read))) return -1;
    return read.scalar;
}

// Gives one name per playing stream, so two streams on the same sink yield its name twice. The
// indexes are collected first and looked up afterwards, because finish turns the loop and cannot
// be called from inside one of its callbacks.
std::vector<std::string> PulseAudioDaemon::streamSinks() {
    struct Read {
        std::vector<uint32_t> sinks;
        std::string name;
    } read;
    auto inputs = [](pa_context*, const pa_sink_input_info* i, int eol, void* user) {
        if (eol == 0) static_cast<Read*>(user)->sinks.push_back(i->sink);
    };
    if (!m_client->finish(pa_context_get_sink_input_info_list(m_client->context, inputs, &read))) return {};
    std::vector<std::string> names;
    for (uint32_t sink : read.sinks) {
        auto info = [](pa_context*, const pa_sink_info* i, int eol, void* user) {
            if (eol == 0) static_cast<Read*>(user)->name = i->name;
        };
        // Without this, a sink that has gone since the list was read would be given the previous
        // sink's name.
        read.name.clear();
        if (m_client->finish(pa_context_get_sink_info_by_index(m_client->context, sink, info, &read)))
            names.push_back(read.name);
    }
    return names;
}

// Records what the sink plays, as 16-bit mono, and returns exactly the wanted number of samples or
// none at all. started runs once the stream is ready, so a sound it sets off falls into the
// recording.
std::vector<int16_t> PulseAudioDaemon::record(const std::string& sink, std::chrono::milliseconds span, int rate,
                                              const std::function<void()>& started) {
    if (!m_client) return {};
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), 1};
    pa_stream* stream = pa_stream_new(m_client->context, "test monitor", &spec, nullptr);
    if (!stream) return {};
    struct Read {
        std::vector<int16_t> samples;
        size_t wanted = 0;
    } read;
    // Widened before the multiplication. At 48000 Hz a span of 500 ms wants 24000 samples.
    read.wanted = size_t(int64_t(rate) * span.count() / 1000);
    pa_stream_set_read_callback(
        stream,
        [](pa_stream* s, size_t, void* user) {
            auto& r = *static_cast<Read*>(user);
            const void* data = nullptr;
            size_t bytes = 0;
            // Bounded: one peek per fragment the server has queued.
            for (int i = 0; i < 64 && pa_stream_readable_size(s) > 0; ++i) {
                if (pa_stream_peek(s, &data, &bytes) < 0) return;
                // No bytes means an empty queue, for which drop must not be called. A hole has a
                // size but no data, and it does have to be dropped.
                if (bytes == 0) break;
                // A hole reads as silence.
                const size_t n = bytes / 2;
                if (data) {
                    const auto* samples = static_cast<const int16_t*>(data);
                    r.samples.insert(r.samples.end(), samples, samples + n);
                } else {
                    r.samples.insert(r.samples.end(), n, 0);
                }
                // Moves on to the next fragment; without it peek would return the same one again.
                pa_stream_drop(s);
            }
        },
        &read);
    // Small fragments: the recording starts within a few milliseconds of the call.
    pa_buffer_attr attr{};
    // The largest value leaves the buffer's limit to the server. The fragment below is 20 ms of
    // 16-bit mono: at 48000 Hz, 48000 / 50 * 2 = 1920 bytes.
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(rate / 50 * 2);
    const std::string monitor = sink + ".monitor";
    bool ok = pa_stream_connect_record(stream, monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) == 0 &&
              m_client->iterateUntil([stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; });
    if (ok && started) started();
    // Bounded by the client's wait; a stream the server ends stops it at once.
    if (ok)
        ok = m_client->iterateUntil(
            [&] { return read.samples.size() >= read.wanted || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
    // The stream outlives this call until the server confirms its end: a later loop turn must not call back into
    // this frame.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    if (!ok || read.samples.size() < read.wanted) return {};
    // The last fragment may bring more than was wanted; the surplus is cut off.
    read.samples.resize(read.wanted);
    return read.samples;
}

// The names pass through the list form of the other overload, so a colon in one starts a
// description and a comma starts another sink.
bool PulseAudioDaemon::start(const std::vector<std::string>& sinks) {
    std::string list;
    for (const auto& name : sinks) list += (list.empty() ? "" : ",") + name;
    std::string error;
    if (start(list, &error)) return true;
    std::fprintf(stderr, "[pulse fixture] %s\n", error.c_str());
    return false;
}

// The name becomes part of a shell command, so only letters, digits, underscore and hyphen are let
// through.
bool PulseAudioDaemon::loadNullSink(const std::string& name) {
    // Through pactl, a client of its own: the server's events then come from another connection than the test's.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    // Strips the scheme: "unix:/tmp/x/native" becomes "/tmp/x/native".
    const std::string socket = m_server.substr(m_server.find(':') + 1);
    FILE* out = ::popen(("pactl -s '" + socket + "' load-module module-null-sink sink_name=" + name +
                         " sink_properties=device.description=" + name)
                            .c_str(),
                        "r");
    if (!out) return false;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    // pactl prints the new module's index and exits with 0 on success; both are required. pclose
    // stands first so that it runs even when nothing was read.
    const bool ok = ::pclose(out) == 0 && read;
    if (!ok) return false;
    // Kept for unload, which looks here before it searches the server's list.
    m_added[name] = std::atoi(line);
    return true;
}

bool PulseAudioDaemon::unload(const std::string& name) {
    if (auto it = m_added.find(name); it != m_added.end()) {
        const int module = it->second;
        // Forgotten before the request goes out, so the entry is gone even if the removal fails.
        m_added.erase(it);
        return removeModule(module);
    }
    // A sink of the start script: its module is found in the server's list.
    FILE* out = ::popen(("pactl -s '" + m_server.substr(m_server.find(':') + 1) + "' list short modules").c_str(), "r");
    if (!out) return false;
    int module = -1;
    char line[1024];
    // Each line begins with the module's index, followed by its name and arguments, which is why
    // atoi on the whole line gives the index.
    for (int i = 0; i < 1000 && std::fgets(line, sizeof line, out); ++i) {
        const std::string text = line;
        const std::string key = "sink_name=" + name;
        const auto at = text.find(key);
        if (text.find("module-null-sink") == std::string::npos || at == std::string::npos) continue;
        const auto after = at + key.size();
        // The name has to end here, or a search for "out" would also find sink_name=out2.
        if (after < text.size() && text[after] != ' ' && text[after] != '\t' && text[after] != '\n') continue;
        module = std::atoi(text.c_str());
    }
    ::pclose(out);
    return module >= 0 && removeModule(module);
}

// Takes a line as the script would hold it, without the load-module command. It goes into the
// script as well as to the running server, so a restart loads it again.
bool PulseAudioDaemon::loadModule(const std::string& module) {
    if (m_dir.empty() || !m_client) return false;
    // The temporary stream is closed at the end of this statement, so the line is written out
    // before the request.
    std::ofstream(m_dir + "/daemon.pa", std::ios::app) << "load-module " << module << "\n";
    // Straight to the server, as the script does: quoted arguments reach it as they are written.
    const auto space = module.find(' ');
    // Split at the first space: "module-sine sink=a rate=48000" gives the name "module-sine" and
    // the arguments "sink=a rate=48000".
    const std::string name = module.substr(0, space);
    const std::string arguments = space == std::string::npos ? std::string() : module.substr(space + 1);
    return m_client->load(name, arguments) >= 0;
}

bool PulseAudioDaemon::loadToneSource(const std::string& name, int hz) {
    // The sine source of the sound server hands out two seconds at a time, so a program that records from it gets
    // its voice in bursts. A null sink runs at the latency its listeners ask for: a sine played into one and read
    // from its monitor comes as a real microphone's does, a few milliseconds at a time.
    const std::string feed = name + "_tone";
    const std::string tone = std::to_string(hz);
    // The order matters, as each module refers to one loaded before it. For the name mic, the sink
    // mic_tone comes first, then the sine that plays into it, then the source mic that reads
    // mic_tone.monitor. The first failure stops the chain.
    return loadModule("module-null-sink sink_name=" + feed +
                      " rate=48000 channels=1 sink_properties=\"device.description='Tone of " + name + "'\"") &&
           loadModule("module-sine sink=" + feed + " rate=48000 frequency=" + tone) &&
           loadModule("module-remap-source master=" + feed + ".monitor source_name=" + name +
                      " source_properties=\"device.description='Sine source at " + tone + " Hz'\"");
}

// SIGKILL cannot be caught, so the server gets no chance to tidy up. Reaping the process and
// resetting m_pid are what allow restart to run.
void PulseAudioDaemon::crash() {
    m_client.reset();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // A killed server leaves its socket file behind, as after a real crash.
}

// Needs an earlier start and no server still running, so crash comes before it.
bool PulseAudioDaemon::restart() {
    if (m_dir.empty() || m_pid > 0) return false;
    std::string error;
    if (launch(&error)) return true;
    std::fprintf(stderr, "[pulse fixture] %s\n", error.c_str());
    return false;
}

PulseAudioDaemon::~PulseAudioDaemon() {
    m_client.reset();
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        bool gone = false;
        // Up to 50 checks, 100 ms apart, give the server about five seconds to end by itself
        // before it is killed.
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!gone) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        // The overload with an error code reports a failure there instead of throwing, which
        // matters in a destructor.
        std::filesystem::remove_all(m_dir, ec);
    }
}

}  // namespace cvn::testing
