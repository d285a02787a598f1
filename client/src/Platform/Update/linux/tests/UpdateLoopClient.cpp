// The client's side of an update, the program's composition pointed at a test's update server: its updater checks
// at start, takes the offered package with the given arguments, hands it to the update script of the install
// folder and closes the application. Exits 0 once closed, 3 when the check offered nothing, 4 when the hand-over
// failed, 5 when nothing happened within the bound. The application's folder is the profile's (HOME).
//
//   cvn_update_loop_client <server> <key.pem> <ca.pem> <install folder> [argument ...]
#include "Application/App.h"
#include "Composition/Composition.h"
#include "Update/Config/WebConfig.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"

#include "async/TaskList.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_tls/TlsSession.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string slurpFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The test's CA, for the server's certificate: this process trusts it alone beside the system's anchors.
bool trustCa(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* ca = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!ca) return false;
    unsigned char* der = nullptr;
    const int length = i2d_X509(ca, &der);
    X509_free(ca);
    const bool ok = length > 0 && cvn::tls::addTrustAnchorForTesting(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <server> <key.pem> <ca.pem> <install folder> [argument ...]\n", argv[0]);
        return 2;
    }
    if (!trustCa(slurpFile(argv[3]))) {
        std::fprintf(stderr, "unreadable CA certificate %s\n", argv[3]);
        return 2;
    }
    const std::vector<std::string> arguments(argv + 5, argv + argc);

    auto loop = cvn::mainloop::createGLibMainLoop();
    const auto beat = loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] { async::heartbit(); });
    int status = 5;
    const auto bound = loop->addRepeatingTimer(std::chrono::seconds(60), [&loop] { loop->quit(); });

    Application::ProgramParts parts = Application::programParts();
    // The test's update server, the key its packages are signed with and the install folder it set up.
    parts.configServer = argv[1];
    parts.updatePublicKey = slurpFile(argv[2]);
    parts.installFolder = argv[4];
    // No analytics service runs beside the test's server.
    parts.analyticsURL.clear();
    // The application's close, which the updater asks for once the update script has the package, ends the loop.
    parts.quitMessageLoop = [&] {
        status = 0;
        loop->quit();
    };
    Application::compose(std::move(parts));
    const auto updater = Application::app().environment().createUpdater();
    if (!updater) return 2;
    updater->initialize();
    updater->signals.configLoad.connect([&](bool ok) {
        if (ok && updater->webConfig->config.action == "update_available") {
            updater->update(arguments, boost::none);
        } else {
            status = 3;
            loop->quit();
        }
    });
    updater->installer->signals.failSignal.connect([&] {
        status = 4;
        loop->quit();
    });
    updater->installer->signals.loadSignal.connect([&](bool ok) {
        if (ok) return;
        status = 4;
        loop->quit();
    });
    updater->start();
    loop->run();
    updater->stop();
    loop->removeTimer(bound);
    loop->removeTimer(beat);
    async::force_clear();
    Application::resetForTesting();
    return status;
}
