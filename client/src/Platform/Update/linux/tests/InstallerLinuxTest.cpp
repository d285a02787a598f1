/*
 * Launches InstallerLinux with a stub in place of the update script and checks what reaches that
 * script, or that nothing does. The fixture lays out an install folder, a signed package and a
 * runtime folder under one scratch root. A successful launch() only starts the script, so the
 * first test waits for the file "record" and takes it apart line by line. The second test spoils
 * one thing per case and expects a logged reason, no working folder left and no record.
 */
#include "Platform/Update/linux/InstallerLinux.h"

#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/OpenSsl.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <openssl/pem.h>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using EvpMdCtxPtr = cvn::cholders::Unique<EVP_MD_CTX, EVP_MD_CTX_free>;
namespace fs = std::filesystem;

std::string publicPem(EVP_PKEY* key) {
    cvn::cholders::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string sign(EVP_PKEY* key, const std::string& bytes) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    EVP_DigestSign(ctx.get(), nullptr, &length, in, bytes.size());
    std::string out(length, '\0');
    // length goes in as the room available and comes out as the bytes written, which may be fewer;
    // the resize drops the unused tail.
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, bytes.size());
    out.resize(length);
    return out;
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at newlines and drops a tail that has none: "a\nb\nc" gives "a" and "b". Empty text gives
// no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    return out;
}

