#include "cvn_journeys/Programs.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace cvn::journeys {

namespace fs = std::filesystem;

namespace {

// The run's sanitizer options reach the children (the suppressions, halt_on_error). Leaks are looked for at a
// program's own end and reported in its output without changing its exit status: the desktop libraries' own start
// (GLib's tables at load, the accessibility bridge) leaves allocations that no suppression tells from GLib
// allocations of ours, so the journeys judge the reports themselves (Program::leaksOfOurs).
std::vector<std::string> sanitizerEnvironment() {
    std::vector<std::string> env;
    if (const char* ub = std::getenv("UBSAN_OPTIONS"); ub && *ub) env.push_back(std::string("UBSAN_OPTIONS=") + ub);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=1");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan && *lsan ? std::string(lsan) + ":" : "") + "exitcode=0");
    return env;
}

// Whether a frame line of a leak report is in the tree's own sources.
bool ourFrame(const std::string& line) {
    for (const char* folder : {"/client/src/", "/client/libs/", "/client/testing/"})
        if (line.find(folder) != std::string::npos) return true;
    return false;
}

}  // namespace

LocalService::LocalService(std::string program, fs::path folder)
    : m_program(std::move(program)), m_folder(std::move(folder)), m_data(m_folder / "data") {}

LocalService::~LocalService() { m_process.stop(SIGTERM); }

bool LocalService::start(uint16_t port, std::string* error) {
    std::error_code ec;
    fs::create_directories(m_data, ec);
    ::chmod(m_data.c_str(), 0700);
    const size_t mark = lines();
    ++m_starts;
    m_port = port;
    const std::string log = m_starts == 1 ? "service.log" : "service-" + std::to_string(m_starts) + ".log";
    if (!m_process.start({m_program, "--port", std::to_string(port), "--data", m_data.string()},
                         (m_folder / log).string(), sanitizerEnvironment())) {
        *error = "corvana-local-service could not be started";
        return false;
    }
    if (!line("Listening on ", Millis(30000), mark)) {
        *error = "corvana-local-service did not listen on " + std::to_string(port) + " within 30 s: " + output();
        return false;
    }
    return true;
}

int LocalService::stop(Millis bound) { return m_process.stop(SIGTERM, bound); }

std::string LocalService::output() {
    std::string all = testing::readFile((m_folder / "service.log").string());
    for (int start = 2; start <= m_starts; ++start)
        all += testing::readFile((m_folder / ("service-" + std::to_string(start) + ".log")).string());
    return all;
}

size_t LocalService::lines() {
    const std::string all = output();
    size_t count = 0;
    for (const char c : all) count += c == '\n' ? 1 : 0;
    return count;
}

std::optional<std::string> LocalService::line(const std::string& text, Millis bound, size_t from) {
    std::optional<std::string> found;
    waitUntil(
        [&] {
            std::istringstream in(output());
            size_t index = 0;
            for (std::string l; std::getline(in, l); ++index)
                if (index >= from && l.find(text) != std::string::npos) {
                    found = l;
                    return true;
                }
            return false;
        },
        bound);
    return found;
}

std::string LocalService::password(const std::string& email) {
    const auto l = line("  " + email + "  password ", Millis(1000));
    return l ? l->substr(l->rfind(' ') + 1) : std::string();
}

Program::Program(std::string program, fs::path profile, std::vector<std::string> environment)
    : m_program(std::move(program)), m_profile(std::move(profile)), m_environment(std::move(environment)) {
    std::error_code ec;
    for (const char* folder : {"config", "data", "cache", "state", "runtime"})
        fs::create_directories(m_profile / folder, ec);
    ::chmod(m_profile.c_str(), 0700);
    ::chmod((m_profile / "runtime").c_str(), 0700);
    // Each profile has a runtime folder of its own, as each person's session has: its program is that person's
    // only instance, and a second start on the profile hands its line over to it as on a person's desk.
    for (const std::string& e :
         {"XDG_RUNTIME_DIR=" + (m_profile / "runtime").string(), "HOME=" + m_profile.string(),
          "XDG_CONFIG_HOME=" + (m_profile / "config").string(), "XDG_DATA_HOME=" + (m_profile / "data").string(),
          "XDG_CACHE_HOME=" + (m_profile / "cache").string(), "XDG_STATE_HOME=" + (m_profile / "state").string()})
        m_environment.push_back(e);
    // No session bus, unless the journey brings one of its own (a notification server's).
    const bool ownBus = std::any_of(m_environment.begin(), m_environment.end(),
                                    [](const std::string& e) { return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; });
    if (!ownBus) m_environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
    for (const std::string& e : sanitizerEnvironment()) m_environment.push_back(e);
}

Program::~Program() { stop(Millis(20000)); }

bool Program::start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {m_program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return m_process.start(argv, (m_profile / ("output-" + std::to_string(++m_starts) + ".log")).string(),
                           m_environment);
}

int Program::startAgain(const std::vector<std::string>& arguments, Millis bound) {
    testing::ChildProcess again;
    std::vector<std::string> argv = {m_program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!again.start(argv, (m_profile / ("output-" + std::to_string(++m_starts) + ".log")).string(), m_environment))
        return -1;
    return again.wait(bound);
}

int Program::stop(Millis bound) { return m_process.stop(SIGTERM, bound); }

int Program::kill(Millis bound) { return m_process.stop(SIGKILL, bound); }

std::string Program::leaksOfOurs() {
    std::string found;
    std::error_code ec;
    for (fs::directory_iterator it(m_profile, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("output-", 0) != 0) continue;
        std::istringstream in(testing::readFile(it->path().string()));
        std::string block;
        bool ours = false;
        for (std::string line; std::getline(in, line);) {
            const bool starts = line.find(" leak of ") != std::string::npos;
            if (starts || line.empty()) {
                if (ours) found += name + ": " + block;
                block.clear();
                ours = false;
            }
            if (starts || !block.empty()) {
                block += line + "\n";
                // Frame #0 is the sanitizer's own allocation function.
                if (line.find("    #0 ") == std::string::npos && ourFrame(line)) ours = true;
            }
        }
        if (ours) found += name + ": " + block;
    }
    return found;
}

// The program rotates its log at midnight (Corvana.log becomes Corvana_<day>.log): the rotated files come first,
// oldest first, so that a mark taken before a rotation still points into the same text.
std::string Program::log() {
    const fs::path folder = m_profile / "data" / "Corvana" / "logging";
    std::vector<std::pair<fs::file_time_type, fs::path>> rotated;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("Corvana_", 0) != 0 || it->path().extension() != ".log") continue;
        std::error_code timeError;
        rotated.emplace_back(fs::last_write_time(it->path(), timeError), it->path());
    }
    std::sort(rotated.begin(), rotated.end());
    std::string all;
    for (const auto& file : rotated) all += testing::readFile(file.second.string());
    return all + testing::readFile((folder / "Corvana.log").string());
}

bool Program::waitForLog(const std::string& text, Millis bound, size_t from) {
    return waitUntil(
        [&] {
            const std::string all = log();
            return all.size() > from && all.find(text, from) != std::string::npos;
        },
        bound, Millis(200));
}

}  // namespace cvn::journeys
