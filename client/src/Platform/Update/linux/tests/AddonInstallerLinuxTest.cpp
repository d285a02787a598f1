/*
 * Runs AddonInstallerLinux against small shell scripts that act as the package, and judges each
 * launch by the traces it leaves. A test places a signed or spoiled package in "downloaded",
 * builds a launcher with a key and a target folder, and calls launch(). Two answers come back: the
 * return value, and completeSignal, whose handler writes to fields the test reads. The fixture
 * keeps an io_context running on a second thread, so a signal can arrive there while the test
 * thread polls. The files "record" and "bg_mask" show whether the package ran, and with what
 * options.
 */
#include "Platform/Update/linux/AddonInstallerLinux.h"

#include "cvn_platform_cholders/OpenSsl.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <openssl/pem.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace addon_installer_linux_test {

namespace fs = std::filesystem;
using MdCtx = cvn::cholders::Unique<EVP_MD_CTX, EVP_MD_CTX_free>;

std::string pemOf(EVP_PKEY* key) {
    cvn::cholders::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    // The memory belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string signatureOf(EVP_PKEY* key, const std::string& bytes) {
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    // Without an output buffer this call yields only the largest size a signature can have. An
    // ECDSA signature in DER varies by a few bytes, so the second call reports the real length and
    // the string is cut to it.
    EVP_DigestSign(ctx.get(), nullptr, &length, in, bytes.size());
    std::string out(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, bytes.size());
    out.resize(length);
    return out;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that does not exist reads as an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stand-in self-extracting package: records its arguments, unpacks "bg_mask" into the folder after --prefix=
// and ends with the given code. With a gate it ends only once that file exists (20 s at most).
std::string packageScript(const fs::path& record, int exitCode, const fs::path& gate = {}) {
    // The wait goes after the recording and the unpacking, so both are done before the gate is
    // looked at: 2000 rounds of 0.01 s, then the script ends with its code even if the gate never
    // came.
    std::string wait;
    if (!gate.empty())
        wait = "i=0; while [ ! -e '" + gate.string() + "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n";
    return "#!/bin/sh\n"
           "for a in \"$@\"; do echo \"$a\" >> '" +
           record.string() +
           "'; done\n"
           "for a in \"$@\"; do case \"$a\" in --prefix=*) mkdir -p \"${a#--prefix=}\" && "
           "echo mask > \"${a#--prefix=}/bg_mask\";; esac; done\n" +
           wait + "exit " + std::to_string(exitCode) + "\n";
}

class AddonInstallerLinuxTest : public ::testing::Test {
public:
    AddonInstallerLinuxTest() : key(EVP_EC_gen("P-256")), foreign(EVP_EC_gen("P-256")) {
        root = fs::temp_directory_path() / ("cvn-addon-linux-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "downloaded");
        work.emplace(io.get_executor());
        thread = std::thread([this] { io.run(); });
    }
    // The thread must be joined before the members go: destroying a joinable std::thread ends the
    // process, and io must outlive the run() inside it.
    ~AddonInstallerLinuxTest() override {
        work.reset();
        io.stop();
        thread.join();
        fs::remove_all(root);
    }

    // The package in "downloaded", signed by the signer (none: no signature file).
    void place(int exitCode, EVP_PKEY* signer, const fs::path& gate = {}) {
        const std::string body = packageScript(root / "record", exitCode, gate);
        writeText(root / "downloaded/addon.sh", body);
        // A signature left by an earlier case would otherwise lie beside a package meant to have
        // none.
        fs::remove(root / "downloaded/addon.sh.sig");
        if (signer) writeText(root / "downloaded/addon.sh.sig", signatureOf(signer, body));
    }
    Update::Platform::Installer::LaunchParameters params(bool async) const {
        Update::Platform::Installer::LaunchParameters p;
        p.directory = root / "downloaded";
        p.fileName = "addon.sh";
        p.arguments = {"-u 10"};
        p.async = async;
        return p;
    }
    std::unique_ptr<Update::Platform::AddonInstallerLinux> make(const std::string& pem) {
        auto launcher = std::make_unique<Update::Platform::AddonInstallerLinux>(
            io, Update::Platform::AddonInstallerLinux::Settings{pem, root / "addons/video_effects"});
        launcher->completeSignal.connect([this](bool ok) {
            // Stored before outcome: the test thread waits for outcome to leave -1 and then reads
            // this flag, so the reverse order could show it a stale value.
            completeOnIo = io.get_executor().running_in_this_thread();
            outcome = ok ? 1 : 0;
        });
        return launcher;
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::cholders::EvpPkeyPtr key;
    cvn::cholders::EvpPkeyPtr foreign;
    fs::path root;
    boost::asio::io_context io;
    // Keeps io.run() from returning while no handler is queued, which would end the thread before
    // an asynchronous launch reports.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::thread thread;
    // -1 until completeSignal fires, then 1 for success and 0 for failure.
    std::atomic<int> outcome{-1};
    std::atomic<bool> completeOnIo{false};
};

TEST_F(AddonInstallerLinuxTest, RunsTheSignedPackageWithTheUnpackOptionsAndReportsItsEnd) {
    struct Case {
        bool async;
        int exitCode;
        bool complete;
    };
    const Case cases[] = {{false, 0, true}, {false, 3, false}, {true, 0, true}, {true, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.async ? "async" : "sync") + " exit " + std::to_string(c.exitCode));
        fs::remove_all(root / "addons");
        fs::remove(root / "record");
        // Left in place, the gate opened in one case would already be open for the next
        // asynchronous package.
        fs::remove(root / "go");
        outcome = -1;
        // An asynchronous launch reads false for a child that ended before it looked: the package waits until then.
        place(c.exitCode, key.get(), c.async ? root / "go" : fs::path());
        auto launcher = make(pemOf(key.get()));
        // True even for exit code 3: the return value says the package was started, and its exit
        // code shows only in the signal.
        EXPECT_TRUE(launcher->launch(params(c.async)));
        writeText(root / "go", "");
        if (!c.async) {
            // Ran to its end inside the call, and told so there.
            EXPECT_EQ(outcome, c.complete ? 1 : 0);
            EXPECT_FALSE(completeOnIo);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (outcome == -1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(outcome, c.complete ? 1 : 0);
        if (c.async) {
            EXPECT_TRUE(completeOnIo);
        }
        // The script appends to the record, so an exact match also proves a single run. The launch
        // argument "-u 10" is not among the options the package gets.
        EXPECT_EQ(readText(root / "record"),
                  "--skip-license\n--exclude-subdir\n--prefix=" + (root / "addons/video_effects").string() + "\n");
        EXPECT_TRUE(fs::exists(root / "addons/video_effects/bg_mask"));
        struct stat st {};
        ASSERT_EQ(::stat((root / "downloaded/addon.sh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0501u);
    }
}

TEST_F(AddonInstallerLinuxTest, RefusesAPackageWithoutAGoodSignatureAndNeverRunsIt) {
    struct Case {
        const char* name;
        bool signedByUs;
        bool signedByOther;
        bool keyGiven;
        bool tampered;
    };
    const Case cases[] = {
        {"no signature", false, false, true, false},
        {"foreign key", false, true, true, false},
        {"no key configured", true, false, false, false},
        {"changed after signing", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "record");
        outcome = -1;
        place(0, c.signedByUs ? key.get() : (c.signedByOther ? foreign.get() : nullptr));
        if (c.tampered) {
            // The signature file still covers the shorter body.
            std::ofstream out(root / "downloaded/addon.sh", std::ios::app);
            out << "echo extra\n";
        }
        auto launcher = make(c.keyGiven ? pemOf(key.get()) : std::string());
        EXPECT_FALSE(launcher->launch(params(false)));
        // A refusal is signalled too, besides the false returned.
        EXPECT_EQ(outcome, 0);
        EXPECT_FALSE(fs::exists(root / "record"));
        EXPECT_FALSE(fs::exists(root / "addons"));
    }
}

TEST_F(AddonInstallerLinuxTest, AMissingPackageOrALinkInItsPlaceFails) {
    auto launcher = make(pemOf(key.get()));
    EXPECT_FALSE(launcher->launch(params(false)));
    EXPECT_EQ(outcome, 0);

    place(0, key.get());
    fs::rename(root / "downloaded/addon.sh", root / "real.sh");
    // The link leads to the very bytes that were signed, and the signature still lies beside it,
    // so only the link itself can be the reason for the failure.
    fs::create_symlink(root / "real.sh", root / "downloaded/addon.sh");
    outcome = -1;
    EXPECT_FALSE(launcher->launch(params(false)));
    EXPECT_EQ(outcome, 0);
    EXPECT_FALSE(fs::exists(root / "record"));
}

}  // namespace addon_installer_linux_test