// A stub update script that records what it was started with, a downloaded signed package and a runtime folder.
class InstallerLinuxTest : public ::testing::Test {
public:
    InstallerLinuxTest() : key(EVP_EC_gen("P-256")) {
        root = fs::temp_directory_path() / ("cvn-installer-linux-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* sub : {"downloaded", "runtime", "install/Corvana"}) fs::create_directories(root / sub);
        const fs::path record = root / "record";
        // The record is written under another name and then renamed, so once it exists it is
        // complete. "$$" stays the script's own pid inside "$(...)", so the descriptors and the
        // session listed are the script's, not those of ls or cut. The session id is the sixth
        // field of the stat line, which holds because the script's name has no space to shift the
        // fields. Newlines in the parameter file become "|" to keep it on one record line.
        put(root / "install/Corvana/Viziano-update.sh",
            "#!/bin/sh\n"
            "{\n"
            "  for a in \"$@\"; do echo \"arg:$a\"; done\n"
            "  echo \"product:$VZ_PRODUCT_NAME\"\n"
            "  echo \"cwd:$(pwd)\"\n"
            "  echo \"cfg:$(stat -c %a LaunchParams.cfg):$(tr '\\n' '|' < LaunchParams.cfg)\"\n"
            "  echo \"dir:$(stat -c %a .)\"\n"
            "  echo \"package:$(cat Viziano)\"\n"
            "  echo \"fds:$(ls /proc/$$/fd | tr '\\n' ' ')\"\n"
            "  echo \"session:$(cut -d' ' -f6 /proc/$$/stat) pid:$$\"\n"
            "} > " +
                record.string() +
                ".tmp\n"
                "mv " +
                record.string() + ".tmp " + record.string() + "\n");
        put(root / "downloaded/corvana.deb", kPackage);
        put(root / "downloaded/corvana.deb.sig", sign(key.get(), kPackage));
    }
    ~InstallerLinuxTest() override { fs::remove_all(root); }

    Update::Platform::InstallerLinux::Settings settings() const {
        Update::Platform::InstallerLinux::Settings s;
        s.scriptPath = root / "install/Corvana/Viziano-update.sh";
        s.bundlePath = root / "install/Corvana";
        // Two underscores, to show that each one is replaced and not just the first.
        s.productName = "Cor_va_na";
        s.publicKeyPem = publicPem(key.get());
        s.runtimeFolder = root / "runtime";
        s.maskSecrets = [](const std::string& text) {
            std::string out = text;
            const std::string secret = "tok-123";
            // Ends because the replacement does not contain the text searched for.
            for (size_t at; (at = out.find(secret)) != std::string::npos;) out.replace(at, secret.size(), "***");
            return out;
        };
        return s;
    }
    Update::Platform::Installer::LaunchParameters params() const {
        Update::Platform::Installer::LaunchParameters p;
        p.directory = root / "downloaded";
        p.fileName = "corvana.deb";
        // One element may hold several options, and the double space before 42 must not produce an
        // empty value.
        p.arguments = {"-s ann pw-1 -s1 tok-123", "-j  42", "-p -st share-9", "-u 10"};
        return p;
    }
    // Gives an empty string when the bound passes without a record; the caller's check of the line
    // count then fails.
    std::string waitForRecord() const {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        while (!fs::exists(root / "record") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return get(root / "record");
    }
    size_t workFolders() const {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(root / "runtime")) n += entry.is_directory();
        return n;
    }

    static constexpr const char* kPackage = "the new client";
    cvn::mainloop::TestMainLoop loop;
    // No test here runs this context, so launch() has to succeed or fail without waiting for a
    // handler on it.
    boost::asio::io_context io;
    cvn::cholders::EvpPkeyPtr key;
    fs::path root;
};

TEST_F(InstallerLinuxTest, StartsTheScriptInAPrivateFolderWithoutSecretsOnItsCommandLine) {
    // A descriptor of the client's that is not marked close-on-exec.
    const int leaked = ::dup2(::open("/dev/null", O_RDONLY | O_CLOEXEC), 77);
    // dup2 does not carry over the close-on-exec flag, so 77 would survive an exec although its
    // source was opened with O_CLOEXEC.
    ASSERT_EQ(leaked, 77);
    Update::Platform::InstallerLinux installer(io, settings());
    // Called while 77 is still open, so the script would inherit it unless the launch prevents
    // that.
    const bool started = installer.launch(params());
    ::close(leaked);
    ASSERT_TRUE(started);
    const std::vector<std::string> record = lines(waitForRecord());
    // Six arguments and seven lines of state. The test stops here on any other count, since the
    // checks below index up to 12.
    ASSERT_EQ(record.size(), 13u) << waitForRecord();
    // Drops the four characters of "arg:"; the first argument is the working folder.
    const std::string work = record[0].substr(4);
    EXPECT_EQ(fs::path(work).parent_path(), root / "runtime");
    EXPECT_EQ(record[1], "arg:" + std::to_string(::getpid()));
    EXPECT_EQ(record[2], "arg:" + (root / "install").string());
    EXPECT_EQ(record[3], "arg:" + (root / "install/Corvana").string());
    EXPECT_EQ(record[4], "arg:");
    EXPECT_EQ(record[5], "arg:Viziano");
    EXPECT_EQ(record[6], "product:Cor-va-na");
    EXPECT_EQ(record[7], "cwd:" + work);
    EXPECT_EQ(record[8],
              "cfg:600:login=ann|password=pw-1|securityToken=tok-123|meetingID=42|rememberMe=1|token=share-9|"
              "argument=-u|argument=10|");
    EXPECT_EQ(record[9], "dir:700");
    EXPECT_EQ(record[10], "package:the new client");
    // Each number in the list is followed by a space, the last one too, so the spaces around 77
    // find it anywhere after the first entry without matching 177.
    EXPECT_EQ(record[11].find(" 77 "), std::string::npos) << record[11];
    // "session:" is 8 characters: in "session:4321 pid:4321" the space is at 12, so 12 - 8 = 4
    // characters give "4321".
    const std::string session = record[12].substr(8, record[12].find(' ') - 8);
    EXPECT_EQ("pid:" + session, record[12].substr(record[12].find(' ') + 1));  // it leads its own session
    // The package was moved, not copied.
    EXPECT_FALSE(fs::exists(root / "downloaded/corvana.deb"));
}

TEST_F(InstallerLinuxTest, RefusesAndCleansUpWhenThePackageIsNotTheOneSigned) {
    struct Case {
        const char* name;
        // Gets the fixture and the settings, so a case can spoil either the files or the
        // configuration.
        std::function<void(InstallerLinuxTest&, Update::Platform::InstallerLinux::Settings&)> change;
        const char* logged;
    };
    const Case cases[] = {
        {"package not the one signed",
         [](InstallerLinuxTest& t, auto&) { put(t.root / "downloaded/corvana.deb", "#!/bin/sh\nevil\n"); },
         "[installer] package signature check failed: the signature does not match"},
        {"signature gone", [](InstallerLinuxTest& t, auto&) { fs::remove(t.root / "downloaded/corvana.deb.sig"); },
         "[installer] failed to move the package"},
        {"no key", [](InstallerLinuxTest&, auto& s) { s.publicKeyPem.clear(); },
         "[installer] package signature check failed: no usable signing key"},
        {"no script", [](InstallerLinuxTest&, auto& s) { s.scriptPath = "/nonexistent/Viziano-update.sh"; },
         "[installer] failed to deploy update script"},
        {"no runtime folder", [](InstallerLinuxTest&, auto& s) { s.runtimeFolder = "/nonexistent"; },
         "[installer] failed to create a working directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are laid out anew, because the case before may have changed, removed or moved
        // them.
        put(root / "downloaded/corvana.deb", kPackage);
        put(root / "downloaded/corvana.deb.sig", sign(key.get(), kPackage));
        auto s = settings();
        // Must come before the installer is built, which keeps its own copy of the settings.
        c.change(*this, s);
        cvn::testing::LogCapture log;
        Update::Platform::InstallerLinux installer(io, s);
        EXPECT_FALSE(installer.launch(params()));
        EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        EXPECT_EQ(workFolders(), 0u);
        // A script that was started after all would run on its own after launch() returned; the
        // pause gives it time to leave its record.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(fs::exists(root / "record"));
    }
}

}  // namespace
