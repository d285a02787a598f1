// The effects add-on stand-in: serves blur, background images and masks over the client's shared-memory exchange.
#include "FrontalFaceFinder.h"

#include "cvn_platform_effects/AddonServer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> g_stop{false};

// Only sets a flag, since little else may be done in a handler. run() sees it at its next loop
// test, main returns normally and the server's destructor removes the segments.
extern "C" void onSignal(int) { g_stop.store(true); }

constexpr const char* kDefaultCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    std::string cascade = kDefaultCascade;
    cvn::effects::AddonServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind from position 0 matches a prefix only; the prefix is 11 characters long, so
        // "--shm_name=abc" gives "abc".
        if (arg.rfind("--shm_name=", 0) == 0) {
            name = arg.substr(11);
        } else if (arg == "--create") {
            options.create = true;
        } else if (arg.rfind("--cascade=", 0) == 0) {
            cascade = arg.substr(10);
        } else {
            std::fprintf(stderr, "bg_mask: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (name.empty()) {
        std::fprintf(stderr, "usage: bg_mask --shm_name=<id> [--create] [--cascade=<file>]\n");
        return 2;
    }
    auto finder = cvn::effects::frontalFaceFinder(cascade);
    // Not fatal: without a finder serveOnce() only advances the region, which then stays at its
    // default place.
    if (!finder) std::fprintf(stderr, "bg_mask: no face cascade at %s; the default region is used\n", cascade.c_str());
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    cvn::effects::AddonServer server(name, std::move(finder), options);
    std::string error;
    if (!server.open(error)) {
        std::fprintf(stderr, "bg_mask: %s\n", error.c_str());
        return 1;
    }
    // Printed once the segments exist and flushed at once, because stdout is buffered when it goes
    // to a file or pipe and run() doesn't return until stopped.
    std::printf("ready\n");
    std::fflush(stdout);
    server.run(g_stop);
    return 0;
}
