#include "cvn_platform_secrets/SystemSecretStore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_testing/LogCapture.h"

#include "PrivateKeyring.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace
}  // namespace cvn::secrets
