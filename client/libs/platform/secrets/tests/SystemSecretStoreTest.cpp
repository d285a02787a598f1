#include "cvn_platform_secrets/SystemSecretStore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace cvn::secrets {
namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvn-secrets-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

std::string allFilesUnder(const std::filesystem::path& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) all += appkit::readWholeFile(entry.path()).value_or("");
    }
    return all;
}

TEST(SystemSecretStoreTest, WithoutASecretServiceSecretsGoToAnOwnerOnlyFile) {
    TempFolder temp;
    const std::filesystem::path file = temp.path / "Corvana" / "secrets.json";
    cvn::testing::LogCapture log;
    auto store = openSystemSecretStore("Corvana", file, false);
    size_t warnings = 0;
    for (const auto& line : log.lines()) warnings += line.level == Log::WRN ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(log.contains(Log::WRN, file.string()));

    EXPECT_FALSE(store->get("identity.access_token"));
    ASSERT_TRUE(store->set("identity.access_token", "tok\"en"));
    ASSERT_TRUE(store->set("presence.password", "pw"));
    EXPECT_TRUE(store->remove("presence.password"));
    EXPECT_TRUE(store->remove("never.stored"));

    auto reopened = openSystemSecretStore("Corvana", file, false);
    EXPECT_EQ(reopened->get("identity.access_token"), "tok\"en");
    EXPECT_FALSE(reopened->get("presence.password"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("tok"), std::string::npos) << line.text;
}

// A private session bus with a keyring daemon holding only the Secret Service, unlocked with a test password.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const std::filesystem::path& home) {
        int pipeFd[2];
        if (::pipe(pipeFd) != 0) return;
        m_bus = ::fork();
        if (m_bus == 0) {
            ::close(pipeFd[0]);
            const std::string fd = "--print-address=" + std::to_string(pipeFd[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(pipeFd[1]);
        std::string address;
        char c;
        for (int i = 0; i < 4096 && ::read(pipeFd[0], &c, 1) == 1 && c != '\n'; ++i) address += c;
        ::close(pipeFd[0]);
        if (address.empty()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        int input[2];
        if (::pipe(input) != 0) return;
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets",
                     nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        const char password[] = "test-password";
        const bool written = ::write(input[1], password, sizeof password - 1) == sizeof password - 1;
        ::close(input[1]);
        // The launcher returns once the daemon serves the bus; the daemon ends with the bus.
        int status = 0;
        ::waitpid(launcher, &status, 0);
        m_ok = written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~PrivateKeyring() {
        if (m_bus > 0) {
            ::kill(m_bus, SIGTERM);
            ::waitpid(m_bus, nullptr, 0);
        }
    }
    bool ok() const { return m_ok; }

private:
    pid_t m_bus = -1;
    bool m_ok = false;
};

TEST(SystemSecretStoreTest, WithAKeyringItemsLandThereAndInNoFile) {
    TempFolder temp;
    PrivateKeyring keyring(temp.path);
    ASSERT_TRUE(keyring.ok());
    const std::filesystem::path file = temp.path / "Corvana" / "secrets.json";
    // A copy left in the file by a run without a keyring is dropped once the keyring holds the secret.
    {
        auto fileOnly = openSystemSecretStore("Corvana", file, false);
        ASSERT_TRUE(fileOnly->set("identity.refresh_token", "from-file"));
        ASSERT_TRUE(fileOnly->set("presence.password", "file-pw"));
    }
    cvn::testing::LogCapture log;
    auto store = openSystemSecretStore("Corvana", file, true);
    EXPECT_FALSE(log.contains(Log::WRN, "no Secret Service"));
    EXPECT_EQ(store->get("identity.refresh_token"), "from-file");
    ASSERT_TRUE(store->set("identity.refresh_token", "keyring-token-7"));
    ASSERT_TRUE(store->set("identity.access_token", "keyring-token-8"));
    EXPECT_EQ(store->get("identity.refresh_token"), "keyring-token-7");
    EXPECT_EQ(store->get("identity.access_token"), "keyring-token-8");
    EXPECT_EQ(store->get("presence.password"), "file-pw");

    const std::string files = allFilesUnder(temp.path);
    EXPECT_EQ(files.find("keyring-token"), std::string::npos);
    EXPECT_EQ(files.find("from-file"), std::string::npos);

    EXPECT_TRUE(store->remove("identity.access_token"));
    EXPECT_FALSE(store->get("identity.access_token"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("keyring-token"), std::string::npos) << line.text;
}

}  // namespace
}  // namespace cvn::secrets
