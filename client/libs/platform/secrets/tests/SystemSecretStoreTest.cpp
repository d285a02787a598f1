#include "cvn_platform_secrets/SystemSecretStore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_testing/LogCapture.h"

#include "PrivateKeyring.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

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

    ASSERT_TRUE(store->set("identity.access_token", "tok\"en"));
    ASSERT_TRUE(store->set("presence.password", "pw"));
    EXPECT_TRUE(store->remove("presence.password"));

    auto reopened = openSystemSecretStore("Corvana", file, false);
    EXPECT_EQ(reopened->get("identity.access_token"), "tok\"en");
    EXPECT_FALSE(reopened->get("presence.password"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("tok"), std::string::npos) << line.text;
}

TEST(SystemSecretStoreTest, WithAKeyringItemsLandThereAndInNoFile) {
    TempFolder temp;
    ASSERT_TRUE(PrivateKeyring::shared().ok());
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
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("keyring-token"), std::string::npos) << line.text;
}

// A keyring that answers but has no collection to keep items in (the bus starts one on first use, without a login, as
// on a session that never unlocked one): the secret is kept in the owner-only file and read back from it, so a
// restart finds the sign-in. In a child process: libsecret keeps its first bus for the process; a suite of its own, so
// that no other test's keyring runs beside it.
TEST(SecretStoreWithoutACollectionTest, AKeyringThatCannotKeepASecretLeavesItInTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder temp;
    const std::filesystem::path file = temp.path / "Corvana" / "secrets.json";
    EXPECT_EXIT(
        {
            int pipeFd[2];
            if (::pipe(pipeFd) != 0) ::_exit(2);
            const pid_t bus = ::fork();
            if (bus == 0) {
                ::close(pipeFd[0]);
                // The bus and the keyring it starts keep none of the test's files open (the death test waits for
                // its pipe to close).
                const int null = ::open("/dev/null", O_RDWR);
                for (int target = 0; target < 3; ++target) ::dup2(null, target);
                for (int other = 3; other < 1024; ++other)
                    if (other != pipeFd[1]) ::close(other);
                const std::string fd = "--print-address=" + std::to_string(pipeFd[1]);
                ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", fd.c_str(), nullptr);
                ::_exit(127);
            }
            ::close(pipeFd[1]);
            std::string address;
            char c;
            for (int i = 0; i < 4096 && ::read(pipeFd[0], &c, 1) == 1 && c != '\n'; ++i) address += c;
            ::close(pipeFd[0]);
            if (address.empty()) ::_exit(3);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            ::setenv("HOME", temp.path.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (temp.path / "data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", temp.path.c_str(), 1);
            int code = 0;
            {
                auto store = openSystemSecretStore("Corvana", file, true);
                if (!store->set("identity.refresh_token", "kept-7")) code = 4;
                auto reopened = openSystemSecretStore("Corvana", file, true);
                if (code == 0 && reopened->get("identity.refresh_token") != std::optional<std::string>("kept-7"))
                    code = 5;
            }
            ::kill(bus, SIGTERM);
            ::_exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cvn::secrets
